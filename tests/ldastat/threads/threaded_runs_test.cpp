// Whole runs on generated measurements with --threads=1, 2, 3 and 7:
// standard output, exit status and every file byte for byte the same; and
// the progress line, which only a terminal on standard error sees.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/directory_snapshot.h"
#include "tests/support/program_run.h"
#include "tests/support/terminal_run.h"

namespace {

namespace fs = std::filesystem;

const std::vector<std::string> every_output = {"o_stat:1", "o_tims:1", "o_spec:1", "o_fluc:1",
                                               "o_hist:1", "o_tsrs:1", "o_auto:1", "o_osub:1"};

std::vector<std::string> with(std::vector<std::string> words,
                              const std::vector<std::string>& more) {
  words.insert(words.end(), more.begin(), more.end());
  return words;
}

// Series 1 ... 5 of "gen_run001": 12,000 samples at 500 Hz with outliers,
// with fft_nn 4096 enough for several batches of spectrum segments, waves
// of rows and blocks of lags at every thread count.
const std::string& generated_measurement() {
  static TempDirectory directory;
  static bool is_generated = false;
  if (!is_generated) {
    ProgramRun run = run_program(LDA_MEASUREMENT_GENERATOR_PATH,
                                 {"--directory", directory.path, "--name", "gen_run001", "--series",
                                  "5", "--samples", "12000", "--rate", "500", "--time-scale", "0.2",
                                  "--outliers", "4", "--heights", "40,150,250", "--seed", "17"},
                                 directory.path);
    EXPECT_EQ(run.exit_status, 0) << run.output;
    is_generated = true;
  }
  return directory.path;
}

// A copy of the generated measurement, changed by `prepare`.
template <typename Prepare>
void copy_measurement(const std::string& target, Prepare prepare) {
  for (const auto& entry : fs::directory_iterator(generated_measurement()))
    fs::copy_file(entry.path(), fs::path(target) / entry.path().filename());
  prepare(target);
}

struct ThreadedRun {
  ProgramRun run;
  DirectorySnapshot files;  // the directory afterwards
};

template <typename Prepare>
ThreadedRun run_with_threads(int threads, const std::vector<std::string>& words, Prepare prepare) {
  TempDirectory directory;
  copy_measurement(directory.path, prepare);
  ThreadedRun threaded;
  threaded.run = run_program(LDASTAT_PATH, with({"--threads=" + std::to_string(threads)}, words),
                             directory.path);
  threaded.files = take_snapshot(directory.path);
  return threaded;
}

// The files that differ between two snapshots, by name.
std::vector<std::string> differing_files(const DirectorySnapshot& a, const DirectorySnapshot& b) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : a.files) {
    auto other = b.files.find(name);
    if (other == b.files.end() || other->second != bytes) names.push_back(name);
  }
  for (const auto& [name, bytes] : b.files)
    if (a.files.count(name) == 0) names.push_back(name);
  return names;
}

struct RunCase {
  std::vector<std::string> words;
  void (*prepare)(const std::string& directory);
  int exit_status;
  const char* last_words;  // the end of standard output
};

// Runs the case with 1 thread, then with 2, 3 and 7, and compares.
void expect_the_same_bytes_at_every_thread_count(const RunCase& c) {
  ThreadedRun single = run_with_threads(1, c.words, c.prepare);
  EXPECT_EQ(single.run.exit_status, c.exit_status);
  const std::string& output = single.run.output;
  std::string ending = c.last_words;
  EXPECT_TRUE(output.size() >= ending.size() &&
              output.compare(output.size() - ending.size(), ending.size(), ending) == 0)
      << output.substr(output.size() > 400 ? output.size() - 400 : 0);
  for (int threads : {2, 3, 7}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    ThreadedRun run = run_with_threads(threads, c.words, c.prepare);
    EXPECT_EQ(run.run.exit_status, single.run.exit_status);
    EXPECT_EQ(run.run.errors, single.run.errors);
    EXPECT_TRUE(run.run.output == output) << "standard output differs";
    EXPECT_EQ(differing_files(single.files, run.files), std::vector<std::string>{});
  }
}

TEST(threaded_runs, every_output_with_a_series_skipped) {
  // Series 3 is missing: skipped, and still counted.
  expect_the_same_bytes_at_every_thread_count(
      {with({"meas_c:gen_run001", "ts_nbr:4", "fft_nn:4096"}, every_output),
       [](const std::string& d) { fs::remove(d + "/gen_run001.000003.bin"); }, 0,
       "gen_run001.000004.bin processed!\n\n\n\n Goodbye!\n"});
}

TEST(threaded_runs, refusal_mid_run_leaves_what_one_thread_leaves) {
  // Series 3 is cut short: refused after series 1 and 2 are complete.
  expect_the_same_bytes_at_every_thread_count(
      {with({"meas_c:gen_run001", "ts_nbr:4", "fft_nn:4096"}, every_output),
       [](const std::string& d) { fs::resize_file(d + "/gen_run001.000003.bin", 150000); }, 2,
       "the file is shorter than its blocks announce (channel 1 ends at byte 192604, the file "
       "at byte 150000)!\n"});
}

TEST(threaded_runs, short_names_and_finer_classes) {
  expect_the_same_bytes_at_every_thread_count(
      {with({"meas_c:gen_run001", "ts_stn:4", "ts_nbr:2", "rfn_op:1", "cn_dir:3600", "cn_spd:40",
             "fft_nn:1024"},
            every_output),
       [](const std::string&) {}, 0, "gen_run001.000005.bin processed!\n\n\n\n Goodbye!\n"});
}

TEST(progress_line, shows_the_long_steps_on_a_terminal_only) {
  TempDirectory directory;
  copy_measurement(directory.path, [](const std::string&) {});
  const std::vector<std::string> words =
      with({"--threads=2", "meas_c:gen_run001", "ts_nbr:2"}, every_output);
  TerminalRun on_terminal;
  ASSERT_TRUE(start_on_terminal(on_terminal, LDASTAT_PATH, words, directory.path,
                                TerminalStreams::errors, directory.file("protocol.txt")));
  ASSERT_EQ(wait_for_exit(on_terminal, 300), 0);
  const std::string& errors = on_terminal.shown;
  std::string terminal_output = read_file(directory.file("protocol.txt"));
  fs::remove(directory.file("protocol.txt"));
  // A fresh copy: a second run in the first directory would add to its
  // STAT and AUTOCORR files, and say so on standard error.
  TempDirectory piped_directory;
  copy_measurement(piped_directory.path, [](const std::string&) {});
  ProgramRun piped = run_program(LDASTAT_PATH, words, piped_directory.path);
  ASSERT_EQ(piped.exit_status, 0);
  EXPECT_EQ(piped.errors, "");
  EXPECT_TRUE(terminal_output == piped.output) << "standard output depends on the terminal";

  // Every long step of both series starts its line at 0; the line is only
  // ever rewritten in place, never ended.
  for (const char* shown :
       {"\rseries 1/2  reading 0 %", "\rseries 1/2  autocorrelation 0 lags",
        "\rseries 1/2  spectrum 0 %", "\rseries 1/2  writing OUTLIERS_deleted 0 %",
        "\rseries 1/2  writing TS 0 %", "\rseries 1/2  writing TS_resamp 0 %",
        "\rseries 2/2  reading 0 %", "\rseries 2/2  writing TS_resamp 0 %"})
    EXPECT_NE(errors.find(shown), std::string::npos) << shown;
  EXPECT_EQ(errors.find('\n'), std::string::npos);
  // Cleared at the end: blanks over the last line, the cursor back at its start.
  std::size_t last_text = errors.find_last_not_of(" \r");
  ASSERT_NE(last_text, std::string::npos);
  std::string clearing = errors.substr(last_text + 1);
  EXPECT_EQ(clearing.front(), '\r');
  EXPECT_EQ(clearing.back(), '\r');
  EXPECT_GE(clearing.size(), std::string("series 2/2  writing TS_resamp 0 %").size() + 2);
}

}  // namespace
