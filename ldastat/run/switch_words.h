// Switch words: command-line words that begin with "--".
//
// They are never option words: they do not count toward the 25 words, they
// are not parsed as key:value, and a command line of switches alone starts
// the dialog as an empty one does. "--help" and "--version" are handled
// before this split.
#pragma once

#include <vector>

#include "ldastat/run/thread_pool.h"

constexpr int max_thread_count = max_pool_threads;

struct SwitchWords {
  const char* summary_path = nullptr;     // --summary=FILE; nullptr: no summary
  bool is_brief = false;                  // --brief: no per-sample "delta:" lines
  int thread_count = 0;                   // --threads=N, else the processors we may run on
  std::vector<const char*> option_words;  // every word that is no switch, in order
};

// Splits the words (without the program name) into switches and option
// words. An unknown "--" word is named on standard error and ignored. A
// switch with an unusable value (--threads=0, --summary= without a file or
// in a directory that does not exist or cannot be written) ends the run with
// status 7 and a message on standard error.
SwitchWords split_switch_words(int word_count, const char* const* words);

// The processors this process may run on (its affinity mask, so that a
// batch system's or taskset's limit is honoured); at least 1.
int available_processor_count();
