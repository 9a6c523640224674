// The pools the benchmarks run the steps on: one per thread count, started
// on first use.
#pragma once

#include "ldastat/run/thread_pool.h"

inline ThreadPool& bench_pool(int thread_count) {
  static ThreadPool* pools[max_pool_threads + 1] = {};
  if (pools[thread_count] == nullptr) pools[thread_count] = start_thread_pool(thread_count);
  return *pools[thread_count];
}
