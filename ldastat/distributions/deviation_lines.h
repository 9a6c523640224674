// The per-sample console lines of the wind-direction distribution.
#pragma once

#include <cstdio>

#include "ldastat/run/thread_pool.h"

// Writes " delta: %3.2lf\n" for every value, byte for byte what fprintf
// writes, but formatted in chunks on the pool: a series can hold 1,500,000
// samples.
void write_deviation_lines(ThreadPool& pool, std::FILE* out, const double* deviation, int count);
