// What a run says on standard error, end to end: the words that set
// nothing, the series without a file, a run without any series, appended
// files, the description and the series numbers that end a run. None of it
// changes a byte of standard output.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/ldastat/series_fixtures.h"
#include "tests/support/program_run.h"
#include "tools/lda_measurement_generator/measurement_writer.h"

namespace {

// A measurement whose description says PIV: checked and printed, no series.
void write_piv_measurement(const TempDirectory& dir) {
  // Only the principle is set away from the fixture's values, so the description passes every
  // check and each run ends with the PIV "no series processed" warning that the first test appends
  // to every expected error text.
  LogbookFixture logbook;
  logbook.principle = "PIV";
  write_logbook_fixture(dir.file("logbook-info.txt"), logbook);
}

// Each diagnostic is one whole line with a fixed prefix, so a test can build the exact standard
// error of a run by joining these lines in the order they are expected.
std::string warning(const std::string& text) { return "ldastat: warning: " + text + "\n"; }
std::string error(const std::string& text) { return "ldastat: error: " + text + "\n"; }

// Substring test, used where only part of a long console text matters.
bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

}  // namespace

// Each word is given after meas_c:run in a directory whose description says PIV. Standard error
// must hold exactly the word's warning and then the PIV warning, so word warnings come before the
// description step's warning.
TEST(diagnostics, option_words_that_set_nothing_are_named_with_the_nearest_key) {
  TempDirectory dir;
  write_piv_measurement(dir);
  // Baseline without the extra word: every case must print this standard output byte for byte,
  // which is how the test shows that an unused word changes nothing.
  const ProgramRun plain = run_program(LDASTAT_PATH, {"meas_c:run"}, dir.path);
  struct Case {
    const char* word;
    const char* said;
  };
  // A suggestion keeps the value after the colon, e.g. "tsnbr:3" becomes "ts_nbr:3" by inserting
  // one character. A double-dash word gets a shorter text without "sets nothing:".
  const Case cases[] = {
      // A misspelt key: the nearest key within two edits, with the value.
      {"ts_nmbr:4",
       "\"ts_nmbr:4\" sets nothing: \"ts_nmbr\" is no option key; did you mean "
       "\"ts_nbr:4\"?"},
      {"o_spce:1",
       "\"o_spce:1\" sets nothing: \"o_spce\" is no option key; did you mean "
       "\"o_spec:1\"?"},
      {"tsnbr:3",
       "\"tsnbr:3\" sets nothing: \"tsnbr\" is no option key; did you mean "
       "\"ts_nbr:3\"?"},
      // Nothing close: no suggestion.
      {"colour:red", "\"colour:red\" sets nothing: it is no option key (see ldastat --help)"},
      // Mixed case.
      {"Ts_Nbr:4",
       "\"Ts_Nbr:4\" sets nothing: keys are all lower or all upper case "
       "(\"ts_nbr:4\" or \"TS_NBR:4\")"},
      // No colon after the key.
      {"ts_nbr=4", "\"ts_nbr=4\" sets nothing: options are written key:value, e.g. \"ts_nbr:4\""},
      {"ml_scl", "\"ml_scl\" sets nothing: options are written key:value, e.g. \"ml_scl:VALUE\""},
      // A single dash is no switch.
      {"-v", "\"-v\" sets nothing: it is no switch of ldastat (see ldastat --help)"},
      {"--verbose", "\"--verbose\" is no switch of ldastat (see ldastat --help)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    ProgramRun run = run_program(LDASTAT_PATH, {"meas_c:run", c.word}, dir.path);
    // A word that sets nothing is only a warning: the run still succeeds.
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.output, plain.output);
    EXPECT_EQ(run.errors, warning(c.said) + warning("no series processed: series of principle "
                                                    "\"PIV\" are not evaluated (only \"LDA\" and "
                                                    "\"NUM\")"));
  }
}

// Missing series files are reported on standard error only; hints about the likely cause follow
// the series warning that led to them, and "no series processed" closes a run in which no series
// was found.
TEST(diagnostics, series_without_a_file_name_the_files_tried_and_the_likely_cause) {
  struct Case {
    const char* rule;
    std::vector<std::string> files;  // series files of the directory (series 1)
    std::vector<std::string> words;
    std::vector<std::string> said;  // in this order
  };
  // The tried range runs from the six-digit to the two-digit name, e.g. series 2 of "run" tries
  // run.000002.bin to run.02.bin. In the first case series 1 and 3 exist, so there is a single
  // warning and no "no series processed". In the reference-file case the "names a file" hint
  // follows series 1 only and is not repeated after series 2.
  const Case cases[] = {
      {"series 2 of three is missing",
       {"run.01.bin", "run.03.bin"},
       {"meas_c:run", "ts_nbr:3"},
       {"series 2 has no file (tried run.000002.bin to run.02.bin); series skipped"}},
      {"the series under a width that is not read",
       {"run.1.bin"},
       {"meas_c:run"},
       {"series 1 has no file (tried run.000001.bin to run.01.bin); series skipped",
        "run.1.bin holds series 1 with 1 digit, but series files have 6 to 2 digits: name it "
        "run.01.bin",
        "no series processed: measurement name \"run\", series 1 tried"}},
      {"a series file given as the measurement name",
       {"run.000001.bin"},
       {"meas_c:run.000001.bin"},
       {"series 1 has no file (tried run.000001.bin.000001.bin to run.000001.bin.01.bin); "
        "series skipped",
        "meas_c:run.000001.bin names a file, not a measurement: meas_c is the part before the "
        "series number, here meas_c:run",
        "no series processed: measurement name \"run.000001.bin\", series 1 tried"}},
      {"the reference file given as the measurement name",
       {"run.000001.bin"},
       {"meas_c:run_wtref.txt", "ts_nbr:2"},
       {"series 1 has no file (tried run_wtref.txt.000001.bin to run_wtref.txt.01.bin); series "
        "skipped",
        "meas_c:run_wtref.txt names a file, not a measurement: meas_c is the part before the "
        "series number, here meas_c:run",
        "series 2 has no file (tried run_wtref.txt.000002.bin to run_wtref.txt.02.bin); series "
        "skipped",
        "no series processed: measurement name \"run_wtref.txt\", series 1 to 2 tried"}},
      {"a mistyped measurement name",
       {"run.000001.bin", "run.000002.bin"},
       {"meas_c:rnu"},
       {"series 1 has no file (tried rnu.000001.bin to rnu.01.bin); series skipped",
        "the series files in this directory belong to other measurement names: meas_c:run",
        "no series processed: measurement name \"rnu\", series 1 tried"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    // A fresh directory per case, so the series files of one case cannot satisfy another.
    TempDirectory dir;
    // With an empty first list, the series files present are only the ones in c.files, each
    // holding the same realistic_series(1) data.
    write_measurement(dir, {}, {5.0, 5.0, 5.0});
    for (const std::string& file : c.files)
      write_series_fixture(dir.file(file), realistic_series(1));
    ProgramRun run = run_program(LDASTAT_PATH, c.words, dir.path);
    // Even a run that processes no series ends with status 0.
    EXPECT_EQ(run.exit_status, 0);
    std::string said;
    for (const std::string& line : c.said) said += warning(line);
    EXPECT_EQ(run.errors, said);
    // The console protocol says nothing of the missing series.
    EXPECT_FALSE(contains(run.output, "tried")) << run.output;
  }
}

// Result files are appended to, not replaced. The note goes to standard error only, once per file
// that already held rows, with the AUTOCORR file named before the STAT file.
TEST(diagnostics, files_holding_an_earlier_run_are_noted_when_appended_to) {
  TempDirectory dir;
  write_measurement(dir, {1}, {5.0});
  const std::vector<std::string> words = {"meas_c:run", "ts_stn:1", "o_auto:1"};
  ProgramRun first = run_program(LDASTAT_PATH, words, dir.path);
  // ASSERT rather than EXPECT: if the first run fails, comparing the second run with it says
  // nothing.
  ASSERT_EQ(first.exit_status, 0) << first.output;
  // The first run creates the files, so it has nothing to note.
  EXPECT_EQ(first.errors, "");
  ProgramRun second = run_program(LDASTAT_PATH, words, dir.path);
  EXPECT_EQ(second.exit_status, 0);
  EXPECT_EQ(second.output, first.output);
  EXPECT_EQ(second.errors,
            warning("AUTOCORR/proj_sub_K_FL_UV_lda1cor_2700_run_01_autocorr.tec.ts holds results "
                    "of an earlier run; new rows follow them") +
                warning("STAT/proj_sub_K_FL_UV_lda1_2700_run_ORVA.stat holds results of an "
                        "earlier run; new rows follow them"));
}

// An empty directory has no description: status 8, the banner and the abort line on standard
// output, and one error on standard error.
TEST(diagnostics, missing_description_names_the_directory) {
  TempDirectory dir;
  ProgramRun run = run_program(LDASTAT_PATH, {"meas_c:run"}, dir.path);
  EXPECT_EQ(run.exit_status, 8);
  EXPECT_EQ(run.output, ldastat_golden("banner.txt") + "\nlogbook-information file aborted!\n");
  // The message names the resolved absolute directory, so the expected text uses the canonical
  // path, not the path as the test holds it.
  std::string directory = std::filesystem::canonical(dir.path).string();
  EXPECT_EQ(run.errors, error("there is no logbook-info.txt in " + directory +
                              ": LDASTAT is started inside a measurement directory"));
}

// Each refusal names the line as an editor counts it, the value found, and the values allowed. The
// statuses follow the check, not the line order: 1 tunnel, 2 type, 3 and 4 the wind components, 5
// principle, 6 correlation, and 8 for a word that is too long or unfit for a file name.
TEST(diagnostics, description_refusals_name_line_value_and_values_allowed) {
  struct Case {
    std::string text;  // the whole description file
    int status;
    const char* said;
  };
  const std::string head = "any text\nproj\nsub\n";
  const Case cases[] = {
      {head + "B\nFL\nLDA\nlda1\n2700\nU\nV\ncor\n", 1,
       "logbook-info.txt line 4 is \"B\": the wind tunnel is \"K\" or \"H\""},
      {head + "K\nCO\nLDA\nlda1\n2700\nU\nV\ncor\n", 2,
       "logbook-info.txt line 5 is \"CO\": the measurement type is \"FL\" (flow measurement)"},
      {head + "K\nFL\nLDA\nlda1\n2700\nX\nV\ncor\n", 3,
       "logbook-info.txt line 9 is \"X\": wind component 1 is \"U\", \"V\" or \"W\""},
      {head + "K\nFL\nLDA\nlda1\n2700\nU\n\ncor\n", 4,
       "logbook-info.txt line 10 is empty: wind component 2 is \"U\", \"V\" or \"W\""},
      {head + "K\nFL\nLDV\nlda1\n2700\nU\nV\ncor\n", 5,
       "logbook-info.txt line 6 is \"LDV\": the principle of measurement is \"LDA\", \"PIV\" or "
       "\"NUM\""},
      {head + "K\nFL\nLDA\nlda1\n2700\nU\nV\n", 6,
       "logbook-info.txt has no line 11: the status of correlation is \"cor\" or \"ncor\""},
      {head + "K\nFL\nLDA\ninstrument_name_20ch\n2700\nU\nV\ncor\n", 8,
       "logbook-info.txt line 7 begins with \"instrument_name_20ch\": a description word has at "
       "most 19 characters"},
      {"any text\na/b\nsub\nK\nFL\nLDA\nlda1\n2700\nU\nV\ncor\n", 8,
       "logbook-info.txt line 2 is \"a/b\": the main project is part of the result-file names "
       "and must not contain \"/\" or \"\\\" or be \"..\""},
      // The line as an editor counts it: line 2 is two entries (a line is read
      // in parts of 3999 characters), so line 3 is the wind-tunnel entry.
      {"any text\nproj" + std::string(3995, ' ') + "K\nsub\nFL\nLDA\nlda1\n2700\nU\nV\ncor\n", 1,
       "logbook-info.txt line 3 is \"sub\": the wind tunnel is \"K\" or \"H\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    TempDirectory dir;
    // Written as raw text, so that malformed or missing lines reach the program unchanged.
    write_text_file(dir.file("logbook-info.txt"), c.text);
    ProgramRun run = run_program(LDASTAT_PATH, {"meas_c:run"}, dir.path);
    EXPECT_EQ(run.exit_status, c.status);
    // Standard error holds exactly one error line. Standard output is not checked here.
    EXPECT_EQ(run.errors, error(c.said));
  }
}

// The first number outside 1 to 45 is named, here the last one asked for. With ts_stn:0 the
// default ts_nbr:1 gives the range 0 to 0.
TEST(diagnostics, series_number_outside_1_to_45_names_the_numbers_asked_for) {
  struct Case {
    std::vector<std::string> words;
    const char* said;
  };
  const Case cases[] = {
      {{"meas_c:run", "ts_stn:44", "ts_nbr:3"},
       "series 46 is outside 1 to 45: ts_stn:44 and ts_nbr:3 ask for series 44 to 46"},
      {{"meas_c:run", "ts_stn:0"},
       "series 0 is outside 1 to 45: ts_stn:0 and ts_nbr:1 ask for series 0 to 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    TempDirectory dir;
    // Series 44 and 45 exist, so the refusal comes from the range check and not from a missing
    // file.
    write_measurement(dir, {44, 45}, std::vector<double>(45, 5.0));
    ProgramRun run = run_program(LDASTAT_PATH, c.words, dir.path);
    EXPECT_EQ(run.exit_status, 6);
    // Standard output still ends with the console's own abort line, and the run ends with status
    // 6.
    EXPECT_TRUE(output_ends_with(run.output, "\n number of timeseries too high!\n"));
    EXPECT_EQ(run.errors, error(c.said));
  }
}
