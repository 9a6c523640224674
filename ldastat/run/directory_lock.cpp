/*
 * Takes an exclusive, non-blocking flock on a descriptor of the working directory and keeps that
 * descriptor open for the life of the process. A lock held elsewhere ends the run through fail_run
 * with exit_directory_in_use. A failed open or any other lock error only warns, and the run goes
 * on unlocked. On Windows the function does nothing.
 */
#include "ldastat/run/directory_lock.h"

#include <cerrno>
#include <cstring>

#include "ldastat/run/console.h"
#include "ldastat/run/diagnostics.h"
#include "ldastat/run/input_file.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

void lock_measurement_directory() {
#if !defined(_WIN32)
  // The descriptor stays open (and the lock held) until the process ends;
  // the system releases both then, however the run ends.
  int directory = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) {
    warn(
        "the measurement directory %s cannot be locked (%s): a second run in it would not be "
        "noticed",
        current_directory().c_str(), std::strerror(errno));
    return;
  }
  if (flock(directory, LOCK_EX | LOCK_NB) == 0) return;
  int lock_error = errno;
  // EWOULDBLOCK means another process holds the lock; any other errno falls through to the warning
  // below.
  if (lock_error == EWOULDBLOCK) {
    report_error(
        "another LDASTAT or PLUMEX run is working in %s: one run at a time per "
        "measurement directory",
        current_directory().c_str());
    fail_run(exit_directory_in_use, "%s", "");
  }
  close(directory);
  warn(
      "the measurement directory %s cannot be locked (%s): a second run in it would not be "
      "noticed",
      current_directory().c_str(), std::strerror(lock_error));
#endif
}
