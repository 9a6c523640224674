#include "ldastat/spectral/power_spectrum.h"

#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "ldastat/run/console.h"
#include "ldastat/run/number_text.h"
#include "ldastat/run/progress.h"
#include "ldastat/spectral/double_lanes.h"
#include "ldastat/spectral/real_fft.h"
#include "ldastat/stats/result_file.h"
#include "ldastat/stats/result_header.h"

// Consecutive segments start this many samples apart.
constexpr int segment_shift = 30;
// A group of segments is transformed by one task before their powers are
// summed. The segment power is one long chain of dependent additions;
// summing the chains of a group side by side hides their latency without
// changing any sum. Long segments come in smaller groups: the group's
// buffers stay within group_doubles.
constexpr int max_group_segments = 8;
constexpr int group_doubles = 1 << 17;
// Segment groups transformed per batch and thread.
constexpr int groups_per_thread = 2;
// Buffer sets of batches in flight: three transformed ahead, one added.
constexpr int batch_sets = 4;
// The sets of batch buffers together stay within this many doubles
// (128 MB), whatever the thread count; a batch has at least one group.
constexpr long long batch_buffer_doubles = 1LL << 24;
// Frequency classes: the width e^L grows with L = 0.0, 0.1, ... up to
// max_class_width.
constexpr int max_class_width = 200;
constexpr double class_exponent_step = 0.1;

static_assert(max_real_fft_length <= max_fft_length, "every admitted length has its tables");
static_assert(max_fft_length <= resampled_capacity, "a first segment never reads past the buffer");

// One of the buffer sets: while the segments of the next batches are
// transformed into three sets, the powers of a batch in the fourth are
// added to G.
struct BatchBuffers {
  double* storage;        // the segment buffers, one after the other
  double** lines;         // per segment of the batch: its transform, then its line powers
  double* segment_power;  // per segment: P, the sum of its line powers over k = 1 ... N - 1
};

struct SpectrumWork {
  RealFftTables* fft;
  int buffer_length;   // N the buffers below were allocated for; 0: none yet
  int batch_capacity;  // segments per batch the buffers hold
  BatchBuffers sets[batch_sets];
  // G: line powers summed over the segments, then averaged, then divided by
  // the frequency resolution (the spectral density E). Index 1 ... N/2.
  double* density;
};

static double* allocate_doubles(long long count) {
  return static_cast<double*>(
      allocate_run_memory(static_cast<std::size_t>(count), sizeof(double), "the spectrum"));
}

SpectrumWork* allocate_spectrum_work() {
  auto* work =
      static_cast<SpectrumWork*>(allocate_run_memory(1, sizeof(SpectrumWork), "the spectrum"));
  work->fft = allocate_real_fft_tables();
  work->density = allocate_doubles(max_real_fft_length / 2 + 1);
  return work;
}

static int group_segments_of(int N) {
  int segments = group_doubles / N;
  return segments < 1 ? 1 : (segments > max_group_segments ? max_group_segments : segments);
}

// The batch of a pool: groups_per_thread groups per thread, within the
// buffer budget.
static int batch_segments_of(const ThreadPool& pool, int N) {
  int group = group_segments_of(N);
  long long groups = static_cast<long long>(groups_per_thread) * pool.thread_count;
  long long affordable = batch_buffer_doubles / (static_cast<long long>(batch_sets) * group * N);
  if (groups > affordable) groups = affordable;
  if (groups < 1) groups = 1;
  return static_cast<int>(groups) * group;
}

// Buffers for batches of `segments` segments of length N, allocated once
// for the run (again only for a longer segment or a larger batch).
static void provide_batch_buffers(SpectrumWork& work, int segments, int N) {
  if (work.buffer_length >= N && work.batch_capacity >= segments) return;
  // Consecutive buffers start at different cache sets: read side by side
  // at the same line k, buffers of a power-of-two length would all fall
  // into one set.
  constexpr int set_stagger = 9 * 8;  // nine cache lines of doubles
  const long long stride = static_cast<long long>(N) + set_stagger;
  for (BatchBuffers& set : work.sets) {
    std::free(set.storage);
    std::free(set.lines);
    std::free(set.segment_power);
    set.storage = allocate_doubles(segments * stride);
    set.lines = static_cast<double**>(
        allocate_run_memory(static_cast<std::size_t>(segments), sizeof(double*), "the spectrum"));
    set.segment_power = allocate_doubles(segments);
    for (int s = 0; s < segments; ++s) set.lines[s] = set.storage + s * stride;
  }
  work.buffer_length = N;
  work.batch_capacity = segments;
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

// Replaces line k = 1 ... N/2 of a segment transformed into the
// half-complex order by its power |X_k / N|^2 = (Re X_k / N)^2 +
// (Im X_k / N)^2 (the Nyquist line is real). Dividing by N, a power of two,
// is the same as multiplying by 1/N.
struct LinePowers {
  template <int width>
  [[gnu::always_inline]] static void run(double* segment, int N) {
    using Lanes = DoubleLanes<width>;
    const double scale = 1.0 / N;
    Lanes scales;
    broadcast(scale, scales);
    int k = 1;
    for (; k + width - 1 < N / 2; k += width) {
      Lanes re, im;
      load_lanes(segment + k, re);
      load_reversed(segment + (N - k - width + 1), im);
      re = re * scales;
      im = im * scales;
      Lanes power = re * re + im * im;
      store_lanes(segment + k, power);
    }
    for (; k <= N / 2; ++k) {
      double re = segment[k] * scale;
      double im = (k < N / 2 ? segment[N - k] : 0.0) * scale;
      segment[k] = re * re + im * im;
    }
  }
};

// Adds twice the line powers of `count` segments, segment after segment, to
// G[k] for the lines first ... end - 1 (the Nyquist line N/2 once).
struct AddLinePowers {
  template <int width>
  [[gnu::always_inline]] static void run(double* const* lines, int count, double* G, int first,
                                         int end, int N) {
    using Lanes = DoubleLanes<width>;
    Lanes twos;
    broadcast(2.0, twos);
    int k = first;
    for (; k + width - 1 < end && k + width - 1 < N / 2; k += width) {
      Lanes g;
      load_lanes(G + k, g);
      for (int s = 0; s < count; ++s) {
        Lanes power;
        load_lanes(lines[s] + k, power);
        g = g + twos * power;
      }
      store_lanes(G + k, g);
    }
    for (; k < end; ++k)
      for (int s = 0; s < count; ++s) G[k] = G[k] + (k < N / 2 ? 2.0 * lines[s][k] : lines[s][k]);
  }
};

// The transform job of a batch: one task per group of segments.
struct TransformBatch {
  const RealFftTables* fft;
  const double* x;
  int N;
  int group_segments;
  BatchBuffers buffers;
  int first_segment;
  int segment_count;
};

// The segments of group `group` of the batch: transform, line powers and
// the segment powers P, each summed over k = 1 ... N/2 and back over
// k = N/2 - 1 ... 1 (line N - k has the power of line k).
static void transform_group(const TransformBatch& batch, int group) {
  const int N = batch.N;
  const int first = group * batch.group_segments;
  int count = batch.segment_count - first;
  if (count > batch.group_segments) count = batch.group_segments;
  double* const* lines = batch.buffers.lines + first;
  for (int s = 0; s < count; ++s) {
    const double* samples =
        batch.x + static_cast<long long>(batch.first_segment + first + s) * segment_shift;
    real_fft_half_complex(*batch.fft, samples, lines[s], N);
    run_with_lanes<LinePowers>(batch.fft->lane_width, lines[s], N);
  }
  // The chains of a full-sized group run side by side; in a smaller last
  // group the chains beyond `count` repeat the first and are dropped.
  double P[max_group_segments] = {};
  if (batch.group_segments == max_group_segments) {
    const double* chain[max_group_segments];
    for (int s = 0; s < max_group_segments; ++s) chain[s] = lines[s < count ? s : 0];
    for (int k = 1; k <= N / 2; ++k) {
#pragma GCC unroll 8
      for (int s = 0; s < max_group_segments; ++s) P[s] += chain[s][k];
    }
    for (int k = N / 2 - 1; k >= 1; --k) {
#pragma GCC unroll 8
      for (int s = 0; s < max_group_segments; ++s) P[s] += chain[s][k];
    }
  } else {
    for (int s = 0; s < count; ++s) {
      for (int k = 1; k <= N / 2; ++k) P[s] += lines[s][k];
      for (int k = N / 2 - 1; k >= 1; --k) P[s] += lines[s][k];
    }
  }
  for (int s = 0; s < count; ++s) batch.buffers.segment_power[first + s] = P[s];
}

static void run_transform_task(void* context, int group) {
  transform_group(*static_cast<const TransformBatch*>(context), group);
}

// The add job of a transformed batch: one task per range of lines.
struct AddBatch {
  LaneWidth lanes;
  double* const* lines;
  int segment_count;
  double* G;
  int N;
  int range_count;
};

static void run_add_task(void* context, int range) {
  const AddBatch& batch = *static_cast<const AddBatch*>(context);
  const int lines = batch.N / 2;
  int first = 1 + range_start(lines, batch.range_count, range);
  int end = 1 + range_start(lines, batch.range_count, range + 1);
  run_with_lanes<AddLinePowers>(batch.lanes, batch.lines, batch.segment_count, batch.G, first, end,
                                batch.N);
}

int spectrum_segment_count(int n, int N) {
  // o = 0 always; o = 30, 60, ... while o + N < n.
  return n - N <= 0 ? 1 : (n - N + segment_shift - 1) / segment_shift;
}

// The batches go through the pool as a pipeline: the transform jobs of the
// next batches are queued ahead, so that a thread done with its groups of
// one batch goes on with the next while the last groups of the batch
// finish. A batch's add job starts when its transforms are done and after
// the add job of the batch before (each line of G grows in segment order);
// its buffer set is transformed into again only after that add job.
double average_segment_power(ThreadPool& pool, SpectrumWork& work, const double* x, int n, int N) {
  prepare_real_fft_tables(*work.fft, N);
  const int segment_count = spectrum_segment_count(n, N);
  const int batch_segments = batch_segments_of(pool, N);
  const int batch_count = (segment_count + batch_segments - 1) / batch_segments;
  provide_batch_buffers(work, batch_segments, N);
  double* G = work.density;
  for (int k = 0; k <= N / 2; ++k) G[k] = 0.0;

  ProgressLine& progress = progress_line();
  begin_progress(progress, "spectrum", segment_count);
  TransformBatch transforms[batch_sets];
  PoolJob transform_jobs[batch_sets];
  auto start_transforms = [&](int b) {
    TransformBatch& batch = transforms[b % batch_sets];
    int left = segment_count - b * batch_segments;
    batch = TransformBatch{work.fft,
                           x,
                           N,
                           group_segments_of(N),
                           work.sets[b % batch_sets],
                           b * batch_segments,
                           left < batch_segments ? left : batch_segments};
    PoolJob& job = transform_jobs[b % batch_sets];
    job.task = run_transform_task;
    job.context = &batch;
    job.task_count = (batch.segment_count + batch.group_segments - 1) / batch.group_segments;
    start_pool_job(pool, job);
  };
  AddBatch adds{work.fft->lane_width, nullptr, 0, G, N, pool.thread_count};
  PoolJob add_job;
  add_job.task = run_add_task;
  add_job.context = &adds;
  for (int b = 0; b < batch_sets - 1 && b < batch_count; ++b) start_transforms(b);

  double total_power = 0.0;
  for (int b = 0; b < batch_count; ++b) {
    const TransformBatch& batch = transforms[b % batch_sets];
    finish_pool_job(pool, transform_jobs[b % batch_sets]);
    // The variance sums the segment powers in segment order.
    for (int s = 0; s < batch.segment_count; ++s) total_power += batch.buffers.segment_power[s];
    if (b > 0) finish_pool_job(pool, add_job);
    adds.lines = batch.buffers.lines;
    adds.segment_count = batch.segment_count;
    add_job.task_count = adds.range_count;
    start_pool_job(pool, add_job);
    if (b + batch_sets - 1 < batch_count) start_transforms(b + batch_sets - 1);
    show_progress(progress, static_cast<long long>(b + 1) * batch_segments);
  }
  finish_pool_job(pool, add_job);
  end_progress(progress);

  for (int k = 1; k <= N / 2; ++k) G[k] = G[k] / segment_count;
  return total_power / segment_count;
}

const double* averaged_line_powers(const SpectrumWork& work) { return work.density; }

// The column value, or NaN (written as the marker) where it is undefined.
static double defined_or_nan(bool is_defined, double value) {
  return is_defined ? value : std::nan("");
}

void power_spectrum(ThreadPool& pool, SpectrumWork& work, const SeriesBuffers& buffers,
                    const RunSettings& settings, const MeasurementInfo& info,
                    SeriesResults& results) {
  ResultFile file = open_spectrum_file(buffers, settings, info, results.u_prandtl);

  const int N = settings.fft_nn;
  assert(N >= 2 && N <= max_real_fft_length && (N & (N - 1)) == 0);
  std::printf(" samples for FFT: %i\n", N);
  const double time_step = results.rate.time_step;
  const double resolution = 1.0 / (N * time_step);  // delta f, 1/s

  const double variance =
      average_segment_power(pool, work, buffers.resampled[2], buffers.resampled_count, N);
  const double z = leading_double(buffers.pos_z) / 1000.0;  // m, model scale
  const double u = std::fabs(static_cast<double>(results.moments.mean[0]));
  const double length_scale = results.Lux;

  double* E = work.density;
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
