#include "ldastat/spectral/power_spectrum.h"

#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "ldastat/run/console.h"
#include "ldastat/run/number_text.h"
#include "ldastat/spectral/double_lanes.h"
#include "ldastat/spectral/real_fft.h"
#include "ldastat/stats/result_file.h"
#include "ldastat/stats/result_header.h"

// Consecutive segments start this many samples apart.
constexpr int segment_shift = 30;
// Frequency classes: the width e^L grows with L = 0.0, 0.1, ... up to
// max_class_width.
constexpr int max_class_width = 200;
constexpr double class_exponent_step = 0.1;

static_assert(max_real_fft_length <= max_fft_length, "every admitted length has its tables");
static_assert(max_fft_length <= resampled_capacity, "a first segment never reads past the buffer");

struct SpectrumWork {
  RealFftTables* fft;
  // A batch of segments transformed side by side (real_fft_segments), then
  // their line powers: N rows of one value per segment.
  double* segment_rows;
  // G: line powers summed over the segments, then averaged, then divided by
  // the frequency resolution (the spectral density E). Index 1 ... N/2.
  double* density;
};

static double* allocate_doubles(std::size_t count) {
  // Only the pages of the configured fft_nn are ever touched.
  return static_cast<double*>(allocate_run_memory(count, sizeof(double), "the spectrum"));
}

SpectrumWork* allocate_spectrum_work() {
  auto* work =
      static_cast<SpectrumWork*>(allocate_run_memory(1, sizeof(SpectrumWork), "the spectrum"));
  work->fft = allocate_real_fft_tables();
  // Rows start at a cache line (64 bytes), so that a row of eight lanes is
  // one line.
  const std::size_t row_doubles =
      static_cast<std::size_t>(batch_row_count(max_real_fft_length)) * max_segment_batch;
  double* rows = allocate_doubles(row_doubles + 8);
  std::uintptr_t address = reinterpret_cast<std::uintptr_t>(rows);
  work->segment_rows = rows + (64 - address % 64) % 64 / sizeof(double);
  work->density = allocate_doubles(max_real_fft_length / 2 + 1);
  return work;
}

// Opens the SPEC file of the series and writes everything above the rows.
static ResultFile open_spectrum_file(const SeriesBuffers& buffers, const RunSettings& settings,
                                     const MeasurementInfo& info, float u_prandtl) {
  // The long forms name the first component: "<base>_<nbr>_<C1>comp".
  char component[result_path_capacity] = "";
  if (has_long_names(settings))
    format_name(component, sizeof component, "_%scomp", info.component_1);
  char base[result_path_capacity];
  result_name_base(settings, info, base, sizeof base);
  char name[result_path_capacity];
  format_name(name, sizeof name, "%s_%s%s_ORVA.spec", base, buffers.series_nbr, component);
  zone_title_base(settings, info, base, sizeof base);
  char zone[result_path_capacity];
  format_name(zone, sizeof zone, "%s_%s%s", base, buffers.series_nbr, component);
  ResultFile file = open_result_file("SPEC", name, ResultFileMode::replace);
  write_result_header(file.handle, result_header_of(ResultKind::power_spectrum), settings, info,
                      buffers, u_prandtl);
  std::fputs(
      "Variables = \"n [-]\" \"f [1/s]\" \"fz/U<sub>mean</sub> [-]\" "
      "\"fS<sub>UU</sub>(f,z)/<greek>s</greek><sub>U</sub><sup>2</sup> [-]\" \"Kaimal [-]\" "
      "\"Simiu, Scanlan [-]\" \"von Karman [-]\"\n",
      file.handle);
  std::fprintf(file.handle, "ZONE T = \"%s\"\n", zone);
  return file;
}

// For the `count` segments of a batch, transformed side by side into
// `rows` (entry k of the half-complex order in row batch_row_place(k), one
// lane per segment): replaces row k = 1 ... N/2 by the line powers
// |X_k / N|^2 = (Re X_k / N)^2 + (Im X_k / N)^2 (dividing by N, a power of
// two, is the same as multiplying by 1/N), leaves the segment powers
// P = sum over k = 1 ... N - 1, in that order, in `segment_power` (line
// N - k has the power of line k), and adds twice each power to G[k] (the
// Nyquist line once), segment after segment.
struct AddBatchPower {
  template <int width>
  [[gnu::always_inline]] static void run(double* rows, int count, double* G, int N,
                                         double* segment_power) {
    using Lanes = DoubleLanes<width>;
    Lanes scales, twos, zeros;
    broadcast(1.0 / N, scales);
    broadcast(2.0, twos);
    broadcast(0.0, zeros);

    // Every segment's power is one chain of additions, all of them side by
    // side.
    Lanes P = zeros;
    for (int k = 1; k <= N / 2; ++k) {
      Lanes re, im;
      load_lanes(rows + width * batch_row_place(k), re);
      if (k < N / 2)
        load_lanes(rows + width * batch_row_place(N - k), im);
      else
        im = zeros;  // the Nyquist line is real
      re = re * scales;
      im = im * scales;
      Lanes power = re * re + im * im;
      store_lanes(rows + width * batch_row_place(k), power);
      P = P + power;
    }
    for (int k = N / 2 - 1; k >= 1; --k) {
      Lanes power;
      load_lanes(rows + width * batch_row_place(k), power);
      P = P + power;
    }
    store_lanes(segment_power, P);

    // G in segment order: squares of rows turned into lines k ... k + width
    // - 1 of one segment each.
    int k = 1;
    for (; k + width - 1 < N / 2; k += width) {
      Lanes square[width];
#pragma GCC unroll 8
      for (int line = 0; line < width; ++line)
        load_lanes(rows + width * batch_row_place(k + line), square[line]);
      transpose_lanes(square);
      Lanes g;
      load_lanes(G + k, g);
      for (int s = 0; s < count; ++s) g = g + twos * square[s];
      store_lanes(G + k, g);
    }
    for (; k <= N / 2; ++k) {
      for (int s = 0; s < count; ++s) {
        double power = rows[width * batch_row_place(k) + s];
        G[k] = G[k] + (k < N / 2 ? 2.0 * power : power);
      }
    }
  }
};

SegmentAverage average_segment_power(SpectrumWork& work, const double* x, int n, int N) {
  prepare_real_fft_tables(*work.fft, N);
  double* G = work.density;
  for (int k = 0; k <= N / 2; ++k) G[k] = 0.0;
  const int batch_size = segment_batch_size(*work.fft);
  double total_power = 0.0;
  int segment_count = 0;
  int o = 0;
  do {
    int batch = 1;
    while (batch < batch_size && o + batch * segment_shift + N < n) ++batch;
    real_fft_segments(*work.fft, x + o, segment_shift, batch, work.segment_rows, N);
    double P[max_segment_batch];
    run_with_lanes<AddBatchPower>(work.fft->lane_width, work.segment_rows, batch, G, N, P);
    for (int s = 0; s < batch; ++s) total_power += P[s];
    o += batch * segment_shift;
    segment_count += batch;
  } while (o + N < n);

  for (int k = 1; k <= N / 2; ++k) G[k] = G[k] / segment_count;
  return SegmentAverage{G, total_power / segment_count, segment_count};
}

void set_spectrum_lane_width(SpectrumWork& work, LaneWidth width) { work.fft->lane_width = width; }

// The column value, or NaN (written as the marker) where it is undefined.
static double defined_or_nan(bool is_defined, double value) {
  return is_defined ? value : std::nan("");
}

void power_spectrum(SpectrumWork& work, const SeriesBuffers& buffers, const RunSettings& settings,
                    const MeasurementInfo& info, SeriesResults& results) {
  ResultFile file = open_spectrum_file(buffers, settings, info, results.u_prandtl);

  const int N = settings.fft_nn;
  assert(N >= 2 && N <= max_real_fft_length && (N & (N - 1)) == 0);
  std::printf(" samples for FFT: %i\n", N);
  const double time_step = results.rate.time_step;
  const double resolution = 1.0 / (N * time_step);  // delta f, 1/s
  const SegmentAverage average =
      average_segment_power(work, buffers.resampled[2], buffers.resampled_count, N);
  const double variance = average.variance;
  const double z = leading_double(buffers.pos_z) / 1000.0;  // m, model scale
  const double u = std::fabs(static_cast<double>(results.moments.mean[0]));
  const double length_scale = results.Lux;

  double* E = work.density;  // G, divided in place
  for (int k = 1; k <= N / 2; ++k) E[k] = E[k] / resolution;

  // A constant series (variance 0) leaves the normalised spectrum undefined,
  // a mean of 0 m/s the reduced frequencies and the model spectra, an
  // undefined Lux the von Karman spectrum.
  const bool has_variance = variance > 0.0;
  const bool has_mean = u > 0.0;
  const bool has_length_scale = has_mean && std::isfinite(length_scale);

  const double ln_max_width = std::log(static_cast<double>(max_class_width));
  double L = 0.0;
  int k = 1;
  while (k <= N / 2) {
    int w = L <= ln_max_width ? static_cast<int>(std::exp(L)) : max_class_width;
    double class_density;
    if (k + w <= N / 2) {
      double sum = 0.0;
      for (int j = k; j < k + w; ++j) sum += E[j];
      class_density = sum / w;
    } else {
      class_density = E[k];  // the last, incomplete class
    }

    const double f = k / (N * time_step);
    const double n = f * z / u;
    const double f_l = f * length_scale / u;
    const double spectrum = f * class_density / variance;
    const double kaimal = 16.8 * n / std::pow(1.0 + 33.0 * n, 1.6666666667);
    const double simiu_scanlan = 32.0 * n / std::pow(1.0 + 50.0 * n, 1.6666666667);
    const double von_karman = 4.0 * f_l / std::pow(1.0 + 70.78 * (f_l * f_l), 0.8333333333);
    std::fprintf(file.handle, "%i   %s   %s   %s   %s   %s   %s\n", k, value_text("%5.5lf", f).text,
                 value_text("%5.5lf", defined_or_nan(has_mean, n)).text,
                 value_text("%5.5lf", defined_or_nan(has_variance, spectrum)).text,
                 value_text("%5.5lf", defined_or_nan(has_mean, kaimal)).text,
                 value_text("%5.5lf", defined_or_nan(has_mean, simiu_scanlan)).text,
                 value_text("%5.5lf", defined_or_nan(has_length_scale, von_karman)).text);

    L = L + class_exponent_step;
    k = k + w;
  }
  close_result_file(file);
  note_result_file(results, file.path);
}
