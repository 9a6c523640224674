// Diagnostics of LDASTAT: what went wrong or looks wrong, one line each on
// standard error ("ldastat: warning: ..." / "ldastat: error: ..."), never
// on standard output, which carries the console protocol.
//
// Every warning of the run and the error that ends it are kept for the run
// summary. The end of the run (fail_run, or the normal end) calls the one
// registered end-of-run hook, which writes that summary.
#pragma once

#include <string>
#include <vector>

// Writes "ldastat: warning: <text>\n" and keeps the text. Standard output is
// flushed first, so that a console shows both streams in their order.
void warn(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes "ldastat: error: <text>\n" and keeps the text as the message of the
// run; the caller ends the run right after (fail_run).
void report_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// For a refusal without a diagnostic of its own: reports its console text
// as the error, on one line (blanks and line ends collapsed, the closing
// "program will be aborted!" left out). Does nothing when an error has been
// reported already or the text is empty.
void report_console_text_as_error(const char* console_text);

struct DiagnosticLog {
  std::vector<std::string> warnings;  // texts without the "ldastat: warning: " prefix
  std::string error;                  // the last reported error; empty: none
};

const DiagnosticLog& diagnostic_log();

// Called once when the run ends, with its exit status (the message of a
// refusal is the error of the diagnostic log).
using EndOfRunHook = void (*)(void* context, int status);

void set_end_of_run_hook(EndOfRunHook hook, void* context);

// Runs the hook (at most once per run; later calls do nothing).
void run_end_of_run_hook(int status);
