// Reading a 4,000,000-line six-column series (about 185 MB, warm page
// cache), with one and two threads, and the whole plume and puff
// evaluations of it; sscanf line by line as the baseline of the scanner.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench/quiet_stdout.h"
#include "plumex/processing/plume.h"
#include "plumex/processing/puff.h"
#include "plumex/run/cc_description.h"
#include "plumex/run/cc_series.h"
#include "plumex/run/cc_settings.h"
#include "plumex/run/series_scanner.h"
#include "tools/concentration_generator/concentration_writer.h"

namespace {

// Both the plume and the puff file hold this many sample lines.
constexpr int bench_lines = 4000000;

// A directory with a plume and a puff measurement, written once per process.
const std::string& bench_directory() {
  // The directory and both series files are made once, on the first call; the process id keeps
  // concurrent runs apart.
  static const std::string path = [] {
    std::string name =
        (std::filesystem::temp_directory_path() / ("plumex_read_bench_" + std::to_string(getpid())))
            .string();
    std::filesystem::create_directories(name);
    ConcentrationSeriesShape shape;
    shape.sample_count = bench_lines;
    bool is_written = write_concentration_series(name + "/plume.txt", shape);
    shape.is_puff = true;  // a release every 2000 samples: 1999 releases
    // The && skips the puff file once the plume file has failed, and either failure ends the
    // process.
    is_written = is_written && write_concentration_series(name + "/puff.txt", shape);
    if (!is_written) {
      std::fprintf(stderr, "cannot write the series into %s\n", name.c_str());
      std::exit(1);
    }
    // By exit the static has been initialized, so calling bench_directory() here returns the same
    // path.
    std::atexit([] { std::filesystem::remove_all(bench_directory()); });
    return name;
  }();
  return path;
}

const std::string& plume_text() {
  static const std::string text = [] {
    // The whole plume file is read into memory once, so the scanning benchmarks time only the
    // parsing and not the file access.
    std::FILE* file = std::fopen((bench_directory() + "/plume.txt").c_str(), "rb");
    std::string content(std::filesystem::file_size(bench_directory() + "/plume.txt"), '\0');
    std::size_t got = std::fread(content.data(), 1, content.size(), file);
    std::fclose(file);
    // If fread returns fewer bytes than the file size, the string is cut down to what was read.
    content.resize(got);
    return content;
  }();
  return text;
}

CcSettings bench_settings(const char* input) {
  CcSettings settings;
  set_default_cc_settings(settings);
  convert_pressure(settings);
  // The input name is copied through "%s" and cut to the size of INPUTF.
  std::snprintf(settings.INPUTF, sizeof settings.INPUTF, "%s", input);
  settings.REFLTH = 0.1;
  settings.COEF_A = 50.0;
  settings.COEF_B = 10.0;
  settings.THRHLD = 50.0;
  return settings;
}

CcDescription& bench_description() {
  // One description, made on first use, is shared by the plume and puff evaluations.
  static CcDescription description = [] {
    CcDescription d{};
    std::snprintf(d.source_name, sizeof d.source_name, "S1");
    d.gas_factor = 1.0;
    return d;
  }();
  return description;
}

// The baseline scan: each line is found with memchr and parsed on its own, and the sum of column 3
// goes to DoNotOptimize so the parsing cannot be dropped.
void scan_lines(benchmark::State& state) {
  const std::string& text = plume_text();
  for (auto _ : state) {
    double sum = 0.0;
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
      const char* line_end =
          static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
      // The line end includes its newline; a last line without one ends at the end of the text.
      line_end = line_end == nullptr ? end : line_end + 1;
      double values[sample_columns];
      scan_sample_line(p, line_end, values);
      sum += values[3];
      p = line_end;
    }
    benchmark::DoNotOptimize(sum);
  }
  // Bytes per iteration are the text size, so the reported rate is the parsing throughput.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(scan_lines)->Unit(benchmark::kMillisecond);

// The reader's scan: whole lines at a time where they are plain numbers.
void scan_line_parts(benchmark::State& state) {
  // scan_padding zero bytes are appended once, but end below comes from the unpadded size, so the
  // bytes after the last line are zeros inside the string.
  static const std::string padded = plume_text() + std::string(scan_padding, '\0');
  const std::size_t size = plume_text().size();
  for (auto _ : state) {
    double sum = 0.0;
    const char* p = padded.data();
    const char* end = p + size;
    while (p < end) {
      double values[sample_columns];
      // scan_line_part returns where the next part begins, and the loop relies on that to advance.
      p = scan_line_part(p, end, values);
      sum += values[3];
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(scan_line_parts)->Unit(benchmark::kMillisecond);

void sscanf_lines(benchmark::State& state) {
  const std::string& text = plume_text();
  for (auto _ : state) {
    double sum = 0.0;
    const char* p = text.data();
    const char* end = p + text.size();
    // Each line is copied with its newline and a terminating zero, which needs lines of at most
    // line_part_capacity bytes.
    char line[line_part_capacity + 1];
    while (p < end) {
      const char* line_end =
          static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
      line_end = line_end == nullptr ? end : line_end + 1;
      std::size_t length = static_cast<std::size_t>(line_end - p);
      std::memcpy(line, p, length);
      line[length] = '\0';
      // The values start at zero, so a line that sscanf fills only partly adds 0 for a missing
      // column 3.
      double v[sample_columns] = {};
      std::sscanf(line, "%lf %lf %lf %lf %lf %lf\n", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
      sum += v[3];
      p = line_end;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
// A single pass, as the sscanf baseline is the slowest of the scans.
BENCHMARK(sscanf_lines)->Unit(benchmark::kMillisecond)->Iterations(1);

// The run's thread pool of `threads` threads.
ThreadPool& bench_pool(int threads) {
  // The pools are indexed by thread count, so only 0, 1 and 2 are valid; they live until the
  // process ends.
  static ThreadPool pools[3];
  ThreadPool& pool = pools[threads];
  // A pool is started only when it does not already run `threads` threads, so later calls with the
  // same count reuse it.
  if (pool_thread_count(pool) != threads) start_thread_pool(pool, threads);
  return pool;
}

// The series read with 1 and 2 threads.
void read_series_file(benchmark::State& state) {
  CcSettings settings = bench_settings((bench_directory() + "/plume.txt").c_str());
  ThreadPool& pool = bench_pool(static_cast<int>(state.range(0)));
  QuietStdout quiet;
  for (auto _ : state) {
    CcSeries series;
    // The file is opened again on every iteration, so each read starts at the beginning of the
    // series.
    read_series(open_series(settings), settings, SeriesColumns::all, pool, series);
    benchmark::DoNotOptimize(series.reference_velocity);
  }
}
// Real time is reported, since the work that pool threads do does not show up in the main thread's
// CPU time.
BENCHMARK(read_series_file)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reading and evaluating, the result file written into the bench directory.
void plume_evaluation(benchmark::State& state) {
  // Moving into the bench directory lets the relative input name "plume.txt" open, and the result
  // file lands there as well.
  std::filesystem::current_path(bench_directory());
  QuietStdout quiet;
  for (auto _ : state) {
    CcSettings settings = bench_settings("plume.txt");
    CcSeries series;
    // The plume evaluation reads only the block-mean columns, while the puff evaluation below
    // reads all of them.
    read_series(open_series(settings), settings, SeriesColumns::block_means, bench_pool(1), series);
    evaluate_plume(settings, bench_description(), series, bench_pool(1));
  }
}
BENCHMARK(plume_evaluation)->Unit(benchmark::kMillisecond);

void puff_evaluation(benchmark::State& state) {
  std::filesystem::current_path(bench_directory());
  QuietStdout quiet;
  for (auto _ : state) {
    CcSettings settings = bench_settings("puff.txt");
    CcSeries series;
    read_series(open_series(settings), settings, SeriesColumns::all, bench_pool(1), series);
    evaluate_puffs(settings, bench_description(), series);
  }
}
BENCHMARK(puff_evaluation)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
