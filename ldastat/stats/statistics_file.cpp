/*
 * Appends one 50-field row per series to the run's STAT file, turning each value into text through
 * value_text and using the marker for anything the series does not measure. write_stat_row opens
 * the file for appending and, only for the first processed series of the run, writes the header
 * block, the label block and the zone line before the row. The column table drives both label
 * lines, and write_row emits the fields in the same order through a StatRow that counts them and
 * adds the separators. Each path through write_stat_row, including the early return for an "other"
 * component pair, closes the file and then records its path in the series results.
 */
#include "ldastat/stats/statistics_file.h"

#include <cassert>
#include <climits>
#include <cmath>
#include <cstring>

#include "ldastat/run/number_text.h"
#include "ldastat/stats/component_pair.h"
#include "ldastat/stats/result_file.h"
#include "ldastat/stats/result_header.h"

// Fixes the width of every row: write_row asserts it emitted exactly this many fields, so a column
// added here needs a matching put call there.
constexpr int stat_column_count = 50;

struct StatColumn {
  const char* label;            // label of the comment line
  const char* variables_label;  // Tecplot name; "%i%%" stands for the confidence level
};

// The order here is the field order of write_row, and both label lines are printed from this
// table, so a column moved in one place must move in the other.
static const StatColumn stat_columns[stat_column_count] = {
    {"number of time series", "number of time series"},
    {"number of samples", "number of samples"},
    {"data rate[Hz]", "data rate [Hz]"},
    {"Xfs[m]", "X<sub>fs</sub> [m]"},
    {"Yfs[m]", "Y<sub>fs</sub> [m]"},
    {"Zfs[m]", "Z<sub>fs</sub> [m]"},
    {"Xm[mm]", "X<sub>m</sub> [mm]"},
    {"Ym[mm]", "Y<sub>m</sub> [mm]"},
    {"Zm[mm]", "Z<sub>m</sub> [mm]"},
    {"Uref[m/s]", "U<sub>ref</sub> [m/s]"},
    {"U/Uref[-]", "U<sub>mean</sub>/U<sub>ref</sub> [-]"},
    {"V/Uref[-]", "V<sub>mean</sub>/U<sub>ref</sub> [-]"},
    {"W/Uref[-]", "W<sub>mean</sub>/U<sub>ref</sub> [-]"},
    {"Urms/Uref[-]", "U<sub>rms</sub>/U<sub>ref</sub> [-]"},
    {"Vrms/Uref[-]", "V<sub>rms</sub>/U<sub>ref</sub> [-]"},
    {"Wrms/Uref[-]", "W<sub>rms</sub>/U<sub>ref</sub> [-]"},
    {"u'v'/Uref^2[-]", "U'V'<sub>mean</sub>/U<sub>ref</sub><sup>2</sup> [-]"},
    {"u'w'/Uref^2[-]", "U'W'<sub>mean</sub>/U<sub>ref</sub><sup>2</sup> [-]"},
    {"v'w'/Uref^2[-]", "V'W'<sub>mean</sub>/U<sub>ref</sub><sup>2</sup> [-]"},
    {"Uconf/Uref[-]", "U<sub>mean-conf-%i%%</sub>/U<sub>ref</sub> [-]"},
    {"Vconf/Uref[-]", "V<sub>mean-conf-%i%%</sub>/U<sub>ref</sub> [-]"},
    {"Wconf/Uref[-]", "W<sub>mean-conf-%i%%</sub>/U<sub>ref</sub> [-]"},
    {"U[m/s]", "U<sub>mean</sub> [m/s]"},
    {"V[m/s]", "V<sub>mean</sub> [m/s]"},
    {"W[m/s]", "W<sub>mean</sub> [m/s]"},
    {"Urms[m/s]", "U<sub>rms</sub> [m/s]"},
    {"Vrms[m/s]", "V<sub>rms</sub> [m/s]"},
    {"Wrms[m/s]", "W<sub>rms</sub> [m/s]"},
    {"u'v'[m^2/s^2]", "U'V'<sub>mean</sub> [m<sup>2</sup>/s<sup>2</sup>]"},
    {"u'w'[m^2/s^2]", "U'W'<sub>mean</sub> [m<sup>2</sup>/s<sup>2</sup>]"},
    {"v'w'[m^2/s^2]", "V'W'<sub>mean</sub> [m<sup>2</sup>/s<sup>2</sup>]"},
    {"Uconf[m/s]", "U<sub>mean-conf-%i%%</sub> [m/s]"},
    {"Vconf[m/s]", "V<sub>mean-conf-%i%%</sub> [m/s]"},
    {"Wconf[m/s]", "W<sub>mean-conf-%i%%</sub> [m/s]"},
    {"Uskewness", "U-skewness"},
    {"Uflatness", "U-flatness"},
    {"Vskewness", "V-skewness"},
    {"Vflatness", "V-flatness"},
    {"Wskewness", "W-skewness"},
    {"Wflatness", "W-flatness"},
    {"Luxfs[m]", "L<sub>uxfs</sub> [m]"},
    {"Luxm[mm]", "L<sub>uxm</sub> [mm]"},
    {"C^*[-]", "C<sup>*</sup> [-]"},
    {"C^*rms[-]", "C<sup>*</sup><sub>rms</sub> [-]"},
    {"C^*skewness", "C<sup>*</sup><sub>skewness</sub>"},
    {"C^*flatness", "C<sup>*</sup><sub>flatness</sub>"},
    {"flag1", "data flag 1"},
    {"flag2", "data flag 2"},
    {"flag3", "data flag 3"},
    {"quality flag", "quality flag"},
};

// The confidence level in the labels: conf_i truncated towards zero (a
// level the int cannot hold, possible only through the dialog, shows 0).
static int confidence_percent(double conf_i) {
  // For example, conf_i 95.7 truncates to 95, and the labels read "mean-conf-95%".
  double whole = std::trunc(conf_i);
  // The negated test also sends NaN to 0, since every comparison with NaN is false, so the cast
  // below only sees values an int can hold.
  if (!(whole >= INT_MIN && whole <= INT_MAX)) return 0;
  return static_cast<int>(whole);
}

// The three-line label block: comment labels, "# ", VARIABLES line.
static void write_label_block(std::FILE* file, int level) {
  // The first line lists the short labels after a "#", each one quoted and preceded by a blank.
  std::fputs("#", file);
  for (const StatColumn& column : stat_columns) std::fprintf(file, " \"%s\"", column.label);
  std::fputs("\n# \nVARIABLES=", file);
  for (const StatColumn& column : stat_columns) {
    const char* label = column.variables_label;
    // With a placeholder, "%.*s" prints the text before it, then the level and a percent sign,
    // then the text after its four characters: with level 95,
    // "U<sub>mean-conf-%i%%</sub>/U<sub>ref</sub> [-]" becomes
    // "U<sub>mean-conf-95%</sub>/U<sub>ref</sub> [-]".
    const char* placeholder = std::strstr(label, "%i%%");
    if (placeholder == nullptr)
      std::fprintf(file, " \"%s\"", label);
    else
      std::fprintf(file, " \"%.*s%i%%%s\"", static_cast<int>(placeholder - label), label, level,
                   placeholder + 4);
  }
  std::fputs("\n", file);
}

// Fields of one row, separated by three blanks.
struct StatRow {
  std::FILE* file;
  // Counts the fields written so far; it decides whether a separator is needed and is checked
  // against stat_column_count at the end of the row.
  int field_count;
};

static void put_text(StatRow& row, const char* text) {
  // The separator goes before every field but the first, so a row has neither leading nor trailing
  // blanks.
  if (row.field_count > 0) std::fputs("   ", row.file);
  std::fputs(text, row.file);
  ++row.field_count;
}

static void put_int(StatRow& row, int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%i", value);
  put_text(row, text);
}

// Columns that LDASTAT never measures (concentrations and data flags).
static void put_markers(StatRow& row, int count) {
  for (int i = 0; i < count; ++i) put_text(row, marker_text);
}

// A column whose letter (or pair) the series does not measure holds the
// marker; so does every value that is undefined or not finite.
static void write_row(std::FILE* file, const SeriesBuffers& buffers, const RunSettings& settings,
                      const MeasurementInfo& info, const SeriesResults& results) {
  const MomentStatistics& moments = results.moments;
  const float lux = results.Lux;
  // u_ref is a float widened here, so every normalised quotient below is computed in double; with
  // u_ref 0 those quotients are not finite and come out as the marker.
  const double uref = results.u_ref;
  const double uref_squared = uref * uref;
  // A negative slot means the series does not measure that letter; any other slot indexes the
  // per-component moment arrays.
  const int slots[3] = {component_slot(info, "U"), component_slot(info, "V"),
                        component_slot(info, "W")};
  // Only the covariance column of the measured pair gets a value: with U and V measured, u'v'
  // holds the covariance and u'w' and v'w' hold the marker.
  const ComponentPair pair = component_pair_of(info);
  const ComponentPair covariance_pairs[3] = {ComponentPair::u_v, ComponentPair::u_w,
                                             ComponentPair::v_w};
  const double positions[3] = {leading_double(buffers.pos_x), leading_double(buffers.pos_y),
                               leading_double(buffers.pos_z)};  // mm, model scale

  StatRow row{file, 0};
  put_int(row, results.series_number);
  put_int(row, results.sample_count);
  // The data rate is printed with no decimals, so 1234.6 Hz shows as 1235.
  put_text(row, value_text("%6.0lf", static_cast<double>(results.rate.data_rate)).text);
  for (double position : positions)
    put_text(row, value_text("%6.3lf", position * settings.ml_scl / 1000.0).text);
  for (double position : positions) put_text(row, value_text("%6.1lf", position).text);
  put_text(row, value_text("%6.2lf", uref).text);

  // The three components in order U, V and W match the table's U, V and W columns in this block
  // and in each block below.
  for (int slot : slots)
    put_text(row, slot < 0 ? marker_text : value_text("%6.4lf", moments.mean[slot] / uref).text);
  for (int slot : slots)
    put_text(row, slot < 0 ? marker_text : value_text("%6.4lf", moments.rms[slot] / uref).text);
  for (ComponentPair covariance_pair : covariance_pairs)
    put_text(row, covariance_pair != pair
                      ? marker_text
                      : value_text("%6.8lf", moments.covariance / uref_squared).text);
  for (int slot : slots)
    put_text(row,
             slot < 0 ? marker_text : value_text("%6.4lf", moments.confidence[slot] / uref).text);

  for (int slot : slots)
    put_text(row, slot < 0 ? marker_text
                           : value_text("%6.2lf", static_cast<double>(moments.mean[slot])).text);
  for (int slot : slots)
    put_text(row, slot < 0 ? marker_text
                           : value_text("%6.2lf", static_cast<double>(moments.rms[slot])).text);
  for (ComponentPair covariance_pair : covariance_pairs)
    put_text(row, covariance_pair != pair
                      ? marker_text
                      : value_text("%6.4lf", static_cast<double>(moments.covariance)).text);
  for (int slot : slots)
    put_text(row, slot < 0
                      ? marker_text
                      : value_text("%6.3lf", static_cast<double>(moments.confidence[slot])).text);

  // Skewness and flatness alternate per component, matching the column order Uskewness, Uflatness,
  // Vskewness and so on.
  for (int slot : slots) {
    put_text(row, slot < 0
                      ? marker_text
                      : value_text("%6.3lf", static_cast<double>(moments.skewness[slot])).text);
    put_text(row, slot < 0
                      ? marker_text
                      : value_text("%6.3lf", static_cast<double>(moments.flatness[slot])).text);
  }

  // The integral length scale belongs to the first component: only a U.
  const bool has_lux = std::strcmp(info.component_1, "U") == 0;
  // ml_scl * Lux: an int times a float, a single-precision product.
  const float full_scale_lux = settings.ml_scl * lux;
  // For example, ml_scl 400 and Lux 0.5 m give 200.0 in the full-scale column.
  put_text(row,
           has_lux ? value_text("%6.1lf", static_cast<double>(full_scale_lux)).text : marker_text);
  // The model-scale column is Lux in millimetres, so 0.5 m shows as 500.0.
  put_text(row, has_lux ? value_text("%6.1lf", lux * 1000.0).text : marker_text);

  // These seven markers fill the four C^* columns and the three data flags; the quality flag that
  // follows is position_class.
  put_markers(row, 7);
  put_int(row, info.position_class);
  // The assert catches a put call added or dropped without the table changing with it.
  assert(row.field_count == stat_column_count);
  std::fputs("\n", file);
}

void write_stat_row(const SeriesBuffers& buffers, const RunSettings& settings,
                    const MeasurementInfo& info, SeriesResults& results, bool is_first_of_run) {
  char base[result_path_capacity];
  result_name_base(settings, info, base, sizeof base);
  char name[result_path_capacity];
  format_name(name, sizeof name, "%s_ORVA.stat", base);
  // Appending means the rows of successive series collect in one file whose name depends only on
  // the settings and info, not on the series.
  ResultFile file = open_result_file("STAT", name, ResultFileMode::append);

  // The header comes before the pair check, so even a series with an "other" pair leaves a file
  // holding the header.
  if (is_first_of_run)
    write_result_header(file.handle, result_header_of(ResultKind::statistics), settings, info,
                        buffers, results.u_prandtl);
  // For an "other" pair the file gets no labels, no zone and no row, but its path is still noted
  // for the series.
  if (component_pair_of(info) == ComponentPair::other) {
    close_result_file(file);
    note_result_file(results, file.path);
    return;
  }
  // The label block and the zone line follow the header only once per run, so later rows continue
  // the same zone.
  if (is_first_of_run) {
    write_label_block(file.handle, confidence_percent(settings.conf_i));
    char zone[result_path_capacity];
    long_zone_stem(info, zone, sizeof zone);
    std::fprintf(file.handle, "ZONE T = \"%s\"\n", zone);
  }
  write_row(file.handle, buffers, settings, info, results);
  close_result_file(file);
  note_result_file(results, file.path);
}
