/*
 * Tests remove_outliers on series loaded into the shared buffers by load_components. A sample lies
 * outside when it is at or beyond four deviations from its component's mean, and the deviation
 * divides by n - 1. Such a sample is counted in each component it breaks, but it is removed only
 * once, from every channel. The later channels are moved up to close the gap, and the freed tail
 * slot is zeroed. The tests check the console text, the shifted buffers, outlier_flag and the
 * counts in SeriesResults. When settings.o_osub is 1, they also check the file of kept samples
 * written under OUTLIERS_deleted.
 */
#include "ldastat/stats/outlier_removal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/ldastat/result_files_fixture.h"

namespace {

// Loads a series into the shared buffers (cleared first): channel 0 the
// arrival times 0.001 * i s, channel 1 transit times 2 us, the two
// components as given.
SeriesBuffers& load_components(const std::vector<double>& first,
                               const std::vector<double>& second) {
  SeriesBuffers& buffers = example_series("0.0", "0.0", "100.0");
  // The buffers are shared between tests, so they are cleared first. A shorter series then cannot
  // inherit samples from an earlier one past its end.
  clear_series_buffers(buffers);
  int n = static_cast<int>(first.size());
  for (int i = 0; i < n; ++i) {
    buffers.raw[0][i] = 0.001 * i;
    buffers.raw[1][i] = 2e-6;
    buffers.raw[2][i] = first[i];
    buffers.raw[3][i] = second[i];
  }
  // Every channel's count is set to n, not only raw_count[0].
  for (int& count : buffers.raw_count) count = n;
  return buffers;
}

// 10.0 plus a bounded wiggle: no sample is anywhere near four deviations.
std::vector<double> quiet_component(int n, double level) {
  std::vector<double> x(n);
  // The wiggle stays within ±0.1 of the level, and its deviation is about 0.07. Only an inserted
  // far value can leave the four-deviation band.
  for (int i = 0; i < n; ++i) x[i] = level + 0.1 * std::sin(0.7 * i);
  return x;
}

// results_out is optional; when it is given, it receives a copy of the results after the call.
std::string remove_and_capture(SeriesBuffers& buffers, const RunSettings& settings,
                               SeriesResults* results_out = nullptr) {
  SeriesResults results{};
  std::string output = stdout_of(
      [&] { remove_outliers(pool_of(1), buffers, settings, example_info("U", "V"), results); });
  if (results_out != nullptr) *results_out = results;
  return output;
}

// The percents are passed as text because the expected output prints them with three decimals. For
// example, 1 of 10000 is "0.010" and 2 of 33 is "6.061".
std::string outlier_lines(int count_1, const char* percent_1, int count_2, const char* percent_2) {
  return std::string(" outliers (4.0-sigma):\n") +
         "          in 1st component: " + std::to_string(count_1) + "  (" + percent_1 + " %)\n" +
         "          in 2nd component: " + std::to_string(count_2) + "  (" + percent_2 + " %)\n";
}

}  // namespace

TEST(outlier_removal, one_far_value_of_ten_thousand_is_removed_from_all_channels) {
  std::vector<double> first = quiet_component(10000, 10.0);
  // One value of 100 among 10000 raises the deviation to about sqrt(90^2 / 10000) = 0.9. The band
  // is then about ±3.6 around 10, and 100 stays far outside it.
  first[4321] = 100.0;
  SeriesBuffers& buffers = load_components(first, quiet_component(10000, 1.0));
  std::string output = remove_and_capture(buffers, example_settings());

  EXPECT_EQ(output, outlier_lines(1, "0.010", 0, "0.000"));
  ASSERT_EQ(buffers.raw_count[0], 9999);
  EXPECT_EQ(buffers.outlier_flag[4321], 1);
  EXPECT_EQ(buffers.outlier_flag[4320], 0);
  // The samples behind the removed one moved up by one in every channel.
  EXPECT_EQ(buffers.raw[0][4320], 0.001 * 4320);
  EXPECT_EQ(buffers.raw[0][4321], 0.001 * 4322);
  EXPECT_EQ(buffers.raw[2][4321], first[4322]);
  EXPECT_EQ(buffers.raw[3][4321], 1.0 + 0.1 * std::sin(0.7 * 4322));
  EXPECT_EQ(buffers.raw[0][9998], 0.001 * 9999);
  // The slot freed at the old end, index 9999, must be zero in every channel after the shift.
  for (int channel = 0; channel < series_channels; ++channel)
    EXPECT_EQ(buffers.raw[channel][9999], 0.0);
}

TEST(outlier_removal, sample_outside_in_both_components_counts_twice_and_goes_once) {
  std::vector<double> first = quiet_component(10000, 10.0);
  std::vector<double> second = quiet_component(10000, 1.0);
  // The sample is outside in both components. Each component's count becomes 1, but removed_count
  // is 1 and only one sample leaves the series.
  first[17] = -80.0;
  second[17] = 50.0;
  SeriesBuffers& buffers = load_components(first, second);
  SeriesResults results{};
  EXPECT_EQ(remove_and_capture(buffers, example_settings(), &results),
            outlier_lines(1, "0.010", 1, "0.010"));
  EXPECT_EQ(buffers.raw_count[0], 9999);
  EXPECT_EQ(results.outlier_count[0], 1);
  EXPECT_EQ(results.outlier_count[1], 1);
  EXPECT_EQ(results.removed_count, 1);
  EXPECT_EQ(results.sample_count, 9999);
}

TEST(outlier_removal, value_exactly_on_the_band_edge_is_outside) {
  // 31 zeros, +4 and -4: mean 0, sum of squares 32, n - 1 = 32, so the
  // deviation is exactly 1 and the band edges are exactly -4 and +4.
  std::vector<double> first(33, 0.0);
  first[5] = 4.0;
  first[20] = -4.0;
  SeriesBuffers& buffers = load_components(first, quiet_component(33, 1.0));
  EXPECT_EQ(remove_and_capture(buffers, example_settings()), outlier_lines(2, "6.061", 0, "0.000"));
  ASSERT_EQ(buffers.raw_count[0], 31);
  // Both ±4 samples sit exactly on the band edges and are removed, so only the 31 zeros remain.
  for (int i = 0; i < 31; ++i) EXPECT_EQ(buffers.raw[2][i], 0.0);
}

TEST(outlier_removal, series_without_outliers_keeps_length_and_order) {
  std::vector<double> first = quiet_component(500, 10.0);
  std::vector<double> second = quiet_component(500, -2.0);
  SeriesBuffers& buffers = load_components(first, second);
  EXPECT_EQ(remove_and_capture(buffers, example_settings()), outlier_lines(0, "0.000", 0, "0.000"));
  ASSERT_EQ(buffers.raw_count[0], 500);
  for (int i = 0; i < 500; ++i) {
    EXPECT_EQ(buffers.raw[0][i], 0.001 * i);
    EXPECT_EQ(buffers.raw[2][i], first[i]);
    EXPECT_EQ(buffers.raw[3][i], second[i]);
  }
}

TEST(outlier_removal, component_without_spread_has_no_outliers) {
  // A constant component (here the second, always 0) has a zero deviation;
  // its band would be empty, but none of its samples is removed.
  struct Case {
    std::vector<double> first;
    std::vector<double> second;
  };
  // In the second case both components are constant, so neither component has any spread.
  const Case cases[] = {
      {quiet_component(200, 10.0), std::vector<double>(200, 0.0)},
      {std::vector<double>(200, 7.25), std::vector<double>(200, 0.1)},
  };
  for (const Case& c : cases) {
    SeriesBuffers& buffers = load_components(c.first, c.second);
    EXPECT_EQ(remove_and_capture(buffers, example_settings()),
              outlier_lines(0, "0.000", 0, "0.000"));
    EXPECT_EQ(buffers.raw_count[0], 200);
  }
}

TEST(outlier_removal, series_of_one_or_no_sample_keeps_what_it_has) {
  // With 0 or 1 samples there is no n - 1 deviation to form. The series is left as it is, and the
  // report shows zeros.
  for (int n : {0, 1}) {
    SCOPED_TRACE(n);
    SeriesBuffers& buffers =
        load_components(std::vector<double>(n, 3.0), std::vector<double>(n, 1.0));
    EXPECT_EQ(remove_and_capture(buffers, example_settings()),
              outlier_lines(0, "0.000", 0, "0.000"));
    EXPECT_EQ(buffers.raw_count[0], n);
  }
}

TEST(outlier_removal, cleaned_file_lists_the_kept_samples) {
  WorkingDirectory dir;
  dir.make_directory("OUTLIERS_deleted");
  std::vector<double> first = quiet_component(10000, 10.0);
  first[9000] = 100.0;
  SeriesBuffers& buffers = load_components(first, quiet_component(10000, 1.0));
  // The first row is overwritten to check the file's number formats. The arrival time is printed
  // in ms with three decimals (0.0123456 s becomes 12.346), the transit time in us with one
  // decimal, and the components with three decimals.
  buffers.raw[0][0] = 0.0123456;
  buffers.raw[1][0] = 0.0000025;
  buffers.raw[2][0] = 10.5;
  buffers.raw[3][0] = 1.05;
  RunSettings settings = example_settings();
  settings.o_osub = 1;
  remove_and_capture(buffers, settings);

  EXPECT_EQ(
      list_files(dir.directory.path),
      (std::vector<std::string>{
          "OUTLIERS_deleted", "OUTLIERS_deleted/proj_sub_K_FL_UV_lda1_2700_017_03_ORVA.out_del"}));
  std::vector<std::string> lines =
      file_lines(dir.file("OUTLIERS_deleted/proj_sub_K_FL_UV_lda1_2700_017_03_ORVA.out_del"));
  // The file holds the column line plus the 9999 kept rows, since the far value at 9000 was
  // dropped. The last row is therefore numbered 9999.
  ASSERT_EQ(lines.size(), 10000u);
  EXPECT_EQ(lines[0], "Variables = \"i [-]\" \"AT [ms]\" \"TT [us]\" \"U [m/s]\" \"V [m/s]\"");
  EXPECT_EQ(lines[1], "1   12.346   2.5     10.500   1.050");
  // Row 2: arrival 1 ms, transit 2 us, 10 + 0.1 sin(0.7) = 10.064..., 1.064...
  EXPECT_EQ(lines[2], "2    1.000   2.0     10.064   1.064");
  EXPECT_EQ(lines[9999].substr(0, 7), "9999   ");
}

TEST(outlier_removal, cleaned_file_uses_the_component_names) {
  WorkingDirectory dir;
  dir.make_directory("OUTLIERS_deleted");
  SeriesBuffers& buffers = load_components({1.0, 2.0}, {3.0, 4.0});
  RunSettings settings = example_settings();
  settings.o_osub = 1;
  SeriesResults results{};
  stdout_of(
      [&] { remove_outliers(pool_of(1), buffers, settings, example_info("V", "W"), results); });
  // The component names from example_info, V and W, appear in both the file name and the column
  // titles.
  EXPECT_EQ(read_file(dir.file("OUTLIERS_deleted/proj_sub_K_FL_VW_lda1_2700_017_03_ORVA.out_del")),
            "Variables = \"i [-]\" \"AT [ms]\" \"TT [us]\" \"V [m/s]\" \"W [m/s]\"\n"
            "1    0.000   2.0     1.000   3.000\n"
            "2    1.000   2.0     2.000   4.000\n");
}

TEST(outlier_removal, no_file_without_the_switch) {
  WorkingDirectory dir;
  dir.make_directory("OUTLIERS_deleted");
  SeriesBuffers& buffers = load_components({1.0, 2.0}, {3.0, 4.0});
  // settings.o_osub is not set to 1 here, so nothing is written into the existing directory.
  remove_and_capture(buffers, example_settings());
  EXPECT_EQ(list_files(dir.directory.path), std::vector<std::string>{"OUTLIERS_deleted"});
}
