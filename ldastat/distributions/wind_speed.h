// Frequency distributions of the normalised wind-speed components.
#pragma once

#include "ldastat/input/series_buffers.h"
#include "ldastat/run/measurement_info.h"
#include "ldastat/run/run_settings.h"
#include "ldastat/run/thread_pool.h"
#include "ldastat/stats/series_results.h"

// Writes the "FLUC_speed" file of the current series. Extrema and class
// counts are found by sample ranges on the pool and then combined.
void wind_speed_distribution(ThreadPool& pool, const SeriesBuffers& buffers,
                             const RunSettings& settings, const MeasurementInfo& info,
                             SeriesResults& results);
