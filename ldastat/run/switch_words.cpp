/*
 * Splits the program's words into "--" switches and option words, checks each switch value as it
 * is met, and ends the run through refuse_switch on an unusable one. After the loop it fills the
 * thread count from the processor count when no --threads was given, and checks that the summary's
 * directory can be written.
 */
#include "ldastat/run/switch_words.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ldastat/run/console.h"
#include "ldastat/run/diagnostics.h"

#if defined(__linux__)
#include <sched.h>
#endif
#include <unistd.h>

int available_processor_count() {
#if defined(__linux__)
  cpu_set_t mask;
  CPU_ZERO(&mask);
  // The affinity mask comes first; the online count from sysconf is the fallback, and 1 is the
  // last resort.
  if (sched_getaffinity(0, sizeof mask, &mask) == 0) {
    int count = CPU_COUNT(&mask);
    if (count > 0) return count;
  }
#endif
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

[[noreturn]] static void refuse_switch(const char* word, const char* rule) {
  // Flushing first keeps pending standard output ahead of the error line when both go to the same
  // place.
  std::fflush(stdout);
  std::fprintf(stderr, "ldastat: error: %s: %s\n", word, rule);
  std::exit(exit_command_line);
}

// True when a file `path` can be created: its directory exists and may be
// written (checked at the start, so that a long run does not end without
// the summary that a script waits for).
static bool is_writable_place(const char* path) {
  std::string directory = path;
  std::size_t slash = directory.find_last_of('/');
  // For example, "out/s.json" gives "out", "/s.json" gives "/", and "s.json" gives ".".
  directory = slash == std::string::npos ? "." : slash == 0 ? "/" : directory.substr(0, slash);
  return access(directory.c_str(), W_OK | X_OK) == 0;
}

// "--name=value" when word starts with "--name=": the value, else nullptr.
static const char* switch_value(const char* word, const char* name_with_equals) {
  std::size_t length = std::strlen(name_with_equals);
  // For example, "--threads=4" with "--threads=" gives "4".
  return std::strncmp(word, name_with_equals, length) == 0 ? word + length : nullptr;
}

SwitchWords split_switch_words(int word_count, const char* const* words) {
  SwitchWords switches;
  for (int w = 0; w < word_count; ++w) {
    const char* word = words[w];
    if (std::strncmp(word, "--", 2) != 0) {
      switches.option_words.push_back(word);
      continue;
    }
    if (const char* path = switch_value(word, "--summary=")) {
      if (*path == '\0') refuse_switch(word, "--summary=FILE needs a file name");
      // A repeated switch overwrites the earlier one, so the last one wins.
      switches.summary_path = path;
    } else if (std::strcmp(word, "--brief") == 0) {
      switches.is_brief = true;
    } else if (const char* count = switch_value(word, "--threads=")) {
      char* end = nullptr;
      long n = std::strtol(count, &end, 10);
      // The end check refuses "" and "4x"; the range check refuses 0 and values above
      // max_thread_count.
      if (end == count || *end != '\0' || n < 1 || n > max_thread_count)
        refuse_switch(word, "--threads=N takes a whole number from 1 to 256");
      switches.thread_count = static_cast<int>(n);
    } else {
      warn("\"%s\" is no switch of ldastat (see ldastat --help)", word);
    }
  }
  // Zero can only mean that no --threads was given, because parsing refuses 0.
  if (switches.thread_count == 0) switches.thread_count = available_processor_count();
  if (switches.summary_path != nullptr && !is_writable_place(switches.summary_path))
    refuse_switch(switches.summary_path,
                  "the run summary cannot be written there (no such directory, or no permission)");
  return switches;
}
