// The sample-measurement generator: the statistics of its series, and the
// directory it writes, read by LDASTAT.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "ldastat/input/series_buffers.h"
#include "ldastat/input/series_file.h"
#include "tests/ldastat/result_files_fixture.h"
#include "tests/support/plain_real_fft.h"
#include "tests/support/program_run.h"
#include "tools/lda_measurement_generator/measurement_writer.h"
#include "tools/lda_measurement_generator/synthetic_series.h"

namespace {

double mean_of(const std::vector<double>& values) {
  double sum = 0.0;
  for (double v : values) sum += v;
  return sum / static_cast<double>(values.size());
}

double deviation_of(const std::vector<double>& values) {
  double mean = mean_of(values);
  double sum = 0.0;
  for (double v : values) sum += (v - mean) * (v - mean);
  return std::sqrt(sum / static_cast<double>(values.size()));
}

// 200,000 samples at 1000 Hz with T = 0.05 s: about 2000 independent
// stretches, so means and deviations are good to about 2 % of sigma.
SyntheticSeries long_series() {
  SyntheticSeries series;
  series.sample_count = 200000;
  series.data_rate = 1000.0;
  series.mean_1 = 5.0;
  series.mean_2 = -0.5;
  series.turbulence_intensity_1 = 0.10;
  series.turbulence_intensity_2 = 0.06;
  series.correlation = -0.3;
  series.time_scale = 0.05;
  series.seed = 42;
  return series;
}

}  // namespace

TEST(synthesize_series, arrivals_are_a_poisson_process_of_the_data_rate) {
  SeriesFixture fixture;
  synthesize_series(long_series(), fixture);
  const std::vector<double>& t = fixture.channels[0];
  ASSERT_EQ(t.size(), 200000u);
  // The count over the span: 1000 Hz within a few standard errors (sqrt(n)).
  EXPECT_NEAR(static_cast<double>(t.size()) / t.back(), 1000.0, 10.0);
  // Exponential gaps: a fraction exp(-1) of them is longer than the mean gap.
  int long_gaps = 0;
  for (std::size_t i = 1; i < t.size(); ++i) {
    ASSERT_GT(t[i], t[i - 1]);
    if (t[i] - t[i - 1] > 1e-3) ++long_gaps;
  }
  EXPECT_NEAR(long_gaps / 199999.0, std::exp(-1.0), 0.005);
}

TEST(synthesize_series, components_have_the_given_moments_and_time_scale) {
  SyntheticSeries parameters = long_series();
  SeriesFixture fixture;
  synthesize_series(parameters, fixture);
  const std::vector<double>& u = fixture.channels[2];
  const std::vector<double>& w = fixture.channels[3];
  // Mean speed sqrt(5^2 + 0.5^2) = 5.0249: sigma 0.50249 and 0.30149.
  EXPECT_NEAR(mean_of(u), 5.0, 0.03);
  EXPECT_NEAR(mean_of(w), -0.5, 0.02);
  EXPECT_NEAR(deviation_of(u), 0.50249, 0.02);
  EXPECT_NEAR(deviation_of(w), 0.30149, 0.012);

  double mu = mean_of(u), mw = mean_of(w), su = deviation_of(u), sw = deviation_of(w);
  double cross = 0.0, lag = 0.0;
  for (std::size_t i = 0; i < u.size(); ++i) {
    cross += (u[i] - mu) * (w[i] - mw);
    if (i > 0) lag += (u[i] - mu) * (u[i - 1] - mu);
  }
  EXPECT_NEAR(cross / u.size() / (su * sw), -0.3, 0.04);
  // Neighbours an exponential gap apart correlate by E[exp(-dt/T)] =
  // rate / (rate + 1/T) = 1000 / 1020.
  EXPECT_NEAR(lag / (u.size() - 1) / (su * su), 1000.0 / 1020.0, 0.01);
}

TEST(synthesize_series, transit_times_are_a_few_microseconds) {
  SyntheticSeries parameters = long_series();
  parameters.sample_count = 20000;
  SeriesFixture fixture;
  synthesize_series(parameters, fixture);
  // Chords of a 50 um volume at about 5 m/s: mean 50 um * 0.694 / 5 m/s.
  for (double transit : fixture.channels[1]) {
    ASSERT_GT(transit, 1e-6);
    ASSERT_LT(transit, 20e-6);
  }
  EXPECT_NEAR(mean_of(fixture.channels[1]), 6.9e-6, 0.5e-6);
}

TEST(synthesize_series, outliers_lie_far_outside_four_deviations) {
  SyntheticSeries parameters = long_series();
  parameters.sample_count = 20000;
  parameters.outlier_count = 5;
  SeriesFixture fixture;
  synthesize_series(parameters, fixture);
  // Beyond 7 sigma nothing of the gaussian process is met in 20000 samples.
  std::vector<std::size_t> far;
  for (std::size_t i = 0; i < fixture.channels[2].size(); ++i)
    if (std::fabs(fixture.channels[2][i] - 5.0) > 7 * 0.50249) far.push_back(i);
  ASSERT_EQ(far.size(), 5u);
  for (std::size_t k = 0; k < far.size(); ++k) EXPECT_EQ(far[k] / 4000, k);
}

TEST(synthesize_series, same_seed_gives_the_same_series) {
  SyntheticSeries parameters;
  parameters.sample_count = 1000;
  SeriesFixture first, second, other;
  synthesize_series(parameters, first);
  synthesize_series(parameters, second);
  parameters.seed = 2;
  synthesize_series(parameters, other);
  EXPECT_EQ(first.channels, second.channels);
  EXPECT_NE(first.channels[2], other.channels[2]);
}

// A profile as the demo measures it: U_ref 5 m/s and intensities 0.12 and
// 0.08 at z_ref 200 mm, u'w' correlation -0.4, Lux 0.2 m at z_ref.
SyntheticSeries reference_of_profile() {
  SyntheticSeries series;
  series.sample_count = 60000;
  series.data_rate = 1000.0;
  series.mean_1 = 5.0;
  series.turbulence_intensity_1 = 0.12;
  series.turbulence_intensity_2 = 0.08;
  series.correlation = -0.4;
  return series;
}

TEST(boundary_layer_generator, height_sets_mean_intensity_and_time_scale) {
  BoundaryLayer layer;  // alpha 0.22, z_ref 200 mm, Lux 0.25 m growing with exponent 0.3
  SyntheticSeries reference = reference_of_profile();
  struct Case {
    double height;      // mm
    double mean_1;      // 5 (z/200)^0.22
    double time_scale;  // 0.25 (z/200)^0.3 / mean_1
  };
  const Case cases[] = {
      {200.0, 5.0, 0.05},                                             // the reference height itself
      {50.0, 5.0 * 0.7371346, 0.25 * 0.6597540 / (5.0 * 0.7371346)},  // a quarter of it
      {800.0, 5.0 * 1.3566043, 0.25 * 1.5157166 / (5.0 * 1.3566043)},  // four times
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    SyntheticSeries series = boundary_layer_series(layer, reference, c.height);
    EXPECT_NEAR(series.mean_1, c.mean_1, 1e-6);
    EXPECT_EQ(series.mean_2, 0.0);
    // The deviations 0.6 and 0.4 m/s of z_ref stay.
    EXPECT_NEAR(series.turbulence_intensity_1 * series.mean_1, 0.6, 1e-12);
    EXPECT_NEAR(series.turbulence_intensity_2 * series.mean_1, 0.4, 1e-12);
    EXPECT_NEAR(series.time_scale, c.time_scale, 1e-7);
    EXPECT_EQ(series.sample_count, reference.sample_count);
  }
}

TEST(boundary_layer_generator, sampled_profile_gives_back_alpha_and_the_moments) {
  BoundaryLayer layer;
  layer.alpha = 0.16;
  layer.length_scale = 0.1;
  SyntheticSeries reference = reference_of_profile();
  const double heights[] = {30.0, 60.0, 120.0, 240.0, 480.0};
  double sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
  for (std::uint64_t k = 0; k < 5; ++k) {
    SCOPED_TRACE(heights[k]);
    SyntheticSeries series = boundary_layer_series(layer, reference, heights[k]);
    series.seed = 100 + k;
    SeriesFixture fixture;
    synthesize_boundary_layer_series(series, fixture);
    const std::vector<double>& u = fixture.channels[2];
    const std::vector<double>& w = fixture.channels[3];
    ASSERT_EQ(u.size(), 60000u);
    EXPECT_NEAR(static_cast<double>(u.size()) / fixture.channels[0].back(), 1000.0, 15.0);
    EXPECT_NEAR(deviation_of(u), 0.6, 0.02);
    EXPECT_NEAR(deviation_of(w), 0.4, 0.015);
    EXPECT_NEAR(mean_of(w), 0.0, 0.01);
    double mu = mean_of(u), mw = mean_of(w), cross = 0.0;
    for (std::size_t i = 0; i < u.size(); ++i) cross += (u[i] - mu) * (w[i] - mw);
    EXPECT_NEAR(cross / u.size() / (deviation_of(u) * deviation_of(w)), -0.4, 0.03);
    double x = std::log(heights[k] / 200.0), y = std::log(mu / 5.0);
    sx += x;
    sy += y;
    sxx += x * x;
    sxy += x * y;
  }
  // Least-squares slope of ln U over ln z.
  double alpha = (5.0 * sxy - sx * sy) / (5.0 * sxx - sx * sx);
  EXPECT_NEAR(alpha, 0.16, 0.003);
}

// Welch's estimate (Hann window, half-overlapping segments of 4096 points)
// of a one-sided spectral density, 1/Hz, at the frequencies k / (4096 step).
std::vector<double> welch_density(const std::vector<double>& values, double step) {
  const int length = 4096;
  const double pi = 3.141592653589793;
  std::vector<double> window(length), density(length / 2 + 1, 0.0), re(length), im(length);
  double window_power = 0.0;
  for (int j = 0; j < length; ++j) {
    window[j] = 0.5 - 0.5 * std::cos(2.0 * pi * j / length);
    window_power += window[j] * window[j];
  }
  int segments = 0;
  for (std::size_t start = 0; start + length <= values.size(); start += length / 2) {
    for (int j = 0; j < length; ++j) {
      re[j] = window[j] * values[start + j];
      im[j] = 0.0;
    }
    plain_real_fft(re.data(), im.data(), length);
    for (int k = 1; k <= length / 2; ++k) density[k] += re[k] * re[k] + im[k] * im[k];
    ++segments;
  }
  for (double& d : density) d *= 2.0 * step / (window_power * segments);
  return density;
}

TEST(boundary_layer_generator, spectrum_falls_with_minus_five_thirds_in_the_inertial_range) {
  const int count = 1 << 20;
  const double step = 1.0 / 4000.0;  // s: 262 s of signal, Nyquist 2000 Hz
  const double time_scale = 0.05;    // s
  struct Case {
    bool is_lateral;
  };
  for (Case c : {Case{false}, Case{true}}) {
    SCOPED_TRACE(c.is_lateral ? "lateral" : "longitudinal");
    std::mt19937_64 engine(7);
    std::vector<double> values =
        von_karman_fluctuation(count, step, time_scale, c.is_lateral, engine);
    ASSERT_EQ(values.size(), static_cast<std::size_t>(count));
    EXPECT_NEAR(mean_of(values), 0.0, 1e-12);
    EXPECT_NEAR(deviation_of(values), 1.0, 1e-12);
    // Slope of ln S over ln f for f T from 2 to 20 (40 to 400 Hz), where the
    // von Karman spectra fall like f^(-5/3) to within 0.01 of the exponent.
    std::vector<double> density = welch_density(values, step);
    double resolution = 1.0 / (4096 * step);
    double sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
    int points = 0;
    for (std::size_t k = 1; k < density.size(); ++k) {
      double f = static_cast<double>(k) * resolution;
      if (f * time_scale < 2.0 || f * time_scale > 20.0) continue;
      double x = std::log(f), y = std::log(density[k]);
      sx += x;
      sy += y;
      sxx += x * x;
      sxy += x * y;
      ++points;
    }
    double slope = (points * sxy - sx * sy) / (points * sxx - sx * sx);
    EXPECT_NEAR(slope, -5.0 / 3.0, 0.05);
    // Level in the inertial range: S(f) = 4T / (70.8 (fT)^2)^(5/6) at fT = 5
    // for the longitudinal spectrum, 0.84 of it for the lateral one.
    double f5 = 5.0 / time_scale;
    double expected = 4.0 * time_scale / std::pow(70.8 * 25.0, 5.0 / 6.0) *
                      (c.is_lateral ? 755.2 / 283.2 * std::pow(70.8 / 283.2, 5.0 / 6.0) : 1.0);
    double near = 0.0;
    int near_count = 0;
    for (std::size_t k = 1; k < density.size(); ++k) {
      double f = static_cast<double>(k) * resolution;
      if (f > 0.9 * f5 && f < 1.1 * f5) {
        near += density[k] * std::pow(f / f5, 5.0 / 3.0);
        ++near_count;
      }
    }
    EXPECT_NEAR(near / near_count / expected, 1.0, 0.05);
  }
}

#ifdef LDA_MEASUREMENT_GENERATOR_PATH
TEST(lda_measurement_generator, writes_a_measurement_that_ldastat_reads) {
  TempDirectory dir;
  ProgramRun made = run_program(
      LDA_MEASUREMENT_GENERATOR_PATH,
      {"--directory", "gen",      "--name",    "gen_run001", "--pair",     "UW",       "--first",
       "2",           "--series", "2",         "--samples",  "3000",       "--digits", "2",
       "--heights",   "50,150.5", "--prandtl", "4.25",       "--outliers", "2"},
      dir.path);
  ASSERT_EQ(made.exit_status, 0) << made.output;
  std::string gen = dir.file("gen");
  EXPECT_EQ(list_files(gen),
            (std::vector<std::string>{"gen_run001.02.bin", "gen_run001.03.bin",
                                      "gen_run001_wtref.txt", "logbook-info.txt"}));
  std::vector<std::string> logbook = split_lines(read_file(gen + "/logbook-info.txt"));
  ASSERT_EQ(logbook.size(), 11u);
  EXPECT_EQ(logbook[8], "U");
  EXPECT_EQ(logbook[9], "W");
  // Rows 1 to 3, so that row k belongs to series k.
  EXPECT_EQ(split_lines(read_file(gen + "/gen_run001_wtref.txt")).size(), 4u);

  SeriesBuffers& buffers = shared_series_buffers();
  const char* heights[] = {"50", "150.5"};
  for (int k = 0; k < 2; ++k) {
    clear_series_buffers(buffers);
    std::snprintf(buffers.series_file, sizeof buffers.series_file, "%s/gen_run001.0%d.bin",
                  gen.c_str(), k + 2);
    read_series_file(buffers);
    EXPECT_EQ(buffers.raw_count[0], 3000);
    EXPECT_STREQ(buffers.pos_z, heights[k]);
  }

  ProgramRun run = run_program(LDASTAT_PATH, {"meas_c:gen_run001", "ts_stn:2", "ts_nbr:2"}, gen);
  EXPECT_EQ(run.exit_status, 0) << run.output;
  EXPECT_NE(run.output.find(" input-file: \"gen_run001.03.bin\" read!\n"
                            " ref-file: gen_run001_wtref.txt opened!\n"
                            " U (prandtl-tube):  4.25 m/s\n"),
            std::string::npos)
      << run.output;
}

TEST(lda_measurement_generator, help_and_refusals) {
  TempDirectory dir;
  ProgramRun help = run_program(LDA_MEASUREMENT_GENERATOR_PATH, {"--help"}, dir.path);
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_EQ(help.output.rfind("Usage: lda_measurement_generator", 0), 0u);
  // Each refused call writes nothing.
  const std::vector<std::vector<std::string>> refused = {
      {"--samples", "1500001"},
      {"--series", "0"},
      {"--first", "44", "--series", "3"},
      {"--pair", "UU"},
      {"--name", ""},
      {"--heights", "1234567890123456"},
      {"--rate", "fast"},
      {"--unknown", "1"},
      {"--samples"},
      {"--boundary-layer", "--heights", "0,40"},
      {"--alpha", "1.5"},
  };
  for (const std::vector<std::string>& words : refused) {
    SCOPED_TRACE(words[0]);
    ProgramRun run = run_program(LDA_MEASUREMENT_GENERATOR_PATH, words, dir.path);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(list_files(dir.path), std::vector<std::string>{});
  }
}
#endif
