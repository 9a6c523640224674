// The wind-speed distribution, called directly on filled buffers in a
// temporary working directory.
#include "ldastat/distributions/wind_speed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "tests/ldastat/distribution_fixture.h"

// Arguments of one wind_speed_distribution call, with defaults for series "03", counted 2 of its
// run. file_name must be the name the distribution writes, because run_speed opens exactly that
// file in FLUC_speed.
struct SpeedCall {
  RunSettings settings = example_settings();
  MeasurementInfo info = example_info("U", "V");
  const char* series_nbr = "03";
  int series_counter = 2;
  float u_prandtl = 1.0f;
  const char* file_name = "proj_sub_K_FL_UV_lda1_2700_017_03_ORVA.hist";
};

// The FLUC_speed directory is created before the call, since the distribution writes its file
// there. The call runs in a forked child, so a crash or exit inside it shows up as exit_status
// instead of ending the test binary. Only after the child returns is the file parsed into header
// lines and data rows.
static DistributionFile run_speed(const Components& samples, const SpeedCall& call = {}) {
  WorkingDirectory directory;
  directory.make_directory("FLUC_speed");
  SeriesBuffers& buffers = series_with(samples, call.series_nbr);
  ForkedRun run = run_forked([&] {
    SeriesResults results{};
    // The first argument becomes the plain series number shown in the zone title: ts_stn 1 plus
    // counter 2 gives 3.
    start_series_results(results, call.settings.ts_stn + call.series_counter, call.series_counter);
    results.u_prandtl = call.u_prandtl;
    // Components are divided by u_ref, so u_prandtl 2 with a unit scale factor halves every
    // sample.
    results.u_ref = call.u_prandtl * call.settings.sc_fac;
    wind_speed_distribution(pool_of(1), buffers, call.settings, call.info, results);
  });
  // EXPECT rather than ASSERT, so the file is still read and its rows compared when the child
  // misbehaves.
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.output, "");
  return read_distribution_file(directory.file(std::string("FLUC_speed/") + call.file_name));
}

// Row columns: class number, U centre, V centre, the two absolute counts, then each count divided
// by n (2 / 5 = 0.4). The width is (max - min) / (K - 1): 4 / 4 = 1 for p and 2 / 4 = 0.5 for q. A
// class covers (centre - w/2, centre + w/2], so 0.5 falls in class 1 and 3.5 in class 4.
TEST(wind_speed, minimum_in_class_one_and_maximum_in_the_last_class) {
  // U_ref 1: p = 0, 0.5, 1.5, 4, 3.5 in classes of width 1 centred on
  // 0 ... 4, open below (0.5 in class 1, 1.5 in class 2); q = -1, 0, 1, 0,
  // -1 in classes of width 0.5 centred on -1 ... 1.
  SpeedCall call;
  // A positive cn_spd fixes the class count; the Sturges rule is not used.
  call.settings.cn_spd = 5;
  DistributionFile result =
      run_speed({{0.0, 0.5, 1.5, 4.0, 3.5}, {-1.0, 0.0, 1.0, 0.0, -1.0}}, call);
  std::vector<std::string> expected = {
      "1   0.0000  -1.0000   2  2   0.4000  0.4000", "2   1.0000  -0.5000   1  0   0.2000  0.0000",
      "3   2.0000  0.0000   0  2   0.0000  0.4000",  "4   3.0000  0.5000   1  0   0.2000  0.0000",
      "5   4.0000  1.0000   1  1   0.2000  0.2000",
  };
  EXPECT_EQ(result.rows, expected);
}

TEST(wind_speed, constant_component_has_empty_classes_at_its_value) {
  // cn_spd 0, n 3: n_even 2, K 2. U_ref 2: p = 0.5, 1, 1.5 (width 1);
  // q = 1.5 everywhere (width 0, lower bound excluded).
  SpeedCall call;
  call.u_prandtl = 2.0f;
  // p has width (1.5 - 0.5) / (2 - 1) = 1, so 0.5 and 1 fall in class 1 (2 / 3 = 0.6667) and 1.5
  // in class 2. q has width 0, and the interval (1.5, 1.5] holds nothing, so both of its counts
  // are 0.
  DistributionFile result = run_speed({{1.0, 2.0, 3.0}, {3.0, 3.0, 3.0}}, call);
  std::vector<std::string> expected = {"1   0.5000  1.5000   2  0   0.6667  0.0000",
                                       "2   1.5000  1.5000   1  0   0.3333  0.0000"};
  EXPECT_EQ(result.rows, expected);
}

TEST(wind_speed, sturges_rule_rounds_the_count_down_to_even) {
  struct Case {
    int n;
    std::size_t class_count;
  };
  // log10(n_even) / log10(2) + 1, truncated: 16.61 + 1 for 100,000.
  const Case cases[] = {{100000, 17}, {100001, 17}, {1024, 11}, {3, 2}, {2, 2}};
  // A fixed seed keeps the samples, and so their extremes and class counts, the same on every run.
  // The V component is shifted to centre on 0.
  std::mt19937 random(3);
  std::normal_distribution<double> component(5.0, 1.0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    Components samples;
    for (int i = 0; i < c.n; ++i) {
      samples.a.push_back(component(random));
      samples.b.push_back(component(random) - 5.0);
    }
    EXPECT_EQ(run_speed(samples).rows.size(), c.class_count);
  }
}

// With cn_spd 100, ten samples still yield 100 rows, most of them empty.
TEST(wind_speed, given_class_count_holds_whatever_the_sample_count) {
  for (int n : {10, 5000}) {
    SCOPED_TRACE(n);
    Components samples;
    for (int i = 0; i < n; ++i) {
      samples.a.push_back(3.0 + std::sin(i));
      samples.b.push_back(std::cos(i));
    }
    SpeedCall call;
    call.settings.cn_spd = 100;
    std::vector<std::string> rows = run_speed(samples, call).rows;
    EXPECT_EQ(rows.size(), 100u);
  }
}

// Each case compares the file's rows with per_class_speed_rows, computed from the same samples,
// class count and u_ref, for both Sturges (cn_spd 0) and given counts up to 1000.
TEST(wind_speed, counts_and_occurrences_equal_those_of_per_class_passes) {
  struct Case {
    int cn_spd;
    int n;
    double step;  // 0: continuous values; else values rounded to this step
  };
  const Case cases[] = {{0, 20000, 0.0},   {0, 20000, 0.125}, {2, 3000, 0.0},
                        {17, 5000, 0.25},  {100, 5000, 0.0},  {100, 5000, 0.0625},
                        {1000, 3000, 0.0}, {1000, 3000, 0.01}};
  std::mt19937 random(20261211);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cn_spd << " " << c.step);
    std::normal_distribution<double> component(4.0, 1.5);
    Components samples;
    for (int i = 0; i < c.n; ++i) {
      double a = component(random), b = component(random) - 4.0;
      if (c.step > 0) {
        // Rounding to a step makes many samples share one value, so ties must land in the same
        // class in both computations.
        a = std::round(a / c.step) * c.step;
        b = std::round(b / c.step) * c.step;
      }
      samples.a.push_back(a);
      samples.b.push_back(b);
    }
    SpeedCall call;
    call.settings.cn_spd = c.cn_spd;
    call.settings.sc_fac = 0.8632f;
    call.u_prandtl = 5.0f;
    DistributionFile result = run_speed(samples, call);
    // The reference receives the same float product 5.0f * 0.8632f that run_speed stores in u_ref,
    // so both normalise with identical values.
    EXPECT_EQ(result.rows, per_class_speed_rows(samples, c.cn_spd, 5.0f * 0.8632f));
  }
}

// The file name carries series_nbr as passed ("03"), while with rfn_op 0 the zone title carries
// ts_stn + series_counter without padding ("3"). With rfn_op 1 both use the other naming, and the
// title keeps "03".
TEST(wind_speed, zone_title_carries_the_plain_series_number) {
  struct Case {
    int rfn_op;
    int ts_stn;
    int series_counter;
    const char* series_nbr;
    const char* file_name;
    const char* zone_line;
  };
  const Case cases[] = {
      // The third series of a run starting at 1: 3 in the title, 03 in the name.
      {0, 1, 2, "03", "proj_sub_K_FL_UW_lda1_2700_017_03_ORVA.hist",
       "ZONE T = \"proj_sub_K_FL_U_W_lda1_2700_017_3\""},
      {0, 10, 1, "11", "proj_sub_K_FL_UW_lda1_2700_017_11_ORVA.hist",
       "ZONE T = \"proj_sub_K_FL_U_W_lda1_2700_017_11\""},
      {1, 1, 2, "03", "tunnel_run017_03_ORVA.hist", "ZONE T = \"tunnel_run017_03\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file_name);
    SpeedCall call;
    call.settings.rfn_op = c.rfn_op;
    call.settings.ts_stn = c.ts_stn;
    call.series_counter = c.series_counter;
    call.series_nbr = c.series_nbr;
    call.info = example_info("U", "W");
    call.file_name = c.file_name;
    // Two samples give n_even 2 and so two classes, checked at the end.
    DistributionFile result = run_speed({{1.0, 2.0}, {0.0, 1.0}}, call);
    ASSERT_LT(result.variables_line + 1, result.lines.size());
    EXPECT_EQ(result.variables_line, 91u);  // the full header block
    EXPECT_EQ(result.lines[0], "# ORVA fluctuations of wind speed derived from LDA time series");
    EXPECT_EQ(result.lines[32], "# 7 [number of columns]");
    EXPECT_EQ(result.lines[result.variables_line],
              "Variables = \"classnumber [-]\" \"U/U<sub>ref</sub> [-]\" "
              "\"W/U<sub>ref</sub> [-]\" \"occurrence U/U<sub>ref</sub> (abs) [-]\" "
              "\"occurrence W/U<sub>ref</sub> (abs) [-]\" "
              "\"occurrence U/U<sub>ref</sub> (norm) [-]\" "
              "\"occurrence W/U<sub>ref</sub> (norm) [-]\"");
    // The zone line follows the Variables line directly.
    EXPECT_EQ(result.lines[result.variables_line + 1], c.zone_line);
    EXPECT_EQ(result.rows.size(), 2u);
  }
}

// Each case must still produce rows with numbers, never nan. 999.999 stands in for centres that
// cannot be normalised. Three samples give two classes (n_even 2), while no samples give a single
// class.
TEST(wind_speed, degenerate_series_write_no_nan) {
  struct Case {
    const char* rule;
    Components samples;
    float u_prandtl;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      // One sample: a single class of width 0 centred on it, empty.
      {"one sample", {{3.0}, {1.0}}, 2.0f, {"1   1.5000  0.5000   0  0   0.0000  0.0000"}},
      // U_ref 0: no normalised value exists; 999.999 marks the centres.
      {"zero reference velocity",
       {{1.0, 2.0, 0.0}, {0.0, -1.0, 0.0}},
       0.0f,
       {"1   999.999  999.999   0  0   0.0000  0.0000",
        "2   999.999  999.999   0  0   0.0000  0.0000"}},
      {"no samples", {{}, {}}, 1.0f, {"1   999.999  999.999   0  0   0.0000  0.0000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    SpeedCall call;
    call.u_prandtl = c.u_prandtl;
    EXPECT_EQ(run_speed(c.samples, call).rows, c.rows);
  }
}
