// End-to-end tests of the LDASTAT start-up and the measurement description.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tools/lda_measurement_generator/measurement_writer.h"

namespace {

// The default logbook with only the principle changed, so the description reads "particle image
// velocimetry".
LogbookFixture piv_logbook() {
  LogbookFixture logbook;
  logbook.principle = "PIV";
  return logbook;
}

// The exact text printed after the banner for that logbook. Tests compare the whole output against
// it, so every space and blank line matters.
const char description_of_piv_logbook[] =
    " logbook-information file opened!\n"
    "\n\n main project    : proj\n"
    " sub project     : sub\n"
    " wind tunnel     : Kestrel\n\n"
    " measurement     : flow measurement\n"
    " wind component 1: U\n"
    " wind component 2: V\n"
    " wind direction  : 270.0 deg\n\n"
    " principle of measurement: particle image velocimetry\n"
    " instrument              : lda1\n\n"
    "                           correlated measurement\n";

// The tail of every refusal message.
const char abort_line[] = "\n program will be aborted!\n";

}  // namespace

TEST(startup, valid_description_prints_banner_description_and_farewell) {
  TempDirectory dir;
  write_logbook_fixture(dir.file("logbook-info.txt"), piv_logbook());
  ProgramRun run = run_program(LDASTAT_PATH, {"meas_c:m01"}, dir.path);
  EXPECT_EQ(run.exit_status, 0);
  // The output is compared byte for byte: the banner golden file, the description, then the
  // farewell.
  EXPECT_EQ(run.output,
            ldastat_golden("banner.txt") + description_of_piv_logbook + "\n Goodbye!\n");
  // The default switches create only "STAT".
  EXPECT_EQ(list_files(dir.path), (std::vector<std::string>{"STAT", "logbook-info.txt"}));
}

TEST(startup, help_and_version_touch_no_file) {
  TempDirectory dir;
  // Both spellings are tried. Only the leading usage text is compared, because tables follow it.
  for (const char* word : {"--help", "-h"}) {
    ProgramRun run = run_program(LDASTAT_PATH, {word}, dir.path);
    EXPECT_EQ(run.exit_status, 0);
    // The usage text, then the tables of the keys, switches and statuses.
    const std::string usage = ldastat_golden("usage.txt");
    EXPECT_EQ(run.output.substr(0, usage.size()), usage);
  }
  ProgramRun version = run_program(LDASTAT_PATH, {"--version"}, dir.path);
  EXPECT_EQ(version.exit_status, 0);
  // rfind at position 0 tests for the prefix only.
  EXPECT_EQ(version.output.rfind("LDASTAT ", 0), 0u);
  // Checked after all three runs, so none of them may create a file or directory.
  EXPECT_TRUE(list_files(dir.path).empty());
}

TEST(startup, twenty_five_words_run_and_twenty_six_are_refused) {
  TempDirectory dir;
  write_logbook_fixture(dir.file("logbook-info.txt"), piv_logbook());
  std::vector<std::string> words = {"meas_c:m01"};
  while (words.size() < 25) words.push_back("x:" + std::to_string(words.size()));
  ProgramRun accepted = run_program(LDASTAT_PATH, words, dir.path);
  EXPECT_EQ(accepted.exit_status, 0);

  // The refused run uses an empty directory, with no logbook. The check at the end then proves no
  // directory was made.
  TempDirectory empty;
  words.push_back("o_stat:1");
  ProgramRun refused = run_program(LDASTAT_PATH, words, empty.path);
  EXPECT_EQ(refused.exit_status, 7);
  // The refusal carries no banner, so the word count is rejected before anything else is printed.
  // The "\a" characters are terminal bells.
  EXPECT_EQ(refused.output, std::string("\n\n\a\a\a wrong program call!\n") +
                                ldastat_golden("usage.txt") + abort_line);
  EXPECT_TRUE(list_files(empty.path).empty());  // no directory created
}

TEST(startup, confidence_level_must_be_exactly_90_95_or_99) {
  struct Case {
    const char* word;
    int expected_status;
  };
  // The value is compared as a number, so "9.5e1" and "99.0" pass and the key is case-insensitive.
  // 95.00001 is refused, so there is no rounding tolerance.
  const Case cases[] = {{"conf_i:95", 0},   {"conf_i:9.5e1", 0}, {"CONF_I:90", 0},
                        {"conf_i:99.0", 0}, {"conf_i:97.5", 7},  {"conf_i:95.00001", 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    TempDirectory dir;
    write_logbook_fixture(dir.file("logbook-info.txt"), piv_logbook());
    ProgramRun run = run_program(LDASTAT_PATH, {"meas_c:m01", c.word}, dir.path);
    EXPECT_EQ(run.exit_status, c.expected_status);
    if (c.expected_status == 7) {
      EXPECT_EQ(run.output,
                std::string("\n\n\a\a\a confidence interval must be set to:\n 90, 95 or "
                            "99%\n") +
                    abort_line);
      // A refused level must leave no "STAT" behind.
      EXPECT_FALSE(file_exists(dir.file("STAT")));
    }
  }
}

TEST(startup, result_directories_follow_the_switches) {
  TempDirectory dir;
  write_logbook_fixture(dir.file("logbook-info.txt"), piv_logbook());
  // With o_stat:0, the value 2 for o_tims creates no directory at all.
  ProgramRun off = run_program(LDASTAT_PATH, {"meas_c:m01", "o_stat:0", "o_tims:2"}, dir.path);
  EXPECT_EQ(off.exit_status, 0);
  EXPECT_EQ(list_files(dir.path), (std::vector<std::string>{"logbook-info.txt"}));

  // All nine switches on yield the nine directories below, in the same directory as the first run.
  ProgramRun all = run_program(LDASTAT_PATH,
                               {"meas_c:m01", "o_stat:1", "o_tims:1", "o_spec:1", "o_fluc:1",
                                "o_hist:1", "o_deft:1", "o_tsrs:1", "o_auto:1", "o_osub:1"},
                               dir.path);
  EXPECT_EQ(all.exit_status, 0);
  EXPECT_EQ(list_files(dir.path),
            (std::vector<std::string>{"AUTOCORR", "DEFTIME", "FLUC_direction", "FLUC_speed",
                                      "OUTLIERS_deleted", "SPEC", "STAT", "TS", "TS_resamp",
                                      "logbook-info.txt"}));
  // An existing directory is no error.
  EXPECT_EQ(run_program(LDASTAT_PATH, {"meas_c:m01", "o_tims:1"}, dir.path).exit_status, 0);
}

TEST(startup, options_that_cannot_work_are_refused) {
  // Each case is refused before the banner. 2097152 is a power of two (2^21) but above the
  // capacity. A 50-character name is refused while 49 passes below.
  const std::vector<std::vector<std::string>> refused = {
      {"meas_c:m01", "o_spec:1", "fft_nn:1000"},     // not a power of two
      {"meas_c:m01", "o_spec:1", "fft_nn:1"},        // below 2
      {"meas_c:m01", "o_spec:1", "fft_nn:2097152"},  // above the series capacity
      {"meas_c:m01", "o_fluc:1", "cn_dir:0"},
      {"meas_c:m01", "o_hist:1", "cn_spd:1"},
      {"meas_c:m01", "o_hist:1", "cn_spd:-2"},
      {"meas_c:m01", "rfn_op:2"},
      {"meas_c:"},  // an empty name
      {"meas_c:" + std::string(50, 'm')},
      {"o_stat:1"},  // no measurement name at all
  };
  for (const auto& words : refused) {
    // The last word identifies each case in a failure message.
    SCOPED_TRACE(words.back());
    TempDirectory dir;
    write_logbook_fixture(dir.file("logbook-info.txt"), piv_logbook());
    ProgramRun run = run_program(LDASTAT_PATH, words, dir.path);
    EXPECT_EQ(run.exit_status, 7);
    EXPECT_NE(run.output.find("program will be aborted!"), std::string::npos);
    // Output without "W I N D" shows the refusal came before the banner.
    EXPECT_EQ(run.output.find("W I N D"), std::string::npos);  // refused before the banner
  }
  // The same values are harmless while their output is off.
  TempDirectory dir;
  write_logbook_fixture(dir.file("logbook-info.txt"), piv_logbook());
  ProgramRun run = run_program(
      LDASTAT_PATH, {"meas_c:" + std::string(49, 'm'), "fft_nn:1000", "cn_dir:0", "cn_spd:1"},
      dir.path);
  EXPECT_EQ(run.exit_status, 0);
}

// A pointer to member selects the one field of a default logbook to spoil. Each case names the
// expected exit status and the text the output must end with.
TEST(description, coded_entries_end_the_run_with_their_status) {
  struct Case {
    std::string LogbookFixture::*field;
    const char* value;
    const char* last_text;
    int status;
  };
  const Case cases[] = {
      {&LogbookFixture::wind_tunnel, "k", " wind tunnel     : not identifyable!", 1},
      {&LogbookFixture::meas_type, "CO", " measurement     : not identifyable!", 2},
      {&LogbookFixture::component_1, "X", " wind component 1: not identifyable!", 3},
      {&LogbookFixture::component_2, "u", " wind component 2: not identifyable!", 4},
      {&LogbookFixture::principle, "LDV", " principle of measurement: not identifyable!", 5},
      {&LogbookFixture::correlation, "Cor", " status of correlation not identifyable!", 6},
      // Words that would put result files outside the measurement directory.
      {&LogbookFixture::main_project, "a/b", "result-file names)!\n", 8},
      {&LogbookFixture::sub_project, "..", "result-file names)!\n", 8},
      {&LogbookFixture::instrument, "x\\y", "result-file names)!\n", 8},
      {&LogbookFixture::wind_direction, "27/00", "result-file names)!\n", 8},
      // A word longer than 19 characters.
      {&LogbookFixture::instrument, "instrument_name_20ch", "longer than 19 characters!\n", 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    TempDirectory dir;
    LogbookFixture logbook;
    // Writes the bad value into the selected field, leaving every other field at its default.
    logbook.*c.field = c.value;
    write_logbook_fixture(dir.file("logbook-info.txt"), logbook);
    ProgramRun run = run_program(LDASTAT_PATH, {"meas_c:m01"}, dir.path);
    EXPECT_EQ(run.exit_status, c.status);
    std::string tail = c.last_text;
    // Guards the substr below against an output shorter than the expected tail.
    ASSERT_GE(run.output.size(), tail.size());
    EXPECT_EQ(run.output.substr(run.output.size() - tail.size()), tail);
    // No coded failure may reach the farewell.
    EXPECT_EQ(run.output.find("Goodbye"), std::string::npos);
  }
}

// With no logbook at all, the run prints the banner and then ends with status 8.
TEST(description, missing_file_and_short_file) {
  TempDirectory dir;
  ProgramRun missing = run_program(LDASTAT_PATH, {"meas_c:m01"}, dir.path);
  EXPECT_EQ(missing.exit_status, 8);
  EXPECT_EQ(missing.output, ldastat_golden("banner.txt") + "\nlogbook-information file aborted!\n");

  // Ten lines: the correlation entry is empty.
  write_text_file(dir.file("logbook-info.txt"), "x\nproj\nsub\nK\nFL\nLDA\ni\n2700\nU\nU\n");
  ProgramRun ten_lines = run_program(LDASTAT_PATH, {"meas_c:m01"}, dir.path);
  EXPECT_EQ(ten_lines.exit_status, 6);
  // The same letter for both wind components is accepted.
  EXPECT_NE(ten_lines.output.find(" wind component 2: U\n"), std::string::npos);  // U twice passes
}

// Only the first word of each line is used, and leading spaces and tabs are skipped. An unreadable
// direction "x" prints as 0.0 deg, "ncor" means not correlated, and the twelfth line is ignored.
TEST(description, only_the_first_word_of_a_line_counts) {
  TempDirectory dir;
  write_text_file(dir.file("logbook-info.txt"),
                  "header words\n  proj  rest\n\tsub\nK\nFL tunnel\nPIV 2D\ni\nx\nU\nW\nncor\n"
                  "line twelve is ignored\n");
  ProgramRun run = run_program(LDASTAT_PATH, {"meas_c:m01"}, dir.path);
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_NE(run.output.find(" main project    : proj\n sub project     : sub\n"),
            std::string::npos);
  EXPECT_NE(run.output.find(" wind direction  :   0.0 deg\n"), std::string::npos);
  EXPECT_NE(run.output.find("particle image velocimetry"), std::string::npos);
  EXPECT_NE(
      run.output.find("                           not a correlated measurement\n\n Goodbye!\n"),
      std::string::npos);
}

TEST(description, long_line_counts_as_several_lines) {
  TempDirectory dir;
  // Line 2 is 3999 characters and its rest (the 4000th on) is line 3.
  std::string first = "p" + std::string(3998, ' ');
  write_text_file(dir.file("logbook-info.txt"),
                  "x\n" + first + "sub\nK\nFL\nPIV\ni\n2700\nU\nV\ncor\n");
  ProgramRun run = run_program(LDASTAT_PATH, {"meas_c:m01"}, dir.path);
  EXPECT_EQ(run.exit_status, 0);
  // The main project is then "p", and every later entry stays in its place.
  EXPECT_NE(run.output.find(" sub project     : sub\n wind tunnel     : Kestrel"),
            std::string::npos);
}
