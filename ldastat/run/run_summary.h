// The run summary: a JSON document (--summary=FILE) that tells a script what
// a run did, also when it ended with a refusal.
//
// One record for the run. The start-up fills its references as the run gets
// that far (settings once parsed, description once read); the series loop
// takes one entry per series number it tries, and the steps of a series
// fill that entry's SeriesResults directly. The end-of-run hook writes the
// document from the record, whichever way the run ends.
#pragma once

#include <ctime>

#include "ldastat/input/series_buffers.h"
#include "ldastat/run/measurement_info.h"
#include "ldastat/run/run_settings.h"
#include "ldastat/run/switch_words.h"
#include "ldastat/stats/series_results.h"

constexpr int summary_schema_version = 1;
// Series 1 ... 45, and one more whose number lies outside and ends the run.
constexpr int max_summary_series = 46;

struct SeriesSummary {
  char file[series_file_capacity + 1];  // the series file; empty: no file
  bool is_finished;                     // false: the run ended inside this series
  SeriesResults results;                // filled by the steps of the series
};

struct RunSummary {
  const char* path;             // --summary=FILE; nullptr: nothing is written
  const char* version;          // the --version number
  std::time_t start_time;       // s since the epoch
  const SwitchWords* switches;  // the switch words of the run
  const RunSettings* settings;  // nullptr until the option words are parsed
  const MeasurementInfo* info;  // nullptr until the description is read
  int series_count;             // entries of `series` in use
  SeriesSummary series[max_summary_series];
};

// Starts the summary of a run (start time now) and registers its writer as
// the end-of-run hook.
void start_run_summary(RunSummary& summary, const SwitchWords& switches, const char* version);

// A new entry for series `series_number`; the steps fill the returned
// results (cleared by start_series_results).
SeriesResults& begin_series_summary(RunSummary& summary, int series_number, int series_counter);

// Records the series file of the current entry (empty: none).
void set_series_summary_file(RunSummary& summary, const char* series_file);

// Marks the current entry as finished (processed or skipped).
void finish_series_summary(RunSummary& summary);

// Series with status processed.
int processed_series_count(const RunSummary& summary);

// Writes the document to a temporary file beside `path` and renames it, so
// that a reader never sees half a summary; the message of a refusal is the
// error of the diagnostic log. A summary that cannot be written is reported
// on standard error.
void write_run_summary(const RunSummary& summary, int status);
