#include "ldastat/run/series_loop.h"

#include <cmath>
#include <cstdio>

#include "ldastat/distributions/wind_direction.h"
#include "ldastat/distributions/wind_speed.h"
#include "ldastat/input/reference_velocity.h"
#include "ldastat/input/series_buffers.h"
#include "ldastat/input/series_file.h"
#include "ldastat/run/progress.h"
#include "ldastat/spectral/autocorrelation.h"
#include "ldastat/spectral/power_spectrum.h"
#include "ldastat/stats/moments.h"
#include "ldastat/stats/outlier_removal.h"
#include "ldastat/stats/resampling.h"
#include "ldastat/stats/series_results.h"
#include "ldastat/stats/statistics_file.h"
#include "ldastat/stats/time_series_files.h"

// One series passes through, in this order; every step records what it
// found in the SeriesResults of the series, which the writers read:
//   select_series_file      -> series_file, series_nbr (six to two digits)
//   clear_series_buffers    -> all work arrays zero
//   (missing file: skipped, with a warning on standard error)
//   read_series_file        -> raw channels 0..3, raw_count, location texts, date
//   classify_position       -> position_class of the measuring height
//   read_reference_velocity -> u_prandtl of this series
//   remove_outliers         -> non-finite samples and outliers removed, raw
//                              compacted, raw_count[0] lowered, their counts
//   compute_data_rate       -> data_rate, time_step (no usable rate: series skipped)
//   resample_series         -> resampled channels 0..3, resampled_count
//   compute_moments         -> MomentStatistics of both components
//   autocorrelation         -> correlation table and end lag (AUTOCORR file)
//   integral_scales         -> Tux, Lux (copied into the results)
//   then, as switched on: power_spectrum, wind_direction_distribution,
//   write_series_file, write_resampled_file, write_stat_row,
//   wind_speed_distribution; finally the processed line.
// The SeriesResults of each series is its entry of the run summary, so that
// a run ending inside a series still reports what the series got to.
// Standard output is flushed after every series: a piped protocol shows the
// progress series by series. The steps share their work out on `pool`.
void run_series_loop(ThreadPool& pool, const RunSettings& settings, const SwitchWords& switches,
                     MeasurementInfo& info, RunSummary& summary) {
  // The large buffers are allocated once for the run and never freed.
  static SeriesBuffers* buffers = allocate_series_buffers();
  static AutocorrelationResult* correlation = allocate_autocorrelation_result();
  static SpectrumWork* spectrum = is_on(settings.o_spec) ? allocate_spectrum_work() : nullptr;
  static DirectionWork* direction = is_on(settings.o_fluc) ? allocate_direction_work() : nullptr;

  bool is_stat_header_written = false;
  bool has_missing_series = false;
  int series_counter = 0;
  do {
    SeriesResults& results =
        begin_series_summary(summary, settings.ts_stn + series_counter, series_counter);
    set_progress_series(progress_line(), series_counter + 1, settings.ts_nbr);
    select_series_file(*buffers, settings, series_counter);
    clear_series_buffers(*buffers);
    if (!series_file_opens(buffers->series_file)) {
      results.status = SeriesStatus::missing_file;
      results.skip_reason = warn_missing_series(settings, series_counter, !has_missing_series);
      has_missing_series = true;
    } else {
      set_series_summary_file(summary, buffers->series_file);
      read_series_file(*buffers);
      results.read_count = buffers->raw_count[0];
      classify_position(info, buffers->pos_z, settings);
      results.u_prandtl = read_reference_velocity(settings, series_counter);
      results.u_ref = reference_velocity(results.u_prandtl, settings);
      remove_outliers(pool, *buffers, settings, info, results);

      results.skip_reason = compute_data_rate(*buffers, results.rate);
      if (results.skip_reason != nullptr) {
        results.status = SeriesStatus::no_data_rate;
      } else {
        resample_series(*buffers, results.rate);
        results.resampled_count = buffers->resampled_count;
        compute_moments(pool, *buffers, settings.conf_i, results.moments);
        autocorrelation(pool, *buffers, settings, info, results, *correlation);
        integral_scales(*correlation, results);

        if (is_on(settings.o_spec))
          power_spectrum(pool, *spectrum, *buffers, settings, info, results);
        if (is_on(settings.o_fluc))
          wind_direction_distribution(pool, *direction, *buffers, settings, info, results,
                                      switches.is_brief);
        if (is_on(settings.o_tims)) write_series_file(pool, *buffers, settings, info, results);
        if (is_on(settings.o_tsrs)) write_resampled_file(pool, *buffers, info, results);
        if (is_on(settings.o_stat)) {
          write_stat_row(*buffers, settings, info, results, !is_stat_header_written);
          is_stat_header_written = true;
        }
        if (is_on(settings.o_hist))
          wind_speed_distribution(pool, *buffers, settings, info, results);
        std::printf(" LDA-timeseries:  %s processed!\n\n\n", buffers->series_file);
      }
    }
    finish_series_summary(summary);
    std::fflush(stdout);
    ++series_counter;
  } while (series_counter < settings.ts_nbr);
}
