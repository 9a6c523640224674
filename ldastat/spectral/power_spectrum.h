// Segment-averaged power spectrum of the resampled first component.
#pragma once

#include "ldastat/input/series_buffers.h"
#include "ldastat/run/measurement_info.h"
#include "ldastat/run/run_settings.h"
#include "ldastat/run/thread_pool.h"
#include "ldastat/stats/series_results.h"

struct SpectrumWork;  // work arrays of the transform, allocated once per run

SpectrumWork* allocate_spectrum_work();

// Writes the "SPEC" file of the current series from its resampled first
// component and the rate, mean and Lux of `results` (Lux NaN: undefined).
void power_spectrum(ThreadPool& pool, SpectrumWork& work, const SeriesBuffers& buffers,
                    const RunSettings& settings, const MeasurementInfo& info,
                    SeriesResults& results);

// The segments of n samples that the spectrum averages with length N: the
// first always, then every 30 samples on while the segment ends before the
// last sample.
int spectrum_segment_count(int n, int N);

// Averages the one-sided power of the segments x[o ... o + N - 1],
// o = 0, 30, 60, ...: the segments are transformed side by side on the
// pool, their powers added to G[k] in segment order. Leaves G[1 ... N/2]
// averaged over the segments (averaged_line_powers) and returns the
// variance, the mean segment power (by Parseval's relation the variance of
// a segment about its mean). N is a power of two, 2 ... max_real_fft_length.
double average_segment_power(ThreadPool& pool, SpectrumWork& work, const double* x, int n, int N);

// G[0 ... N/2] of the last average_segment_power (index 0 unused).
const double* averaged_line_powers(const SpectrumWork& work);
