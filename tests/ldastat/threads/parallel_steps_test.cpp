// Every step that shares its work out on the pool, run with 1, 2, 3 and 7
// threads, against the step written out plainly for one thread: the same
// bits, the same console text, the same files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ldastat/distributions/wind_direction.h"
#include "ldastat/distributions/wind_speed.h"
#include "ldastat/spectral/autocorrelation.h"
#include "ldastat/spectral/power_spectrum.h"
#include "ldastat/stats/fixed_text.h"
#include "ldastat/stats/moments.h"
#include "ldastat/stats/outlier_removal.h"
#include "ldastat/stats/row_writer.h"
#include "tests/ldastat/distribution_fixture.h"
#include "tests/support/direct_correlation.h"
#include "tests/support/plain_segment_average.h"

namespace {

const int thread_counts[] = {1, 2, 3, 7};

// Compares doubles by bit pattern, so a parallel result must match the plain one exactly rather
// than within a tolerance; this also tells -0.0 from 0.0, which == treats as equal.
std::uint64_t bits_of(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// The float counterpart: the 32 bits of `value`, used for the autocorrelation values, Tux and the
// float moments.
std::uint32_t bits_of(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// A first-order autoregressive series: decay `phi` per sample.
std::vector<double> ar1_series(int n, double mean, double phi, unsigned seed) {
  // A fixed seed gives each case the same series on every run and for every thread count, so the
  // plain reference and the pooled step see identical input.
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(0.0, 1.0);
  std::vector<double> x(static_cast<std::size_t>(n));
  // The state starts at zero, so with phi 0.0 every sample is independent noise, while with phi
  // 0.99 neighbouring samples stay close for long stretches.
  double f = 0.0;
  for (double& value : x) {
    f = phi * f + noise(random);
    value = mean + 0.3 * f;
  }
  return x;
}

// Allocated once on first use and shared by every spectrum case and thread count, so each call's
// results must not depend on what an earlier, larger case left in it.
SpectrumWork& shared_spectrum_work() {
  static SpectrumWork* work = allocate_spectrum_work();
  return *work;
}

TEST(parallel_steps, spectrum_average_equals_the_plain_segment_loop) {
  struct Case {
    const char* rule;
    int N;
    int n;
  };
  // N is the segment length and n the series length; the lengths sit on both sides of one segment
  // and of the 30-sample step between segment starts.
  const Case cases[] = {
      {"a series shorter than a segment: one segment, zeros past its end", 64, 40},
      {"N + 30 samples: still one segment", 64, 94},
      {"batches of whole and partial groups", 64, 64 + 30 * 250 + 7},
      {"the default length over several batches", 16384, 16384 + 30 * 130},
      {"long segments: groups of four", 32768, 32768 + 30 * 9 + 1},
      {"the shortest length", 2, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    // Room past n for the first segment, zeros as the buffers hold.
    std::vector<double> x(static_cast<std::size_t>(c.n + c.N + 64), 0.0);
    // The series length doubles as the seed, giving each case its own series.
    std::vector<double> series = ar1_series(c.n, 5.0, 0.95, static_cast<unsigned>(c.n));
    std::copy(series.begin(), series.end(), x.begin());
    // The plain reference is computed once per case; each thread count must reproduce its variance
    // and line powers bit for bit.
    const PlainSegmentAverage plain = plain_segment_average(x, c.n, c.N);
    for (int threads : thread_counts) {
      SCOPED_TRACE(testing::Message() << threads << " threads");
      double variance =
          average_segment_power(pool_of(threads), shared_spectrum_work(), x.data(), c.n, c.N);
      ASSERT_EQ(bits_of(variance), bits_of(plain.variance));
      const double* G = averaged_line_powers(shared_spectrum_work());
      for (int k = 1; k <= c.N / 2; ++k)
        ASSERT_EQ(bits_of(G[k]), bits_of(plain.line_power[k])) << "line " << k;
    }
  }
}

TEST(parallel_steps, spectrum_segment_count_follows_the_segment_loop) {
  for (int N : {2, 64, 16384}) {
    for (int n : {1, N - 1, N, N + 29, N + 30, N + 31, N + 61, 10 * N}) {
      // The reference count: each pass moves the start on by 30 and counts one segment, going on
      // while o + N < n. For N 64 and n 94, o becomes 30 and 94 < 94 fails, giving 1; for n 95, 94
      // < 95 holds, o becomes 60, 124 < 95 fails, giving 2. The do-while counts one segment even
      // for n 1.
      int plain = 0;
      int o = 0;
      do {
        o += 30;
        ++plain;
      } while (o + N < n);
      EXPECT_EQ(spectrum_segment_count(n, N), plain) << "N " << N << ", n " << n;
    }
  }
}

// The autocorrelation of `x` with its console text and AUTOCORR file.
struct CorrelationRun {
  // Holds end_lag + 1 values, lag 0 through end_lag.
  std::vector<float> R;  // lags 0 ... end_lag
  int end_lag;
  float Tux;
  std::string console;
  std::string file;
};

// The series must stand in resampled channel 2 of the shared buffers.
CorrelationRun run_autocorrelation(ThreadPool& pool) {
  WorkingDirectory directory;
  directory.make_directory("AUTOCORR");
  SeriesBuffers& buffers = shared_series_buffers();
  RunSettings settings = example_settings();
  settings.o_auto = 1;
  // Allocated once and reused by every case and thread count, so the values are copied out below
  // before the next call overwrites them.
  static AutocorrelationResult* result = allocate_autocorrelation_result();
  SeriesResults results{};
  start_series_results(results, 1, 0);
  results.rate = DataRate{4.0f, 0.25f};
  results.moments.mean[0] = 2.0f;
  CorrelationRun run;
  // Captures everything both calls write to standard output as one string.
  run.console = stdout_of([&] {
    autocorrelation(pool, buffers, settings, example_info("U", "V"), results, *result);
    integral_scales(*result, results);
  });
  run.end_lag = result->end_lag;
  run.R.assign(result->correlation, result->correlation + result->end_lag + 1);
  run.Tux = result->Tux;
  run.file =
      read_file(directory.file("AUTOCORR/proj_sub_K_FL_UV_lda1cor_2700_017_03_autocorr.tec.ts"));
  return run;
}

TEST(parallel_steps, autocorrelation_stops_where_the_plain_lag_loop_stops) {
  struct Case {
    const char* rule;
    std::vector<double> x;
  };
  // Samples alternate between 1 and -1, so the correlation at lag 1 is negative and the plain loop
  // stops there.
  std::vector<double> alternating(50);
  for (int i = 0; i < 50; ++i) alternating[i] = i % 2 == 0 ? 1.0 : -1.0;
  const Case cases[] = {
      {"white noise: stop within the first wave", ar1_series(3000, 10.0, 0.0, 1)},
      {"slow decay: many waves, stop inside a wave", ar1_series(20000, 5.0, 0.99, 2)},
      {"a zero crossing at lag 1", alternating},
      {"fewer samples than a wave of seven blocks", ar1_series(40, 1.0, 0.9, 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    // The lag loop as written: lag after lag while R falls and stays positive.
    int n = static_cast<int>(c.x.size());
    std::vector<float> plain;
    // Starting above any positive value below 2 lets lag 0 pass the falling test whenever it is
    // positive.
    float previous = 2.0f;
    for (int k = 0; k < n; ++k) {
      plain.push_back(direct_correlation_at_lag(c.x.data(), n, k));
      // The failing lag is still pushed, so `plain` ends with the first value that rose or was not
      // positive; if no lag fails, it holds all n lags.
      if (!(plain.back() < previous && plain.back() > 0.0f)) break;
      previous = plain.back();
    }
    // Index of the last value pushed: the failing lag, or n - 1 if the loop ran out of samples.
    int stop = static_cast<int>(plain.size()) - 1;
    SeriesBuffers& buffers = example_series("0.0", "0.0", "100.0");
    // The step reads channel 2 of the resampled buffers; the count limits it to this case's n
    // samples.
    std::copy(c.x.begin(), c.x.end(), buffers.resampled[2]);
    buffers.resampled_count = n;
    // The plain loop gives no end lag, Tux, console or file, so the one-thread run is the
    // reference for those.
    CorrelationRun single = run_autocorrelation(pool_of(1));
    for (int threads : thread_counts) {
      SCOPED_TRACE(testing::Message() << threads << " threads");
      CorrelationRun run = run_autocorrelation(pool_of(threads));
      // The direct part up to the stop; a rise is then continued by the tail.
      int direct_end = plain[stop] <= 0.0f ? stop : stop - 1;
      ASSERT_GE(static_cast<int>(run.R.size()), direct_end + 1);
      for (int k = 0; k <= direct_end; ++k)
        ASSERT_EQ(bits_of(run.R[k]), bits_of(plain[k])) << "lag " << k;
      EXPECT_EQ(run.end_lag, single.end_lag);
      EXPECT_EQ(bits_of(run.Tux), bits_of(single.Tux));
      EXPECT_EQ(run.console, single.console);
      EXPECT_EQ(run.file, single.file);
    }
  }
}

// Samples around a mean direction, with a few on the axes and repeats.
Components direction_samples(int n, double mean_a, unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> component(mean_a, 2.0);
  Components samples;
  // Six fixed points on the axes come first, including (-1, -0.0) and (0, 0); with n below 6 the
  // result still has these six, so the case with n 5 uses 6 samples.
  const double axes[][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {-1, -0.0}, {0, 0}};
  for (const auto& axis : axes) {
    samples.a.push_back(axis[0]);
    samples.b.push_back(axis[1]);
  }
  while (static_cast<int>(samples.a.size()) < n) {
    samples.a.push_back(component(random));
    // The second component is centred on zero and the first on mean_a, so the mean direction lies
    // along the first axis.
    samples.b.push_back(component(random) - mean_a);
  }
  return samples;
}

struct DistributionRun {
  std::string console;
  DistributionFile file;
};

TEST(parallel_steps, direction_counts_of_sample_ranges_add_up_to_the_plain_counts) {
  // One work area reused by every case and thread count, as with the spectrum work.
  static DirectionWork* work = allocate_direction_work();
  struct Case {
    int cn_dir;
    int n;
  };
  // The cases include more classes than samples (70001 classes for 50) and very few samples (7
  // classes for 5).
  const Case cases[] = {{360, 5001}, {7, 5}, {1000, 1500}, {70001, 50}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "cn_dir " << c.cn_dir << ", n " << c.n);
    Components samples = direction_samples(c.n, 3.0, static_cast<unsigned>(c.cn_dir));
    RunSettings settings = example_settings();
    settings.cn_dir = c.cn_dir;
    MeasurementInfo info = example_info("U", "V");
    // The expected file rows, built one class at a time without the pool; every thread count must
    // write exactly these.
    std::vector<std::string> plain = per_class_direction_rows(samples, c.cn_dir, 270.0);
    const SeriesBuffers& buffers = series_with(samples);
    std::string single_console;
    for (int threads : thread_counts) {
      SCOPED_TRACE(testing::Message() << threads << " threads");
      // A fresh directory per thread count, so each file read back was written by that run.
      WorkingDirectory directory;
      directory.make_directory("FLUC_direction");
      SeriesResults results{};
      start_series_results(results, 1, 0);
      results.u_prandtl = 5.0f;
      results.u_ref = 5.0f;
      std::string console = stdout_of([&] {
        wind_direction_distribution(pool_of(threads), *work, buffers, settings, info, results);
      });
      DistributionFile file = read_distribution_file(
          directory.file("FLUC_direction/proj_sub_K_FL_UV_lda1_2700_017_03_ORVA.fluc"));
      EXPECT_EQ(file.rows, plain);
      // The first count is 1, so the console text of every count is compared with the one-thread
      // text.
      if (threads == 1) single_console = console;
      EXPECT_EQ(console, single_console);
    }
  }
}

TEST(parallel_steps, speed_counts_of_sample_ranges_add_up_to_the_plain_counts) {
  struct Case {
    int cn_spd;
    int n;
  };
  const Case cases[] = {{0, 20001}, {2, 7}, {300, 5000}, {1000, 3000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "cn_spd " << c.cn_spd << ", n " << c.n);
    Components samples = direction_samples(c.n, 4.0, static_cast<unsigned>(c.n));
    RunSettings settings = example_settings();
    settings.cn_spd = c.cn_spd;
    std::vector<std::string> plain = per_class_speed_rows(samples, c.cn_spd, 5.0f);
    const SeriesBuffers& buffers = series_with(samples);
    for (int threads : thread_counts) {
      SCOPED_TRACE(testing::Message() << threads << " threads");
      WorkingDirectory directory;
      directory.make_directory("FLUC_speed");
      SeriesResults results{};
      start_series_results(results, 3, 2);
      results.u_prandtl = 5.0f;
      results.u_ref = 5.0f;
      // The speed step must print nothing on standard output at any thread count.
      EXPECT_EQ(stdout_of([&] {
                  wind_speed_distribution(pool_of(threads), buffers, settings,
                                          example_info("U", "V"), results);
                }),
                "");
      DistributionFile file = read_distribution_file(
          directory.file("FLUC_speed/proj_sub_K_FL_UV_lda1_2700_017_03_ORVA.hist"));
      EXPECT_EQ(file.rows, plain);
    }
  }
}

// printf("%i %.3f\n", row, row / 7.0): rows of varying length.
char* format_test_row(char* out, int row, const void* /*rows*/) {
  // Writes the same text as the printf in the comment above and returns the position just past the
  // newline; the rows argument is not used.
  out = put_int(out, row);
  *out++ = ' ';
  out = put_fixed(out, row / 7.0, 0, 3);
  *out++ = '\n';
  return out;
}

TEST(parallel_steps, chunked_rows_are_written_as_one_printf_per_row) {
  // Around the chunk and wave boundaries of every thread count.
  const int row_counts[] = {0,
                            1,
                            rows_per_chunk - 1,
                            rows_per_chunk,
                            rows_per_chunk + 1,
                            5 * rows_per_chunk,
                            29 * rows_per_chunk + 3};
  for (int row_count : row_counts) {
    SCOPED_TRACE(testing::Message() << row_count << " rows");
    std::string plain;
    for (int row = 0; row < row_count; ++row) {
      char line[64];
      // The reference: one snprintf per row, concatenated in row order.
      std::snprintf(line, sizeof line, "%i %.3f\n", row, row / 7.0);
      plain += line;
    }
    for (int threads : thread_counts) {
      SCOPED_TRACE(testing::Message() << threads << " threads");
      TempDirectory directory;
      std::string path = directory.file("rows.txt");
      std::FILE* file = std::fopen(path.c_str(), "w");
      ASSERT_NE(file, nullptr);
      write_rows(pool_of(threads), file, row_count, format_test_row, nullptr, nullptr);
      // Closing flushes the buffered rows, so the file is complete before it is read back; a
      // failed close stops the case.
      ASSERT_EQ(std::fclose(file), 0);
      // On failure, EXPECT_TRUE reports only that the texts differ, without printing two long
      // strings.
      EXPECT_TRUE(read_file(path) == plain);
    }
  }
}

TEST(parallel_steps, outlier_removal_and_moments_equal_the_plain_loops) {
  // A series with outliers in both components, some in both at once.
  const int n = 30011;
  std::vector<double> first = ar1_series(n, 5.0, 0.9, 8);
  std::vector<double> second = ar1_series(n, -1.0, 0.5, 9);
  // Outliers in the first component every 997 samples from sample 100, in the second every 1499
  // from sample 300, and sample 20000 is raised in both.
  for (int i = 100; i < n; i += 997) first[i] += 40.0;
  for (int i = 300; i < n; i += 1499) second[i] -= 30.0;
  first[20000] += 50.0;
  second[20000] += 50.0;

  // The plain forms: double sums for the bands, one pass of flags, float
  // running sums for the moments.
  auto band = [&](const std::vector<double>& x, double& lower, double& upper) {
    double sum = 0.0;
    for (int i = 0; i < n; ++i) sum += x[i];
    double mean = sum / n;
    double squares = 0.0;
    for (int i = 0; i < n; ++i) squares += (x[i] - mean) * (x[i] - mean);
    // The band is the mean plus or minus four sample deviations, with n - 1 as divisor.
    double deviation = std::sqrt(std::fabs(squares / (n - 1)));
    lower = mean - 4.0 * deviation;
    upper = mean + 4.0 * deviation;
  };
  double lower_1, upper_1, lower_2, upper_2;
  band(first, lower_1, upper_1);
  band(second, lower_2, upper_2);
  std::vector<double> kept_1, kept_2;
  int outside_1 = 0, outside_2 = 0;
  for (int i = 0; i < n; ++i) {
    // The negated strict test counts a value equal to a bound, or a NaN, as outside.
    bool out_1 = !(lower_1 < first[i] && first[i] < upper_1);
    bool out_2 = !(lower_2 < second[i] && second[i] < upper_2);
    outside_1 += out_1 ? 1 : 0;
    outside_2 += out_2 ? 1 : 0;
    // A sample is kept only when both components are inside; each component counts its own
    // outliers, so sample 20000 can add to both counts.
    if (!out_1 && !out_2) {
      kept_1.push_back(first[i]);
      kept_2.push_back(second[i]);
    }
  }
  int kept = static_cast<int>(kept_1.size());
  float sum_1 = 0.0f, sum_2 = 0.0f;
  for (int i = 0; i < kept; ++i) {
    // Rounding to float after every addition gives the running float sum that the pooled moments
    // must match bit for bit.
    sum_1 = static_cast<float>(sum_1 + kept_1[i]);
    sum_2 = static_cast<float>(sum_2 + kept_2[i]);
  }
  float mean_1 = sum_1 / static_cast<float>(kept);
  float mean_2 = sum_2 / static_cast<float>(kept);
  float products = 0.0f;
  for (int i = 0; i < kept; ++i)
    products = static_cast<float>(products + (kept_1[i] - mean_1) * (kept_2[i] - mean_2));
  // The covariance divides by the kept count, not by kept - 1.
  float covariance = products / static_cast<float>(kept);

  SeriesBuffers& buffers = example_series("0.0", "0.0", "100.0");
  for (int threads : thread_counts) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    // The removal changes the first n values only.
    for (int i = 0; i < n; ++i) {
      buffers.raw[0][i] = 0.001 * i;
      buffers.raw[1][i] = 2e-6 * (1 + i % 3);
      buffers.raw[2][i] = first[i];
      buffers.raw[3][i] = second[i];
    }
    for (int& count : buffers.raw_count) count = n;
    RunSettings settings = example_settings();
    SeriesResults results{};
    start_series_results(results, 1, 0);
    std::string console = stdout_of([&] {
      remove_outliers(pool_of(threads), buffers, settings, example_info("U", "V"), results);
    });
    EXPECT_EQ(results.outlier_count[0], outside_1);
    EXPECT_EQ(results.outlier_count[1], outside_2);
    // Only the count of channel 0 is checked, against the number of samples kept in both
    // components.
    ASSERT_EQ(buffers.raw_count[0], kept);
    for (int i = 0; i < kept; ++i) {
      ASSERT_EQ(bits_of(buffers.raw[2][i]), bits_of(kept_1[i])) << "sample " << i;
      ASSERT_EQ(bits_of(buffers.raw[3][i]), bits_of(kept_2[i])) << "sample " << i;
    }
    // Past the kept samples, every channel must be zero up to the old count n.
    for (int channel = 0; channel < series_channels; ++channel)
      for (int i = kept; i < n; ++i)
        ASSERT_EQ(buffers.raw[channel][i], 0.0) << "channel " << channel << ", " << i;

    MomentStatistics moments{};
    compute_moments(pool_of(threads), buffers, 95.0, moments);
    EXPECT_EQ(bits_of(moments.mean[0]), bits_of(mean_1));
    EXPECT_EQ(bits_of(moments.mean[1]), bits_of(mean_2));
    EXPECT_EQ(bits_of(moments.covariance), bits_of(covariance));
  }
}

}  // namespace
