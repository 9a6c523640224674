// The statistics file ("STAT"): one row per series, appended.
#pragma once

#include "ldastat/input/series_buffers.h"
#include "ldastat/run/measurement_info.h"
#include "ldastat/run/run_settings.h"
#include "ldastat/stats/series_results.h"

// Appends the row of the current series. With is_first_of_run (the first
// series of this run that is actually processed) the short header block,
// the label block and the zone line come first. The row shows the counts,
// rate, moments and Lux of `results` (Lux is NaN when undefined).
void write_stat_row(const SeriesBuffers& buffers, const RunSettings& settings,
                    const MeasurementInfo& info, SeriesResults& results, bool is_first_of_run);
