/*
 * Allocates the run's single SeriesBuffers record and zeroes only the channel prefixes a series
 * can have filled, bounded by the largest raw count and by resampled_count.
 */
#include "ldastat/input/series_buffers.h"

#include <cstdlib>
#include <cstring>

#include "ldastat/run/console.h"

SeriesBuffers* allocate_series_buffers() {
  return static_cast<SeriesBuffers*>(
      allocate_run_memory(1, sizeof(SeriesBuffers), "the series buffers"));
}

// The first `count` values of a channel, count clamped to [0, capacity].
static void clear_values(double* channel, int count, int capacity) {
  if (count > capacity) count = capacity;
  if (count > 0) std::memset(channel, 0, sizeof(double) * static_cast<std::size_t>(count));
}

void clear_series_buffers(SeriesBuffers& buffers) {
  // Each raw channel is cleared up to the largest count: counts 10, 12, 9 and 11 clear 12 values
  // of each channel.
  int raw_extent = 0;
  for (int count : buffers.raw_count)
    if (count > raw_extent) raw_extent = count;
  // Channel 4 is never written.
  for (int c = 0; c < read_channels; ++c) {
    clear_values(buffers.raw[c], raw_extent, max_series_samples);
    clear_values(buffers.resampled[c], buffers.resampled_count + 2, resampled_capacity);
  }
}
