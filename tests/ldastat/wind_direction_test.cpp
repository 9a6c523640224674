// The wind-direction distribution, called directly on filled buffers in a
// temporary working directory.
#include "ldastat/distributions/wind_direction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "ldastat/distributions/deviation_lines.h"
#include "tests/ldastat/distribution_fixture.h"
#include "tests/support/direction_reference.h"

// Allocated on first use and then reused by every run in this file.
static DirectionWork& shared_direction_work() {
  static DirectionWork* work = allocate_direction_work();
  return *work;
}

struct DirectionResult {
  std::string console;
  DistributionFile file;
};

static const char long_file_name[] = "proj_sub_K_FL_UV_lda1_2700_017_03_ORVA.fluc";

// Each call gets a fresh working directory with FLUC_direction and runs the distribution in a
// forked child. The parent captures its standard output as the console text and reads the file
// back after the child exits.
static DirectionResult run_direction(const Components& samples, RunSettings settings,
                                     MeasurementInfo info, const char* file_name = long_file_name) {
  WorkingDirectory directory;
  directory.make_directory("FLUC_direction");
  const SeriesBuffers& buffers = series_with(samples);
  ForkedRun run = run_forked([&] {
    SeriesResults results{};
    start_series_results(results, 1, 0);
    results.u_prandtl = 5.0f;
    // u_ref follows sc_fac as in the time-series tests: 5.0 with the example settings.
    results.u_ref = 5.0f * settings.sc_fac;
    wind_direction_distribution(pool_of(1), shared_direction_work(), buffers, settings, info,
                                results);
  });
  EXPECT_EQ(run.exit_status, 0);
  return {run.output,
          read_distribution_file(directory.file(std::string("FLUC_direction/") + file_name))};
}

// Rows of classes without any sample, for the cases that expect only a few
// non-empty ones (360 classes of 1 degree).
static std::vector<std::string> empty_rows(int n) {
  std::vector<std::string> rows;
  // Class j holds directions (I) and deviations in [j - 181, j - 180) and directions (II) in [j -
  // 1, j). For example, j 181 gives centres 0.5, 0.5 and 180.5; n is the sample total that the
  // normalised columns divide by.
  for (int j = 1; j <= 360; ++j) rows.push_back(direction_row(j, j - 180.5, j - 0.5, 0, 0, 0, n));
  return rows;
}

TEST(wind_direction, sample_on_the_positive_first_axis_falls_into_class_181) {
  DirectionResult result =
      run_direction({{2.5}, {0.0}}, example_settings(), example_info("U", "V"));
  EXPECT_EQ(result.console, " mean winddirection: 0.00\n delta: 0.00\n");
  std::vector<std::string> expected = empty_rows(1);
  // Direction (I) 0 and deviation 0 in [0, 1); direction (II) 270 in [270, 271).
  expected[180] = "181    0.5    0.5  180.5     1  1.0000     1  1.0000     0  0.0000";
  // Direction (II) is the approach direction 2700 / 10 = 270 plus direction (I) 0, so class 271 at
  // index 270.
  expected[270] = "271   90.5   90.5  270.5     0  0.0000     0  0.0000     1  1.0000";
  EXPECT_EQ(result.file.rows, expected);
}

TEST(wind_direction, sample_on_the_negative_first_axis_falls_into_the_last_class) {
  // atan2(0, -1) * 57.29577950560105 = 179.99999998: in [179, 180); the
  // deviation from itself is 0; direction (II) 270 + 179.99999998 - 360.
  DirectionResult result =
      run_direction({{-3.0}, {0.0}}, example_settings(), example_info("U", "V"));
  EXPECT_EQ(result.console, " mean winddirection: 180.00\n delta: 0.00\n");
  std::vector<std::string> expected = empty_rows(1);
  // 270 + 179.99999998 - 360 = 89.99999998 lies in [89, 90): class 90, index 89.
  expected[89] = "90  -90.5  -90.5   89.5     0  0.0000     0  0.0000     1  1.0000";
  expected[180] = "181    0.5    0.5  180.5     0  0.0000     1  1.0000     0  0.0000";
  expected[359] = "360  179.5  179.5  359.5     1  1.0000     0  0.0000     0  0.0000";
  EXPECT_EQ(result.file.rows, expected);
}

TEST(wind_direction, all_samples_at_direction_zero_give_the_approach_direction) {
  struct Case {
    const char* wind_direction;
    int row_2;  // class (II) of the approach direction
  };
  // The text is tenths of a degree: 2700 -> 270 -> class 271, 0 -> class 1, 3555 -> 355.5 -> class
  // 356.
  const Case cases[] = {{"2700", 271}, {"0", 1}, {"3555", 356}};
  Components samples;
  // Every sample lies on the positive first axis with a different speed, so all 1000 share
  // direction 0 and deviation 0.
  for (int i = 0; i < 1000; ++i) {
    samples.a.push_back(0.5 + 0.01 * i);
    samples.b.push_back(0.0);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wind_direction);
    MeasurementInfo info = example_info("U", "V");
    set_text(info.wind_direction, c.wind_direction);
    std::string name =
        std::string("proj_sub_K_FL_UV_lda1_") + c.wind_direction + "_017_03_ORVA.fluc";
    DirectionResult result = run_direction(samples, example_settings(), info, name.c_str());
    std::string console = " mean winddirection: 0.00\n";
    // The console gets one delta line per sample after the mean.
    for (int i = 0; i < 1000; ++i) console += " delta: 0.00\n";
    EXPECT_EQ(result.console, console);
    std::vector<std::string> expected = empty_rows(1000);
    // Arguments as used here: class, centre (I), centre (II), count (I), count of deviations,
    // count (II), sample total; class 181 holds all 1000 directions (I) and deviations.
    expected[180] = direction_row(181, 0.5, 180.5, 1000, 1000, 0, 1000);
    // Only if the approach class were 181 would it share the row with counts (I) and deviations,
    // hence the conditional.
    expected[c.row_2 - 1] =
        direction_row(c.row_2, c.row_2 - 180.5, c.row_2 - 0.5, c.row_2 == 181 ? 1000 : 0,
                      c.row_2 == 181 ? 1000 : 0, 1000, 1000);
    EXPECT_EQ(result.file.rows, expected);
    EXPECT_NE(result.file.rows[180].find("  1000  1.0000  1000  1.0000"), std::string::npos);
  }
}

TEST(wind_direction, approach_direction_270_and_direction_100_give_class_10) {
  // 100.25 degrees: direction (I) 100.24999998, direction (II) 10.24999998.
  double angle = 100.25 * 3.141592653589793 / 180.0;
  DirectionResult result = run_direction({{std::cos(angle)}, {std::sin(angle)}}, example_settings(),
                                         example_info("U", "V"));
  EXPECT_EQ(result.console, " mean winddirection: 100.25\n delta: 0.00\n");
  std::vector<std::string> expected = empty_rows(1);
  // 270 + 100.24999998 - 360 = 10.24999998 falls in [10, 11): class 11, index 10. Direction (I)
  // falls in [100, 101): class 281.
  expected[10] = "11  -169.5  -169.5   10.5     0  0.0000     0  0.0000     1  1.0000";
  expected[180] = "181    0.5    0.5  180.5     0  0.0000     1  1.0000     0  0.0000";
  expected[280] = "281  100.5  100.5  280.5     1  1.0000     0  0.0000     0  0.0000";
  EXPECT_EQ(result.file.rows, expected);
}

TEST(wind_direction, default_classes_have_centres_of_whole_degrees_plus_a_half) {
  DirectionResult result =
      run_direction({{1.0, -1.0}, {1.0, 1.0}}, example_settings(), example_info("U", "V"));
  ASSERT_EQ(result.file.rows.size(), 360u);
  EXPECT_EQ(result.file.rows.front().rfind("1  -179.5  -179.5    0.5 ", 0), 0u);
  EXPECT_EQ(result.file.rows.back().rfind("360  179.5  179.5  359.5 ", 0), 0u);
  for (int j = 1; j <= 360; ++j) {
    char centres[64];
    // Each row must begin with the class number and the three centres in %5.1lf, so j 1 gives "1
    // -179.5  -179.5    0.5 ".
    std::snprintf(centres, sizeof centres, "%i  %5.1lf  %5.1lf  %5.1lf ", j, j - 180.5, j - 180.5,
                  j - 0.5);
    EXPECT_EQ(result.file.rows[j - 1].rfind(centres, 0), 0u) << result.file.rows[j - 1];
  }
}

TEST(wind_direction, unrepresentable_width_can_drop_the_last_class) {
  // K from the repeated additions (a python3 loop over the same doubles).
  struct Case {
    int cn_dir;
    std::size_t class_count;
  };
  // The class count follows from repeated additions of the width 360 / cn_dir in doubles, which
  // can come out one short: 7 and 1000 lose a class, while 360, 1, 11 and 100 keep all.
  const Case cases[] = {{360, 360}, {1, 1}, {7, 6}, {11, 11}, {100, 100}, {1000, 999}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cn_dir);
    RunSettings settings = example_settings();
    settings.cn_dir = c.cn_dir;
    DirectionResult result = run_direction({{1.0}, {0.0}}, settings, example_info("U", "V"));
    EXPECT_EQ(result.file.rows.size(), c.class_count);
  }
}

TEST(wind_direction, row_beyond_the_last_class_ii_has_count_ii_zero) {
  // cn_dir 11: the classes (I) reach 180 (11 rows), the classes (II) stop at
  // 327.27 (10 classes): direction (II) 350 is counted nowhere.
  RunSettings settings = example_settings();
  settings.cn_dir = 11;
  MeasurementInfo info = example_info("U", "V");
  set_text(info.wind_direction, "0");
  // With approach direction 0, -10 degrees gives direction (II) 350, past the last class (II),
  // which ends at 327.27.
  double angle = -10.0 * 3.141592653589793 / 180.0;
  DirectionResult result = run_direction({{std::cos(angle)}, {std::sin(angle)}}, settings, info,
                                         "proj_sub_K_FL_UV_lda1_0_017_03_ORVA.fluc");
  ASSERT_EQ(result.file.rows.size(), 11u);
  // Class 11 centres: -180 + 10.5 * 32.727 = 163.6 for (I) and 10.5 * 32.727 = 343.6 for (II).
  EXPECT_EQ(result.file.rows[10],
            "11  163.6  163.6  343.6     0  0.0000     0  0.0000     0  0.0000");
  // The last 13 characters are the count (II) and its normalised value; every row must show zero
  // for them.
  for (const std::string& row : result.file.rows)
    EXPECT_EQ(row.substr(row.size() - 13), "    0  0.0000") << row;
}

// Random series against the per-class passes, with samples on the axes
// (directions 0, 90, -90, 179.99999998 and -179.99999998) and repeated ones.
TEST(wind_direction, counts_equal_those_of_per_class_passes) {
  struct Case {
    int cn_dir;
    const char* wind_direction;
    int n;
    double mean_a;  // m/s
  };
  // cn_dir 70001 with 200 samples makes classes far narrower than the spacing of the samples.
  const Case cases[] = {{360, "2700", 20000, 4.0}, {360, "3555", 5000, -1.0},
                        {7, "0", 5000, 0.0},       {11, "1234", 5000, 2.0},
                        {29, "2700", 5000, 1.0},   {1000, "900", 5000, 3.0},
                        {70001, "2700", 200, 0.5}};
  // A fixed seed keeps the samples, and any failure, reproducible.
  std::mt19937 random(20261211);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cn_dir);
    std::normal_distribution<double> component(c.mean_a, 2.0);
    Components samples;
    // (0, 0) gives atan2(0, 0) = 0, (-1, -0.0) gives atan2(-0.0, -1) = -pi, and (2, 2) gives 45
    // degrees.
    const double axes[][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {-1, -0.0}, {0, 0}, {2, 2}};
    for (const auto& axis : axes) {
      samples.a.push_back(axis[0]);
      samples.b.push_back(axis[1]);
    }
    while (static_cast<int>(samples.a.size()) < c.n) {
      samples.a.push_back(component(random));
      // The second component is centred on zero while the first is centred on mean_a, so the mean
      // of the first component sets how widely directions spread.
      samples.b.push_back(component(random) - c.mean_a);
      // Each time the count reaches a multiple of 97 the last sample is repeated, so identical
      // samples must land in the same class.
      if (samples.a.size() % 97 == 0) {
        samples.a.push_back(samples.a.back());
        samples.b.push_back(samples.b.back());
      }
    }
    RunSettings settings = example_settings();
    settings.cn_dir = c.cn_dir;
    MeasurementInfo info = example_info("U", "V");
    set_text(info.wind_direction, c.wind_direction);
    std::string name =
        std::string("proj_sub_K_FL_UV_lda1_") + c.wind_direction + "_017_03_ORVA.fluc";
    DirectionResult result = run_direction(samples, settings, info, name.c_str());
    EXPECT_EQ(result.file.rows,
              per_class_direction_rows(samples, c.cn_dir, std::atoi(c.wind_direction) / 10.0));
  }
}

TEST(wind_direction, console_shows_the_mean_and_every_deviation) {
  // Directions 10, 20 and -170 degrees: mean -46.67, deviations 56.67,
  // 66.67 and -123.33.
  Components samples;
  for (double degrees : {10.0, 20.0, -170.0}) {
    double angle = degrees * 3.141592653589793 / 180.0;
    samples.a.push_back(std::cos(angle));
    samples.b.push_back(std::sin(angle));
  }
  // The mean is the plain average of the angles, (10 + 20 - 170) / 3 = -46.67, not a vector mean.
  // Each delta is the direction minus that mean, for example 10 + 46.67 = 56.67.
  DirectionResult result = run_direction(samples, example_settings(), example_info("U", "V"));
  EXPECT_EQ(result.console,
            " mean winddirection: -46.67\n delta: 56.67\n delta: 66.67\n delta: -123.33\n");
}

TEST(wind_direction, deviation_lines_equal_printf_lines) {
  // Ties such as 0.125, 2.675 and -0.005, negative zero, tiny and huge values, NaN and -inf, plus
  // 36000 values ending in 5 in the third decimal, must all round exactly as fprintf does.
  std::vector<double> values = {0.0,    -0.0,  0.125,   0.375,       -0.125, 2.675,
                                -0.005, 0.005, 179.995, -179.995,    1e-300, -1e-300,
                                99.995, 1e8,   -1e12,   12345678.125};
  std::mt19937 random(7);
  std::uniform_real_distribution<double> deviation(-180.0, 180.0);
  for (int i = 0; i < 200000; ++i) values.push_back(deviation(random));
  for (int i = -18000; i < 18000; ++i) values.push_back(i / 100.0 + 0.005);
  values.push_back(std::nan(""));
  values.push_back(-INFINITY);
  std::FILE* ours = std::tmpfile();
  std::FILE* theirs = std::tmpfile();
  ASSERT_TRUE(ours != nullptr && theirs != nullptr);
  // The output must match " delta: %3.2lf\n" byte for byte, one line per value in order.
  write_deviation_lines(pool_of(1), ours, values.data(), static_cast<int>(values.size()));
  for (double value : values) std::fprintf(theirs, " delta: %3.2lf\n", value);
  auto contents = [](std::FILE* file) {
    // After writing, the position is at the end, so ftell gives the file size before the rewind.
    std::string text(static_cast<std::size_t>(std::ftell(file)), '\0');
    std::rewind(file);
    EXPECT_EQ(std::fread(text.data(), 1, text.size(), file), text.size());
    std::fclose(file);
    return text;
  };
  std::string our_text = contents(ours);
  EXPECT_TRUE(our_text == contents(theirs));
}

TEST(wind_direction, file_names_column_and_zone_lines) {
  struct Case {
    int rfn_op;
    const char* file_name;
    const char* zone_line;
  };
  const Case cases[] = {
      {0, "proj_sub_K_FL_UW_lda1_2700_017_03_ORVA.fluc",
       "ZONE T = \"proj_sub_K_FL_U_W_lda1_2700_017_03\""},
      {1, "tunnel_run017_03_ORVA.fluc", "ZONE T = \"tunnel_run017_03\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rfn_op);
    RunSettings settings = example_settings();
    settings.rfn_op = c.rfn_op;
    DirectionResult result =
        run_direction({{1.0}, {0.5}}, settings, example_info("U", "W"), c.file_name);
    ASSERT_LT(result.file.variables_line + 1, result.file.lines.size());
    // The full header block, one filler line short, labels with component 2.
    EXPECT_EQ(result.file.variables_line, 90u);
    EXPECT_EQ(result.file.lines[0],
              "# ORVA fluctuations of wind direction derived from LDA time series");
    // The labels line names the second component of the pair, W for U-W.
    EXPECT_EQ(result.file.lines[33],
              "# \"deviation in W-direction\" \"normalized frequency of occurence\" [labels]");
    EXPECT_EQ(result.file.lines[result.file.variables_line],
              "Variables = \"classnumber[-]\" \"UW-wind direction (I) [\xB0]\" "
              "\"deviation in W-direction [\xB0]\" \"UW-wind direction (II) [\xB0]\" "
              "\"occurrence (I) [-]\" \"occurrence normalized (I) [-]\" "
              "\"occurrence delta [-]\" \"occurrence delta normalized [-]\" "
              "\"occurrence (II)\" \"occurrence normalized (II) [-]\"");
    // The long zone title separates the components with an underscore (U_W), unlike the file name;
    // rfn_op 1 uses the short stem.
    EXPECT_EQ(result.file.lines[result.file.variables_line + 1], c.zone_line);
    EXPECT_EQ(result.file.rows.size(), 360u);
  }
}

TEST(wind_direction, series_without_samples_writes_no_nan) {
  // 999.999 marks the normalised occurrences that an empty series does not give.
  DirectionResult result = run_direction({{}, {}}, example_settings(), example_info("U", "V"));
  // No samples: the mean prints 0.00 and no delta line follows.
  EXPECT_EQ(result.console, " mean winddirection: 0.00\n");
  ASSERT_EQ(result.file.rows.size(), 360u);
  // Counts are 0 and every normalised column is 999.999 in place of 0 / 0.
  EXPECT_EQ(result.file.rows[0],
            "1  -179.5  -179.5    0.5     0  999.999     0  999.999     0  999.999");
}
