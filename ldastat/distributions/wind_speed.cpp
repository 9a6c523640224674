#include "ldastat/distributions/wind_speed.h"

#include <cmath>
#include <cstdio>

#include "ldastat/distributions/class_location.h"
#include "ldastat/run/console.h"
#include "ldastat/stats/result_file.h"
#include "ldastat/stats/result_header.h"

// Classes counted per pass over the samples (small enough for the stack).
constexpr int speed_class_block = 256;

// The classes of one normalised component: (lo, hi], centred on min,
// min + w, ..., max.
struct SpeedClasses {
  const double* samples;  // raw component, m/s
  bool is_defined;        // finite extrema of a usable reference velocity
  double min;
  double max;
  double width;
  double lo;  // bounds of the next class to take
  double hi;
  // The block taken: class 0 of a block that opens the run is kept apart
  // (its hi need not be lo of class 1); the others of the block, from
  // `partition_start` on, span partition[t] to partition[t + 1].
  double first_lo;
  double first_hi;
  int partition_start;
  double partition[speed_class_block + 1];
  double centre[speed_class_block];
  int count[speed_class_block];
};

// Sturges' rule on the even-rounded count; a series of fewer than two
// samples gets a single class.
static int speed_class_count(int cn_spd, int n) {
  if (cn_spd > 0) return cn_spd;
  int n_even = 2 * (n / 2);
  if (n_even < 2) return 1;
  return static_cast<int>(std::log10(static_cast<double>(n_even)) / std::log10(2.0) + 1);
}

struct Extrema {
  double min;
  double max;
};

// Extrema of samples[begin ... end - 1] / u_ref, from the start values
// 100000.0 and -100000.0. A value replaces an extremum only when it lies
// strictly beyond it, so the extrema of consecutive ranges, combined in
// range order the same way, are those of one pass over all samples.
static Extrema range_extrema(const double* samples, int begin, int end, float u_ref) {
  Extrema found{100000.0, -100000.0};
  for (int i = begin; i < end; ++i) {
    double value = samples[i] / u_ref;
    if (value < found.min) found.min = value;
    if (value > found.max) found.max = value;
  }
  return found;
}

static void find_extrema(ThreadPool& pool, SpeedClasses& classes, int n, float u_ref,
                         int class_count) {
  const int range_count = pool.thread_count;
  Extrema found[max_pool_threads];
  run_in_parallel(pool, range_count, [&](int r) {
    found[r] = range_extrema(classes.samples, range_start(n, range_count, r),
                             range_start(n, range_count, r + 1), u_ref);
  });
  classes.min = 100000.0;
  classes.max = -100000.0;
  for (int r = 0; r < range_count; ++r) {
    if (found[r].min < classes.min) classes.min = found[r].min;
    if (found[r].max > classes.max) classes.max = found[r].max;
  }
  // A single class has no width: it is centred on min and, open below,
  // holds no sample, like every class of a constant component.
  classes.width =
      class_count > 1 ? (classes.max - classes.min) / (2.0 * class_count - 2.0) * 2.0 : 0.0;
  classes.is_defined = u_ref != 0.0f && std::isfinite(u_ref) && classes.min <= classes.max &&
                       std::isfinite(classes.min) && std::isfinite(classes.max) &&
                       std::isfinite(classes.width);
  classes.lo = classes.min - 0.5 * classes.width;
  classes.hi = classes.min + 0.5 * classes.width;
}

// Takes the next `block_count` classes; `opens_run` for the block holding
// class 1. From the second class on, hi of a class and lo of the next are
// the same sum (lo + w), so those classes share one bound array.
static void take_speed_classes(SpeedClasses& classes, int block_count, bool opens_run) {
  double w = classes.width;
  int t = 0;
  if (opens_run) {
    classes.first_lo = classes.lo;
    classes.first_hi = classes.hi;
    classes.centre[0] = classes.lo + 0.5 * w;
    classes.lo = classes.lo + w;
    classes.hi = classes.lo + w;
    t = 1;
  }
  classes.partition_start = t;
  classes.partition[0] = classes.lo;
  for (; t < block_count; ++t) {
    classes.centre[t] = classes.lo + 0.5 * w;
    classes.partition[t - classes.partition_start + 1] = classes.hi;
    classes.lo = classes.lo + w;
    classes.hi = classes.lo + w;
  }
}

// Counts samples[begin ... end - 1] / u_ref in the classes of the block.
static void count_speed_range(const SpeedClasses& classes, int begin, int end, float u_ref,
                              int block_count, bool opens_run, int* count) {
  for (int t = 0; t < block_count; ++t) count[t] = 0;
  int start = classes.partition_start;
  int partition_count = block_count - start;
  double inverse_width = 1.0 / classes.width;
  for (int i = begin; i < end; ++i) {
    double value = classes.samples[i] / u_ref;
    if (opens_run && classes.first_lo < value && value <= classes.first_hi) ++count[0];
    if (partition_count > 0) {
      int t = locate_closed_above(classes.partition, partition_count, inverse_width, value);
      if (t >= 0) ++count[start + t];
    }
  }
}

// The counts of the block's classes of both components, by sample ranges
// on the pool, then added.
static void count_speed_classes(ThreadPool& pool, SpeedClasses* const (&components)[2], int n,
                                float u_ref, int block_count, bool opens_run) {
  const int range_count = pool.thread_count;
  // Per range and component one row of counts, allocated once for the run.
  static int* range_counts = static_cast<int*>(
      allocate_run_memory(static_cast<std::size_t>(max_pool_threads) * 2 * speed_class_block,
                          sizeof(int), "the wind-speed distribution"));
  auto counts_of = [](int range, int c) {
    return range_counts + (static_cast<std::size_t>(range) * 2 + c) * speed_class_block;
  };
  run_in_parallel(pool, 2 * range_count, [&](int task) {
    int range = task / 2;
    int c = task % 2;
    if (components[c]->is_defined)
      count_speed_range(*components[c], range_start(n, range_count, range),
                        range_start(n, range_count, range + 1), u_ref, block_count, opens_run,
                        counts_of(range, c));
  });
  for (int c = 0; c < 2; ++c) {
    int* count = components[c]->count;
    for (int t = 0; t < block_count; ++t) count[t] = 0;
    if (!components[c]->is_defined) continue;
    for (int range = 0; range < range_count; ++range)
      for (int t = 0; t < block_count; ++t) count[t] += counts_of(range, c)[t];
  }
}

// The relative occurrence as the sum of 1/n over the samples of the class.
static double occurrence_of(int count, int n) {
  double occurrence = 0.0;
  for (int k = 0; k < count; ++k) occurrence += 1.0 / n;
  return occurrence;
}

// The centre of class t; a reference velocity of 0 (or not finite), or a
// component without finite values, gives no centre (the marker is written).
static ValueText centre_text(const SpeedClasses& classes, int t) {
  ValueText text = value_text("%5.4lf", classes.centre[t]);
  if (!classes.is_defined) std::snprintf(text.text, sizeof text.text, "%s", marker_text);
  return text;
}

static void write_speed_rows(ThreadPool& pool, std::FILE* file, SpeedClasses& classes_1,
                             SpeedClasses& classes_2, int n, float u_ref, int class_count) {
  SpeedClasses* const components[2] = {&classes_1, &classes_2};
  for (int first = 0;; first += speed_class_block) {
    int remaining = class_count - first;
    int block_count = remaining < speed_class_block ? remaining : speed_class_block;
    bool opens_run = first == 0;
    take_speed_classes(classes_1, block_count, opens_run);
    take_speed_classes(classes_2, block_count, opens_run);
    count_speed_classes(pool, components, n, u_ref, block_count, opens_run);
    for (int t = 0; t < block_count; ++t)
      std::fprintf(file, "%i   %s  %s   %i  %i   %5.4lf  %5.4lf\n", first + t + 1,
                   centre_text(classes_1, t).text, centre_text(classes_2, t).text,
                   classes_1.count[t], classes_2.count[t], occurrence_of(classes_1.count[t], n),
                   occurrence_of(classes_2.count[t], n));
    if (remaining <= speed_class_block) return;
  }
}

void wind_speed_distribution(ThreadPool& pool, const SeriesBuffers& buffers,
                             const RunSettings& settings, const MeasurementInfo& info,
                             SeriesResults& results) {
  int n = buffers.raw_count[0];
  int class_count = speed_class_count(settings.cn_spd, n);
  float u_ref = results.u_ref;

  static_assert(sizeof(SpeedClasses) < 16384, "two SpeedClasses live on the stack");
  SpeedClasses classes_1{};
  SpeedClasses classes_2{};
  classes_1.samples = buffers.raw[2];
  classes_2.samples = buffers.raw[3];
  find_extrema(pool, classes_1, n, u_ref, class_count);
  find_extrema(pool, classes_2, n, u_ref, class_count);

  ResultFile file =
      open_series_result_file("FLUC_speed", "_ORVA.hist", ResultKind::speed_fluctuation, settings,
                              info, buffers, results.u_prandtl);
  const char* c1 = info.component_1;
  const char* c2 = info.component_2;
  std::fprintf(file.handle,
               "Variables = \"classnumber [-]\" \"%s/U<sub>ref</sub> [-]\" "
               "\"%s/U<sub>ref</sub> [-]\" \"occurrence %s/U<sub>ref</sub> (abs) [-]\" "
               "\"occurrence %s/U<sub>ref</sub> (abs) [-]\" "
               "\"occurrence %s/U<sub>ref</sub> (norm) [-]\" "
               "\"occurrence %s/U<sub>ref</sub> (norm) [-]\"\n",
               c1, c2, c1, c2, c1, c2);
  // The long title numbers the series without a leading zero.
  char zone[result_path_capacity];
  zone_title_base(settings, info, zone, sizeof zone);
  if (has_long_names(settings))
    std::fprintf(file.handle, "ZONE T = \"%s_%i\"\n", zone, results.series_number);
  else
    std::fprintf(file.handle, "ZONE T = \"%s_%s\"\n", zone, buffers.series_nbr);
  write_speed_rows(pool, file.handle, classes_1, classes_2, n, u_ref, class_count);
  close_result_file(file);
  note_result_file(results, file.path);
}
