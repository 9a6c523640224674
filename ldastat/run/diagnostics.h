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

struct DiagnosticLog {
  std::vector<std::string> warnings;  // texts without the "ldastat: warning: " prefix
  std::string error;                  // the last reported error; empty: none
};

const DiagnosticLog& diagnostic_log();

// Called once when the run ends: the exit status, and the text the refusal
// printed on standard output (nullptr at the normal end).
using EndOfRunHook = void (*)(void* context, int status, const char* console_message);

void set_end_of_run_hook(EndOfRunHook hook, void* context);

// Runs the hook (at most once per run; later calls do nothing).
void run_end_of_run_hook(int status, const char* console_message);
