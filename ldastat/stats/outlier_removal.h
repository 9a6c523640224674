// Removal of samples outside the four-sigma band of either component.
#pragma once

#include "ldastat/input/series_buffers.h"
#include "ldastat/run/measurement_info.h"
#include "ldastat/run/run_settings.h"
#include "ldastat/run/thread_pool.h"
#include "ldastat/stats/series_results.h"

// First removes every sample with a NaN or an infinity in any channel (one
// console line " non-finite samples removed: %i" when there are some). Then
// removes every sample whose first or second component lies outside (or on
// the edge of) mean +- 4 standard deviations, compacts channels 0 to 3,
// lowers raw_count[0], prints the three outlier lines and, with o_osub on,
// writes the "OUTLIERS_deleted" file. A component with zero deviation has
// no outliers. Fills the non-finite and outlier counts and sample_count of
// `results`. The bands, the flags and the file rows are computed on the
// pool.
void remove_outliers(ThreadPool& pool, SeriesBuffers& buffers, const RunSettings& settings,
                     const MeasurementInfo& info, SeriesResults& results);
