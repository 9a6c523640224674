// The steps that threads share out, on full-length series in a temporary
// directory: the autocorrelation of a slowly decaying 1,500,000-sample
// series, and the three large row writers (TS, TS_resamp,
// OUTLIERS_deleted) on 1,500,000 rows each.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "bench/bench_pool.h"
#include "bench/quiet_stdout.h"
#include "ldastat/spectral/autocorrelation.h"
#include "ldastat/stats/outlier_removal.h"
#include "ldastat/stats/time_series_files.h"

namespace {

struct StepsFixture {
  SeriesBuffers* buffers = allocate_series_buffers();
  AutocorrelationResult* correlation = allocate_autocorrelation_result();
  RunSettings settings{};
  MeasurementInfo info{};
  SeriesResults results{};
  std::filesystem::path directory;

  StepsFixture() {
    // Arrival times 0.5 ms apart, transit times about 10 us, two
    // first-order autoregressive components (the first decays slowly: its
    // autocorrelation runs for about 1,400 lags before it stops).
    std::mt19937_64 random(7);
    std::normal_distribution<double> noise(0.0, 1.0);
    double f1 = 0.0;
    double f2 = 0.0;
    for (int i = 0; i < max_series_samples; ++i) {
      f1 = 0.995 * f1 + noise(random);
      f2 = 0.9 * f2 + noise(random);
      buffers->raw[0][i] = 0.0005 * i;
      buffers->raw[1][i] = 1.0e-5 * (1.0 + 0.1 * noise(random));
      buffers->raw[2][i] = 5.0 + 0.02 * f1;
      buffers->raw[3][i] = 0.2 * f2;
      for (int c = 0; c < 4; ++c) buffers->resampled[c][i] = buffers->raw[c][i];
    }
    for (int c = 0; c < 4; ++c) buffers->raw_count[c] = max_series_samples;
    buffers->resampled_count = max_series_samples;
    std::snprintf(buffers->series_nbr, sizeof buffers->series_nbr, "01");
    std::snprintf(buffers->pos_z, sizeof buffers->pos_z, "100.0");
    set_default_settings(settings);
    set_measurement_name(settings, "bench_run001");
    std::snprintf(info.component_1, sizeof info.component_1, "U");
    std::snprintf(info.component_2, sizeof info.component_2, "V");
    std::snprintf(info.wind_tunnel, sizeof info.wind_tunnel, "K");
    std::snprintf(info.meas_suffix, sizeof info.meas_suffix, "001");
    start_series_results(results, 1, 0);
    results.u_prandtl = 5.0f;
    results.u_ref = 5.0f;
    results.rate = DataRate{2000.0f, 0.0005f};
    directory = std::filesystem::temp_directory_path() /
                ("ldastat_steps_bench_" + std::to_string(getpid()));
    for (const char* sub : {"TS", "TS_resamp", "OUTLIERS_deleted", "AUTOCORR"})
      std::filesystem::create_directories(directory / sub);
    std::filesystem::current_path(directory);
  }
  ~StepsFixture() {
    std::filesystem::current_path(std::filesystem::temp_directory_path());
    std::filesystem::remove_all(directory);
  }
};

StepsFixture& fixture() {
  static StepsFixture f;
  return f;
}

// Every timed iteration writes a new file, as a run does: the file of the
// iteration before is removed untimed (truncating it would wait for its
// pages on their way to the disk).
void remove_written_files(benchmark::State& state, const StepsFixture& f) {
  state.PauseTiming();
  for (const char* sub : {"TS", "TS_resamp", "OUTLIERS_deleted"})
    for (const auto& entry : std::filesystem::directory_iterator(f.directory / sub))
      std::filesystem::remove(entry.path());
  state.ResumeTiming();
}

// Each step with the thread count of its argument (the last one).
ThreadPool& pool_of_argument(const benchmark::State& state, int index) {
  return bench_pool(static_cast<int>(state.range(index)));
}

void steps_autocorrelation(benchmark::State& state) {
  StepsFixture& f = fixture();
  ThreadPool& pool = pool_of_argument(state, 0);
  QuietStdout quiet;
  for (auto _ : state)
    autocorrelation(pool, *f.buffers, f.settings, f.info, f.results, *f.correlation);
  state.counters["lags"] = f.correlation->lag_count;
}
BENCHMARK(steps_autocorrelation)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(1);

void steps_ts_writer(benchmark::State& state) {
  StepsFixture& f = fixture();
  ThreadPool& pool = pool_of_argument(state, 0);
  for (auto _ : state) {
    remove_written_files(state, f);
    write_series_file(pool, *f.buffers, f.settings, f.info, f.results);
  }
}
BENCHMARK(steps_ts_writer)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(2);

void steps_ts_resamp_writer(benchmark::State& state) {
  StepsFixture& f = fixture();
  ThreadPool& pool = pool_of_argument(state, 0);
  for (auto _ : state) {
    remove_written_files(state, f);
    write_resampled_file(pool, *f.buffers, f.info, f.results);
  }
}
BENCHMARK(steps_ts_resamp_writer)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(2);

// remove_outliers with and without its file: the difference is the writer
// (the series has no outliers, so every run sees the same samples).
// Arguments: o_osub, threads.
void steps_outliers_deleted_writer(benchmark::State& state) {
  StepsFixture& f = fixture();
  f.settings.o_osub = static_cast<int>(state.range(0));
  ThreadPool& pool = pool_of_argument(state, 1);
  QuietStdout quiet;
  for (auto _ : state) {
    remove_written_files(state, f);
    remove_outliers(pool, *f.buffers, f.settings, f.info, f.results);
  }
  f.settings.o_osub = 0;
}
BENCHMARK(steps_outliers_deleted_writer)
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 2})
    ->Args({1, 2})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
