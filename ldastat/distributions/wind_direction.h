// Frequency distributions of the wind direction and its fluctuation.
#pragma once

#include "ldastat/input/series_buffers.h"
#include "ldastat/run/measurement_info.h"
#include "ldastat/run/run_settings.h"
#include "ldastat/run/thread_pool.h"
#include "ldastat/stats/series_results.h"

struct DirectionWork;  // per-sample arrays, allocated once per run

DirectionWork* allocate_direction_work();

// Computes the direction distributions of raw channels 2 and 3, prints the
// mean direction and (unless `is_brief`, the --brief switch) the deviations,
// and writes the "FLUC_direction" file. The per-sample values and the class
// counts of sample ranges are computed on the pool; the counts of the
// ranges are added.
void wind_direction_distribution(ThreadPool& pool, DirectionWork& work,
                                 const SeriesBuffers& buffers, const RunSettings& settings,
                                 const MeasurementInfo& info, SeriesResults& results,
                                 bool is_brief = false);
