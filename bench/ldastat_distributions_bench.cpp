// The wind-direction and wind-speed distributions of the largest series
// (1,500,000 samples), against the per-class passes they replace.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_pool.h"
#include "bench/quiet_stdout.h"
#include "ldastat/distributions/deviation_lines.h"
#include "ldastat/distributions/wind_direction.h"
#include "ldastat/distributions/wind_speed.h"
#include "ldastat/input/series_buffers.h"
#include "tests/support/direction_reference.h"

namespace {

// A full series of normally distributed components, and a working
// directory with the result sub-directories, made once per process.
SeriesBuffers& bench_series() {
  // The lambda runs once, on the first call, so every benchmark in the process shares one filled
  // series, one working directory and one exit handler; the buffers are never freed.
  static SeriesBuffers* buffers = [] {
    SeriesBuffers* series = allocate_series_buffers();
    std::mt19937 random(11);
    std::normal_distribution<double> u(5.0, 1.5);
    std::normal_distribution<double> v(0.0, 1.5);
    // Only channels 2 and 3 get samples here (u around 5 with spread 1.5, v around 0 with spread
    // 1.5), from a fixed seed so every run sees the same series.
    for (int i = 0; i < max_series_samples; ++i) {
      series->raw[2][i] = u(random);
      series->raw[3][i] = v(random);
    }
    // Every read channel reports the full count, so the steps see a series of max_series_samples
    // samples.
    for (int channel = 0; channel < read_channels; ++channel)
      series->raw_count[channel] = max_series_samples;
    std::snprintf(series->series_nbr, sizeof series->series_nbr, "01");
    // The process id in the name keeps two benchmark processes from sharing one directory.
    std::string directory = (std::filesystem::temp_directory_path() /
                             ("ldastat_distributions_bench_" + std::to_string(getpid())))
                                .string();
    std::filesystem::create_directories(directory + "/FLUC_direction");
    std::filesystem::create_directories(directory + "/FLUC_speed");
    // The result sub-directories exist before the process changes into the directory; if the
    // change fails the process exits with status 1 rather than running without it.
    if (chdir(directory.c_str()) != 0) std::exit(1);
    // std::atexit takes a plain function, so the lambda cannot capture the path and reads it from
    // this static instead.
    static std::string removed = directory;
    std::atexit([] { std::filesystem::remove_all(removed); });
    return series;
  }();
  return *buffers;
}

RunSettings bench_settings() {
  RunSettings settings;
  set_default_settings(settings);
  set_measurement_name(settings, "bench_run001");
  settings.rfn_op = 1;
  return settings;
}

MeasurementInfo bench_info() {
  MeasurementInfo info{};
  std::snprintf(info.wind_direction, sizeof info.wind_direction, "2700");
  std::snprintf(info.component_1, sizeof info.component_1, "U");
  std::snprintf(info.component_2, sizeof info.component_2, "V");
  return info;
}

// The whole operation: directions, console lines, classes and file.
void direction_distribution(benchmark::State& state) {
  SeriesBuffers& series = bench_series();
  // The direction work area is allocated once for the process and reused by every argument set and
  // iteration.
  static DirectionWork* work = allocate_direction_work();
  RunSettings settings = bench_settings();
  settings.cn_dir = static_cast<int>(state.range(0));
  ThreadPool& pool = bench_pool(static_cast<int>(state.range(1)));
  MeasurementInfo info = bench_info();
  QuietStdout quiet;
  SeriesResults results{};
  // The results are prepared once, outside the timed loop, and every iteration passes the same
  // record.
  start_series_results(results, 1, 0);
  results.u_prandtl = 5.0f;
  // u_ref is the Prandtl velocity scaled by the settings' sc_fac.
  results.u_ref = 5.0f * settings.sc_fac;
  // Only the step itself is timed; settings, pool, info and results are set up before the loop.
  for (auto _ : state) wind_direction_distribution(pool, *work, series, settings, info, results);
}
// Arguments: cn_dir, threads.
BENCHMARK(direction_distribution)
    ->Args({360, 1})
    ->Args({360, 2})
    ->Args({3600, 1})
    ->Unit(benchmark::kMillisecond);

// The fixed seed gives deviation_lines and deviation_lines_printf identical input; fmod keeps each
// value's sign and its magnitude below 180, e.g. 200.5 becomes 20.5 and -200.5 becomes -20.5.
std::vector<double> bench_deviations() {
  std::vector<double> deviation(max_series_samples);
  std::mt19937 random(5);
  std::normal_distribution<double> spread(0.0, 20.0);
  for (double& value : deviation) value = std::fmod(spread(random), 180.0);
  return deviation;
}

// The console lines alone, as written, and through one printf per line.
void deviation_lines(benchmark::State& state) {
  std::vector<double> deviation = bench_deviations();
  QuietStdout quiet;
  ThreadPool& pool = bench_pool(static_cast<int>(state.range(0)));
  // Each iteration writes one line per sample, max_series_samples lines in all, to the quieted
  // stdout.
  for (auto _ : state) write_deviation_lines(pool, stdout, deviation.data(), max_series_samples);
}
BENCHMARK(deviation_lines)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void deviation_lines_printf(benchmark::State& state) {
  std::vector<double> deviation = bench_deviations();
  QuietStdout quiet;
  // The baseline makes one printf call per deviation, so its cost per line can be set against
  // write_deviation_lines.
  for (auto _ : state)
    for (double value : deviation) std::printf(" delta: %3.2lf\n", value);
}
BENCHMARK(deviation_lines_printf)->Unit(benchmark::kMillisecond);

// The counting one pass over the samples per class (direction (I) and
// deviation together, direction (II) apart), without console lines or
// file: the figure the one-pass counting replaces.
void direction_per_class_passes(benchmark::State& state) {
  SeriesBuffers& series = bench_series();
  for (auto _ : state) {
    // 360 classes, the class count of the first two direction_distribution argument sets.
    DirectionReference counts =
        per_class_direction_counts(series.raw[2], series.raw[3], max_series_samples, 360, 270.0);
    benchmark::DoNotOptimize(counts.count_1.data());
    benchmark::DoNotOptimize(counts.count_deviation.data());
    benchmark::DoNotOptimize(counts.count_2.data());
  }
}
// A single timed pass is enough for this baseline.
BENCHMARK(direction_per_class_passes)->Unit(benchmark::kMillisecond)->Iterations(1);

void speed_distribution(benchmark::State& state) {
  SeriesBuffers& series = bench_series();
  RunSettings settings = bench_settings();
  settings.cn_spd = static_cast<int>(state.range(0));
  ThreadPool& pool = bench_pool(static_cast<int>(state.range(1)));
  MeasurementInfo info = bench_info();
  SeriesResults results{};
  // Unlike direction_distribution, the results are started with the settings' ts_stn.
  start_series_results(results, settings.ts_stn, 0);
  results.u_prandtl = 5.0f;
  results.u_ref = 5.0f * settings.sc_fac;
  for (auto _ : state) wind_speed_distribution(pool, series, settings, info, results);
}
// Arguments: cn_spd, threads.
BENCHMARK(speed_distribution)
    ->Args({0, 1})
    ->Args({0, 2})
    ->Args({100, 1})
    ->Args({10000, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
