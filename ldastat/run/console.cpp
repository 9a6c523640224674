#include "ldastat/run/console.h"

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ldastat/run/diagnostics.h"
#include "ldastat/run/progress.h"

#if defined(_WIN32)
#include <conio.h>
#include <io.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

void fail_run(int status, const char* format, ...) {
  end_progress(progress_line());
  std::va_list args;
  va_start(args, format);
  std::va_list sizing;
  va_copy(sizing, args);
  int length = std::vsnprintf(nullptr, 0, format, sizing);
  va_end(sizing);
  std::string message(length > 0 ? static_cast<std::size_t>(length) + 1 : 1, '\0');
  if (length > 0) std::vsnprintf(message.data(), message.size(), format, args);
  va_end(args);
  message.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
  std::fputs(message.c_str(), stdout);
  std::fflush(stdout);
  // Every refusal has its one line on standard error.
  if (status != exit_ok) report_console_text_as_error(message.c_str());
  run_end_of_run_hook(status);
  std::exit(status);
}

void* allocate_run_memory(std::size_t count, std::size_t size, const char* what) {
  void* memory = std::calloc(count, size);
  if (memory == nullptr)
    fail_run(exit_out_of_memory, "\n not enough memory for %s (%zu bytes)!\n", what, count * size);
  return memory;
}

#if !defined(_WIN32)
// The terminal settings in force before the key wait, put back by the wait
// and by a signal that ends the process during it (a Ctrl-C at the prompt
// must not leave the shell without echo).
static termios terminal_before_wait;

extern "C" void restore_terminal_and_reraise(int signal_number) {
  tcsetattr(STDIN_FILENO, TCSANOW, &terminal_before_wait);
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}
#endif

void wait_for_key_if_terminal() {
  std::fflush(stdout);
#if defined(_WIN32)
  if (!_isatty(0)) return;
  (void)_getch();
#else
  if (!isatty(STDIN_FILENO)) return;
  if (tcgetattr(STDIN_FILENO, &terminal_before_wait) != 0) return;
  const int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
  void (*earlier_handlers[4])(int);
  for (int s = 0; s < 4; ++s)
    earlier_handlers[s] = std::signal(ending_signals[s], restore_terminal_and_reraise);
  // One key, without waiting for a line and without echo: the key is read
  // here, so it does not reach the shell after the program has ended. A key
  // that sends several bytes (an arrow) arrives in one read.
  termios raw = terminal_before_wait;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  char key[16];
  while (read(STDIN_FILENO, key, sizeof key) < 0 && errno == EINTR) {
  }
  tcsetattr(STDIN_FILENO, TCSANOW, &terminal_before_wait);
  for (int s = 0; s < 4; ++s) std::signal(ending_signals[s], earlier_handlers[s]);
#endif
}
