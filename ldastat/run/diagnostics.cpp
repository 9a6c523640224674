/*
 * Warnings and errors pass through one path: format_text makes a single line, write_line clears
 * the progress line and prints it, and the text is stored in log_of_run.
 * report_console_text_as_error adds an error only when none was stored. The end-of-run hook fires
 * at most once.
 */
#include "ldastat/run/diagnostics.h"

#include <cstdarg>
#include <cstdio>

#include "ldastat/run/progress.h"

namespace {

// has_run makes the hook one-shot, so a fail_run after the normal end does not write the summary
// twice.
struct EndOfRun {
  EndOfRunHook hook = nullptr;
  void* context = nullptr;
  bool has_run = false;
};

// report_error overwrites error, so the log holds the last reported error.
DiagnosticLog log_of_run;
EndOfRun end_of_run;

// The formatted text; a line end inside it would break the one-line rule,
// so control characters are written as blanks.
std::string format_text(const char* format, std::va_list args)
    __attribute__((format(printf, 1, 0)));

std::string format_text(const char* format, std::va_list args) {
  std::va_list sizing;
  va_copy(sizing, args);
  // The sizing pass uses a copy, because vsnprintf consumes the va_list that the second pass still
  // needs.
  int length = std::vsnprintf(nullptr, 0, format, sizing);
  va_end(sizing);
  // When formatting fails, the format itself is returned, without the blank substitution.
  if (length < 0) return format;
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, args);
  text.resize(static_cast<std::size_t>(length));
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = ' ';
  return text;
}

// A progress line on the terminal is cleared first, so that the diagnostic
// starts a line of its own.
void write_line(const char* kind, const std::string& text) {
  end_progress(progress_line());
  std::fflush(stdout);
  std::fprintf(stderr, "ldastat: %s: %s\n", kind, text.c_str());
}

}  // namespace

void warn(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::string text = format_text(format, args);
  va_end(args);
  write_line("warning", text);
  log_of_run.warnings.push_back(std::move(text));
}

void report_error(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::string text = format_text(format, args);
  va_end(args);
  write_line("error", text);
  log_of_run.error = std::move(text);
}

void report_console_text_as_error(const char* console_text) {
  if (!log_of_run.error.empty() || console_text == nullptr) return;
  std::string text;
  bool is_blank_pending = false;
  for (const char* c = console_text; *c != '\0'; ++c) {
    unsigned char byte = static_cast<unsigned char>(*c);
    // Runs of blanks and control characters become one space, and leading and trailing runs are
    // dropped: " \n a\n\n b!\n" gives "a b!".
    if (byte <= ' ' || byte == 127) {
      is_blank_pending = !text.empty();
      continue;
    }
    if (is_blank_pending) text += ' ';
    is_blank_pending = false;
    text += *c;
  }
  const std::string closing = " program will be aborted!";
  // Only a trailing match is cut: "open failed program will be aborted!" becomes "open failed".
  if (text.size() > closing.size() &&
      text.compare(text.size() - closing.size(), closing.size(), closing) == 0)
    text.resize(text.size() - closing.size());
  if (!text.empty()) report_error("%s", text.c_str());
}

const DiagnosticLog& diagnostic_log() { return log_of_run; }

void set_end_of_run_hook(EndOfRunHook hook, void* context) {
  end_of_run.hook = hook;
  end_of_run.context = context;
}

void run_end_of_run_hook(int status) {
  if (end_of_run.has_run || end_of_run.hook == nullptr) return;
  // has_run is set before the call, so a fail_run inside the hook does not start it again.
  end_of_run.has_run = true;
  end_of_run.hook(end_of_run.context, status);
}
