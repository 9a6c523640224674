// The switches and the safety of a run, end to end: the run summary, the
// brief protocol, the help, the directory lock, inputs that are no regular
// files, non-finite samples, control characters in header texts, short
// measurement names, single-precision products, a full disk and samples too
// large for the single-precision sums.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "tests/ldastat/series_fixtures.h"
#include "tests/support/directory_snapshot.h"
#include "tests/support/program_run.h"
#include "tests/support/row_fields.h"
#include "tests/support/terminal_run.h"
#include "tools/lda_measurement_generator/measurement_writer.h"

namespace fs = std::filesystem;

namespace {

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The exact form of an error line on the standard error stream, trailing newline included.
std::string error(const std::string& text) { return "ldastat: error: " + text + "\n"; }

// Keeps each line with its newline unless it begins with prefix. A last line without a newline is
// handled too, since npos is replaced by the text size.
std::string without_lines_starting_with(const std::string& text, const std::string& prefix) {
  std::string kept;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    if (text.compare(start, prefix.size(), prefix) != 0) kept += text.substr(start, end - start);
    start = end;
  }
  return kept;
}

// n samples 1 ms apart with two varying components.
SeriesFixture steady_series(int n) {
  // Channel 0 holds the times 0.001 to n/1000 s and channel 1 a small value cycling over five
  // steps. Channels 2 and 3 hold the two components: about 5 m/s with ripples, and about 0 with
  // ripples.
  SeriesFixture series;
  for (int i = 0; i < n; ++i) {
    series.channels[0].push_back(0.001 * (i + 1));
    series.channels[1].push_back(2.0e-6 + 1.0e-7 * (i % 5));
    series.channels[2].push_back(5.0 + 0.5 * std::sin(0.37 * i) + 0.2 * std::sin(2.9 * i));
    series.channels[3].push_back(0.3 * std::cos(0.23 * i) + 0.1 * std::sin(3.7 * i));
  }
  return series;
}

// Two-digit series file names, such as run.01.bin for series 1, as the listings below show.
std::string series_path(const TempDirectory& dir, int number) {
  return dir.file(series_file_name(fixture_name, number, 2));
}

}  // namespace

TEST(run_summary, tells_what_the_run_did_without_changing_the_protocol) {
  TempDirectory plain;
  TempDirectory summarised;
  // Both directories get series 1 and 3 and three reference rows, so series 2 is missing in each
  // and both runs meet the same skip.
  for (const TempDirectory* dir : {&plain, &summarised}) write_measurement(*dir, {1, 3}, {5, 5, 5});
  const std::vector<std::string> words = {"meas_c:run", "ts_nbr:3", "o_auto:1"};
  ProgramRun without = run_program(LDASTAT_PATH, words, plain.path);
  std::vector<std::string> with_words = words;
  with_words.push_back("--summary=summary.json");
  ProgramRun with = run_program(LDASTAT_PATH, with_words, summarised.path);
  EXPECT_EQ(with.exit_status, 0);
  // Asking for a summary must not change one character of the console protocol.
  EXPECT_EQ(with.output, without.output);
  // The summary is the only extra file, beside the autocorrelation files of series 1 and 3 and one
  // statistics file.
  EXPECT_EQ(list_files(summarised.path),
            (std::vector<std::string>{
                "AUTOCORR", "AUTOCORR/proj_sub_K_FL_UV_lda1cor_2700_run_01_autocorr.tec.ts",
                "AUTOCORR/proj_sub_K_FL_UV_lda1cor_2700_run_03_autocorr.tec.ts", "STAT",
                "STAT/proj_sub_K_FL_UV_lda1_2700_run_ORVA.stat", "logbook-info.txt", "run.01.bin",
                "run.03.bin", "run_wtref.txt", "summary.json"}));
  std::string summary = read_file(summarised.file("summary.json"));
  // On a complete run the message is null. Series 2 appears as skipped, with the warning naming
  // the six-digit to two-digit names tried, and the result_files of the last entry list the files
  // series 3 wrote.
  const char* parts[] = {
      "\"schema_version\": 1",
      "\"program\": \"ldastat\"",
      "\"version\": \"1.0.0\"",
      "\"exit_status\": 0",
      "\"message\": null",
      "\"ts_nbr\": 3",
      "\"sc_fac\": 1",
      "\"o_auto\": 1",
      "\"brief\": false",
      "\"wind_tunnel\": \"K\"",
      "\"series 2 has no file (tried run.000002.bin to run.02.bin); series skipped\"",
      "\"series_processed\": 2",
      "{\"number\": 1, \"file\": \"run.01.bin\", \"status\": \"processed\", \"reason\": null,\n"
      "      \"raw_count\": 2000,",
      "{\"number\": 2, \"file\": \"no file\", \"status\": \"skipped\", \"reason\": \"no series "
      "file\",",
      "\"result_files\": [\"AUTOCORR/proj_sub_K_FL_UV_lda1cor_2700_run_03_autocorr.tec.ts\", "
      "\"STAT/proj_sub_K_FL_UV_lda1_2700_run_ORVA.stat\"]}",
  };
  for (const char* part : parts) EXPECT_TRUE(contains(summary, part)) << part << "\n" << summary;
}

TEST(run_summary, is_written_on_refusals_too) {
  struct Case {
    const char* rule;
    const char* description;  // nullptr: the fixture's description
    bool has_reference_file;
    int status;
    std::vector<std::string> parts;
  };
  const Case cases[] = {
      {"a description refusal, before any series",
       "x\nproj\nsub\nB\nFL\nLDA\nlda1\n2700\nU\nV\ncor\n",
       true,
       1,
       {"\"exit_status\": 1",
        "\"message\": \"logbook-info.txt line 4 is \\\"B\\\": the wind tunnel is \\\"K\\\" or "
        "\\\"H\\\"\"",
        "\"wind_tunnel\": \"B\"", "\"series\": []"}},
      {"a refusal inside a series",
       nullptr,
       false,
       4,
       {"\"exit_status\": 4", "{\"number\": 1, \"file\": \"run.01.bin\", \"status\": \"refused\"",
        "\"series_processed\": 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    TempDirectory dir;
    write_measurement(dir, {1}, {5.0});
    // Replaces the fixture's description with one whose fourth line names wind tunnel "B". That is
    // refused with status 1 before any series is read, so the series list is empty.
    if (c.description != nullptr) write_text_file(dir.file("logbook-info.txt"), c.description);
    // Without the reference table the run gets as far as series 1 and refuses there with status 4,
    // and the summary records that series as refused.
    if (!c.has_reference_file) fs::remove(dir.file("run_wtref.txt"));
    ProgramRun run = run_program(LDASTAT_PATH, {"meas_c:run", "--summary=s.json"}, dir.path);
    EXPECT_EQ(run.exit_status, c.status);
    std::string summary = read_file(dir.file("s.json"));
    for (const std::string& part : c.parts)
      EXPECT_TRUE(contains(summary, part)) << part << "\n" << summary;
  }
  // A summary that could not be written is refused at the start.
  TempDirectory dir;
  ProgramRun run =
      run_program(LDASTAT_PATH, {"meas_c:run", "--summary=no/such/dir/s.json"}, dir.path);
  // The summary path is checked before any work: status 7, nothing on standard output and only the
  // error line.
  EXPECT_EQ(run.exit_status, 7);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(run.errors,
            error("no/such/dir/s.json: the run summary cannot be written there (no such "
                  "directory, or no permission)"));
}

TEST(switches, brief_drops_only_the_delta_lines) {
  TempDirectory full;
  TempDirectory brief;
  // Two identical directories, so the two runs differ only in --brief.
  for (const TempDirectory* dir : {&full, &brief}) write_measurement(*dir, {1, 2}, {5, 5});
  std::vector<std::string> words = {"meas_c:run", "ts_nbr:2", "o_fluc:1", "o_hist:1"};
  ProgramRun full_run = run_program(LDASTAT_PATH, words, full.path);
  words.push_back("--brief");
  ProgramRun brief_run = run_program(LDASTAT_PATH, words, brief.path);
  // Without delta lines in the full run, the comparison below would prove nothing.
  ASSERT_TRUE(contains(full_run.output, " delta: "));
  EXPECT_EQ(brief_run.output, without_lines_starting_with(full_run.output, " delta: "));
  // --brief changes only the console; every file written stays the same.
  EXPECT_EQ(take_snapshot(brief.path).files, take_snapshot(full.path).files);
}

TEST(switches, help_lists_every_key_the_switches_and_the_exit_statuses) {
  TempDirectory dir;
  ProgramRun run = run_program(LDASTAT_PATH, {"--help"}, dir.path);
  EXPECT_EQ(run.exit_status, 0);
  // Among other words too, and nothing else runs.
  ProgramRun among = run_program(LDASTAT_PATH, {"meas_c:run", "--help", "--brief"}, dir.path);
  EXPECT_EQ(among.exit_status, 0);
  EXPECT_EQ(among.output, run.output);
  EXPECT_EQ(among.errors, "");
  const char* keys[] = {"meas_c", "ts_nbr", "ts_stn", "ml_scl", "ref_ht", "sc_fac", "l_char",
                        "rel_ht", "cn_spd", "conf_i", "cn_dir", "fft_nn", "repro1", "repro2",
                        "pl_min", "pl_max", "o_stat", "o_tims", "o_spec", "o_fluc", "o_hist",
                        "o_deft", "o_tsrs", "o_auto", "o_osub", "rfn_op"};
  // Each of the 26 keys appears on exactly one line: a blank, the key, a colon and two blanks.
  for (const char* key : keys)
    EXPECT_EQ(lines_starting_with(run.output, {std::string(" ") + key + ":  "}).size(), 1u) << key;
  // The help shows the type and default of each key, such as int 16384 for fft_nn and double 95.0
  // for conf_i, the values set_default_settings gives.
  EXPECT_TRUE(contains(run.output, "\n fft_nn:  int     16384     "));
  EXPECT_TRUE(contains(run.output, "\n conf_i:  double  95.0      "));
  for (const char* line :
       {" --help ", " --version ", " --summary=FILE ", " --brief ", " --threads=N ",
        "  0  complete run", "  9  a result file cannot be created or written",
        " 11  another LDASTAT or PLUMEX run works in this directory"})
    EXPECT_EQ(lines_starting_with(run.output, {line}).size(), 1u) << line;
  // The help runs create no file at all.
  EXPECT_TRUE(list_files(dir.path).empty());
}

TEST(key_wait, reads_one_key_and_restores_the_terminal) {
  // A refused call on a terminal waits for a key. The key is read (it does
  // not stay for the shell), and the terminal is as it was before.
  TempDirectory dir;
  TerminalRun run;
  // Twenty-six "x:1" words make a call the program refuses. On a terminal it then waits for a key
  // before ending with status 7.
  ASSERT_TRUE(start_on_terminal(run, LDASTAT_PATH, std::vector<std::string>(26, "x:1"), dir.path));
  termios before{};
  ASSERT_EQ(tcgetattr(run.terminal, &before), 0);
  ASSERT_TRUE(wait_until_shown(run, "program will be aborted!", 30)) << run.shown;
  type_on_terminal(run, "k");
  EXPECT_EQ(wait_for_exit(run, 30), 7);
  int unread = -1;
  // FIONREAD reports how many typed bytes are still unread on the terminal. Zero means the program
  // consumed the "k" itself.
  ASSERT_EQ(ioctl(run.terminal, FIONREAD, &unread), 0);
  EXPECT_EQ(unread, 0);
  termios after{};
  ASSERT_EQ(tcgetattr(run.terminal, &after), 0);
  // Canonical input, echo and signal keys are on again after the program ends, so its key wait was
  // undone.
  EXPECT_NE(after.c_lflag & ICANON, 0u);
  EXPECT_NE(after.c_lflag & ECHO, 0u);
  EXPECT_NE(after.c_lflag & ISIG, 0u);
}

TEST(directory_lock, a_second_run_in_the_same_directory_is_refused_at_once) {
  TempDirectory dir;
  write_measurement(dir, {1}, {5.0});
  // The first run waits in the dialog for its answers.
  TerminalRun first;
  // Started without words, the first run asks for the measurement name and holds the directory
  // lock while it waits.
  ASSERT_TRUE(start_on_terminal(first, LDASTAT_PATH, {}, dir.path));
  ASSERT_TRUE(wait_until_shown(first, "Enter the name of the measurement!", 30)) << first.shown;
  std::vector<std::string> listing = list_files(dir.path);

  // The second run fails at once with status 11, before writing anything.
  ProgramRun second = run_program(LDASTAT_PATH, {"meas_c:run"}, dir.path);
  EXPECT_EQ(second.exit_status, 11);
  EXPECT_EQ(second.output, "");
  EXPECT_EQ(second.errors, error("another LDASTAT or PLUMEX run is working in " +
                                 fs::canonical(dir.path).string() +
                                 ": one run at a time per measurement directory"));
  // Equal listings show that the lock leaves no file in the directory.
  EXPECT_EQ(list_files(dir.path), listing);  // no lock file

  // Control-D ends the first run's input. It stops in the dialog with status 7 and releases the
  // lock, so the next run completes.
  type_on_terminal(first, "\x04");         // the end of its input
  EXPECT_EQ(wait_for_exit(first, 30), 7);  // during the dialog
  EXPECT_EQ(run_program(LDASTAT_PATH, {"meas_c:run"}, dir.path).exit_status, 0);

  // The lock is flock on the directory itself, the one PLUMEX takes too.
  int descriptor = open(dir.path.c_str(), O_RDONLY | O_DIRECTORY);
  // A lock taken by any process on the directory descriptor is enough to refuse a run. LOCK_NB
  // keeps the test itself from blocking.
  ASSERT_GE(descriptor, 0);
  ASSERT_EQ(flock(descriptor, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(run_program(LDASTAT_PATH, {"meas_c:run"}, dir.path).exit_status, 11);
  // Closing the descriptor releases the test's lock.
  close(descriptor);
}

TEST(input_files, description_series_and_reference_table_must_be_regular_files) {
  struct Case {
    const char* rule;
    const char* name;    // the input replaced
    const char* device;  // a symbolic link to this device; nullptr: a FIFO
    int status;
    const char* said;
  };
  const Case cases[] = {
      {"description", "logbook-info.txt", nullptr, 8,
       "logbook-info.txt in DIR is a FIFO, not a regular file: refused"},
      {"series", "run.000001.bin", nullptr, 2,
       "series file run.000001.bin is a FIFO, not a regular file: refused"},
      {"reference table", "run_wtref.txt", nullptr, 4,
       "reference velocity file run_wtref.txt is a FIFO, not a regular file: refused"},
      {"endless device as reference table", "run_wtref.txt", "/dev/zero", 4,
       "reference velocity file run_wtref.txt is a device, not a regular file: refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    TempDirectory dir;
    // No numbered series comes from the fixture. Series 1 is written under its six-digit name so
    // it can be replaced like the other inputs.
    write_measurement(dir, {}, {5.0});
    write_series_fixture(dir.file("run.000001.bin"), realistic_series(1));
    fs::remove(dir.file(c.name));
    // A FIFO blocks a reader until a writer opens it, and /dev/zero never ends, so each must be
    // refused by its file type before it is read. The symbolic link is judged by its target and
    // reported as a device.
    if (c.device == nullptr)
      ASSERT_EQ(mkfifo(dir.file(c.name).c_str(), 0600), 0);
    else
      fs::create_symlink(c.device, dir.file(c.name));
    // A run that waited for the FIFO would be killed after a minute.
    ProgramRun run = run_program(LDASTAT_PATH, {"meas_c:run"}, dir.path, "", 60);
    // Each input has its own exit status: 8 for the description, 2 for a series file and 4 for the
    // reference table.
    EXPECT_EQ(run.exit_status, c.status);
    std::string said = c.said;
    std::size_t at = said.find("DIR");
    // The description message names the canonical directory, known only at run time, so the DIR
    // placeholder is filled in here.
    if (at != std::string::npos) said.replace(at, 3, fs::canonical(dir.path).string());
    EXPECT_EQ(run.errors, error(said));
  }
}

TEST(series_samples, non_finite_samples_are_removed_before_the_outlier_band) {
  // The same series with and without a NaN and two infinite samples give the
  // same result files and protocol, but for one console line.
  SeriesFixture clean = steady_series(400);
  SeriesFixture spoilt = clean;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Bad {
    int index;  // in the spoilt series
    int channel;
    double value;
  };
  const Bad bad[] = {{150, 0, inf}, {100, 2, nan}, {50, 3, -inf}};
  // Inserting from the highest index down means no insert shifts the points of the later, lower
  // ones. Each index therefore counts clean samples, and the bad rows end up at spoilt positions
  // 50, 101 and 152.
  for (const Bad& b : bad)  // in falling order of index
    for (int channel = 0; channel < 4; ++channel) {
      auto& values = spoilt.channels[channel];
      // The other channels of a bad row get the finite value 1.0, so the whole row must be dropped
      // for the results to match the clean series.
      values.insert(values.begin() + b.index, channel == b.channel ? b.value : 1.0);
    }
  TempDirectory clean_dir;
  TempDirectory spoilt_dir;
  // The summary goes to a third directory so that it appears in neither snapshot. Both runs write
  // it, and the spoilt run's copy is the one read.
  TempDirectory summary_dir;
  write_measurement(clean_dir, {}, {5.0});
  write_measurement(spoilt_dir, {}, {5.0});
  write_series_fixture(series_path(clean_dir, 1), clean);
  write_series_fixture(series_path(spoilt_dir, 1), spoilt);
  const std::vector<std::string> words = {
      "meas_c:run", "o_tims:1",  "o_tsrs:1", "o_osub:1", "o_auto:1",
      "o_spec:1",   "fft_nn:64", "o_fluc:1", "o_hist:1", "--summary=" + summary_dir.file("s.json")};
  ProgramRun clean_run = run_program(LDASTAT_PATH, words, clean_dir.path);
  ProgramRun spoilt_run = run_program(LDASTAT_PATH, words, spoilt_dir.path);
  EXPECT_EQ(spoilt_run.exit_status, 0);
  std::string expected = clean_run.output;
  // The only difference allowed is one console line just before the outlier line, which shows the
  // removal comes before the outlier band is computed.
  expected.insert(expected.find(" outliers (4.0-sigma):"), " non-finite samples removed: 3\n");
  EXPECT_EQ(spoilt_run.output, expected);
  DirectorySnapshot clean_files = take_snapshot(clean_dir.path);
  DirectorySnapshot spoilt_files = take_snapshot(spoilt_dir.path);
  // The series files differ by the three rows, so they are left out of the comparison.
  clean_files.files.erase("run.01.bin");
  spoilt_files.files.erase("run.01.bin");
  EXPECT_EQ(spoilt_files.files, clean_files.files);
  EXPECT_EQ(files_with_non_finite_numbers(spoilt_files), std::vector<std::string>{});
  std::string summary = read_file(summary_dir.file("s.json"));
  // 400 clean plus 3 bad samples are counted as read, and 3 are reported removed.
  EXPECT_TRUE(contains(summary, "\"raw_count\": 403, \"resampled_count\": "));
  EXPECT_TRUE(contains(summary, "\"non_finite_removed\": 3,"));
}

TEST(series_samples, control_characters_of_texts_are_written_as_blanks) {
  TempDirectory dir;
  LogbookFixture logbook;
  // The control byte must show as a blank: "lda x".
  logbook.instrument = "lda\x01x";
  write_measurement(dir, {}, {5.0});
  write_logbook_fixture(dir.file("logbook-info.txt"), logbook);
  SeriesFixture series = steady_series(300);
  // The newline and carriage return become blanks, so the date text ends with a blank and two
  // blanks come before the label.
  series.meas_date = "11.12.2026\nmorning\r";
  // The escape byte after the number still reads as 100.0 and prints as 100.00.
  series.pos_z = "100.0\x1b";
  write_series_fixture(series_path(dir, 1), series);
  // rfn_op:1 gives the short result file names read below.
  ProgramRun run = run_program(LDASTAT_PATH, {"meas_c:run", "rfn_op:1", "o_tims:1"}, dir.path);
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_TRUE(contains(run.output, " instrument              : lda x\n"));
  std::vector<std::string> lines = split_lines(read_file(dir.file("TS/run_01_ORVA.ts")));
  ASSERT_GT(lines.size(), 91u);
  EXPECT_EQ(lines[89], "# 11.12.2026 morning  [date of measurement]");
  EXPECT_EQ(lines[90], "# ********** END OF HEADER **********");
  EXPECT_EQ(lines[37], "# 100.00 [measurement location Z - model scale [mm]]");
  // The 91 header lines, one more line, then one row for each of the 300 samples.
  EXPECT_EQ(lines.size(), 91u + 1u + 300u);
  std::vector<std::string> stat = split_lines(read_file(dir.file("STAT/run_ORVA.stat")));
  ASSERT_GT(stat.size(), 30u);
  // Index 29 is the date line of the 31-line statistics header.
  EXPECT_EQ(stat[29], "# 11.12.2026 morning  [date of measurement]");
}

TEST(measurement_names, names_of_one_and_two_characters_are_their_own_suffix) {
  // "m": series 7 under six digits beside the two-digit name; "m1": two
  // series reading rows 1 and 2 of m1_wtref.txt.
  TempDirectory m;
  write_logbook_fixture(m.file("logbook-info.txt"), LogbookFixture{});
  // Seven reference rows, so that series 7 has its row.
  write_reference_fixture(m.file("m_wtref.txt"), std::vector<double>(7, 5.0));
  // Both a six-digit and a two-digit file exist for series 7. Reading the 300-sample file shows
  // the six-digit name is tried first.
  write_series_fixture(m.file("m.000007.bin"), steady_series(300));
  write_series_fixture(m.file("m.07.bin"), steady_series(200));
  ProgramRun m_run = run_program(LDASTAT_PATH, {"meas_c:m", "ts_stn:7", "o_tims:1"}, m.path);
  EXPECT_EQ(m_run.exit_status, 0);
  EXPECT_EQ(
      lines_starting_with(m_run.output, {" input-file:", " number of samples:"}),
      (std::vector<std::string>{" input-file: \"m.000007.bin\" read!", " number of samples: 300"}));
  EXPECT_TRUE(file_exists(m.file("STAT/proj_sub_K_FL_UV_lda1_2700_m_ORVA.stat")));
  EXPECT_TRUE(file_exists(m.file("TS/proj_sub_K_FL_UV_lda1_2700_m_07_ORVA.ts")));

  TempDirectory m1;
  write_logbook_fixture(m1.file("logbook-info.txt"), LogbookFixture{});
  // The last column of each row is reported as the prandtl-tube speed: 5.02 for series 1 and 5.01
  // for series 2.
  write_text_file(m1.file("m1_wtref.txt"), "header\n1 run01 4.98 5.02\n2 run02 4.97 5.01\n");
  write_series_fixture(m1.file("m1.01.bin"), steady_series(300));
  write_series_fixture(m1.file("m1.02.bin"), steady_series(300));
  ProgramRun m1_run = run_program(LDASTAT_PATH, {"meas_c:m1", "ts_nbr:2", "rfn_op:1"}, m1.path);
  EXPECT_EQ(m1_run.exit_status, 0);
  EXPECT_EQ(lines_starting_with(m1_run.output, {" ref-file:", " U (prandtl-tube):"}),
            (std::vector<std::string>{
                " ref-file: m1_wtref.txt opened!", " U (prandtl-tube):  5.02 m/s",
                " ref-file: m1_wtref.txt opened!", " U (prandtl-tube):  5.01 m/s"}));
  // With rfn_op:1 the statistics file has the short name. The zone title inside keeps the long
  // name, with the components joined by an underscore.
  EXPECT_TRUE(file_exists(m1.file("STAT/m1_ORVA.stat")));
  EXPECT_TRUE(contains(read_file(m1.file("STAT/m1_ORVA.stat")),
                       "ZONE T = \"proj_sub_K_FL_U_V_lda1_2700_m1\"\n"));
}

TEST(arithmetic, int_times_float_is_a_single_precision_product) {
  // zref full scale = ml_scl * ref_ht: 3 * 0.085f = 0.255000002682... in
  // double (prints 0.26), rounded to the float 0.254999995231... (0.25).
  TempDirectory header_dir;
  write_measurement(header_dir, {1}, {5.0});
  ProgramRun header_run = run_program(
      LDASTAT_PATH, {"meas_c:run", "rfn_op:1", "ml_scl:3", "ref_ht:0.085"}, header_dir.path);
  EXPECT_EQ(header_run.exit_status, 0);
  std::vector<std::string> header = split_lines(read_file(header_dir.file("STAT/run_ORVA.stat")));
  ASSERT_GT(header.size(), 14u);
  // Index 13 is the zref full-scale line of the header.
  EXPECT_EQ(header[13], "#  0.25 [zref - full scale [m]]");

  // Lux full scale = ml_scl * Lux. A series alternating 0.25 and 20 m/s,
  // sampled at 512 Hz: R[1] = -1, so Tux = dt / 2 = 1/1024 s, the mean is
  // 10.125 m/s and Lux = 10.125 / 1024 = 81/8192 m (all exact). With
  // ml_scl 207293 the product 16790733/8192 = 2049.65002... prints 2049.7
  // in double; the float holds 16790732/8192 = 2049.64990... (2049.6).
  SeriesFixture alternating;
  for (int i = 0; i < 1024; ++i) {
    // Times of i/512 s give the 512 Hz data rate checked below. Channel 3 alternates too, so both
    // components vary.
    alternating.channels[0].push_back(i / 512.0);
    alternating.channels[1].push_back(2.0e-6);
    alternating.channels[2].push_back(i % 2 == 0 ? 0.25 : 20.0);
    alternating.channels[3].push_back(i % 2 == 0 ? -1.0 : 1.0);
  }
  TempDirectory lux_dir;
  write_measurement(lux_dir, {}, {5.0});
  write_series_fixture(series_path(lux_dir, 1), alternating);
  ProgramRun lux_run =
      run_program(LDASTAT_PATH, {"meas_c:run", "rfn_op:1", "ml_scl:207293"}, lux_dir.path);
  EXPECT_EQ(lux_run.exit_status, 0);
  EXPECT_TRUE(contains(lux_run.output, " mean data rate:   512 Hz\n"));
  std::vector<std::string> stat = split_lines(read_file(lux_dir.file("STAT/run_ORVA.stat")));
  ASSERT_FALSE(stat.empty());
  std::vector<std::string> fields = split_row_fields(stat.back());
  ASSERT_EQ(fields.size(), 50u);
  // Column 41 shows the rounded float, not the double's 2049.7.
  EXPECT_EQ(fields[40], "2049.6");  // column 41
  // 81/8192 m is about 0.009887 m, so 9.887 mm prints as 9.9 in a six-character field.
  EXPECT_EQ(fields[41], "   9.9");  // column 42: Lux * 1000.0 mm
}

TEST(autocorrelation, overflowing_single_precision_sums_are_named) {
  // Samples near 1e20 m/s: every sum of squares leaves the float range.
  SeriesFixture huge = steady_series(400);
  // About 5 m/s times 2e19 is about 1e20, whose square of about 1e40 exceeds the float maximum of
  // about 3.4e38.
  for (double& u : huge.channels[2]) u *= 2e19;
  TempDirectory dir;
  write_measurement(dir, {}, {5.0});
  write_series_fixture(series_path(dir, 1), huge);
  ProgramRun run = run_program(LDASTAT_PATH, {"meas_c:run", "rfn_op:1", "o_auto:1"}, dir.path);
  // The run still completes with status 0. Only the autocorrelation and the Tux and Lux derived
  // from it are named undefined.
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_TRUE(contains(run.output,
                       " autocorrelation undefined: the samples of the resampled first component "
                       "are too large for the single-precision sums (they overflow)\n"
                       " Tux: undefined\n Lux: undefined\n"))
      << run.output;
  // Neither the console nor any file may hold inf or nan text.
  EXPECT_FALSE(contains_non_finite_number(run.output));
  // The column line and the marker row, as for a constant component.
  EXPECT_EQ(read_file(dir.file("AUTOCORR/proj_sub_K_FL_UV_lda1cor_2700_run_01_autocorr.tec.ts")),
            "Variables = \"k\" \"time[s]\" \"RUU\"\n0      0.0000    999.999\n");
  EXPECT_EQ(files_with_non_finite_numbers(take_snapshot(dir.path)), std::vector<std::string>{});
}

TEST(result_files, full_disk_leaves_nothing_half_written) {
  // Two series with their time-series files on a small file system of its
  // own (a tmpfs in a private mount namespace): the second time-series file
  // does not fit. The files appended to (STAT, AUTOCORR) are cut back to
  // what they held before the run, the incomplete file is removed.
  if (std::system("unshare --mount --propagation private true > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "no private mount namespace here (unshare needs root)";
  // The same with one, two and seven threads: the rows are written a wave of
  // chunks at a time, and the failed write may be one of a worker thread.
  for (const char* threads : {"--threads=1", "--threads=2", "--threads=7"}) {
    SCOPED_TRACE(threads);
    TempDirectory base;
    const std::string input = base.file("input");
    const std::string disk = base.file("disk");
    const std::string kept = base.file("kept");
    // input holds the prepared measurement, disk is the tmpfs mount point, and kept receives what
    // the run left on the tmpfs.
    for (const std::string& dir : {input, disk, kept}) fs::create_directory(dir);
    const std::string stat_file = "STAT/proj_sub_K_FL_UV_lda1_2700_run_ORVA.stat";
    const std::string autocorr_1 = "AUTOCORR/proj_sub_K_FL_UV_lda1cor_2700_run_01_autocorr.tec.ts";
    const std::string autocorr_2 = "AUTOCORR/proj_sub_K_FL_UV_lda1cor_2700_run_02_autocorr.tec.ts";
    const std::string ts_1 = "TS/proj_sub_K_FL_UV_lda1_2700_run_01_ORVA.ts";
    const std::string ts_2 = "TS/proj_sub_K_FL_UV_lda1_2700_run_02_ORVA.ts";
    {
      TempDirectory measurement;
      // 40000 samples per series make the time-series files large enough for half of one to span
      // many pages.
      write_measurement(measurement, {1, 2}, {5.0, 5.0}, 40000);
      fs::copy(measurement.path, input, fs::copy_options::recursive);
    }
    fs::create_directory(input + "/STAT");
    fs::create_directory(input + "/AUTOCORR");
    // Each of these two files holds 23 bytes before the run, the length the program must cut them
    // back to.
    write_text_file(input + "/" + stat_file, "rows of an earlier run\n");
    write_text_file(input + "/" + autocorr_1, "rows of an earlier run\n");
    const std::vector<std::string> words = {threads, "meas_c:run", "ts_nbr:2", "o_auto:1",
                                            "o_tims:1"};

    // The same run with room enough shows what the files take.
    TempDirectory roomy;
    fs::copy(input, roomy.path, fs::copy_options::recursive);
    ProgramRun complete = run_program(LDASTAT_PATH, words, roomy.path);
    ASSERT_EQ(complete.exit_status, 0);
    // tmpfs counts whole pages of 4096 bytes, so each file size is rounded up: 23 bytes take one
    // page.
    auto pages = [](std::uintmax_t bytes) { return (bytes + 4095) / 4096; };
    std::uintmax_t page_count = 0;
    // Sums the pages of what the complete run left, except series 2's files. It then adds back
    // series 2's input, its autocorrelation file and half its time-series file, so the disk fills
    // partway through the last file written.
    for (const auto& entry : fs::recursive_directory_iterator(roomy.path))
      if (entry.is_regular_file() && entry.path().filename() != "run.02.bin" &&
          entry.path().string().find("_02_") == std::string::npos)
        page_count += pages(entry.file_size());
    page_count += pages(fs::file_size(roomy.file("run.02.bin")));
    page_count += pages(fs::file_size(roomy.file(autocorr_2)));
    page_count += pages(fs::file_size(roomy.file(ts_2))) / 2;  // half the last file

    // set -e stops the script if mounting or copying fails. set +e then lets ldastat fail without
    // ending the script, so its status can be saved.
    std::string script = "set -e; mount -t tmpfs -o size=" + std::to_string(page_count * 4096) +
                         " tmpfs '" + disk + "'; cp -a '" + input + "/.' '" + disk + "/'; cd '" +
                         disk + "'; set +e; '" + LDASTAT_PATH + "'";
    for (const std::string& word : words) script += " " + word;
    // \\$? reaches the inner shell as \$?, so the outer double quotes leave it alone and the inner
    // sh saves ldastat's own status. Standard input is /dev/null, so no dialog waits. The tmpfs
    // content is copied to kept before umount, since it vanishes with the mount.
    script += " --summary='" + base.file("summary.json") + "' > '" + base.file("stdout") +
              "' 2> '" + base.file("stderr") + "' < /dev/null; echo \\$? > '" +
              base.file("status") + "'; cd /; cp -a '" + disk + "/.' '" + kept + "/'; umount '" +
              disk + "'";
    ASSERT_EQ(
        std::system(("unshare --mount --propagation private sh -c \"" + script + "\"").c_str()), 0);

    // Status 9 is the one the help lists for a result file that cannot be created or written.
    EXPECT_EQ(read_file(base.file("status")), "9\n");
    EXPECT_TRUE(output_ends_with(read_file(base.file("stdout")),
                                 "\n result file \"" + ts_2 + "\" could not be written!\n"));
    // The warnings come in order: first the two appended files are announced, then after the
    // failure each file is cut back or removed, then comes the error for the file that did not
    // fit.
    EXPECT_EQ(read_file(base.file("stderr")),
              "ldastat: warning: " + autocorr_1 +
                  " holds results of an earlier run; new rows follow them\n"
                  "ldastat: warning: " +
                  stat_file +
                  " holds results of an earlier run; new rows follow them\n"
                  "ldastat: warning: " +
                  autocorr_1 +
                  " cut back to 23 bytes, its length before this run\n"
                  "ldastat: warning: " +
                  stat_file +
                  " cut back to 23 bytes, its length before this run\n"
                  "ldastat: warning: " +
                  autocorr_2 +
                  " removed: this run created it\n"
                  "ldastat: error: result file \"" +
                  ts_2 +
                  "\" could not be written: No space left on device; the incomplete file is "
                  "removed\n");
    // Both appended files are back at their earlier 23 bytes, and the files this run created are
    // gone. ts_1, complete before the disk filled, stays identical to the roomy run's copy.
    EXPECT_EQ(read_file(kept + "/" + stat_file), "rows of an earlier run\n");
    EXPECT_EQ(read_file(kept + "/" + autocorr_1), "rows of an earlier run\n");
    EXPECT_FALSE(file_exists(kept + "/" + autocorr_2));
    EXPECT_FALSE(file_exists(kept + "/" + ts_2));
    // The complete time-series file of series 1 stays.
    EXPECT_EQ(read_file(kept + "/" + ts_1), read_file(roomy.file(ts_1)));
    std::string summary = read_file(base.file("summary.json"));
    // The summary, written outside the tmpfs, is still complete and records series 2 as refused.
    EXPECT_TRUE(contains(summary, "\"exit_status\": 9,")) << summary;
    EXPECT_TRUE(
        contains(summary, "{\"number\": 2, \"file\": \"run.02.bin\", \"status\": \"refused\""))
        << summary;
  }
}
