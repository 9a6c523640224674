// SeriesResults: what the steps found for the current series.
//
// One record per series, cleared by start_series_results before the series
// is read. The steps fill it in the order of the series loop; the writers
// and the run summary only read it (apart from the list of result files,
// which every writer extends after closing its file).
#pragma once

#include "ldastat/stats/moments.h"
#include "ldastat/stats/resampling.h"
#include "ldastat/stats/result_file.h"

// STAT, TS, TS_resamp, SPEC, AUTOCORR, OUTLIERS_deleted, FLUC_direction,
// FLUC_speed: at most one file of each per series.
constexpr int max_series_result_files = 8;

enum class SeriesStatus {
  processed,     // every step that is switched on ran
  missing_file,  // no series file of this number opens: skipped silently
  no_data_rate,  // no usable data rate (skip_reason says why): skipped
};

struct SeriesResults {
  int series_counter;           // 0 ... ts_nbr - 1 (start_series_results)
  int series_number;            // ts_stn + series_counter
  SeriesStatus status;          // processed unless a step skipped the series
  const char* skip_reason;      // static text of the skip, nullptr while processed
  int read_count;               // samples per channel as read (read_series_file)
  int non_finite_count;         // samples with a NaN or infinity, removed (remove_outliers)
  int outlier_count[2];         // samples outside the band, per component (remove_outliers)
  int removed_count;            // samples removed: outside in either component
  int sample_count;             // n, samples left after the removal
  int resampled_count;          // R, filled grid slots (resample_series)
  float u_prandtl;              // m/s, prandtl-tube velocity (read_reference_velocity)
  float u_ref;                  // m/s, reference velocity u_prandtl * sc_fac as float
  DataRate rate;                // Hz and s (compute_data_rate)
  MomentStatistics moments;     // both components (compute_moments)
  bool is_correlation_defined;  // autocorrelation defined (autocorrelation)
  int correlation_end_lag;      // k_end, first lag no longer part of the function
  float Tux;                    // s, integral time scale, NaN when undefined (integral_scales)
  float Lux;                    // m, integral length scale, NaN when undefined
  int result_file_count;        // files written for this series, in the order written
  char result_files[max_series_result_files][result_path_capacity];
};

// Clears `results` for series ts_stn + series_counter.
void start_series_results(SeriesResults& results, int series_number, int series_counter);

// Adds the path of a result file written for the series (once per file).
void note_result_file(SeriesResults& results, const char* path);
