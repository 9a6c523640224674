// A synthetic LDA series with known statistics.
//
// Particles arrive as a Poisson process of the mean data rate. Each velocity
// component is an Ornstein-Uhlenbeck process (the first-order autoregressive
// process in continuous time) sampled exactly at the arrival times: between
// two arrivals dt apart the fluctuation keeps the factor exp(-dt / T), so the
// autocorrelation is exp(-tau / T) and T is the integral time scale. The two
// components share the correlation coefficient of their fluctuations. The
// transit time is the chord of a particle through a spherical measuring
// volume divided by its speed: a few microseconds at wind-tunnel speeds.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "tools/lda_measurement_generator/measurement_writer.h"

constexpr int max_synthetic_samples = 1500000;  // the channel capacity of LDASTAT

struct SyntheticSeries {
  int sample_count = 20000;              // samples per channel, 1 ... max_synthetic_samples
  double data_rate = 500.0;              // mean data rate, Hz
  double mean_1 = 5.0;                   // mean of the first component, m/s
  double mean_2 = 0.0;                   // mean of the second component, m/s
  double turbulence_intensity_1 = 0.10;  // standard deviation of component 1 / mean speed
  double turbulence_intensity_2 = 0.05;  // standard deviation of component 2 / mean speed
  double correlation = 0.0;              // of the two fluctuations, -1 ... 1
  double time_scale = 0.05;              // integral time scale T, s
  double volume_diameter = 50e-6;        // diameter of the measuring volume, m
  int outlier_count = 0;                 // component-1 samples 8 to 12 sigma off
  std::uint64_t seed = 1;                // the same seed gives the same series
};

// The mean speed whose fraction the turbulence intensities are:
// sqrt(mean_1^2 + mean_2^2), at least 0.1 m/s.
double synthetic_mean_speed(const SyntheticSeries& series);

// Fills the four channels of `fixture` (arrival time s, transit time s, the
// two components m/s) with sample_count samples each; the header fields of
// the fixture are left as they are.
void synthesize_series(const SyntheticSeries& series, SeriesFixture& fixture);

// A boundary layer over rough ground, the way a wind-tunnel model flow is
// described: the mean of the first component follows the power law
// U(z) = U_ref (z / z_ref)^alpha, the standard deviations stay the same at
// every height (so the turbulence intensities fall like (z / z_ref)^-alpha),
// and the integral length scale grows like (z / z_ref)^length_exponent.
// The fluctuations have the von Karman spectra of the atmospheric boundary
// layer (see synthesize_boundary_layer_series).
struct BoundaryLayer {
  double alpha = 0.22;              // power-law exponent of the mean profile
  double reference_height = 200.0;  // z_ref, mm model scale
  double length_scale = 0.25;       // integral length scale Lux at z_ref, m model scale
  double length_exponent = 0.3;     // growth of Lux with height
};

// The series at height z (mm model scale) of a boundary layer whose values at
// z_ref are those of `at_reference`: mean_1 scaled by (z / z_ref)^alpha,
// mean_2 kept, the intensities (fractions of the mean speed at z_ref) turned
// into those of the height, time_scale = Lux(z) / |U(z)|. Needs z > 0.
SyntheticSeries boundary_layer_series(const BoundaryLayer& layer,
                                      const SyntheticSeries& at_reference, double height);

// Lux(z), m model scale.
double boundary_layer_length_scale(const BoundaryLayer& layer, double height);

// The one-sided von Karman spectra of unit variance with the integral time
// scale T, 1/Hz: longitudinal 4T / (1 + 70.8 (fT)^2)^(5/6), lateral
// 4T (1 + 755.2 (fT)^2) / (1 + 283.2 (fT)^2)^(11/6). Both fall like f^(-5/3)
// in the inertial range.
double von_karman_longitudinal(double frequency, double time_scale);
double von_karman_lateral(double frequency, double time_scale);

// One period of a stationary gaussian fluctuation of unit variance on the
// grid t_j = j * grid_step, j = 0 ... grid_count - 1 (a power of two, at
// least 4): the sum of the cosines of the frequencies k / (grid_count *
// grid_step), k = 1 ... grid_count/2 - 1, each of the amplitude the spectrum
// gives and of a random phase (one uniform draw of `engine` per line, in
// line order). The mean is zero and the variance one, exactly.
std::vector<double> von_karman_fluctuation(int grid_count, double grid_step, double time_scale,
                                           bool is_lateral, std::mt19937_64& engine);

// Like synthesize_series, but the fluctuations are von Karman fluctuations
// (longitudinal for the first component, lateral for the second, both of
// time_scale) synthesised on a grid of at least four points per mean arrival
// gap and read at the Poisson arrival times by linear interpolation. The
// second component is correlation * a + sqrt(1 - correlation^2) * b of the
// first one's fluctuation a and one of its own b, each of unit variance.
// Outliers and transit times as in synthesize_series.
void synthesize_boundary_layer_series(const SyntheticSeries& series, SeriesFixture& fixture);
