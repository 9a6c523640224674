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

static void write_outlier_free_file(const SeriesBuffers& buffers, const MeasurementInfo& info,
                                    SeriesResults& results) {
  char stem[result_path_capacity];
  long_name_stem(info, stem, sizeof stem);
  char name[result_path_capacity];
  format_name(name, sizeof name, "%s_%s_ORVA.out_del", stem, buffers.series_nbr);
  ResultFile file = open_result_file("OUTLIERS_deleted", name, ResultFileMode::replace);
  std::fprintf(file.handle,
               "Variables = \"i [-]\" \"AT [ms]\" \"TT [us]\" \"%s [m/s]\" \"%s [m/s]\"\n",
               info.component_1, info.component_2);
  write_rows(file.handle, buffers.raw_count[0], format_outlier_free_row, &buffers);
  close_result_file(file);
  note_result_file(results, file.path);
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

void remove_outliers(SeriesBuffers& buffers, const RunSettings& settings,
                     const MeasurementInfo& info, SeriesResults& results) {
  results.non_finite_count = remove_non_finite_samples(buffers);
  if (results.non_finite_count > 0)
    std::printf(" non-finite samples removed: %i\n", results.non_finite_count);
  int n = buffers.raw_count[0];
  ComponentBand band_1 = component_band(buffers.raw[2], n);
  ComponentBand band_2 = component_band(buffers.raw[3], n);

  // One pass against the bands of the whole series; no second pass.
  int count_1 = 0;
  int count_2 = 0;
  for (int i = 0; i < n; ++i) {
    bool is_outside_1 = !is_inside(band_1, buffers.raw[2][i]);
    bool is_outside_2 = !is_inside(band_2, buffers.raw[3][i]);
    if (is_outside_1) ++count_1;
    if (is_outside_2) ++count_2;
    buffers.outlier_flag[i] = is_outside_1 || is_outside_2 ? 1 : 0;
  }
  std::printf(" outliers (%3.1lf-sigma):\n", band_sigmas);
  std::printf("          in 1st component: %i  (%4.3lf %%)\n", count_1, percent_of(count_1, n));
  std::printf("          in 2nd component: %i  (%4.3lf %%)\n", count_2, percent_of(count_2, n));

  // Compaction through scratch; behind the kept samples every raw channel
  // holds zeros.
  int kept = 0;
  for (int i = 0; i < n; ++i) {
    if (buffers.outlier_flag[i] != 0) continue;
    for (int channel = 0; channel < read_channels; ++channel)
      buffers.scratch[channel][kept] = buffers.raw[channel][i];
    ++kept;
  }
  std::memset(buffers.raw, 0, sizeof buffers.raw);
  for (int channel = 0; channel < read_channels; ++channel)
    std::memcpy(buffers.raw[channel], buffers.scratch[channel], sizeof(double) * kept);
  buffers.raw_count[0] = kept;
  results.outlier_count[0] = count_1;
  results.outlier_count[1] = count_2;
  results.removed_count = n - kept;
  results.sample_count = kept;

  if (is_on(settings.o_osub)) write_outlier_free_file(buffers, info, results);
}
