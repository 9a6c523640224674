// The whole power spectrum of a 300,000-sample series at the default
// N = 16384 (9,450 segments), file included, in a temporary directory.
#include <benchmark/benchmark.h>

#include <random>

#include "bench/bench_pool.h"
#include "bench/spectrum_step.h"

namespace {

constexpr int series_samples = 300000;

void whole_spectrum(benchmark::State& state) {
  static SeriesBuffers* buffers = allocate_series_buffers();
  static SpectrumWork* work = allocate_spectrum_work();

  // A first-order autoregressive series around 5 m/s.
  std::mt19937_64 random(3);
  std::normal_distribution<double> noise(0.0, 1.0);
  double fluctuation = 0.0;
  for (int i = 0; i < series_samples; ++i) {
    fluctuation = 0.95 * fluctuation + noise(random);
    buffers->resampled[2][i] = 5.0 + 0.3 * fluctuation;
  }
  SpectrumStepRecords records;
  set_spectrum_step_records(*buffers, series_samples, 0, records);
  BenchDirectory directory("ldastat_spectrum_bench");
  ThreadPool& pool = bench_pool(static_cast<int>(state.range(0)));
  for (auto _ : state)
    power_spectrum(pool, *work, *buffers, records.settings, records.info, records.results);
}

}  // namespace

// Argument: threads.
BENCHMARK(whole_spectrum)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
