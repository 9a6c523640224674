// Console helpers of PLUMEX: diagnostics on standard error, the end of a
// run, and the key wait.
//
// The console protocol goes to standard output. What a user should read
// besides it goes to standard error, one line each: "plumex: warning: ..."
// for a run that goes on, "plumex: error: ..." for the reason a run is
// refused. Standard output is flushed before every such line, so that a log
// of both streams keeps their order. Every way out of a run after the
// switches were read passes end_run, which writes the --summary document.
#pragma once

// Exit statuses of PLUMEX: every fatal condition ends the run with 1.
enum CcExitStatus : int {
  cc_exit_ok = 0,
  cc_exit_failure = 1,
};

// "plumex: warning: TEXT" on standard error; TEXT is kept for the summary.
void print_warning(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "plumex: error: TEXT" on standard error; TEXT becomes the failure message
// of the run (the first one printed counts).
void print_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes the summary when one was asked for, flushes standard output and
// ends the process with `status`.
[[noreturn]] void end_run(int status);

// Prints the formatted message to standard output; unless print_error gave
// the reason before, the message itself, on one line without the blanks
// around it, is the error line on standard error. Then end_run(status).
[[noreturn]] void fail_run(int status, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Waits until a key is pressed and reads that key, but only when standard
// input is a terminal: a run from a script or CI never waits. The terminal
// reads the key without line buffering or echo (Ctrl-C, too, is a key
// here) and is restored afterwards; the rest of a key that sends several
// bytes is dropped, so nothing lands on the shell prompt.
void wait_for_key_if_terminal();

// The pause after a missing input file: a prompt and a key wait, both only
// when standard input is a terminal. No shell command is run.
void pause_for_key();
