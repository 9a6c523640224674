/*
 * Takes an exclusive flock on a descriptor of the working directory without waiting, and retries
 * only when a signal interrupts the call. A lock held by another process refuses the run through
 * print_error and then fail_run. Any other failure only warns, and the run goes on without the
 * lock.
 */
#include "plumex/run/directory_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "plumex/run/console.h"

void lock_measurement_directory() {
  std::error_code ignored;
  // The error code is ignored: on failure the path is empty, and only the messages lose the
  // directory name.
  std::string directory = std::filesystem::current_path(ignored).string();
  // Kept open to the end of the process: closing it would end the lock.
  int descriptor = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) {
    print_warning("the directory %s cannot be locked (%s): another run in it is not kept out",
                  directory.c_str(), std::strerror(errno));
    return;
  }
  int result = 0;
  do {
    result = flock(descriptor, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result == 0) return;
  // EWOULDBLOCK means another process holds the lock; fail_run does not return.
  if (errno == EWOULDBLOCK) {
    print_error(
        "another run of plumex or ldastat is working in %s (it holds the directory's lock); "
        "start this one when it has ended",
        directory.c_str());
    fail_run(cc_exit_failure, "\n The measurement directory is in use by another run: aborted!\n");
  }
  print_warning("the directory %s cannot be locked (%s): another run in it is not kept out",
                directory.c_str(), std::strerror(errno));
  // The descriptor is closed only on this path, where no lock was gained; after a success it stays
  // open.
  close(descriptor);
}
