// Segment-averaged power spectrum of the resampled first component.
#pragma once

#include "ldastat/input/series_buffers.h"
#include "ldastat/run/measurement_info.h"
#include "ldastat/run/run_settings.h"
#include "ldastat/spectral/double_lanes.h"
#include "ldastat/stats/series_results.h"

struct SpectrumWork;  // work arrays of the transform, allocated once per run

SpectrumWork* allocate_spectrum_work();

// The segment average of one series, the first part of power_spectrum.
struct SegmentAverage {
  const double* line_power;  // G[1 ... N/2], averaged over the segments (the work's array)
  double variance;           // mean segment power, sum over k = 1 ... N - 1 of |X_k / N|^2
  int segment_count;
};

// Averages the one-sided line powers of the segments x[o ... o + N - 1],
// o = 0, 30, 60, ...: the first segment always, every further one while it
// ends before the last sample (o + N < n). N is a power of two,
// 2 ... max_real_fft_length.
SegmentAverage average_segment_power(SpectrumWork& work, const double* x, int n, int N);

// The kernels run with `width` lanes instead of the processor's widest
// (any width gives the same bits; the tests compare them).
void set_spectrum_lane_width(SpectrumWork& work, LaneWidth width);

// Writes the "SPEC" file of the current series from its resampled first
// component and the rate, mean and Lux of `results` (Lux NaN: undefined).
void power_spectrum(SpectrumWork& work, const SeriesBuffers& buffers, const RunSettings& settings,
                    const MeasurementInfo& info, SeriesResults& results);
