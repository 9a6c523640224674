// A program run with a pseudo-terminal as its standard input and output
// (the key waits) or as its standard error (the progress line), for the
// behaviour that only a terminal shows.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct TerminalRun {
  pid_t pid = -1;
  int controller = -1;  // the test's side of the terminal: what is typed, what is shown
  int terminal = -1;    // the program's side, kept open here to look at it afterwards
  std::string shown;    // what the program wrote to the terminal so far

  TerminalRun() = default;
  TerminalRun(const TerminalRun&) = delete;
  TerminalRun& operator=(const TerminalRun&) = delete;
  ~TerminalRun();  // kills a program still running, closes both sides
};

// The streams of the program that are the terminal.
enum class TerminalStreams {
  input_and_output,  // standard error goes to /dev/null
  errors,            // standard input is /dev/null, standard output a file
};

// Starts `program` with `words` in `directory` on a new pseudo-terminal;
// with TerminalStreams::errors its standard output goes to the file
// `output_path`. False when no terminal can be had.
bool start_on_terminal(TerminalRun& run, const std::string& program,
                       const std::vector<std::string>& words, const std::string& directory,
                       TerminalStreams streams = TerminalStreams::input_and_output,
                       const std::string& output_path = "/dev/null");

// Reads what the program shows until `text` has appeared (true) or
// `seconds` have passed (false).
bool wait_until_shown(TerminalRun& run, const std::string& text, double seconds);

// Types `keys` on the terminal.
void type_on_terminal(const TerminalRun& run, const std::string& keys);

// Waits for the program's end, at most `seconds` (then it is killed), and
// collects what it showed: its exit status, or -1 when it did not exit
// normally.
int wait_for_exit(TerminalRun& run, double seconds);
