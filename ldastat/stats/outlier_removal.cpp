#include "ldastat/stats/outlier_removal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "ldastat/stats/fixed_text.h"
#include "ldastat/stats/result_file.h"
#include "ldastat/stats/row_writer.h"

static constexpr double band_sigmas = 4.0;  // half-width of the band, standard deviations

// The open interval (lower, upper) of one component. A component without a
// spread (zero deviation, or fewer than two samples) has no band at all:
// every value counts as inside.
struct ComponentBand {
  bool has_band;
  double lower;
  double upper;
};

// Mean and deviation (divisor n - 1) in double precision over all n samples.
static ComponentBand component_band(const double* x, int n) {
  ComponentBand band{};
  if (n < 2) return band;
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += x[i];
  double mean = sum / n;
  double squares = 0.0;
  for (int i = 0; i < n; ++i) squares += (x[i] - mean) * (x[i] - mean);
  double deviation = std::sqrt(std::fabs(squares / (n - 1)));
  band.has_band = deviation > 0.0;
  band.lower = mean - band_sigmas * deviation;
  band.upper = mean + band_sigmas * deviation;
  return band;
}

// Strict on both sides: a value on an edge is outside.
static bool is_inside(const ComponentBand& band, double value) {
  return !band.has_band || (band.lower < value && value < band.upper);
}

static double percent_of(int count, int n) { return n > 0 ? 100.0 * count / n : 0.0; }

// printf("%i   %6.3lf   %2.1lf     %4.3lf   %4.3lf\n", i + 1, AT ms, TT us,
// component 1, component 2).
static char* format_outlier_free_row(char* out, int i, const void* context) {
  const auto& buffers = *static_cast<const SeriesBuffers*>(context);
  out = put_int(out, i + 1);
  out = put_text(out, "   ");
  out = put_fixed(out, buffers.raw[0][i] * 1000.0, 6, 3);
  out = put_text(out, "   ");
  out = put_fixed(out, buffers.raw[1][i] * 1000000.0, 2, 1);
  out = put_text(out, "     ");
  out = put_fixed(out, buffers.raw[2][i], 4, 3);
  out = put_text(out, "   ");
  out = put_fixed(out, buffers.raw[3][i], 4, 3);
  *out++ = '\n';
  return out;
}

static void write_outlier_free_file(ThreadPool& pool, const SeriesBuffers& buffers,
                                    const MeasurementInfo& info, SeriesResults& results) {
  char stem[result_path_capacity];
  long_name_stem(info, stem, sizeof stem);
  char name[result_path_capacity];
  format_name(name, sizeof name, "%s_%s_ORVA.out_del", stem, buffers.series_nbr);
  ResultFile file = open_result_file("OUTLIERS_deleted", name, ResultFileMode::replace);
  std::fprintf(file.handle,
               "Variables = \"i [-]\" \"AT [ms]\" \"TT [us]\" \"%s [m/s]\" \"%s [m/s]\"\n",
               info.component_1, info.component_2);
  write_rows(pool, file.handle, buffers.raw_count[0], format_outlier_free_row, &buffers,
             "writing OUTLIERS_deleted");
  close_result_file(file);
  note_result_file(results, file.path);
}

// Flags samples [begin, end) and counts the outside values per component.
static void flag_outliers(SeriesBuffers& buffers, const ComponentBand (&bands)[2], int begin,
                          int end, int (&counts)[2]) {
  for (int i = begin; i < end; ++i) {
    bool is_outside_1 = !is_inside(bands[0], buffers.raw[2][i]);
    bool is_outside_2 = !is_inside(bands[1], buffers.raw[3][i]);
    if (is_outside_1) ++counts[0];
    if (is_outside_2) ++counts[1];
    buffers.outlier_flag[i] = is_outside_1 || is_outside_2 ? 1 : 0;
  }
}

// Moves the kept samples of a channel to its front, in their order, and
// clears the rest of its n values; returns the number kept.
static int compact_channel(double* channel, const int* outlier_flag, int n) {
  int kept = 0;
  for (int i = 0; i < n; ++i)
    if (outlier_flag[i] == 0) channel[kept++] = channel[i];
  std::memset(channel + kept, 0, sizeof(double) * static_cast<std::size_t>(n - kept));
  return kept;
}

// True when a channel holds a NaN or an infinity; the channels are looked
// at side by side on the pool.
static bool has_non_finite_sample(ThreadPool& pool, const SeriesBuffers& buffers) {
  bool is_found[read_channels] = {};
  int n = buffers.raw_count[0];
  run_in_parallel(pool, read_channels, [&](int channel) {
    const double* x = buffers.raw[channel];
    bool found = false;
    for (int i = 0; i < n; ++i) found = found || !std::isfinite(x[i]);
    is_found[channel] = found;
  });
  for (bool found : is_found)
    if (found) return true;
  return false;
}

// Removes every sample with a NaN or an infinity in one of its channels:
// such a sample is no measurement, and it would make the band of its
// component undefined (no outlier removed at all) and reach the result files
// as "nan". Compacts channels 0 to 3 in place (zeros behind the kept
// samples), lowers raw_count[0] and returns the number removed.
static int remove_non_finite_samples(SeriesBuffers& buffers) {
  int n = buffers.raw_count[0];
  int kept = 0;
  for (int i = 0; i < n; ++i) {
    bool is_finite = true;
    for (int channel = 0; channel < read_channels; ++channel)
      is_finite = is_finite && std::isfinite(buffers.raw[channel][i]);
    if (!is_finite) continue;
    if (kept != i)
      for (int channel = 0; channel < read_channels; ++channel)
        buffers.raw[channel][kept] = buffers.raw[channel][i];
    ++kept;
  }
  for (int channel = 0; channel < read_channels; ++channel)
    std::fill(buffers.raw[channel] + kept, buffers.raw[channel] + n, 0.0);
  buffers.raw_count[0] = kept;
  return n - kept;
}

void remove_outliers(ThreadPool& pool, SeriesBuffers& buffers, const RunSettings& settings,
                     const MeasurementInfo& info, SeriesResults& results) {
  results.non_finite_count =
      has_non_finite_sample(pool, buffers) ? remove_non_finite_samples(buffers) : 0;
  if (results.non_finite_count > 0)
    std::printf(" non-finite samples removed: %i\n", results.non_finite_count);
  int n = buffers.raw_count[0];
  ComponentBand bands[2];
  run_in_parallel(pool, 2, [&](int c) { bands[c] = component_band(buffers.raw[2 + c], n); });

  // One pass against the bands of the whole series; no second pass. The
  // counts of the sample ranges add up to those of the series.
  const int range_count = pool.thread_count;
  int range_counts[max_pool_threads][2] = {};
  run_in_parallel(pool, range_count, [&](int r) {
    flag_outliers(buffers, bands, range_start(n, range_count, r),
                  range_start(n, range_count, r + 1), range_counts[r]);
  });
  int count_1 = 0;
  int count_2 = 0;
  for (int r = 0; r < range_count; ++r) {
    count_1 += range_counts[r][0];
    count_2 += range_counts[r][1];
  }
  std::printf(" outliers (%3.1lf-sigma):\n", band_sigmas);
  std::printf("          in 1st component: %i  (%4.3lf %%)\n", count_1, percent_of(count_1, n));
  std::printf("          in 2nd component: %i  (%4.3lf %%)\n", count_2, percent_of(count_2, n));

  // Compaction in place, each channel on its own; behind the kept samples
  // every raw channel holds zeros (they did past n before).
  int kept_counts[read_channels];
  run_in_parallel(pool, read_channels, [&](int channel) {
    kept_counts[channel] = compact_channel(buffers.raw[channel], buffers.outlier_flag, n);
  });
  int kept = kept_counts[0];
  buffers.raw_count[0] = kept;
  results.outlier_count[0] = count_1;
  results.outlier_count[1] = count_2;
  results.removed_count = n - kept;
  results.sample_count = kept;

  if (is_on(settings.o_osub)) write_outlier_free_file(pool, buffers, info, results);
}
