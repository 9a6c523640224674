/*
 * Reads the logbook-information file line by line, storing the first word of each used line into a
 * text field of CcDescription. After the file is closed, it derives the numbers (wind direction,
 * gas factor, source coordinates) from those words. release_mode_of maps the release-mode word to
 * ReleaseMode. explain_unknown_release_mode uses the stored line count to tell a missing
 * release-mode line from an empty or unknown one.
 */
#include "plumex/run/cc_description.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "plumex/run/console.h"
#include "plumex/run/input_file.h"
#include "plumex/run/leading_number.h"

// This is the C-locale whitespace set: blank plus tab, newline, vertical tab, form feed and
// carriage return.
static bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Where char is signed, bytes from 128 up are negative and are not treated as control characters.
static bool is_control(char c) { return (c >= 0 && c < ' ') || c == 127; }

// Copies the first word of `line` into `word` (empty when there is none),
// with a blank for each control character.
static void copy_first_word(const char* line, char* word) {
  while (is_space(*line)) ++line;
  std::size_t length = 0;
  // The word ends at the first whitespace, so tab, newline and carriage return never reach the
  // control test; only the other control bytes become blanks.
  for (; line[length] != '\0' && !is_space(line[length]); ++length)
    word[length] = is_control(line[length]) ? ' ' : line[length];
  word[length] = '\0';
}

void read_description_file(const char* path, CcDescription& description) {
  InputFileProblem problem;
  std::FILE* file = open_regular_file(path, problem);
  if (file == nullptr) {
    explain_description_problem(path, problem);
    fail_run(cc_exit_failure, "\nlogbook-information file aborted!\n");
  }
  std::printf("logbook-information file opened!\n\n");

  // Index k stands for line k + 1 of the file. A null entry still consumes its line but stores
  // nothing.
  char* entries[] = {nullptr,
                     description.main_project,
                     description.sub_project,
                     description.wind_tunnel,
                     description.meas_type,
                     nullptr,
                     nullptr,
                     description.wind_direction,
                     description.released_gas,
                     description.gas_factor_text,
                     description.release_mode,
                     description.source_name,
                     description.release_x,
                     description.release_y,
                     description.release_z};
  constexpr int entry_count = sizeof entries / sizeof entries[0];
  // Every field is emptied first, so a file with fewer lines leaves the later fields empty.
  for (char* entry : entries)
    if (entry != nullptr) entry[0] = '\0';

  auto line = std::make_unique<char[]>(description_word_capacity + 1);
  int k = 0;
  // At most entry_count lines are read, one fgets call each; anything after them is ignored.
  for (; k < entry_count && std::fgets(line.get(), description_word_capacity + 1, file) != nullptr;
       ++k)
    if (entries[k] != nullptr) copy_first_word(line.get(), entries[k]);
  // This is the number of lines actually read, at most entry_count.
  description.line_count = k;
  std::fclose(file);

  // Numbers are taken from the stored words. wind_direction_deg is the integer divided by 10, so
  // 2705 gives 270.5.
  description.wind_direction_tenths = leading_int(description.wind_direction);
  description.wind_direction_deg = description.wind_direction_tenths / 10.0;
  description.gas_factor = leading_double(description.gas_factor_text);
  description.source_x = leading_double(description.release_x);
  description.source_y = leading_double(description.release_y);
  description.source_z = leading_double(description.release_z);
}

void read_description(CcDescription& description) {
  read_description_file(description_file_name, description);
}

ReleaseMode release_mode_of(const CcDescription& description) {
  const char* mode = description.release_mode;
  // The comparison is exact and case-sensitive: only these two spellings per mode are accepted, so
  // "Puff" is unknown.
  if (std::strcmp(mode, "puff") == 0 || std::strcmp(mode, "PUFF") == 0) return ReleaseMode::puff;
  if (std::strcmp(mode, "plume") == 0 || std::strcmp(mode, "PLUME") == 0) return ReleaseMode::plume;
  return ReleaseMode::unknown;
}

void explain_unknown_release_mode(const CcDescription& description) {
  const char* allowed = "the release mode is \"puff\", \"PUFF\", \"plume\" or \"PLUME\"";
  // Three cases are told apart: the file ended before the release-mode line, the line held no
  // word, or the word is none of the four spellings.
  if (description.line_count < release_mode_line)
    print_error("%s has %i line(s), no line %i: %s", description_file_name, description.line_count,
                release_mode_line, allowed);
  else if (description.release_mode[0] == '\0')
    print_error("%s line %i is empty: %s", description_file_name, release_mode_line, allowed);
  else
    print_error("%s line %i is \"%s\": %s", description_file_name, release_mode_line,
                description.release_mode, allowed);
}
