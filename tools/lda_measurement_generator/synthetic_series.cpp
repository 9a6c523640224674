#include "tools/lda_measurement_generator/synthetic_series.h"

#include <cassert>
#include <cmath>
#include <complex>
#include <random>

// Draws from the raw 64-bit engine only (its sequence is fixed by the
// language standard, unlike the standard distributions), so that a seed
// gives the same series with every standard library.
struct RandomSource {
  std::mt19937_64 engine;
  bool has_spare_normal = false;
  double spare_normal = 0.0;
};

// Uniform in the open interval (0, 1).
static double uniform(std::mt19937_64& engine) {
  return (static_cast<double>(engine() >> 11) + 0.5) * 0x1.0p-53;
}

static double uniform(RandomSource& random) { return uniform(random.engine); }

// Standard normal, by the polar method of Marsaglia.
static double normal(RandomSource& random) {
  if (random.has_spare_normal) {
    random.has_spare_normal = false;
    return random.spare_normal;
  }
  double x, y, s;
  do {
    x = 2.0 * uniform(random) - 1.0;
    y = 2.0 * uniform(random) - 1.0;
    s = x * x + y * y;
  } while (s >= 1.0);
  double factor = std::sqrt(-2.0 * std::log(s) / s);
  random.spare_normal = y * factor;
  random.has_spare_normal = true;
  return x * factor;
}

// Chord through the volume for an impact point uniform over its cross
// section, divided by the particle speed (at least 0.1 m/s); a grazing
// particle is not validated, hence the shortest chord.
static double transit_time(double volume_diameter, double u1, double u2, RandomSource& random) {
  double chord = volume_diameter * std::sqrt(1.0 - 0.95 * uniform(random));
  double particle_speed = std::sqrt(u1 * u1 + u2 * u2);
  return chord / (particle_speed > 0.1 ? particle_speed : 0.1);
}

// Outliers: one per equal stretch of the series, at a random place in it,
// 8 to 12 deviations sigma_1 (or a tenth of the mean speed) off mean_1.
static void insert_outliers(const SyntheticSeries& series, double sigma_1, RandomSource& random,
                            std::vector<double>& component_1) {
  int n = static_cast<int>(component_1.size());
  if (series.outlier_count <= 0 || n == 0) return;
  double deviation = sigma_1 > 0.0 ? sigma_1 : 0.1 * synthetic_mean_speed(series);
  double stretch = static_cast<double>(n) / series.outlier_count;
  for (int k = 0; k < series.outlier_count; ++k) {
    auto i = static_cast<std::size_t>(stretch * (k + uniform(random)));
    if (i >= static_cast<std::size_t>(n)) i = static_cast<std::size_t>(n) - 1;
    double sign = uniform(random) < 0.5 ? -1.0 : 1.0;
    component_1[i] = series.mean_1 + sign * (8.0 + 4.0 * uniform(random)) * deviation;
  }
}

double synthetic_mean_speed(const SyntheticSeries& series) {
  double speed = std::sqrt(series.mean_1 * series.mean_1 + series.mean_2 * series.mean_2);
  return speed > 0.1 ? speed : 0.1;
}

void synthesize_series(const SyntheticSeries& series, SeriesFixture& fixture) {
  RandomSource random{std::mt19937_64(series.seed)};
  int n = series.sample_count;
  for (std::vector<double>& channel : fixture.channels)
    channel.assign(static_cast<std::size_t>(n), 0.0);
  std::vector<double>& arrival = fixture.channels[0];
  std::vector<double>& transit = fixture.channels[1];
  std::vector<double>& component_1 = fixture.channels[2];
  std::vector<double>& component_2 = fixture.channels[3];

  double speed = synthetic_mean_speed(series);
  double sigma_1 = series.turbulence_intensity_1 * speed;
  double sigma_2 = series.turbulence_intensity_2 * speed;
  double c = series.correlation;
  double c_rest = std::sqrt(1.0 - c * c);

  // Fluctuations of the two components, started in the stationary state.
  double xi_1 = normal(random);
  double f1 = sigma_1 * xi_1;
  double f2 = sigma_2 * (c * xi_1 + c_rest * normal(random));
  double t = 0.0;
  for (int i = 0; i < n; ++i) {
    double dt = -std::log(uniform(random)) / series.data_rate;
    t += dt;
    if (i > 0) {
      double decay = series.time_scale > 0.0 ? std::exp(-dt / series.time_scale) : 0.0;
      double innovation =
          series.time_scale > 0.0 ? std::sqrt(-std::expm1(-2.0 * dt / series.time_scale)) : 1.0;
      double n1 = normal(random);
      double n2 = c * n1 + c_rest * normal(random);
      f1 = decay * f1 + innovation * sigma_1 * n1;
      f2 = decay * f2 + innovation * sigma_2 * n2;
    }
    double u1 = series.mean_1 + f1;
    double u2 = series.mean_2 + f2;
    arrival[static_cast<std::size_t>(i)] = t;
    component_1[static_cast<std::size_t>(i)] = u1;
    component_2[static_cast<std::size_t>(i)] = u2;

    transit[static_cast<std::size_t>(i)] = transit_time(series.volume_diameter, u1, u2, random);
  }

  insert_outliers(series, sigma_1, random, component_1);
}

// ---------------------------------------------------------------------------
// Boundary layer

// The grid of one synthesised period holds at most this many points (64 MB
// of complex work array); below it, four points per mean arrival gap.
constexpr int max_grid_count = 1 << 22;
static_assert(max_grid_count >= 2 * max_synthetic_samples,
              "at least two grid points per mean arrival gap for the longest series");

SyntheticSeries boundary_layer_series(const BoundaryLayer& layer,
                                      const SyntheticSeries& at_reference, double height) {
  assert(height > 0.0 && layer.reference_height > 0.0);
  SyntheticSeries series = at_reference;
  double ratio = height / layer.reference_height;
  series.mean_1 = at_reference.mean_1 * std::pow(ratio, layer.alpha);
  // The deviations of the reference height, as fractions of the new speed.
  double reference_speed = synthetic_mean_speed(at_reference);
  double speed = synthetic_mean_speed(series);
  series.turbulence_intensity_1 = at_reference.turbulence_intensity_1 * reference_speed / speed;
  series.turbulence_intensity_2 = at_reference.turbulence_intensity_2 * reference_speed / speed;
  series.time_scale = boundary_layer_length_scale(layer, height) / speed;
  return series;
}

double boundary_layer_length_scale(const BoundaryLayer& layer, double height) {
  return layer.length_scale * std::pow(height / layer.reference_height, layer.length_exponent);
}

double von_karman_longitudinal(double frequency, double time_scale) {
  double n = frequency * time_scale;
  return 4.0 * time_scale / std::pow(1.0 + 70.8 * n * n, 5.0 / 6.0);
}

double von_karman_lateral(double frequency, double time_scale) {
  double n = frequency * time_scale;
  return 4.0 * time_scale * (1.0 + 755.2 * n * n) / std::pow(1.0 + 283.2 * n * n, 11.0 / 6.0);
}

// In-place complex FFT of a power-of-two length with the positive exponent,
// x_j = sum_k X_k exp(+2 pi i jk / N), unscaled: iterative radix 2 (Cooley and
// Tukey), bit-reversed input order, twiddles from one table of N/2 angles.
static void inverse_fft(std::vector<std::complex<double>>& x) {
  std::size_t n = x.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(x[i], x[j]);
  }
  std::vector<std::complex<double>> twiddle(n / 2);
  const double two_pi = 6.283185307179586;
  for (std::size_t k = 0; k < n / 2; ++k)
    twiddle[k] = std::polar(1.0, two_pi * static_cast<double>(k) / static_cast<double>(n));
  for (std::size_t length = 2; length <= n; length <<= 1) {
    std::size_t half = length / 2;
    std::size_t stride = n / length;
    for (std::size_t start = 0; start < n; start += length) {
      for (std::size_t k = 0; k < half; ++k) {
        std::complex<double> even = x[start + k];
        std::complex<double> in = x[start + k + half];
        std::complex<double> w = twiddle[k * stride];
        // The product written out: std::complex's operator* checks for
        // infinities on every call.
        std::complex<double> odd(in.real() * w.real() - in.imag() * w.imag(),
                                 in.real() * w.imag() + in.imag() * w.real());
        x[start + k] = even + odd;
        x[start + k + half] = even - odd;
      }
    }
  }
}

std::vector<double> von_karman_fluctuation(int grid_count, double grid_step, double time_scale,
                                           bool is_lateral, std::mt19937_64& engine) {
  assert(grid_count >= 4 && (grid_count & (grid_count - 1)) == 0);
  auto n = static_cast<std::size_t>(grid_count);
  double resolution = 1.0 / (grid_count * grid_step);  // Hz
  const double two_pi = 6.283185307179586;
  std::vector<std::complex<double>> lines(n);
  double variance = 0.0;
  for (std::size_t k = 1; k < n / 2; ++k) {
    double f = static_cast<double>(k) * resolution;
    double density =
        is_lateral ? von_karman_lateral(f, time_scale) : von_karman_longitudinal(f, time_scale);
    // A cosine of amplitude a has the variance a^2 / 2 = S(f) df.
    double amplitude = std::sqrt(2.0 * density * resolution);
    double phase = two_pi * uniform(engine);
    lines[k] = std::polar(0.5 * amplitude, phase);
    lines[n - k] = std::conj(lines[k]);
    variance += 0.5 * amplitude * amplitude;
  }
  inverse_fft(lines);
  // The lines below the resolution and above the grid's Nyquist frequency
  // are missing; the scale puts their share of the variance back.
  double scale = variance > 0.0 ? 1.0 / std::sqrt(variance) : 0.0;
  std::vector<double> values(n);
  for (std::size_t j = 0; j < n; ++j) values[j] = scale * lines[j].real();
  return values;
}

// The value of a periodic grid at time t (0 <= t < count * step), linear
// between the grid points.
static double grid_value(const std::vector<double>& grid, double step, double t) {
  double position = t / step;
  auto j = static_cast<std::size_t>(position);
  if (j >= grid.size()) j = grid.size() - 1;
  double fraction = position - static_cast<double>(j);
  std::size_t next = j + 1 < grid.size() ? j + 1 : 0;
  return grid[j] + fraction * (grid[next] - grid[j]);
}

void synthesize_boundary_layer_series(const SyntheticSeries& series, SeriesFixture& fixture) {
  RandomSource random{std::mt19937_64(series.seed)};
  int n = series.sample_count;
  for (std::vector<double>& channel : fixture.channels)
    channel.assign(static_cast<std::size_t>(n), 0.0);
  std::vector<double>& arrival = fixture.channels[0];
  std::vector<double>& transit = fixture.channels[1];
  std::vector<double>& component_1 = fixture.channels[2];
  std::vector<double>& component_2 = fixture.channels[3];

  double t = 0.0;
  for (int i = 0; i < n; ++i) {
    t += -std::log(uniform(random)) / series.data_rate;
    arrival[static_cast<std::size_t>(i)] = t;
  }
  // One period a mean gap longer than the series, so that no value repeats.
  double period = t + 1.0 / series.data_rate;
  int grid_count = 16;
  while (grid_count < max_grid_count && grid_count < 4 * n) grid_count *= 2;
  double grid_step = period / grid_count;
  std::vector<double> a =
      von_karman_fluctuation(grid_count, grid_step, series.time_scale, false, random.engine);
  std::vector<double> b =
      von_karman_fluctuation(grid_count, grid_step, series.time_scale, true, random.engine);

  double speed = synthetic_mean_speed(series);
  double sigma_1 = series.turbulence_intensity_1 * speed;
  double sigma_2 = series.turbulence_intensity_2 * speed;
  double c = series.correlation;
  double c_rest = std::sqrt(1.0 - c * c);
  for (std::size_t i = 0; i < arrival.size(); ++i) {
    double fa = grid_value(a, grid_step, arrival[i]);
    double fb = grid_value(b, grid_step, arrival[i]);
    double u1 = series.mean_1 + sigma_1 * fa;
    double u2 = series.mean_2 + sigma_2 * (c * fa + c_rest * fb);
    component_1[i] = u1;
    component_2[i] = u2;
    transit[i] = transit_time(series.volume_diameter, u1, u2, random);
  }
  insert_outliers(series, sigma_1, random, component_1);
}
