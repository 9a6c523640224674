// The loop over the series of a measurement.
#pragma once

#include "ldastat/run/measurement_info.h"
#include "ldastat/run/run_settings.h"
#include "ldastat/run/run_summary.h"
#include "ldastat/run/switch_words.h"
#include "ldastat/run/thread_pool.h"

// Processes the series ts_stn ... ts_stn + ts_nbr - 1 (at least one), each
// recorded in its own entry of the run summary; the steps share their work
// out on `pool`.
void run_series_loop(ThreadPool& pool, const RunSettings& settings, const SwitchWords& switches,
                     MeasurementInfo& info, RunSummary& summary);
