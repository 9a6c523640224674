// RunSummary: what the --summary=FILE document tells about this run.
//
// One process-wide record. The steps fill their part as they get to it
// (a part a run never reached stays unset and is written as null); the
// warnings and the failure message are filled by print_warning and
// print_error. end_run writes the document whatever way the run ends.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "plumex/run/cc_description.h"
#include "plumex/run/cc_settings.h"

constexpr int summary_schema_version = 1;
constexpr const char* plumex_version = "1.0.0";
// Warnings kept for the summary; later ones are counted in one last entry.
constexpr int max_summary_warnings = 1000;

struct RunSummary {
  const char* path = nullptr;  // FILE of --summary=FILE; nullptr: no document
  std::time_t start_time = 0;
  int thread_count = 0;  // --threads=N, or the processors the run may use
  bool has_settings = false;
  CcSettings settings;                         // as parsed, with the defaults: PRESS_ in mmHg
  const CcDescription* description = nullptr;  // once read
  const char* mode = nullptr;                  // "plume" or "puff" once evaluated
  int lines_read = -1;                         // samples of the series; -1: not read
  int release_count = -1;                      // complete releases R; -1: not extracted
  int detected_count = -1;                     // detected puffs; -1: no detection
  std::string result_file;                     // the result file written completely
  std::vector<std::string> warnings;           // texts of the warnings, in order
  int dropped_warning_count = 0;               // warnings beyond max_summary_warnings
  bool has_failure_message = false;
  std::string failure_message;  // the error line of a refusal
};

// The record of this process.
RunSummary& run_summary();

// Writes the JSON document to "FILE.tmp.<pid>" beside FILE and renames it to
// FILE, so that a reader never sees a part of it. Does nothing without
// --summary. A document that cannot be written is named on standard error
// and leaves no temporary file; the exit status stays.
void write_run_summary(int exit_status);
