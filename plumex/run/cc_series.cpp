#include "plumex/run/cc_series.h"

#include <cassert>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "plumex/run/console.h"
#include "plumex/run/input_file.h"
#include "plumex/run/series_scanner.h"

#if defined(__unix__) || defined(__APPLE__)
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#define PLUMEX_HAS_PREAD 1
#endif

// Chunks of the file per thread: a few, so that a thread slowed down by
// other work leaves its share to the others.
constexpr int chunks_per_thread = 4;
// Below this many bytes per chunk the threads cost more than they save.
constexpr std::size_t min_chunk_bytes = 1 << 20;
// Bytes a thread reads at a time into its window; a window holds at least
// two line parts, so that a part cut off at its end always fits.
constexpr std::size_t default_window_bytes = 4 << 20;
constexpr std::size_t min_window_bytes = 2 * line_part_capacity;
// Bytes read at a time while looking for the line start of a cut.
constexpr std::size_t probe_bytes = 4096;
// A chunk that runs to the end of the file, however long it has become.
constexpr std::size_t to_file_end = SIZE_MAX;

std::FILE* open_series(const CcSettings& settings) {
  InputFileProblem problem;
  std::FILE* file = open_regular_file(settings.INPUTF, problem);
  if (file == nullptr) {
    std::printf("\n Opening input-file %s aborted!\n", settings.INPUTF);
    explain_series_problem(settings.INPUTF, problem);
    pause_for_key();
    end_run(cc_exit_failure);
  }
  std::printf("\n Input-file %s has been opened!\n", settings.INPUTF);
  return file;
}

// Asks for huge pages (2 MB) under the whole 2 MB pages of a large buffer:
// touching it the first time then costs one page fault per 2 MB instead of
// 512, a large part of reading a long series otherwise. Only a hint, where
// the system knows it.
static void advise_huge_pages(void* buffer, std::size_t bytes) {
#if defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t huge_page = std::uintptr_t{2} << 20;
  std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(buffer) + huge_page - 1) / huge_page;
  std::uintptr_t last = (reinterpret_cast<std::uintptr_t>(buffer) + bytes) / huge_page;
  if (last > first)
    madvise(reinterpret_cast<void*>(first * huge_page), (last - first) * huge_page, MADV_HUGEPAGE);
#else
  (void)buffer;
  (void)bytes;
#endif
}

// A column of `count` values, not initialised.
static std::unique_ptr<double[]> allocate_column(std::size_t count) {
  auto values = std::make_unique_for_overwrite<double[]>(count);
  advise_huge_pages(values.get(), count * sizeof(double));
  return values;
}

// ---------------------------------------------------------------------------
// Reading.

// Where the bytes of the series come from: a regular file is read at
// offsets, by several threads at once; anything else (a pipe) in order.
struct SeriesSource {
  std::FILE* file = nullptr;
  bool is_positioned = false;
};

// Fills `into` with up to `length` bytes from `offset` (a positioned file)
// or from where the stream stands: fewer only at the end of the file.
// Returns the count read, or -1 when a read fails.
static long long read_source(const SeriesSource& source, char* into, std::size_t length,
                             std::size_t offset) {
#if PLUMEX_HAS_PREAD
  if (source.is_positioned) {
    const int descriptor = fileno(source.file);
    std::size_t done = 0;
    while (done < length) {
      ssize_t got =
          pread(descriptor, into + done, length - done, static_cast<off_t>(offset + done));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return -1;
      if (got == 0) break;
      done += static_cast<std::size_t>(got);
    }
    return static_cast<long long>(done);
  }
#endif
  (void)offset;
  std::size_t got = std::fread(into, 1, length, source.file);
  if (got < length && std::ferror(source.file) != 0) return -1;
  return static_cast<long long>(got);
}

// The first line start at or after byte `position` of a positioned file: a
// position after a line end, or where the file ends (`position` itself past
// the end). False when a read fails.
static bool find_line_start(const SeriesSource& source, std::size_t position,
                            std::size_t& line_start) {
  if (position == 0) {
    line_start = 0;
    return true;
  }
  char probe[probe_bytes];
  std::size_t at = position - 1;  // a line end here makes `position` a line start
  for (;;) {
    long long got = read_source(source, probe, sizeof probe, at);
    if (got < 0) return false;
    const void* line_end = std::memchr(probe, '\n', static_cast<std::size_t>(got));
    if (line_end != nullptr) {
      line_start = at + static_cast<std::size_t>(static_cast<const char*>(line_end) - probe) + 1;
      return true;
    }
    at += static_cast<std::size_t>(got);
    if (static_cast<std::size_t>(got) < sizeof probe) {
      line_start = at > position ? at : position;
      return true;
    }
  }
}

// The window a thread reads into, kept for every chunk it reads during the
// run, scan_padding bytes after it (zero at first, as what a scan looks at
// past the bytes read is never left undefined).
static char* thread_window(std::size_t bytes) {
  thread_local std::unique_ptr<char[]> window;
  thread_local std::size_t capacity = 0;
  if (capacity < bytes) {
    window = std::make_unique<char[]>(bytes + scan_padding);
    advise_huge_pages(window.get(), bytes + scan_padding);
    capacity = bytes;
  }
  return window.get();
}

// ---------------------------------------------------------------------------
// Scanning in chunks.

// What the columns keep of a sample and what the sums add.
struct ScannedSample {
  double time;
  double trigger;
  double effective;
  double prandtl_velocity;
  double source_flow;
};

// Samples of one chunk in blocks of block_samples, one after the other, so
// that a block's last used page is also the last one touched.
constexpr int block_samples = 1 << 16;
struct SampleBlock {
  ScannedSample samples[block_samples];
};

// The bytes [first_byte, end_byte) of the file, from line start to line
// start, and their samples.
struct ChunkSamples {
  std::size_t first_byte = 0;
  std::size_t end_byte = 0;
  std::vector<std::unique_ptr<SampleBlock>> blocks;  // full but for the last
  long long count = 0;
  long long first_sample = 0;  // index of its first sample in the series
  bool is_out_of_memory = false;
  bool has_read_failed = false;
};

// Adds the samples of the complete line parts at the window's start to the
// chunk; the rest of the window (an unfinished part) is returned, unless
// the chunk ends there.
static const char* add_window_samples(ChunkSamples& chunk, const char* p, const char* end,
                                      bool is_chunk_end) {
  while (p < end) {
    double values[sample_columns];
    const char* part_end = scan_line_part(p, end, values);
    bool is_complete = is_chunk_end || part_end[-1] == '\n' || part_end - p == line_part_capacity;
    if (!is_complete) break;
    const int in_block = static_cast<int>(chunk.count % block_samples);
    if (in_block == 0) {
      auto block = std::make_unique_for_overwrite<SampleBlock>();
      advise_huge_pages(block.get(), sizeof(SampleBlock));
      chunk.blocks.push_back(std::move(block));
    }
    chunk.blocks.back()->samples[in_block] =
        ScannedSample{values[0], values[4], values[3] - values[2], values[1], values[5]};
    ++chunk.count;
    p = part_end;
  }
  return p;
}

// Reads the chunk window by window and scans its line parts into its
// blocks. A part cut off at the window's end moves to the window's start
// and is completed by the next read.
static void scan_chunk(ChunkSamples& chunk, const SeriesSource& source, std::size_t window_bytes) {
  try {
    char* window = thread_window(window_bytes);
    std::size_t next_byte = chunk.first_byte;
    std::size_t held = 0;
    for (;;) {
      std::size_t wanted = window_bytes - held;
      if (chunk.end_byte != to_file_end && chunk.end_byte - next_byte < wanted)
        wanted = chunk.end_byte - next_byte;
      long long got = wanted > 0 ? read_source(source, window + held, wanted, next_byte) : 0;
      if (got < 0) {
        chunk.has_read_failed = true;
        return;
      }
      next_byte += static_cast<std::size_t>(got);
      held += static_cast<std::size_t>(got);
      const bool is_chunk_end =
          static_cast<std::size_t>(got) < wanted || next_byte == chunk.end_byte;
      const char* rest = add_window_samples(chunk, window, window + held, is_chunk_end);
      held = static_cast<std::size_t>(window + held - rest);
      if (is_chunk_end) return;
      assert(held < line_part_capacity);  // an unfinished part, shorter than a whole one
      std::memmove(window, rest, held);
    }
  } catch (const std::bad_alloc&) {
    chunk.is_out_of_memory = true;
  }
}

// Copies the samples of one chunk into the series' columns, releasing each
// block once it is copied.
static void place_chunk(ChunkSamples& chunk, CcSeries& series) {
  long long left = chunk.count;
  std::size_t at = static_cast<std::size_t>(chunk.first_sample);
  for (std::unique_ptr<SampleBlock>& block : chunk.blocks) {
    int n = static_cast<int>(left < block_samples ? left : block_samples);
    for (int i = 0; i < n; ++i) {
      const ScannedSample& sample = block->samples[i];
      series.time[at + i] = sample.time;
      series.trigger[at + i] = sample.trigger;
      series.effective[at + i] = sample.effective;
    }
    block.reset();
    at += static_cast<std::size_t>(n);
    left -= n;
  }
}

bool read_series_samples(std::FILE* file, const std::vector<std::size_t>& cuts,
                         std::size_t window_bytes, ThreadPool& pool, CcSeries& series,
                         SeriesSums& sums) {
  if (window_bytes < min_window_bytes) window_bytes = min_window_bytes;
  SeriesSource source;
  source.file = file;
#if PLUMEX_HAS_PREAD
  struct stat status;
  source.is_positioned = fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode);
#endif
  // Chunks from line start to line start: every line start also starts a
  // line part, so the chunks' parts are those of the whole file. The last
  // chunk runs to the end of the file, however long it has become.
  std::vector<ChunkSamples> chunks(source.is_positioned ? cuts.size() + 1 : 1);
  std::size_t start = 0;
  for (std::size_t c = 0; c + 1 < chunks.size(); ++c) {
    std::size_t next = 0;
    if (!find_line_start(source, cuts[c], next)) return false;
    if (next < start) next = start;
    chunks[c].first_byte = start;
    chunks[c].end_byte = next;
    start = next;
  }
  chunks.back().first_byte = start;
  chunks.back().end_byte = to_file_end;

  auto scan = [&](int c) { scan_chunk(chunks[c], source, window_bytes); };
  run_tasks(pool, static_cast<int>(chunks.size()), scan);

  sums = SeriesSums{};
  for (ChunkSamples& chunk : chunks) {
    if (chunk.has_read_failed) return false;
    if (chunk.is_out_of_memory) throw std::bad_alloc();
    chunk.first_sample = sums.sample_count;
    sums.sample_count += chunk.count;
  }
  // The sums in file order, one sample after the other.
  for (const ChunkSamples& chunk : chunks) {
    long long left = chunk.count;
    for (const std::unique_ptr<SampleBlock>& block : chunk.blocks) {
      int n = static_cast<int>(left < block_samples ? left : block_samples);
      for (int i = 0; i < n; ++i) {
        sums.prandtl_velocity += block->samples[i].prandtl_velocity;
        sums.source_flow += block->samples[i].source_flow;
      }
      left -= n;
    }
  }
  if (sums.sample_count > INT_MAX - 1) return true;

  series.count = static_cast<int>(sums.sample_count);
  std::size_t n = static_cast<std::size_t>(series.count);
  series.time = allocate_column(n);
  series.trigger = allocate_column(n);
  series.effective = allocate_column(n);
  auto place = [&](int c) { place_chunk(chunks[c], series); };
  run_tasks(pool, static_cast<int>(chunks.size()), place);
  return true;
}

// ---------------------------------------------------------------------------
// The series of the run.

[[noreturn]] static void refuse_short_series(const CcSettings& settings, long long count) {
  fail_run(
      cc_exit_failure,
      "\n Input-file %s holds %lli line(s): at least 2 are needed (the means divide by n - 1)!\n",
      settings.INPUTF, count);
}

// Positions at which a file of `size` bytes is cut into chunks for
// `thread_count` threads.
static std::vector<std::size_t> chunk_cuts(std::size_t size, int thread_count) {
  std::size_t chunk_count = static_cast<std::size_t>(thread_count) * chunks_per_thread;
  if (chunk_count > size / min_chunk_bytes + 1) chunk_count = size / min_chunk_bytes + 1;
  std::vector<std::size_t> cuts;
  for (std::size_t c = 1; c < chunk_count; ++c) cuts.push_back(size / chunk_count * c);
  return cuts;
}

void read_series(std::FILE* file, const CcSettings& settings, ThreadPool& pool, CcSeries& series) {
  std::size_t size = 0;
#if PLUMEX_HAS_PREAD
  struct stat status;
  if (fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode))
    size = static_cast<std::size_t>(status.st_size);
#endif
  SeriesSums sums;
  bool is_read = read_series_samples(file, chunk_cuts(size, pool_thread_count(pool)),
                                     default_window_bytes, pool, series, sums);
  std::fclose(file);
  if (!is_read) fail_run(cc_exit_failure, "\n Reading input-file %s failed!\n", settings.INPUTF);
  if (sums.sample_count > INT_MAX - 1)
    fail_run(cc_exit_failure, "\n Input-file %s has more than %i lines!\n", settings.INPUTF,
             INT_MAX - 1);
  if (sums.sample_count < 2) refuse_short_series(settings, sums.sample_count);

  const int n = series.count;
  series.reference_velocity = settings.SC_FAC * sums.prandtl_velocity / (n - 1);
  // With SC_FAC 0 the quotient would be 0/0; the prandtl-tube mean is meant.
  series.prandtl_velocity_mean = settings.SC_FAC != 0.0
                                     ? series.reference_velocity / settings.SC_FAC
                                     : sums.prandtl_velocity / (n - 1);
  series.source_flow_mean = sums.source_flow / (n - 1);

  std::printf(" time series loaded!\n\n");
  std::printf(" U (prandtl-tube): %5.2lf m/s    ", series.prandtl_velocity_mean);
  std::printf(" U (reference): %5.2lf m/s\n\n", series.reference_velocity);
  std::printf(" samples: %i\n\n", series.count);
}
