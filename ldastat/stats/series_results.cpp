/*
 * Starts and extends the per-series result record: start_series_results zeroes the whole record,
 * then sets the counters, the processed status and NaN scales, and note_result_file appends each
 * distinct path once.
 */
#include "ldastat/stats/series_results.h"

#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstring>

void start_series_results(SeriesResults& results, int series_number, int series_counter) {
  // Zeroing leaves skip_reason null and every count, and the file list, empty before the fields
  // below are set.
  std::memset(&results, 0, sizeof results);
  results.series_counter = series_counter;
  results.series_number = series_number;
  results.status = SeriesStatus::processed;
  results.Tux = NAN;
  results.Lux = NAN;
}

void note_result_file(SeriesResults& results, const char* path) {
  // A path already listed returns at once, so noting one file twice keeps a single entry.
  for (int f = 0; f < results.result_file_count; ++f)
    if (std::strcmp(results.result_files[f], path) == 0) return;
  assert(results.result_file_count < max_series_result_files);
  std::snprintf(results.result_files[results.result_file_count], result_path_capacity, "%s", path);
  ++results.result_file_count;
}
