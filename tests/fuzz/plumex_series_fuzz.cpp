// Fuzzes the six-column series reader of PLUMEX: the input bytes are the
// file named by INPUTF. The reader either refuses it or holds one sample
// per line part, at least two of them; read in chunks cut anywhere, with
// the smallest window, it holds the same samples bit for bit.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "plumex/run/cc_series.h"
#include "plumex/run/cc_settings.h"
#include "plumex/run/series_scanner.h"
#include "tests/fuzz/fuzz_support.h"

static void run_input(const std::uint8_t* data, std::size_t size) {
  static CcSettings settings;
  set_default_cc_settings(settings);
  convert_pressure(settings);
  std::string path = write_fuzz_file("series.txt", data, size);
  fuzz_require(path.size() <= cc_text_option_capacity, "scratch path too long for INPUTF");
  std::memcpy(settings.INPUTF, path.c_str(), path.size() + 1);

  // Line parts as the reader counts them: a part ends after a line end or
  // after line_part_capacity characters.
  int parts = 0;
  std::size_t length = 0;
  for (std::size_t i = 0; i < size; ++i) {
    ++length;
    if (data[i] == '\n' || length == line_part_capacity) {
      ++parts;
      length = 0;
    }
  }
  if (length > 0) ++parts;

  // Two threads, the text cut into chunks wherever they fall.
  static ThreadPool pool;
  if (pool.workers.empty()) start_thread_pool(pool, 2);
  CcSeries series;
  try {
    std::FILE* file = open_series(settings);
    read_series(file, settings, SeriesColumns::all, pool, series);
  } catch (const FuzzRefusal&) {
    fuzz_require(parts < 2, "a series of two or more lines refused");
    return;
  }
  fuzz_require(series.count == parts, "sample count differs from the line parts");
  fuzz_require(series.count >= 2, "a series of fewer than two lines accepted");

  // Cuts where the first bytes of the input say, in order.
  std::vector<std::size_t> cuts;
  for (std::size_t i = 0; i < 3 && i < size; ++i) cuts.push_back(data[i] * size / 256);
  std::sort(cuts.begin(), cuts.end());
  std::FILE* file = std::fopen(path.c_str(), "rb");
  fuzz_require(file != nullptr, "the series cannot be opened again");
  CcSeries chunked;
  SeriesSums sums;
  bool is_read =
      read_series_samples(file, cuts, 1, SeriesColumns::all, BlockShape{}, pool, chunked, sums);
  std::fclose(file);
  fuzz_require(is_read, "the chunked read failed");
  fuzz_require(chunked.count == series.count, "chunks give another sample count");
  const std::size_t bytes = static_cast<std::size_t>(series.count) * sizeof(double);
  fuzz_require(std::memcmp(chunked.time.get(), series.time.get(), bytes) == 0 &&
                   std::memcmp(chunked.trigger.get(), series.trigger.get(), bytes) == 0 &&
                   std::memcmp(chunked.effective.get(), series.effective.get(), bytes) == 0,
               "chunks give other values");
  const double reference = settings.SC_FAC * sums.prandtl_velocity / (series.count - 1);
  fuzz_require(std::memcmp(&reference, &series.reference_velocity, sizeof reference) == 0,
               "chunks give another sum");
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return run_fuzz_input(run_input, data, size);
}
