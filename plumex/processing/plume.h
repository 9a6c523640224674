// Plume evaluation: the whole series is one continuous release.
#pragma once

#include "plumex/run/cc_description.h"
#include "plumex/run/cc_series.h"
#include "plumex/run/cc_settings.h"
#include "plumex/run/thread_pool.h"

// The plume result file: header, the zone "plume-release" and one row
// (T*, C*) per block mean of the series (read with SeriesColumns::
// block_means) whose mean time is at least T_NDLE, in block order (the rows
// are formatted by the pool's threads).
void write_plume_result(const CcSettings& settings, const CcDescription& description,
                        const CcSeries& series, ThreadPool& pool);

// The whole plume evaluation of a series that has been read with its block
// means: the result file.
void evaluate_plume(const CcSettings& settings, const CcDescription& description,
                    const CcSeries& series, ThreadPool& pool);
