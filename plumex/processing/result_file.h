// The PLUMEX result file: its path, the one opener of the file, the header
// block of its plume and puff variants and the data rows.
//
// The file is opened only through open_result_file and closed through
// close_result_file; on any other path (an exception) the destructor of
// CcResultFile closes and removes it, as it is incomplete. Every double
// written into it goes through finite_or_marker, so that a division by a
// zero reference length, source strength or release volume writes the
// marker 999.99 instead of "inf" or "nan".
#pragma once

#include <cstdio>

#include "plumex/processing/normalisation.h"
#include "plumex/run/cc_description.h"
#include "plumex/run/cc_series.h"
#include "plumex/run/cc_settings.h"

// Written in place of a non-finite number.
constexpr double non_finite_marker = 999.99;

// The values only the puff header shows.
struct PuffSummary {
  double release_duration;  // T_rel, mean release duration, s
  int release_count;        // R
  int detected_count;       // releases whose dosage reached THRHLD
};

// `value` when it is finite, non_finite_marker otherwise.
double finite_or_marker(double value);

// `value` as "%.2lf" prints it, rounded half to even on its exact binary
// value, written at `out` without a terminating zero; returns the end.
// `out` needs room for fixed_2_capacity characters (the longest double).
constexpr int fixed_2_capacity = 330;
char* format_fixed_2(char* out, double value);

constexpr int result_path_capacity = 6000;

struct CcResultFile {
  std::FILE* handle = nullptr;
  char path[result_path_capacity] = {};

  CcResultFile() = default;
  CcResultFile(const CcResultFile&) = delete;
  CcResultFile& operator=(const CcResultFile&) = delete;
  ~CcResultFile();
};

// "TS<sep>SOURCE_WD####_P###_Z#####_NUMBER_nd.dts": the fields WD, P and Z
// get leading zeros up to 4, 3 and 5 digits when they are in range and are
// printed unchanged otherwise. Ends the run (status 1) when the source name
// or NUMBER contains "/" or "\\" or is "..", so that the file stays in TS.
void format_result_path(char* out, const CcSettings& settings, const CcDescription& description);

// Creates the directory "TS" (an existing one is fine), builds the path and
// opens the file for writing, replacing an earlier one. A file that cannot
// be created ends the run (status 1).
void open_result_file(CcResultFile& file, const CcSettings& settings,
                      const CcDescription& description);

// Checks for write errors and closes the file; a failure removes the partial
// file and ends the run (status 1).
void close_result_file(CcResultFile& file);

// The header block up to and including the "VARIABLES =" line of `kind`;
// `strength` is Q in m^3/s, `reproducibility` the normalised one (see
// normalised_reproducibility); `puff` is read only for ResultKind::puff.
void write_header(CcResultFile& file, ResultKind kind, const CcSettings& settings,
                  const CcDescription& description, const CcSeries& series, double strength,
                  double reproducibility, const PuffSummary* puff);

// The data rows, written exactly as "%5.2lf   %5.2lf\n" (plume) and
// "%5.2lf   %5.2lf    %i\n" (puff) would write them, with each number
// through finite_or_marker. They are formatted here rather than by fprintf:
// a long series has hundreds of thousands of rows, and fprintf of a double
// costs more than reading it did.
// A plume row is put at `out` (the row's end is returned; room for
// plume_row_capacity characters), so that a writer can gather many rows
// before writing them; a puff row is written to the file.
constexpr int plume_row_capacity = 2 * fixed_2_capacity + 16;
char* put_plume_row(char* out, double time, double concentration);
void write_puff_row(CcResultFile& file, double time, double concentration, int quality);
