// End to end: the computing steps of every series (outliers, data rate,
// integral scales) as the built program prints them, and the degenerate
// series that must neither stop the run nor put "nan" into a file.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/ldastat/series_fixtures.h"
#include "tests/support/directory_snapshot.h"
#include "tests/support/program_run.h"

namespace {

// Prefixes that pick the computing lines out of the whole program output. The two indented entries
// catch the per-component outlier counts. " no data rate" and " autocorrelation" catch lines that
// only degenerate series print, so an unexpected message of either kind shows up as a count
// mismatch in expect_lines_match.
const std::vector<std::string> computing_prefixes = {" outliers (",
                                                     "          in 1st",
                                                     "          in 2nd",
                                                     " number of samples:",
                                                     " mean data rate:",
                                                     " no data rate",
                                                     " autocorrelation",
                                                     " Tux:",
                                                     " Lux:",
                                                     " LDA-timeseries:"};

// The computing lines one ordinary series prints, as patterns.
std::vector<std::string> ordinary_series_patterns(const std::string& file) {
  // Each entry is a full regular expression and must match the whole line. "[ 0-9]{5}" pins the
  // data rate to a five-character right-aligned field. The file name is inserted unescaped, so its
  // dots match any character.
  return {" outliers \\(4\\.0-sigma\\):",
          "          in 1st component: [0-9]+  \\([0-9]+\\.[0-9]{3} %\\)",
          "          in 2nd component: [0-9]+  \\([0-9]+\\.[0-9]{3} %\\)",
          " number of samples: [0-9]+",
          " mean data rate: [ 0-9]{5} Hz",
          " Tux: [0-9]+\\.[0-9]{3} s",
          " Lux: [0-9]+\\.[0-9]{3} m",
          " LDA-timeseries:  " + file + " processed!"};
}

// Compares line i with pattern i and prints both on a mismatch.
void expect_lines_match(const std::vector<std::string>& lines,
                        const std::vector<std::string>& patterns) {
  // A fatal failure here returns only from this helper, not from the calling test. It stops the
  // index-by-index comparison when one extra or missing line would shift every later pair.
  ASSERT_EQ(lines.size(), patterns.size());
  for (std::size_t i = 0; i < lines.size(); ++i)
    EXPECT_TRUE(std::regex_match(lines[i], std::regex(patterns[i]))) << lines[i] << "\n"
                                                                     << patterns[i];
}

// A series of `n` samples 2 ms apart whose first component is `first` for
// every sample (or a wiggle when `first` is negative).
SeriesFixture plain_series(int n, double first) {
  // Channel 0 steps by 2 ms (0.002 * i) and channel 1 is held at 2e-6.
  SeriesFixture series;
  for (int i = 0; i < n; ++i) {
    series.channels[0].push_back(0.002 * i);
    series.channels[1].push_back(2e-6);
    // A negative `first` gives 5.0, 5.1, ... 5.6 repeating every 7 samples, so the component
    // varies. Any other value keeps it constant.
    series.channels[2].push_back(first < 0 ? 5.0 + 0.1 * (i % 7) : first);
    // Cycles through -0.1, -0.05, 0, 0.05, 0.1 with period 5, so this channel always varies.
    series.channels[3].push_back(0.05 * (i % 5) - 0.1);
  }
  return series;
}

// No result file shows a "nan" or "inf" as a value.
void expect_no_nan_or_inf(const TempDirectory& dir) {
  // Only names containing '/' are read, which means only files inside the result directories.
  for (const std::string& name : list_files(dir.path)) {
    if (name.find('/') == std::string::npos) continue;  // the inputs and the directories
    EXPECT_FALSE(contains_non_finite_number(read_file(dir.file(name)))) << name;
  }
}

}  // namespace

TEST(series_computations, default_run_prints_the_computing_lines_of_every_series) {
  TempDirectory dir;
  // One reference velocity per series number, taken as rows 1 and 2.
  write_measurement(dir, {1, 2}, {5.0, 5.0});
  ProgramRun run = run_program(LDASTAT_PATH, {"meas_c:run", "ts_nbr:2"}, dir.path);
  ASSERT_EQ(run.exit_status, 0) << run.output;
  // Series 01 must print its block before series 02.
  std::vector<std::string> patterns = ordinary_series_patterns("run.01.bin");
  std::vector<std::string> second = ordinary_series_patterns("run.02.bin");
  patterns.insert(patterns.end(), second.begin(), second.end());
  expect_lines_match(lines_starting_with(run.output, computing_prefixes), patterns);
}

// A one-sample series must report zero outliers and then the skip message in place of the data
// rate, Tux, Lux and "processed" lines. Series 2 must still follow with its ordinary block.
TEST(series_computations, series_without_a_data_rate_is_skipped_and_the_run_goes_on) {
  TempDirectory dir;
  // Only series 2 gets a realistic file. Two reference rows are still written so that series 2
  // finds row 2.
  write_measurement(dir, {2}, {5.0, 5.0});
  ASSERT_TRUE(write_series_fixture(dir.file("run.01.bin"), plain_series(1, 5.0)));
  ProgramRun run = run_program(LDASTAT_PATH, {"meas_c:run", "ts_nbr:2"}, dir.path);
  ASSERT_EQ(run.exit_status, 0) << run.output;
  std::vector<std::string> patterns = {
      " outliers \\(4\\.0-sigma\\):", "          in 1st component: 0  \\(0\\.000 %\\)",
      "          in 2nd component: 0  \\(0\\.000 %\\)", " number of samples: 1",
      " no data rate with fewer than 2 samples: series skipped!"};
  std::vector<std::string> second = ordinary_series_patterns("run.02.bin");
  patterns.insert(patterns.end(), second.begin(), second.end());
  expect_lines_match(lines_starting_with(run.output, computing_prefixes), patterns);
  // The farewell at the very end shows the run finished normally after the skipped series.
  EXPECT_TRUE(output_ends_with(run.output, " Goodbye!\n"));
}

// A constant first component of 400 samples, with the autocorrelation, outlier and
// resampled-series outputs switched on.
TEST(series_computations, constant_first_component_leaves_the_scales_undefined) {
  TempDirectory dir;
  write_measurement(dir, {}, {5.0});
  ASSERT_TRUE(write_series_fixture(dir.file("run.01.bin"), plain_series(400, 4.0)));
  ProgramRun run =
      run_program(LDASTAT_PATH, {"meas_c:run", "o_auto:1", "o_osub:1", "o_tsrs:1"}, dir.path);
  ASSERT_EQ(run.exit_status, 0) << run.output;
  // The expected 501 Hz is consistent with 400 samples over the 0.798 s between the first and last
  // time stamps (400 / 0.798 ≈ 501.25).
  expect_lines_match(
      lines_starting_with(run.output, computing_prefixes),
      {" outliers \\(4\\.0-sigma\\):", "          in 1st component: 0  \\(0\\.000 %\\)",
       "          in 2nd component: 0  \\(0\\.000 %\\)", " number of samples: 400",
       " mean data rate:   501 Hz",
       " autocorrelation undefined: the resampled first component does not vary", " Tux: undefined",
       " Lux: undefined", " LDA-timeseries:  run.01.bin processed!"});
  // The autocorrelation file keeps its header and one lag-0 row, with the 999.999 marker instead
  // of a non-finite value.
  EXPECT_EQ(read_file(dir.file("AUTOCORR/proj_sub_K_FL_UV_lda1cor_2700_run_01_autocorr.tec.ts")),
            "Variables = \"k\" \"time[s]\" \"RUU\"\n0      0.0000    999.999\n");
  // 401 lines is one more than the 400 samples, matching the zero outliers printed above.
  EXPECT_EQ(split_lines(read_file(dir.file(
                            "OUTLIERS_deleted/proj_sub_K_FL_UV_lda1_2700_run_01_ORVA.out_del")))
                .size(),
            401u);
  // Scans every result file, not only the two read above.
  expect_no_nan_or_inf(dir);
}

TEST(series_computations, ordinary_series_writes_its_autocorrelation_rows) {
  TempDirectory dir;
  write_measurement(dir, {1}, {5.0});
  ProgramRun run = run_program(LDASTAT_PATH, {"meas_c:run", "o_auto:1"}, dir.path);
  ASSERT_EQ(run.exit_status, 0) << run.output;
  std::vector<std::string> lines = split_lines(
      read_file(dir.file("AUTOCORR/proj_sub_K_FL_UV_lda1cor_2700_run_01_autocorr.tec.ts")));
  // Guards the indexing of lines[2] below.
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Variables = \"k\" \"time[s]\" \"RUU\"");
  // Lag 0 at time 0 must hold a correlation of exactly 1.
  EXPECT_EQ(lines[1], "0      0.0000    1.00000000");
  // Lag 1 needs a time below one second and a correlation in [0, 1), printed with eight decimals.
  EXPECT_TRUE(std::regex_match(lines[2], std::regex("1      0\\.[0-9]{4}    0\\.[0-9]{8}")))
      << lines[2];
  expect_no_nan_or_inf(dir);
}
