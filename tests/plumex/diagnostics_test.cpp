// End-to-end runs of what PLUMEX says on standard error, and of the
// --summary document. The console protocol and the result file stay as
// they are: a word that sets nothing changes neither.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "tests/plumex/plumex_fixture.h"

namespace {

// Ten plume samples of c_eff 100 and a trailing empty line.
const char* const small_series =
    "0.5 5 1 101 0 2\n0.5 5 1 101 0 2\n0.5 5 1 101 0 2\n0.5 5 1 101 0 2\n0.5 5 1 101 0 2\n"
    "0.5 5 1 101 0 2\n0.5 5 1 101 0 2\n0.5 5 1 101 0 2\n0.5 5 1 101 0 2\n0.5 5 1 101 0 2\n\n";

// A run that needs no warning: every location given.
const std::vector<std::string> quiet_words = {"INPUTF:series.txt", "REFLTH:0.1", "COEF_B:36",
                                              "X_MEAS:1",          "Y_MEAS:2",   "Z_MEAS:30"};
// The result file that quiet_words produce. Z00003 comes from Z_MEAS 30 by the same rule as the
// default-height test's Z29999, padded to five digits.
const char* const quiet_result = "TS/S1_WD2700_P000_Z00003_00_nd.dts";

// A puff series at 20 Hz, 150 samples, c_eff 49 throughout, with triggers
// (two samples at 5 V) at samples 5, 45 and 85: with T_OPEN 1 s (20
// samples) three accepted triggers, so 2 releases.
std::string puff_series() {
  // Columns as in small_series, with the fifth holding the trigger voltage. Samples 5–6, 45–46 and
  // 85–86 carry 5 V.
  std::string text;
  for (int i = 0; i < 150; ++i) {
    bool is_on = i == 5 || i == 6 || i == 45 || i == 46 || i == 85 || i == 86;
    text += std::string("0.5 5 1 50 ") + (is_on ? "5" : "0") + " 2\n";
  }
  return text;
}

// Resolves symbolic links in the temporary path, so it equals the working directory as the program
// reports it in messages and in the summary.
std::string canonical_path(const TempDirectory& dir) {
  return std::filesystem::canonical(dir.path).string();
}

// The value of a member of the summary: the rest of its line `  "key": `,
// without the comma. The document has one member per line.
std::string summary_value(const std::string& summary, const std::string& key, int depth = 1) {
  std::string start =
      "\n" + std::string(2 * static_cast<std::size_t>(depth), ' ') + "\"" + key + "\": ";
  std::size_t at = summary.find(start);
  if (at == std::string::npos) return "(missing)";
  at += start.size();
  // On a last line with no newline, find returns npos and substr takes the rest of the text.
  std::string value = summary.substr(at, summary.find('\n', at) - at);
  if (!value.empty() && value.back() == ',') value.pop_back();
  return value;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

}  // namespace

// One base run with no faulty word fixes the expected console output and result file. Each case
// then adds one word that sets nothing and must add exactly one warning line, leaving both the
// console text and the result file byte for byte the same.
TEST(diagnostics, words_that_set_nothing_are_named_and_change_nothing) {
  TempDirectory base_dir;
  write_measurement(base_dir, fixture_logbook("plume"), small_series);
  ProgramRun base = run_plumex(base_dir, quiet_words);
  ASSERT_EQ(base.exit_status, 0) << base.output;
  // Standard error stays empty when every location is given, so any warning in a case comes from
  // its added word.
  EXPECT_EQ(base.errors, "");  // a clean run is silent on standard error
  std::string base_result = read_file(base_dir.file(quiet_result));

  struct Case {
    const char* word;
    const char* warning;
  };
  // Suggestions keep the value typed and the case of the key typed: blksz_ suggests blcksz.
  // SCALE:300 has its colon as sixth character and suggests the padded key SCALE_.
  const Case cases[] = {
      // a key in mixed case
      {"Inputf:other.txt",
       "\"Inputf:other.txt\" sets nothing: the key Inputf is in mixed case; a key is written all "
       "upper or all lower case (INPUTF or inputf)"},
      // unknown keys: the nearest within 2 edits, in the case typed
      {"SAMPEL:20", "\"SAMPEL:20\" sets nothing: unknown key SAMPEL; did you mean SAMPLE:20?"},
      {"blksz_:5", "\"blksz_:5\" sets nothing: unknown key blksz_; did you mean blcksz:5?"},
      {"FOOBAR:1", "\"FOOBAR:1\" sets nothing: unknown key FOOBAR (plumex --help lists the keys)"},
      // no colon as seventh character
      {"INPUTF=other.txt",
       "\"INPUTF=other.txt\" sets nothing: an option is written key:value, the colon being the "
       "seventh character; did you mean INPUTF:other.txt?"},
      {"SCALE:300",
       "\"SCALE:300\" sets nothing: an option is written key:value, the colon being the seventh "
       "character; did you mean SCALE_:300?"},
      {"whatever",
       "\"whatever\" sets nothing: an option is written key:value with a six-character key, the "
       "colon being the seventh character (e.g. INPUTF:series.txt; plumex --help lists the "
       "keys)"},
      // switch-like words
      {"-v", "\"-v\" is no switch of plumex and sets nothing (see plumex --help)"},
      {"--verbose", "\"--verbose\" is no switch of plumex (see plumex --help)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    TempDirectory dir;
    write_measurement(dir, fixture_logbook("plume"), small_series);
    // with_words appends the extra word after the quiet words.
    ProgramRun run = run_plumex(dir, with_words(quiet_words, {c.word}));
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.errors, std::string("plumex: warning: ") + c.warning + "\n");
    EXPECT_EQ(run.output, base.output);
    EXPECT_EQ(read_file(dir.file(quiet_result)), base_result);
  }
}

TEST(diagnostics, number_values_that_are_not_numbers) {
  struct Case {
    const char* word;
    const char* warning;
  };
  // The leading number is taken and the rest named. An integer option stops at the dot, so 7.9
  // gives 7, while a missing or non-numeric value gives 0.
  const Case cases[] = {
      {"REFLTH:0,5", "\"REFLTH:0,5\": REFLTH is 0; \",5\" after the number is ignored"},
      {"SCALE_:7.9", "\"SCALE_:7.9\": SCALE_ is 7; \".9\" after the number is ignored"},
      {"SAMPLE:abc", "\"SAMPLE:abc\": \"abc\" is no number: SAMPLE is 0"},
      {"T_OPEN:", "\"T_OPEN:\" has no value: T_OPEN is 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    TempDirectory dir;
    write_measurement(dir, fixture_logbook("plume"), small_series);
    ProgramRun run = run_plumex(dir, with_words(quiet_words, {c.word}));
    // Only the presence of the warning line is checked, so other lines on standard error do not
    // fail the case.
    EXPECT_TRUE(contains(run.errors, std::string("plumex: warning: ") + c.warning + "\n"))
        << run.errors;
  }
}

TEST(diagnostics, refusals_say_what_was_found_and_what_is_allowed) {
  // The fixture description has 15 lines. rfind from size() - 2 skips the final newline, so each
  // erase cuts the last line and keeps the newline before it. Five passes leave 10 lines.
  std::string logbook_10_lines = cc_logbook_text(fixture_logbook("plume"));
  for (int line = 0; line < 5; ++line)
    logbook_10_lines.erase(logbook_10_lines.rfind('\n', logbook_10_lines.size() - 2) + 1);
  struct Case {
    const char* name;
    const char* release_mode;  // nullptr: no description file
    std::string logbook_text;  // replaces the fixture description when not empty
    std::vector<std::string> words;
    std::string error;  // after "plumex: error: "; "@" stands for the directory
    const char* console;
  };
  const Case cases[] = {
      {"no description", nullptr, "", quiet_words,
       "logbook-info_cc.txt not found in @: plumex is started inside a measurement directory, "
       "the one that holds logbook-info_cc.txt and the series",
       "\nlogbook-information file aborted!\n"},
      {"release mode in mixed case", "Puff", "", quiet_words,
       "logbook-info_cc.txt line 11 is \"Puff\": the release mode is \"puff\", \"PUFF\", "
       "\"plume\" or \"PLUME\"",
       "Release mode \"Puff\""},
      {"empty release mode", "", "", quiet_words,
       "logbook-info_cc.txt line 11 is empty: the release mode is \"puff\", \"PUFF\", \"plume\" "
       "or \"PLUME\"",
       "Release mode \"\""},
      {"description of 10 lines", "plume", logbook_10_lines, quiet_words,
       "logbook-info_cc.txt has 10 line(s), no line 11: the release mode is \"puff\", \"PUFF\", "
       "\"plume\" or \"PLUME\"",
       "Release mode \"\""},
      {"series misspelt",
       "plume",
       "",
       {"INPUTF:serie.txt"},
       "the series file \"serie.txt\" (INPUTF) does not exist in @; did you mean \"series.txt\"?",
       "\n Opening input-file serie.txt aborted!\n"},
      {"series named with another extension",
       "plume",
       "",
       {"INPUTF:series.dat"},
       "the series file \"series.dat\" (INPUTF) does not exist in @; did you mean \"series.txt\"?",
       "\n Opening input-file series.dat aborted!\n"},
      {"series without a similar file",
       "plume",
       "",
       {"INPUTF:other.txt"},
       "the series file \"other.txt\" (INPUTF) does not exist in @",
       "\n Opening input-file other.txt aborted!\n"},
      {"no series named",
       "plume",
       "",
       {"REFLTH:0.1"},
       "no series file given: INPUTF:FILE names it (plumex --help lists the keys)",
       "\n Opening input-file  aborted!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDirectory dir;
    // A non-empty logbook_text takes precedence over release_mode. With a null release mode and no
    // text, no description is written at all.
    if (!c.logbook_text.empty())
      write_text_file(dir.file("logbook-info_cc.txt"), c.logbook_text);
    else if (c.release_mode != nullptr)
      write_measurement(dir, fixture_logbook(c.release_mode), nullptr);
    // The series is always present, so only the description or the INPUTF word decides the
    // refusal.
    write_text_file(dir.file("series.txt"), small_series);
    ProgramRun run = run_plumex(dir, c.words);
    EXPECT_EQ(run.exit_status, 1);
    std::string error = c.error;
    std::size_t at = error.find('@');
    // The error names the directory by its canonical path, which replaces the single "@".
    if (at != std::string::npos) error.replace(at, 1, canonical_path(dir));
    EXPECT_EQ(run.errors, "plumex: error: " + error + "\n");
    // The console still carries its own abort line next to the one-line error on standard error.
    EXPECT_TRUE(contains(run.output, c.console)) << run.output;
  }
}

TEST(diagnostics, measurement_location_left_at_its_default) {
  TempDirectory dir;
  write_measurement(dir, fixture_logbook("plume"), small_series);
  ProgramRun run =
      run_plumex(dir, {"INPUTF:series.txt", "REFLTH:0.1", "COEF_B:36", "X_MEAS:1", "SCALE_:300"});
  EXPECT_EQ(run.exit_status, 0);
  // Z = 999.999 / 10 * 300 = 29999.97, truncated.
  EXPECT_EQ(run.errors,
            "plumex: warning: Y_MEAS is left at 999.999 mm: the header of the result file shows "
            "that location (give Y_MEAS:<mm, model scale>)\n"
            "plumex: warning: Z_MEAS is left at 999.999 mm: the result-file name carries Z29999 "
            "and the header that height (give Z_MEAS:<height in mm, model scale>)\n");
  // Z29999 follows from the traced product: 29999.97 truncated, padded to five digits.
  EXPECT_TRUE(file_exists(dir.file("TS/S1_WD2700_P000_Z29999_00_nd.dts")));
}

TEST(diagnostics, help_lists_the_switches) {
  TempDirectory dir;
  ProgramRun run = run_plumex(dir, {"--help"});
  EXPECT_EQ(run.exit_status, 0);
  // Each switch begins its own help line, preceded by a space.
  for (const char* line : {"\n --help ", "\n --version ", "\n --summary=FILE ", "\n --threads=N "})
    EXPECT_TRUE(contains(run.output, line)) << line;
}

TEST(summary, plume_run) {
  TempDirectory dir;
  CcLogbookFixture logbook = fixture_logbook("plume");
  // The main project is written in Latin-1, and the summary must carry it as UTF-8 (\xC3\xBC).
  logbook.main_project = "M\xFCller";  // Latin-1
  write_measurement(dir, logbook, small_series);
  TempDirectory elsewhere;
  // The summary goes to an absolute path outside the measurement directory.
  std::string path = elsewhere.file("run.json");
  ProgramRun run =
      run_plumex(dir, {"INPUTF:series.txt", "REFLTH:0.1", "COEF_B:36", "PRESS_:750", "x\ty",
                       "X_MEAS:1", "Y_MEAS:2", "Z_MEAS:30", "--summary=" + path, "--threads=3"});
  ASSERT_EQ(run.exit_status, 0);
  // After the run only run.json remains there, with no leftover file beside it.
  EXPECT_EQ(list_files(elsewhere.path), std::vector<std::string>{"run.json"});  // no temporary
  std::string summary = read_file(path);
  // lines_read 11 counts the ten samples and the trailing empty line. releases and puffs_detected
  // are null in plume mode, and message is null on success.
  const std::pair<const char*, std::string> members[] = {
      {"schema_version", "1"},
      {"program", "\"plumex\""},
      {"version", "\"1.0.0\""},
      {"working_directory", "\"" + canonical_path(dir) + "\""},
      {"exit_status", "0"},
      {"message", "null"},
      {"mode", "\"plume\""},
      {"lines_read", "11"},
      {"releases", "null"},
      {"puffs_detected", "null"},
      {"result_file", std::string("\"") + quiet_result + "\""},
  };
  for (const auto& [key, value] : members) EXPECT_EQ(summary_value(summary, key), value) << key;
  // Settings as parsed (PRESS_ in mmHg, as given), with the defaults.
  EXPECT_EQ(summary_value(summary, "INPUTF", 2), "\"series.txt\"");
  EXPECT_EQ(summary_value(summary, "PRESS_", 2), "750");
  EXPECT_EQ(summary_value(summary, "REFLTH", 2), "0.1");
  EXPECT_EQ(summary_value(summary, "T_NDLE", 2), "0.111");
  EXPECT_EQ(summary_value(summary, "BLCKSZ", 2), "10");
  EXPECT_EQ(summary_value(summary, "threads", 2), "3");
  EXPECT_EQ(summary_value(summary, "main_project", 2), "\"M\xC3\xBCller\"");
  EXPECT_EQ(summary_value(summary, "release_mode", 2), "\"plume\"");
  EXPECT_TRUE(contains(summary, "\n    \"\\\"x\\u0009y\\\" sets nothing: an option is written"))
      << summary;
  // start_time is UTC to the second, in the form 2000-01-01T00:00:00Z.
  EXPECT_TRUE(std::regex_search(summary_value(summary, "start_time"),
                                std::regex("^\"\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ\"$")));
}

TEST(summary, puff_run) {
  TempDirectory dir;
  write_measurement(dir, fixture_logbook("puff"), puff_series().c_str());
  // SAMPLE 20 makes T_OPEN's default of 1 s equal to 20 samples, as puff_series assumes. A
  // relative --summary path resolves inside the measurement directory.
  ProgramRun run =
      run_plumex(dir, with_words(quiet_words, {"SAMPLE:20", "THRHLD:0", "--summary=s.json"}));
  ASSERT_EQ(run.exit_status, 0) << run.output;
  EXPECT_TRUE(contains(run.output, " 2 puffs detected (out of 2 releases)!")) << run.output;
  std::string summary = read_file(dir.file("s.json"));
  EXPECT_EQ(summary_value(summary, "mode"), "\"puff\"");
  EXPECT_EQ(summary_value(summary, "lines_read"), "150");
  EXPECT_EQ(summary_value(summary, "releases"), "2");
  EXPECT_EQ(summary_value(summary, "puffs_detected"), "2");
  // warnings is an empty array, since quiet_words give every location.
  EXPECT_EQ(summary_value(summary, "warnings"), "[]");
}

TEST(summary, refusals_are_summarised_too) {
  struct Case {
    const char* name;
    std::vector<std::string> words;
    const char* series;
    std::string message;
    const char* settings;  // the first line of the settings member
    const char* description;
  };
  // With no option word the run stops before parsing, so settings and description are null. With a
  // one-line series both were read and appear as objects, whose first line is "{".
  const Case cases[] = {
      {"no option word",
       {},
       small_series,
       "\"no option word given: options are written key:value, e.g. INPUTF:series.txt "
       "(plumex --help lists them)\"",
       "null",
       "null"},
      {"series of one line", quiet_words, "1 2 3 4 5 6\n",
       "\"Input-file series.txt holds 1 line(s): at least 2 are needed (the means divide by n - "
       "1)!\"",
       "{", "{"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDirectory dir;
    write_measurement(dir, fixture_logbook("plume"), c.series);
    ProgramRun run = run_plumex(dir, with_words(c.words, {"--summary=s.json"}));
    EXPECT_EQ(run.exit_status, 1);
    std::string summary = read_file(dir.file("s.json"));
    EXPECT_EQ(summary_value(summary, "exit_status"), "1");
    EXPECT_EQ(summary_value(summary, "message"), c.message);
    EXPECT_EQ(summary_value(summary, "settings"), c.settings);
    EXPECT_EQ(summary_value(summary, "description"), c.description);
    // lines_read stays null even when the series was read before the refusal.
    EXPECT_EQ(summary_value(summary, "lines_read"), "null");
    EXPECT_EQ(summary_value(summary, "result_file"), "null");
    // A refused run leaves the summary as its only output.
    std::vector<std::string> left = output_files(dir);
    EXPECT_EQ(left, std::vector<std::string>{"s.json"});
  }
}

TEST(summary, unwritable_summary_is_named_and_keeps_the_status) {
  TempDirectory dir;
  write_measurement(dir, fixture_logbook("plume"), small_series);
  // The missing directory makes the summary unwritable. The warning carries the system error text,
  // and the exit status stays that of the run, 0.
  ProgramRun run = run_plumex(dir, with_words(quiet_words, {"--summary=missing/s.json"}));
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.errors,
            "plumex: warning: the summary missing/s.json cannot be written: No such file or "
            "directory\n");
}
