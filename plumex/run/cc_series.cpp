#include "plumex/run/cc_series.h"

#include <cassert>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <span>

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

// Chunks of the file per thread: many, so that a thread slowed down by
// other work leaves its share to the others, a thread waits for a turn
// only briefly, and the scanned samples of a chunk (a few MB for a large
// file) are still in the cache when they are copied into the columns.
constexpr int chunks_per_thread = 48;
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
// Scanning in chunks, placing in turns.

// What the columns keep of a sample and what the sums add.
struct ScannedSample {
  double time;
  double trigger;
  double effective;
  double prandtl_velocity;
  double source_flow;
};

// A chunk: the bytes [first_byte, end_byte) of the file, from line start to
// line start.
struct ChunkBytes {
  std::size_t first_byte;
  std::size_t end_byte;
};

// How the scan of a chunk ended.
enum class ChunkScan { complete, read_failed, out_of_memory };

// The samples a thread has scanned of its current chunk; kept for every
// chunk it reads during the run, so that its memory is touched once.
static std::vector<ScannedSample>& thread_samples() {
  thread_local std::vector<ScannedSample> samples;
  return samples;
}

// Adds the samples of the complete line parts at the window's start;
// returns the rest of the window (an unfinished part), unless the chunk
// ends there.
static const char* add_window_samples(std::vector<ScannedSample>& samples, const char* p,
                                      const char* end, bool is_chunk_end) {
  while (p < end) {
    double values[sample_columns];
    const char* part_end = scan_line_part(p, end, values);
    bool is_complete = is_chunk_end || part_end[-1] == '\n' || part_end - p == line_part_capacity;
    if (!is_complete) break;
    samples.push_back(
        ScannedSample{values[0], values[4], values[3] - values[2], values[1], values[5]});
    p = part_end;
  }
  return p;
}

// Reads the chunk window by window and scans its line parts into
// `samples`. A part cut off at the window's end moves to the window's start
// and is completed by the next read.
static ChunkScan scan_chunk(const ChunkBytes& chunk, const SeriesSource& source,
                            std::size_t window_bytes, std::vector<ScannedSample>& samples) {
  samples.clear();
  try {
    char* window = thread_window(window_bytes);
    std::size_t next_byte = chunk.first_byte;
    std::size_t held = 0;
    for (;;) {
      std::size_t wanted = window_bytes - held;
      if (chunk.end_byte != to_file_end && chunk.end_byte - next_byte < wanted)
        wanted = chunk.end_byte - next_byte;
      long long got = wanted > 0 ? read_source(source, window + held, wanted, next_byte) : 0;
      if (got < 0) return ChunkScan::read_failed;
      next_byte += static_cast<std::size_t>(got);
      held += static_cast<std::size_t>(got);
      const bool is_chunk_end =
          static_cast<std::size_t>(got) < wanted || next_byte == chunk.end_byte;
      const char* rest = add_window_samples(samples, window, window + held, is_chunk_end);
      held = static_cast<std::size_t>(window + held - rest);
      if (is_chunk_end) return ChunkScan::complete;
      assert(held < line_part_capacity);  // an unfinished part, shorter than a whole one
      std::memmove(window, rest, held);
    }
  } catch (const std::bad_alloc&) {
    return ChunkScan::out_of_memory;
  }
}

// A read of the series: its chunks, and what the chunks' turns fill in file
// order.
struct SeriesReading {
  SeriesSource source;
  std::size_t window_bytes = 0;
  SeriesColumns columns = SeriesColumns::all;
  BlockShape shape;           // SeriesColumns::block_means
  std::size_t file_size = 0;  // bytes at the start, for the first guess of the sample count
  std::vector<ChunkBytes> chunks;
  CcSeries* series = nullptr;
  SeriesSums sums;           // so far
  std::size_t capacity = 0;  // samples the columns (or blocks) have room for
  // The block begun by earlier chunks and not complete yet: its sums so far.
  double open_time_sum = 0.0;
  double open_concentration_sum = 0.0;
  bool has_read_failed = false;
  bool is_out_of_memory = false;
  bool is_too_long = false;  // more than INT_MAX - 1 samples
  // Chunks booked whose samples are still being copied into the columns:
  // the columns are grown only when none is.
  std::mutex copy_mutex;
  std::condition_variable copies_done;
  int copies_in_flight = 0;
};

// Room in the columns for `needed` values, those placed so far kept, where
// the samples up to `needed` come from the file's first `bytes_read`
// bytes. The first columns are sized by those samples per byte over the
// whole file, with a margin; the few that fall short grow by a quarter at
// least.
static void make_room(SeriesReading& reading, std::size_t needed, std::size_t bytes_read) {
  if (needed <= reading.capacity) return;
  std::size_t capacity = reading.capacity + reading.capacity / 4;
  if (reading.capacity == 0 && bytes_read > 0 && reading.file_size > bytes_read) {
    double guess = static_cast<double>(needed) / static_cast<double>(bytes_read) *
                   static_cast<double>(reading.file_size);
    if (guess < INT_MAX) capacity = static_cast<std::size_t>(guess * 1.02) + 1024;
  }
  if (capacity < needed) capacity = needed;
  CcSeries& series = *reading.series;
  const std::size_t placed = static_cast<std::size_t>(reading.sums.sample_count);
  const std::size_t size = static_cast<std::size_t>(reading.shape.size);
  const bool is_blocks = reading.columns == SeriesColumns::block_means;
  std::unique_ptr<double[]>* columns[] = {&series.time, &series.effective, &series.trigger};
  std::unique_ptr<double[]>* blocks[] = {&series.blocks.time, &series.blocks.concentration};
  for (std::unique_ptr<double[]>* column :
       is_blocks ? std::span(blocks, 2) : std::span(columns, 3)) {
    const std::size_t kept = is_blocks ? placed / size : placed;
    std::unique_ptr<double[]> grown = allocate_column(is_blocks ? capacity / size + 1 : capacity);
    if (kept > 0) std::memcpy(grown.get(), column->get(), kept * sizeof(double));
    *column = std::move(grown);
  }
  reading.capacity = capacity;
}

// Adds samples first ... end - 1 of a chunk whose first sample is sample
// `chunk_start` of the series to the open block, one after the other,
// closing each block that completes: in file order, as one pass does.
static void add_to_open_block(SeriesReading& reading, const std::vector<ScannedSample>& samples,
                              std::size_t chunk_start, std::size_t first, std::size_t end) {
  const std::size_t size = static_cast<std::size_t>(reading.shape.size);
  PlumeBlocks& blocks = reading.series->blocks;
  for (std::size_t i = first; i < end; ++i) {
    reading.open_time_sum += samples[i].time;
    reading.open_concentration_sum += samples[i].effective - reading.shape.concentration_offset;
    if ((chunk_start + i + 1) % size == 0) {
      const std::size_t b = (chunk_start + i + 1) / size - 1;
      blocks.time[b] = reading.open_time_sum / reading.shape.size;
      blocks.concentration[b] = reading.open_concentration_sum / reading.shape.size;
      reading.open_time_sum = 0.0;
      reading.open_concentration_sum = 0.0;
    }
  }
}

// The samples of a chunk that lie in whole blocks of their own: [first, end).
struct WholeBlocks {
  std::size_t first;
  std::size_t end;
};
static WholeBlocks whole_blocks_of(std::size_t chunk_start, std::size_t count, int block_size) {
  const std::size_t size = static_cast<std::size_t>(block_size);
  std::size_t first = (size - chunk_start % size) % size;  // the rest of an open block
  if (first > count) first = count;
  return WholeBlocks{first, first + (count - first) / size * size};
}

// The turn of a scanned chunk: its u_P and q_S added to the sums and its
// place in the columns, after the samples of every earlier chunk, booked.
// Returns that place, or -1 when the samples are not placed (a failed read,
// a series too long, no memory). A place booked is counted in flight until
// copy_chunk has filled it.
static long long book_chunk(SeriesReading& reading, const ChunkBytes& chunk, ChunkScan scan,
                            const std::vector<ScannedSample>& samples) {
  if (reading.has_read_failed || reading.is_out_of_memory || reading.is_too_long) return -1;
  if (scan != ChunkScan::complete) {
    (scan == ChunkScan::read_failed ? reading.has_read_failed : reading.is_out_of_memory) = true;
    return -1;
  }
  SeriesSums& sums = reading.sums;
  if (sums.sample_count + static_cast<long long>(samples.size()) > INT_MAX - 1) {
    reading.is_too_long = true;
    sums.sample_count += static_cast<long long>(samples.size());
    return -1;
  }
  const std::size_t first = static_cast<std::size_t>(sums.sample_count);
  std::unique_lock<std::mutex> lock(reading.copy_mutex);
  if (first + samples.size() > reading.capacity) {
    // Growing moves the columns: the copies of earlier chunks end first.
    reading.copies_done.wait(lock, [&] { return reading.copies_in_flight == 0; });
    try {
      make_room(reading, first + samples.size(), chunk.end_byte);
    } catch (const std::bad_alloc&) {
      reading.is_out_of_memory = true;
      return -1;
    }
  }
  ++reading.copies_in_flight;
  lock.unlock();
  for (const ScannedSample& sample : samples) {
    sums.prandtl_velocity += sample.prandtl_velocity;
    sums.source_flow += sample.source_flow;
  }
  if (reading.columns == SeriesColumns::block_means) {
    // The samples that complete the open block and those that open the next
    // one are added here, in turn; the whole blocks between them by
    // copy_chunk.
    const WholeBlocks whole = whole_blocks_of(first, samples.size(), reading.shape.size);
    add_to_open_block(reading, samples, first, 0, whole.first);
    add_to_open_block(reading, samples, first, whole.end, samples.size());
  }
  sums.sample_count = static_cast<long long>(first + samples.size());
  return static_cast<long long>(first);
}

// Copies the samples of a chunk into the place book_chunk booked for them,
// or adds up the whole blocks among them; chunks side by side.
static void copy_chunk(SeriesReading& reading, std::size_t first,
                       const std::vector<ScannedSample>& samples) {
  CcSeries& series = *reading.series;
  if (reading.columns == SeriesColumns::all) {
    for (std::size_t i = 0; i < samples.size(); ++i) {
      series.time[first + i] = samples[i].time;
      series.effective[first + i] = samples[i].effective;
      series.trigger[first + i] = samples[i].trigger;
    }
  } else {
    const int size = reading.shape.size;
    const double offset = reading.shape.concentration_offset;
    const WholeBlocks whole = whole_blocks_of(first, samples.size(), size);
    for (std::size_t start = whole.first; start < whole.end;
         start += static_cast<std::size_t>(size)) {
      double time_sum = 0.0;
      double concentration_sum = 0.0;
      for (std::size_t i = start; i < start + static_cast<std::size_t>(size); ++i) {
        time_sum += samples[i].time;
        concentration_sum += samples[i].effective - offset;
      }
      const std::size_t b = (first + start) / static_cast<std::size_t>(size);
      series.blocks.time[b] = time_sum / size;
      series.blocks.concentration[b] = concentration_sum / size;
    }
  }
  {
    std::lock_guard<std::mutex> lock(reading.copy_mutex);
    --reading.copies_in_flight;
  }
  reading.copies_done.notify_all();
}

bool read_series_samples(std::FILE* file, const std::vector<std::size_t>& cuts,
                         std::size_t window_bytes, SeriesColumns columns, BlockShape shape,
                         ThreadPool& pool, CcSeries& series, SeriesSums& sums) {
  assert(columns != SeriesColumns::block_means || shape.size >= 1);
  SeriesReading reading;
  reading.columns = columns;
  reading.shape = shape;
  reading.source.file = file;
  reading.window_bytes = window_bytes < min_window_bytes ? min_window_bytes : window_bytes;
  reading.series = &series;
#if PLUMEX_HAS_PREAD
  struct stat status;
  if (fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode)) {
    reading.source.is_positioned = true;
    reading.file_size = static_cast<std::size_t>(status.st_size);
  }
#endif
  // Chunks from line start to line start: every line start also starts a
  // line part, so the chunks' parts are those of the whole file. The last
  // chunk runs to the end of the file, however long it has become.
  const std::size_t chunk_count = reading.source.is_positioned ? cuts.size() + 1 : 1;
  std::size_t start = 0;
  for (std::size_t c = 0; c + 1 < chunk_count; ++c) {
    // A cut at or before the line start found last needs no probe: without
    // the skip, a file of few line ends would be read to its end once per cut.
    std::size_t next = start;
    if (cuts[c] > start && !find_line_start(reading.source, cuts[c], next)) return false;
    if (next < start) next = start;
    reading.chunks.push_back(ChunkBytes{start, next});
    start = next;
  }
  reading.chunks.push_back(ChunkBytes{start, to_file_end});

  // The chunks are scanned side by side, booked in file order and copied
  // into their places side by side again.
  auto scan_and_place = [&](int c) {
    std::vector<ScannedSample>& samples = thread_samples();
    ChunkScan scan = scan_chunk(reading.chunks[c], reading.source, reading.window_bytes, samples);
    wait_for_turn(pool, c);
    long long first = book_chunk(reading, reading.chunks[c], scan, samples);
    end_turn(pool);
    if (first >= 0) copy_chunk(reading, static_cast<std::size_t>(first), samples);
  };
  run_tasks(pool, static_cast<int>(reading.chunks.size()), scan_and_place);

  sums = reading.sums;
  if (reading.has_read_failed) return false;
  if (reading.is_out_of_memory) throw std::bad_alloc();
  series.count = reading.is_too_long ? 0 : static_cast<int>(sums.sample_count);
  if (columns == SeriesColumns::block_means) series.blocks.block_count = series.count / shape.size;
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

void read_series(std::FILE* file, const CcSettings& settings, SeriesColumns columns,
                 ThreadPool& pool, CcSeries& series) {
  std::size_t size = 0;
#if PLUMEX_HAS_PREAD
  struct stat status;
  if (fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode))
    size = static_cast<std::size_t>(status.st_size);
#endif
  SeriesSums sums;
  const BlockShape shape{settings.BLCKSZ, settings.P_OFFS};
  bool is_read = read_series_samples(file, chunk_cuts(size, pool_thread_count(pool)),
                                     default_window_bytes, columns, shape, pool, series, sums);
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
