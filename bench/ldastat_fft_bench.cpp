// real_fft on random samples at the default segment length 16384 and a few
// others; every iteration transforms fresh input (the copy is timed too,
// it is a small part).
//
// With FFTW installed (bench only, WT_HAVE_FFTW), the same run also times
// FFTW's r2c of N = 16384 next to the spectrum's cost per segment (the
// transform with its power accumulation): compare spectrum_per_segment with
// fftw_r2c_of_length/16384. Run with --benchmark_enable_random_interleaving
// on a busy machine, and compare the CPU times.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "bench/bench_pool.h"
#include "bench/quiet_stdout.h"
#include "bench/spectrum_step.h"
#include "ldastat/spectral/power_spectrum.h"
#include "ldastat/spectral/real_fft.h"
#include "tests/support/plain_real_fft.h"

#ifdef WT_HAVE_FFTW
#include <fftw3.h>
#endif

namespace {

RealFftTables& bench_tables() {
  static RealFftTables* tables = allocate_real_fft_tables();
  return *tables;
}

std::vector<double> random_samples(int n, unsigned seed) {
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  std::vector<double> samples(n);
  for (double& sample : samples) sample = value(random);
  return samples;
}

// One transform per iteration on a fresh copy of the same input.
template <typename Transform>
void transform_fresh_input(benchmark::State& state, Transform transform) {
  const int n = static_cast<int>(state.range(0));
  std::vector<double> samples = random_samples(n, 1);
  std::vector<double> re(n);
  std::vector<double> im(n);
  for (auto _ : state) {
    std::memcpy(re.data(), samples.data(), n * sizeof(double));
    benchmark::DoNotOptimize(transform(re.data(), im.data(), n));
    benchmark::ClobberMemory();
  }
}

void real_fft_of_length(benchmark::State& state) {
  transform_fresh_input(
      state, [](double* re, double* im, int n) { return real_fft(bench_tables(), re, im, n); });
}

// The plain transcription that real_fft replaces, same input and copy.
void plain_real_fft_of_length(benchmark::State& state) {
  transform_fresh_input(state, plain_real_fft);
}

// One segment transformed alone, from the series straight into the
// half-complex order (the spectrum's segments of N >= 131072).
void half_complex_of_length(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<double> samples = random_samples(n, 2);
  std::vector<double> x(n);
  prepare_real_fft_tables(bench_tables(), n);
  for (auto _ : state) {
    real_fft_half_complex(bench_tables(), samples.data(), x.data(), n);
    benchmark::ClobberMemory();
  }
}

// The transforms of the spectrum: a batch of segments side by side, one
// per lane, its time reported per segment.
void segments_of_length(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const LaneWidth width = bench_tables().lane_width;
  const int batch = static_cast<int>(width);
  std::vector<double> samples = random_samples(n + 30 * batch, 2);
  // Rows start at a cache line, as in the spectrum.
  std::vector<double> rows(static_cast<std::size_t>(batch_row_count(n)) * batch + 8);
  double* first_row = rows.data() + (8 - reinterpret_cast<std::uintptr_t>(rows.data()) / 8 % 8) % 8;
  prepare_real_fft_tables(bench_tables(), n);
  for (auto _ : state) {
    real_fft_segments(bench_tables(), width, samples.data(), 30, batch, first_row, n);
    benchmark::ClobberMemory();
  }
  state.counters["us_per_segment"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * batch * 1e-6,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The spectrum of a 300,000-sample series at N = 16384 (9,454 segments, a
// file of 85 rows) on one thread, its time reported per segment: one
// transform with its power accumulation.
void spectrum_per_segment(benchmark::State& state) {
  constexpr int series_samples = 300000;
  constexpr int N = 16384;
  constexpr int segment_count = (series_samples - N + 29) / 30;  // o + N < n, o = 30 s
  static SeriesBuffers* buffers = allocate_series_buffers();
  static SpectrumWork* work = allocate_spectrum_work();
  std::vector<double> samples = random_samples(series_samples, 3);
  for (int i = 0; i < series_samples; ++i) buffers->resampled[2][i] = 5.0 + samples[i];
  SpectrumStepRecords records;
  set_spectrum_step_records(*buffers, series_samples, N, records);
  {
    BenchDirectory directory("ldastat_fft_bench");
    QuietStdout quiet;  // the step prints one line per call
    for (auto _ : state)
      power_spectrum(bench_pool(1), *work, *buffers, records.settings, records.info,
                     records.results);
  }
  state.SetItemsProcessed(state.iterations() * segment_count);
  state.counters["us_per_segment"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * segment_count * 1e-6,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

#ifdef WT_HAVE_FFTW
// FFTW's real-to-complex transform of N samples (out of place, planned with
// FFTW_MEASURE once), the reference the spectrum's per-segment cost is
// compared with.
void fftw_r2c_of_length(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  double* in = fftw_alloc_real(n);
  fftw_complex* out = fftw_alloc_complex(n / 2 + 1);
  fftw_plan plan = fftw_plan_dft_r2c_1d(n, in, out, FFTW_MEASURE);
  std::vector<double> samples = random_samples(n, 1);
  std::memcpy(in, samples.data(), n * sizeof(double));
  for (auto _ : state) {
    fftw_execute(plan);
    benchmark::ClobberMemory();
  }
  fftw_destroy_plan(plan);
  fftw_free(out);
  fftw_free(in);
}
#endif

}  // namespace

BENCHMARK(real_fft_of_length)
    ->Arg(1024)
    ->Arg(16384)
    ->Arg(65536)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(half_complex_of_length)->Arg(16384)->Unit(benchmark::kMicrosecond);
BENCHMARK(segments_of_length)->Arg(16384)->Unit(benchmark::kMicrosecond);
BENCHMARK(spectrum_per_segment)->Unit(benchmark::kMillisecond);
#ifdef WT_HAVE_FFTW
BENCHMARK(fftw_r2c_of_length)->Arg(16384)->Unit(benchmark::kMicrosecond);
#endif
BENCHMARK(plain_real_fft_of_length)->Arg(16384)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
