#include "ldastat/distributions/wind_direction.h"

#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "ldastat/distributions/class_location.h"
#include "ldastat/distributions/deviation_lines.h"
#include "ldastat/run/console.h"
#include "ldastat/stats/result_file.h"
#include "ldastat/stats/result_header.h"

// 180/3.141592654: pi to ten digits, so that every direction lies below 180.
constexpr double degrees_per_radian = 57.29577950560105;
// Classes counted per pass over the samples: the default 360 classes need
// one pass; a finer division needs one pass per block.
constexpr int direction_class_block = 65536;

// The three per-sample distributions, in this order in the count arrays.
constexpr int distribution_count = 3;

struct DirectionWork {
  double direction_1[max_series_samples];      // degrees, within +-179.99999998
  double deviation[max_series_samples];        // direction_1 - mean, folded into [-180, 180)
  double direction_2[max_series_samples];      // direction_1 + approach direction, in [0, 360)
  double bounds_1[direction_class_block + 1];  // class bounds of direction (I) and deviation
  double bounds_2[direction_class_block + 1];  // class bounds of direction (II)
  int count_1[direction_class_block];
  int count_deviation[direction_class_block];
  int count_2[direction_class_block];
  // Counts of one sample range: distribution_count rows of
  // direction_class_block per range (only the classes of a block are
  // touched); range_count_capacity ranges.
  int* range_counts;
  int range_count_capacity;
};

DirectionWork* allocate_direction_work() {
  return static_cast<DirectionWork*>(
      allocate_run_memory(1, sizeof(DirectionWork), "the wind-direction distribution"));
}

// Count rows for `range_count` ranges, allocated once for the run (again
// only for more ranges).
static void provide_range_counts(DirectionWork& work, int range_count) {
  if (work.range_count_capacity >= range_count) return;
  std::free(work.range_counts);
  work.range_counts = static_cast<int*>(allocate_run_memory(
      static_cast<std::size_t>(range_count) * distribution_count * direction_class_block,
      sizeof(int), "the wind-direction distribution"));
  work.range_count_capacity = range_count;
}

// One sequence of classes: lo and hi grow by repeated 64-bit addition of the
// width, and after each class the sequence goes on while hi <= end (the
// first class is always processed).
struct ClassRun {
  double lo;
  double hi;
  double end;
  bool has_next;
};

// Takes the next classes of `run`, at most `capacity`, as the bounds
// b[0..m]; returns m. lo of a class is hi of the one before it, both being
// the same sum, so one bound array describes the classes exactly.
static int take_classes(ClassRun& run, double width, double* bounds, int capacity) {
  int taken = 0;
  bounds[0] = run.lo;
  while (run.has_next && taken < capacity) {
    bounds[taken + 1] = run.hi;
    ++taken;
    run.lo += width;
    run.hi += width;
    run.has_next = run.hi <= run.end;
    assert(run.lo == bounds[taken]);
  }
  return taken;
}

// Counts values[begin ... end - 1] in the classes.
static void count_in_classes(const double* values, int begin, int end, const double* bounds,
                             int class_count, double inverse_width, int* counts) {
  for (int t = 0; t < class_count; ++t) counts[t] = 0;
  if (class_count == 0) return;
  for (int i = begin; i < end; ++i) {
    int t = locate_closed_below(bounds, class_count, inverse_width, values[i]);
    if (t >= 0) ++counts[t];
  }
}

// The counts of a block of classes of the three distributions, by sample
// ranges on the pool, then added: count_1 and count_deviation over
// `block_count` classes of bounds_1, count_2 over `block_count_2` classes of
// bounds_2.
static void count_block(ThreadPool& pool, DirectionWork& work, int n, int block_count,
                        int block_count_2, double inverse_width) {
  const int range_count = pool.thread_count;
  provide_range_counts(work, range_count);
  const double* values[distribution_count] = {work.direction_1, work.deviation, work.direction_2};
  const double* bounds[distribution_count] = {work.bounds_1, work.bounds_1, work.bounds_2};
  const int class_counts[distribution_count] = {block_count, block_count, block_count_2};
  int* totals[distribution_count] = {work.count_1, work.count_deviation, work.count_2};
  auto counts_of = [&](int range, int d) {
    return work.range_counts +
           (static_cast<std::size_t>(range) * distribution_count + d) * direction_class_block;
  };
  run_in_parallel(pool, range_count * distribution_count, [&](int task) {
    int range = task / distribution_count;
    int d = task % distribution_count;
    count_in_classes(values[d], range_start(n, range_count, range),
                     range_start(n, range_count, range + 1), bounds[d], class_counts[d],
                     inverse_width, counts_of(range, d));
  });
  for (int d = 0; d < distribution_count; ++d) {
    for (int t = 0; t < class_counts[d]; ++t) totals[d][t] = 0;
    for (int range = 0; range < range_count; ++range) {
      const int* counts = counts_of(range, d);
      for (int t = 0; t < class_counts[d]; ++t) totals[d][t] += counts[t];
    }
  }
}

// count / n; a series without samples has none (the marker is written).
static ValueText normalised(int count, int n) {
  return value_text("%5.4lf", n > 0 ? static_cast<double>(count) / n : NAN);
}

// Rows of all classes (I); the classes (II) are counted alongside, and a
// row beyond the last class (II) that its own sequence processes gets the
// count 0 there.
static void write_direction_rows(ThreadPool& pool, std::FILE* file, DirectionWork& work, int n,
                                 int cn_dir) {
  double width = 360.0 / cn_dir;
  double inverse_width = 1.0 / width;
  ClassRun run_1{-180.0, -180.0 + width, 180.0, true};
  ClassRun run_2{0.0, width, 360.0, true};
  double centre_1 = width / 2 - 180.0;
  double centre_2 = width / 2;
  int j = 1;
  while (run_1.has_next) {
    int block_count = take_classes(run_1, width, work.bounds_1, direction_class_block);
    int block_count_2 = take_classes(run_2, width, work.bounds_2, block_count);
    count_block(pool, work, n, block_count, block_count_2, inverse_width);
    for (int t = block_count_2; t < block_count; ++t) work.count_2[t] = 0;
    for (int t = 0; t < block_count; ++t) {
      std::fprintf(file, "%i  %5.1lf  %5.1lf  %5.1lf %5.0lf  %s %5.0lf  %s %5.0lf  %s\n", j,
                   centre_1, centre_1, centre_2, static_cast<double>(work.count_1[t]),
                   normalised(work.count_1[t], n).text,
                   static_cast<double>(work.count_deviation[t]),
                   normalised(work.count_deviation[t], n).text,
                   static_cast<double>(work.count_2[t]), normalised(work.count_2[t], n).text);
      centre_1 += width;
      centre_2 += width;
      ++j;
    }
  }
}

static void write_direction_file(ThreadPool& pool, DirectionWork& work, int n,
                                 const SeriesBuffers& buffers, const RunSettings& settings,
                                 const MeasurementInfo& info, SeriesResults& results) {
  ResultFile file =
      open_series_result_file("FLUC_direction", "_ORVA.fluc", ResultKind::direction_fluctuation,
                              settings, info, buffers, results.u_prandtl);
  const char* c1 = info.component_1;
  const char* c2 = info.component_2;
  std::fprintf(file.handle,
               "Variables = \"classnumber[-]\" \"%s%s-wind direction (I) [\xB0]\" "
               "\"deviation in %s-direction [\xB0]\" \"%s%s-wind direction (II) [\xB0]\" "
               "\"occurrence (I) [-]\" \"occurrence normalized (I) [-]\" "
               "\"occurrence delta [-]\" \"occurrence delta normalized [-]\" "
               "\"occurrence (II)\" \"occurrence normalized (II) [-]\"\n",
               c1, c2, c2, c1, c2);
  char zone[result_path_capacity];
  zone_title_base(settings, info, zone, sizeof zone);
  std::fprintf(file.handle, "ZONE T = \"%s_%s\"\n", zone, buffers.series_nbr);
  write_direction_rows(pool, file.handle, work, n, settings.cn_dir);
  close_result_file(file);
  note_result_file(results, file.path);
}

// Runs body(begin, end) over `range_count` consecutive ranges of the n
// samples on the pool, one range per task.
template <typename Body>
static void for_sample_ranges(ThreadPool& pool, int n, const Body& body) {
  const int range_count = pool.thread_count;
  run_in_parallel(pool, range_count, [&](int r) {
    body(range_start(n, range_count, r), range_start(n, range_count, r + 1));
  });
}

void wind_direction_distribution(ThreadPool& pool, DirectionWork& work,
                                 const SeriesBuffers& buffers, const RunSettings& settings,
                                 const MeasurementInfo& info, SeriesResults& results,
                                 bool is_brief) {
  assert(settings.cn_dir >= 1);
  int n = buffers.raw_count[0];
  const double* a = buffers.raw[2];
  const double* b = buffers.raw[3];

  for_sample_ranges(pool, n, [&](int begin, int end) {
    for (int i = begin; i < end; ++i)
      work.direction_1[i] = std::atan2(b[i], a[i]) * degrees_per_radian;
  });
  // The mean: one sum in sample order.
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += work.direction_1[i];
  double mean = n > 0 ? sum / n : 0.0;
  std::printf(" mean winddirection: %3.2lf\n", mean);

  double approach_direction = wind_direction_degrees(info);
  for_sample_ranges(pool, n, [&](int begin, int end) {
    for (int i = begin; i < end; ++i) {
      double deviation = work.direction_1[i] - mean;
      if (deviation < -180.0) deviation += 360.0;
      if (deviation >= 180.0) deviation += -360.0;
      work.deviation[i] = deviation;
      double direction = approach_direction + work.direction_1[i];
      if (direction < 0.0) direction += 360.0;
      if (direction >= 360.0) direction += -360.0;
      work.direction_2[i] = direction;
    }
  });
  if (!is_brief) write_deviation_lines(pool, stdout, work.deviation, n);

  write_direction_file(pool, work, n, buffers, settings, info, results);
}
