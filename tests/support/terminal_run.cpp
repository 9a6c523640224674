/*
 * Drives a child program through a pseudo-terminal from a test. start_on_terminal opens the
 * controller side and then the terminal side by its name, forks, and the child starts a new
 * session and wires the chosen streams before execv. wait_until_shown and wait_for_exit read the
 * controller into run.shown under poll timeouts, and type_on_terminal writes keys into it. The
 * destructor kills and reaps a child while pid is positive. wait_for_exit sets pid to -1 once it
 * has reaped the child, so the destructor never signals a reaped process.
 */
#include "tests/support/terminal_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

using Clock = std::chrono::steady_clock;

// pid is positive only while no wait_for_exit has reaped the child.
TerminalRun::~TerminalRun() {
  if (pid > 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  if (controller >= 0) close(controller);
  if (terminal >= 0) close(terminal);
}

bool start_on_terminal(TerminalRun& run, const std::string& program,
                       const std::vector<std::string>& words, const std::string& directory,
                       TerminalStreams streams, const std::string& output_path) {
  run.controller = posix_openpt(O_RDWR | O_NOCTTY);
  // grantpt and unlockpt must succeed before the terminal side can be opened by name; on failure
  // the descriptors opened so far stay in run for the destructor to close.
  if (run.controller < 0 || grantpt(run.controller) != 0 || unlockpt(run.controller) != 0)
    return false;
  const char* name = ptsname(run.controller);
  if (name == nullptr) return false;
  // O_NOCTTY keeps the test process from taking this terminal as its controlling terminal.
  run.terminal = open(name, O_RDWR | O_NOCTTY);
  if (run.terminal < 0) return false;
  // Everything the child needs is prepared before fork.
  std::vector<char*> arguments;
  arguments.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& word : words) arguments.push_back(const_cast<char*>(word.c_str()));
  // execv expects the argument array to end with a null pointer.
  arguments.push_back(nullptr);
  run.pid = fork();
  if (run.pid < 0) return false;
  if (run.pid == 0) {
    // setsid detaches the child from the test's session and process group.
    setsid();
    int null_device = open("/dev/null", O_RDWR);
    bool is_ready = false;
    if (streams == TerminalStreams::input_and_output) {
      is_ready =
          dup2(run.terminal, 0) >= 0 && dup2(run.terminal, 1) >= 0 && dup2(null_device, 2) >= 0;
    } else {
      int output = open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      is_ready = output >= 0 && dup2(null_device, 0) >= 0 && dup2(output, 1) >= 0 &&
                 dup2(run.terminal, 2) >= 0;
    }
    // Status 127 reports to wait_for_exit that the streams, the directory change or the exec
    // failed.
    if (!is_ready || chdir(directory.c_str()) != 0) _exit(127);
    execv(program.c_str(), arguments.data());
    _exit(127);
  }
  return true;
}

bool wait_until_shown(TerminalRun& run, const std::string& text, double seconds) {
  Clock::time_point end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(seconds));
  while (run.shown.find(text) == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0) return false;
    pollfd readable{run.controller, POLLIN, 0};
    // A timeout or an interrupted poll loops back, where the remaining time is computed again, so
    // only the deadline ends the wait.
    if (poll(&readable, 1, static_cast<int>(left)) <= 0) continue;
    char buffer[4096];
    ssize_t got = read(run.controller, buffer, sizeof buffer);
    // An empty or failed read ends the wait as not shown.
    if (got <= 0) return false;
    run.shown.append(buffer, static_cast<std::size_t>(got));
  }
  return true;
}

void type_on_terminal(const TerminalRun& run, const std::string& keys) {
  if (write(run.controller, keys.data(), keys.size()) < 0) std::abort();
}

int wait_for_exit(TerminalRun& run, double seconds) {
  Clock::time_point end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(seconds));
  int status = 0;
  // WNOHANG returns 0 while the child still runs; the 10 ms poll below paces the loop.
  while (waitpid(run.pid, &status, WNOHANG) == 0) {
    if (Clock::now() > end) {
      kill(run.pid, SIGKILL);
      waitpid(run.pid, &status, 0);
      // The child is killed and reaped here, so pid is cleared before returning -1.
      run.pid = -1;
      return -1;
    }
    // Drain the terminal, so that a program writing to it never blocks.
    pollfd readable{run.controller, POLLIN, 0};
    if (poll(&readable, 1, 10) > 0) {
      char buffer[4096];
      ssize_t got = read(run.controller, buffer, sizeof buffer);
      if (got > 0) run.shown.append(buffer, static_cast<std::size_t>(got));
    }
  }
  run.pid = -1;
  // What it wrote just before its end.
  pollfd readable{run.controller, POLLIN, 0};
  // A zero timeout drains only what is already buffered, then stops.
  while (poll(&readable, 1, 0) > 0) {
    char buffer[4096];
    ssize_t got = read(run.controller, buffer, sizeof buffer);
    if (got <= 0) break;
    run.shown.append(buffer, static_cast<std::size_t>(got));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
