#include "plumex/run/console.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "plumex/run/run_summary.h"

#if defined(_WIN32)
#include <conio.h>
#include <io.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

// The formatted text; a message of any length is kept whole.
__attribute__((format(printf, 1, 0))) static std::string format_text(const char* format,
                                                                     std::va_list args) {
  std::va_list counting;
  va_copy(counting, args);
  int length = std::vsnprintf(nullptr, 0, format, counting);
  va_end(counting);
  if (length <= 0) return {};
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, args);
  text.pop_back();
  return text;
}

// The console text of a refusal on one line: line ends become blanks, the
// white space around it is dropped.
static std::string one_line(const std::string& text) {
  std::string line;
  for (char c : text) line += c == '\n' || c == '\r' ? ' ' : c;
  std::size_t first = line.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return line.substr(first, line.find_last_not_of(' ') - first + 1);
}

static void print_diagnostic(const char* kind, const std::string& text) {
  std::fflush(stdout);
  std::fprintf(stderr, "plumex: %s: %s\n", kind, text.c_str());
  std::fflush(stderr);
}

void print_warning(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::string text = format_text(format, args);
  va_end(args);
  print_diagnostic("warning", text);
  RunSummary& summary = run_summary();
  if (static_cast<int>(summary.warnings.size()) < max_summary_warnings)
    summary.warnings.push_back(text);
  else
    ++summary.dropped_warning_count;
}

static void keep_failure_message(const std::string& text) {
  RunSummary& summary = run_summary();
  if (summary.has_failure_message) return;
  summary.failure_message = text;
  summary.has_failure_message = true;
}

void print_error(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::string text = format_text(format, args);
  va_end(args);
  print_diagnostic("error", text);
  keep_failure_message(text);
}

void end_run(int status) {
  std::fflush(stdout);
  write_run_summary(status);
  std::fflush(stdout);
  std::exit(status);
}

void fail_run(int status, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::string text = format_text(format, args);
  va_end(args);
  std::fputs(text.c_str(), stdout);
  if (!run_summary().has_failure_message) {
    std::string line = one_line(text);
    print_diagnostic("error", line);
    keep_failure_message(line);
  }
  end_run(status);
}

void wait_for_key_if_terminal() {
  std::fflush(stdout);
#if defined(_WIN32)
  if (!_isatty(0)) return;
  _getch();
#else
  if (!isatty(STDIN_FILENO)) return;
  termios saved{};
  if (tcgetattr(STDIN_FILENO, &saved) != 0) return;
  termios single_key = saved;
  // No line buffering and no echo; without ISIG a Ctrl-C is read as a key
  // instead of ending the process with the terminal left in this mode.
  single_key.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG));
  single_key.c_cc[VMIN] = 1;
  single_key.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSANOW, &single_key);
  char key = 0;
  while (read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
  }
  // The other bytes of an arrow or function key would reach the shell.
  tcflush(STDIN_FILENO, TCIFLUSH);
  tcsetattr(STDIN_FILENO, TCSANOW, &saved);
#endif
}

void pause_for_key() {
#if defined(_WIN32)
  bool is_terminal = _isatty(0) != 0;
#else
  bool is_terminal = isatty(STDIN_FILENO) != 0;
#endif
  if (!is_terminal) return;
  std::printf("Press any key to continue . . . ");
  wait_for_key_if_terminal();
  std::printf("\n");
}
