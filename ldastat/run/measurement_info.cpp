#include "ldastat/run/measurement_info.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "ldastat/run/console.h"
#include "ldastat/run/diagnostics.h"
#include "ldastat/run/input_file.h"
#include "ldastat/run/number_text.h"

namespace {

constexpr int first_used_line = 2;
constexpr int last_used_line = 11;
constexpr char logbook_name[] = "logbook-info.txt";

bool is_control(unsigned char c) { return c < 32 || c == 127; }

// Copies the first word of `line` into `word` and returns its full length.
// A control character inside the word (it cannot be printed into a result
// file without breaking its lines) is kept as a blank.
std::size_t first_word(const char* line, char* word, std::size_t capacity) {
  while (*line == ' ' || *line == '\t') ++line;
  std::size_t length = 0;
  while (line[length] != '\0' && line[length] != ' ' && line[length] != '\t' &&
         line[length] != '\n' && line[length] != '\r')
    ++length;
  // The copy stops at capacity but the returned length does not, so the caller can tell that a
  // word was cut; word must hold capacity + 1 characters.
  std::size_t kept = length < capacity ? length : capacity;
  for (std::size_t i = 0; i < kept; ++i)
    word[i] = is_control(static_cast<unsigned char>(line[i])) ? ' ' : line[i];
  word[kept] = '\0';
  return length;
}

char* field_of_line(MeasurementInfo& info, int line) {
  char* fields[] = {info.main_project, info.sub_project, info.wind_tunnel,    info.meas_type,
                    info.principle,    info.instrument,  info.wind_direction, info.component_1,
                    info.component_2,  info.correlation};
  return fields[line - first_used_line];
}

// "logbook-info.txt line 4 is "B"", "... line 4 is empty" or "logbook-info.txt
// has no line 11": where an entry comes from and what it holds.
std::string entry_found(const MeasurementInfo& info, int entry, const char* word) {
  int line = info.entry_line[entry - first_used_line];
  char text[128];
  // A zero line means the file ended before this entry, so the message names the entry number
  // instead of a file line.
  if (line == 0)
    std::snprintf(text, sizeof text, "%s has no line %i", logbook_name, entry);
  else if (word[0] == '\0')
    std::snprintf(text, sizeof text, "%s line %i is empty", logbook_name, line);
  else
    std::snprintf(text, sizeof text, "%s line %i is \"%s\"", logbook_name, line, word);
  return text;
}

// Ends the run with `status` after the console text of the entry and a
// diagnostic with the line, the value found and the values allowed.
[[noreturn]] void refuse_entry(const MeasurementInfo& info, int entry, const char* word, int status,
                               const char* console_text, const char* allowed) {
  report_error("%s: %s", entry_found(info, entry, word).c_str(), allowed);
  fail_run(status, "%s", console_text);
}

}  // namespace

void read_logbook_file(MeasurementInfo& info, const char* path) {
  // Each failing state ends the run, so past these checks input.file is an open stream.
  InputFile input = open_input_file(path, "r");
  if (input.state == InputFileState::missing) {
    report_error("there is no %s in %s: LDASTAT is started inside a measurement directory", path,
                 current_directory().c_str());
    fail_run(exit_description_file, "\nlogbook-information file aborted!\n");
  }
  if (input.state == InputFileState::unreadable) {
    report_error("%s in %s cannot be opened: %s", path, current_directory().c_str(),
                 std::strerror(input.error));
    fail_run(exit_description_file, "\nlogbook-information file aborted!\n");
  }
  if (input.state == InputFileState::not_regular) {
    report_error("%s in %s is %s, not a regular file: refused", path, current_directory().c_str(),
                 input.kind);
    fail_run(exit_description_file, "\nlogbook-information file cannot be read: aborted!\n");
  }
  std::FILE* file = input.file;
  std::printf(" logbook-information file opened!\n");
  for (int line = first_used_line; line <= last_used_line; ++line) {
    field_of_line(info, line)[0] = '\0';
    info.entry_line[line - first_used_line] = 0;
  }

  char part[description_part_capacity + 1];
  int line = 0;       // counted in parts: a longer line counts as several
  int text_line = 1;  // the line of the file as an editor counts it
  bool is_too_long = false;
  int too_long_line = 0;
  std::string too_long_word;
  while (std::fgets(part, sizeof part, file) != nullptr) {
    ++line;
    int line_of_part = text_line;
    if (std::strchr(part, '\n') != nullptr) ++text_line;
    if (line < first_used_line || line > last_used_line) continue;
    info.entry_line[line - first_used_line] = line_of_part;
    std::size_t length = first_word(part, field_of_line(info, line), description_word_capacity);
    // Only the first overlong word is kept for the message: its first 40 characters, with control
    // characters blanked. For a 50-character word, "..." is appended to the 40 characters kept.
    if (length > description_word_capacity && !is_too_long) {
      is_too_long = true;
      too_long_line = line_of_part;
      const char* start = part + std::strspn(part, " \t");
      too_long_word.assign(start, length < 40 ? length : 40);
      for (char& c : too_long_word)
        if (is_control(static_cast<unsigned char>(c))) c = ' ';
      if (length > 40) too_long_word += "...";
    }
  }
  // A file that opens but cannot be read gives no entries at all; it is
  // refused like a missing file, not checked.
  bool is_unreadable = std::ferror(file) != 0;
  // errno is taken before fclose can change it.
  int read_error = errno;
  std::fclose(file);
  if (is_unreadable) {
    report_error("%s in %s cannot be read: %s", path, current_directory().c_str(),
                 std::strerror(read_error));
    fail_run(exit_description_file, "\nlogbook-information file cannot be read: aborted!\n");
  }
  // This refusal comes after the read-error check, so a stream error is reported instead of an
  // overlong word.
  if (is_too_long) {
    report_error("%s line %i begins with \"%s\": a description word has at most %i characters",
                 path, too_long_line, too_long_word.c_str(), description_word_capacity);
    fail_run(exit_description_file,
             "\n logbook-information file: the first word of line %i is longer than %i "
             "characters!\n",
             too_long_line, description_word_capacity);
  }
}

void read_logbook(MeasurementInfo& info) { read_logbook_file(info, logbook_name); }

// A word with a slash or a backslash, or one equal to "..", could make a result-file name point
// outside the measurement directory.
static bool leaves_directory(const char* word) {
  return std::strchr(word, '/') != nullptr || std::strchr(word, '\\') != nullptr ||
         std::strcmp(word, "..") == 0;
}

void check_description(const MeasurementInfo& info) {
  std::printf("\n\n main project    : %s\n", info.main_project);
  std::printf(" sub project     : %s\n", info.sub_project);

  if (std::strcmp(info.wind_tunnel, "K") == 0)
    std::printf(" wind tunnel     : Kestrel\n\n");
  else if (std::strcmp(info.wind_tunnel, "H") == 0)
    std::printf(" wind tunnel     : Harrier\n\n");
  else
    refuse_entry(info, 4, info.wind_tunnel, exit_wind_tunnel,
                 " wind tunnel     : not identifyable!", "the wind tunnel is \"K\" or \"H\"");

  if (std::strcmp(info.meas_type, "FL") == 0)
    std::printf(" measurement     : flow measurement\n");
  else
    refuse_entry(info, 5, info.meas_type, exit_measurement_type_or_series_file,
                 " measurement     : not identifyable!",
                 "the measurement type is \"FL\" (flow measurement)");

  // The comparison is exact and case-sensitive, so "u" is refused.
  auto is_component = [](const char* name) {
    return std::strcmp(name, "U") == 0 || std::strcmp(name, "V") == 0 ||
           std::strcmp(name, "W") == 0;
  };
  if (!is_component(info.component_1))
    refuse_entry(info, 9, info.component_1, exit_component_1_or_unequal_counts,
                 " wind component 1: not identifyable!",
                 "wind component 1 is \"U\", \"V\" or \"W\"");
  std::printf(" wind component 1: %s\n", info.component_1);
  if (!is_component(info.component_2))
    refuse_entry(info, 10, info.component_2, exit_component_2_or_reference_file,
                 " wind component 2: not identifyable!",
                 "wind component 2 is \"U\", \"V\" or \"W\"");
  std::printf(" wind component 2: %s\n", info.component_2);

  std::printf(" wind direction  : %5.1lf deg\n\n", wind_direction_degrees(info));

  if (std::strcmp(info.principle, "LDA") == 0)
    std::printf(" principle of measurement: laser doppler anemometry\n");
  else if (std::strcmp(info.principle, "PIV") == 0)
    std::printf(" principle of measurement: particle image velocimetry\n");
  else if (std::strcmp(info.principle, "NUM") == 0)
    std::printf(" principle of measurement: numerical simulation\n");
  else
    refuse_entry(info, 6, info.principle, exit_principle,
                 " principle of measurement: not identifyable!",
                 "the principle of measurement is \"LDA\", \"PIV\" or \"NUM\"");

  std::printf(" instrument              : %s\n\n", info.instrument);

  if (std::strcmp(info.correlation, "cor") == 0)
    std::printf("                           correlated measurement\n");
  else if (std::strcmp(info.correlation, "ncor") == 0)
    std::printf("                           not a correlated measurement\n");
  else
    refuse_entry(info, 11, info.correlation, exit_correlation_or_series_number,
                 " status of correlation not identifyable!",
                 "the status of correlation is \"cor\" or \"ncor\"");

  // These words become parts of result-file names.
  struct Named {
    int entry;
    const char* label;
    const char* word;
  };
  // principle is not listed here, but the checks above already limit it to three fixed words.
  const Named named[] = {
      {2, "main project", info.main_project},    {3, "sub project", info.sub_project},
      {4, "wind tunnel", info.wind_tunnel},      {5, "measurement type", info.meas_type},
      {9, "wind component 1", info.component_1}, {10, "wind component 2", info.component_2},
      {7, "instrument", info.instrument},        {8, "wind direction", info.wind_direction},
      {11, "correlation", info.correlation}};
  // The first offending word, in the order of this table, ends the run.
  for (const Named& entry : named)
    if (leaves_directory(entry.word)) {
      char allowed[160];
      std::snprintf(allowed, sizeof allowed,
                    "the %s is part of the result-file names and must not contain \"/\" or "
                    "\"\\\" or be \"..\"",
                    entry.label);
      report_error("%s: %s", entry_found(info, entry.entry, entry.word).c_str(), allowed);
      fail_run(exit_description_file,
               "\n logbook-information file: the %s \"%s\" must not contain \"/\" or \"\\\" "
               "or be \"..\" (it is part of the result-file names)!\n",
               entry.label, entry.word);
    }
}

// For example, a meas_c of "run0427" gives "427" and "ab" gives "ab". At most 3 characters are
// copied, so meas_suffix[4] always has room for the terminator.
void split_measurement_name(MeasurementInfo& info, const RunSettings& settings) {
  std::size_t length = std::strlen(settings.meas_c);
  const char* tail = length >= 3 ? settings.meas_c + length - 3 : settings.meas_c;
  std::size_t kept = std::strlen(tail) < 3 ? std::strlen(tail) : 3;
  std::memcpy(info.meas_suffix, tail, kept);
  info.meas_suffix[kept] = '\0';
}

// z / 1000 * ml_scl scales the series height, which is compared with pl_max and then pl_min. The
// unscaled z is compared with 1.5 * rel_ht. For example, z 200 with ml_scl 500 gives 100, which is
// class 3 when pl_max is 80. The tests run from the top, so class 1 needs a scaled height not
// above pl_min.
void classify_position(MeasurementInfo& info, const char* pos_z, const RunSettings& settings) {
  double z = leading_double(pos_z);
  double z_fs = z / 1000.0 * settings.ml_scl;
  double h = 1.5 * static_cast<double>(settings.rel_ht);
  if (z_fs > static_cast<double>(settings.pl_max))
    info.position_class = 3;
  else if (z_fs > static_cast<double>(settings.pl_min))
    info.position_class = 2;
  else if (z < h)
    info.position_class = 1;
  else
    info.position_class = 0;
}

// For example, "2705" gives 2705 / 10.0 = 270.5, and text without leading digits gives 0.0.
double wind_direction_degrees(const MeasurementInfo& info) {
  return leading_int(info.wind_direction) / 10.0;
}
