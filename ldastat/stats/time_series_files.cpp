#include "ldastat/stats/time_series_files.h"

#include "ldastat/stats/component_pair.h"
#include "ldastat/stats/fixed_text.h"
#include "ldastat/stats/result_file.h"
#include "ldastat/stats/result_header.h"
#include "ldastat/stats/row_writer.h"

struct SeriesRows {
  const SeriesBuffers* buffers;
  double uref;   // m/s
  int slots[3];  // measured slot of U, V and W; -1: the marker
};

// printf("%i   %s   %s   %s   %s\n", i, time, u, v, w) with the time as
// "%lf" and the components as "%5.4lf", each the marker where not finite.
static char* format_series_row(char* out, int i, const void* context) {
  const auto& rows = *static_cast<const SeriesRows*>(context);
  const double reference_length = 1.0;  // m, the header's "Lref - model scale"
  const double measured[2] = {rows.buffers->raw[2][i] / rows.uref,
                              rows.buffers->raw[3][i] / rows.uref};
  out = put_int(out, i);
  out = put_text(out, "   ");
  out = put_fixed_or_marker(out, rows.buffers->raw[0][i] * rows.uref / reference_length, 0, 6);
  for (int slot : rows.slots) {
    out = put_text(out, "   ");
    out = slot < 0 ? put_text(out, marker_text) : put_fixed_or_marker(out, measured[slot], 5, 4);
  }
  *out++ = '\n';
  return out;
}

// printf("%i      %s      %s    %s\n", k, time, c1, c2) with "%5.3lf"
// values (the time in ms), each the marker where not finite.
static char* format_resampled_row(char* out, int k, const void* context) {
  const auto& buffers = *static_cast<const SeriesBuffers*>(context);
  out = put_int(out, k);
  out = put_text(out, "      ");
  out = put_fixed_or_marker(out, buffers.resampled[0][k] * 1000.0, 5, 3);
  out = put_text(out, "      ");
  out = put_fixed_or_marker(out, buffers.resampled[2][k], 5, 3);
  out = put_text(out, "    ");
  out = put_fixed_or_marker(out, buffers.resampled[3][k], 5, 3);
  *out++ = '\n';
  return out;
}

// Columns: I, T* = AT * Uref / Lref (Lref = 1.0 m, absolute arrival time),
// then U, V and W divided by Uref; the unmeasured one holds the marker.
void write_series_file(ThreadPool& pool, const SeriesBuffers& buffers, const RunSettings& settings,
                       const MeasurementInfo& info, SeriesResults& results) {
  ResultFile file = open_series_result_file("TS", "_ORVA.ts", ResultKind::time_series, settings,
                                            info, buffers, results.u_prandtl);

  if (component_pair_of(info) == ComponentPair::other) {
    close_result_file(file);
    note_result_file(results, file.path);
    return;
  }
  // A measured component has its own column (U, V or W); the pairs differ
  // only in which column holds the marker.
  std::fputs(
      "VARIABLES= \"I [-]\" \"T<sup>*</sup> [-]\" \"U/U<sub>ref</sub> [-]\" "
      "\"V/U<sub>ref</sub> [-]\" \"W/U<sub>ref</sub> [-]\"\n",
      file.handle);

  const SeriesRows rows{
      &buffers,
      results.u_ref,
      {component_slot(info, "U"), component_slot(info, "V"), component_slot(info, "W")}};
  write_rows(pool, file.handle, buffers.raw_count[0], format_series_row, &rows, "writing TS");
  close_result_file(file);
  note_result_file(results, file.path);
}

// Columns: k, grid time in ms (absolute), the two held components in m/s.
void write_resampled_file(ThreadPool& pool, const SeriesBuffers& buffers,
                          const MeasurementInfo& info, SeriesResults& results) {
  char stem[result_path_capacity];
  long_name_stem(info, stem, sizeof stem);
  char name[result_path_capacity];
  format_name(name, sizeof name, "%s_%s_resamp_ORVA.ts", stem, buffers.series_nbr);
  ResultFile file = open_result_file("TS_resamp", name, ResultFileMode::replace);

  if (component_pair_of(info) == ComponentPair::other) {
    close_result_file(file);
    note_result_file(results, file.path);
    return;
  }
  std::fprintf(file.handle, "VARIABLES= \"i [-]\" \"AT [ms]\" \"%s [m/s]\" \"%s [m/s]\"\n",
               info.component_1, info.component_2);
  write_rows(pool, file.handle, buffers.resampled_count, format_resampled_row, &buffers,
             "writing TS_resamp");
  close_result_file(file);
  note_result_file(results, file.path);
}
