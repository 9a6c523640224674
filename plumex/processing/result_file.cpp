/*
 * Builds the path of the result file under TS from the settings and the description, opens it,
 * writes the header block and the data rows, and closes it with a check for write errors. The
 * calls must come in this order: open_result_file, then write_header, then the row writers, then
 * close_result_file. The FILE handle inside CcResultFile is the state they share. If
 * close_result_file is never reached, the destructor removes the file. Row numbers are formatted
 * here by format_fixed_2 rather than by fprintf, but they keep the "%5.2lf" layout.
 */
#include "plumex/processing/result_file.h"

#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <utility>

#include "plumex/processing/truncation.h"
#include "plumex/run/console.h"
#include "plumex/run/run_summary.h"

#if defined(_WIN32)
constexpr char result_path_separator = '\\';
#else
constexpr char result_path_separator = '/';
#endif
// The directory is relative to the working directory. format_result_path puts it in front of the
// name, and open_result_file creates it.
constexpr const char* result_directory = "TS";

double finite_or_marker(double value) { return std::isfinite(value) ? value : non_finite_marker; }

char* format_fixed_2(char* out, double value) {
  // The raw bits give the exponent and the mantissa, so the decimal digits come from integer
  // arithmetic on the exact binary value, with no rounding on the way.
  std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  // The 11-bit biased exponent is 1023 for values in [1, 2), 0 for zero and subnormals, and 2047
  // for inf and nan. Above 1075 the magnitude is at least 2^53.
  int biased_exponent = static_cast<int>((bits >> 52) & 0x7FF);
  // Magnitudes of 2^53 and more (and inf, nan) the slow way.
  if (biased_exponent > 1075)
    return std::to_chars(out, out + fixed_2_capacity, value, std::chars_format::fixed, 2).ptr;
  // |value| = mantissa * 2^-shift exactly; 100 |value| = scaled * 2^-shift.
  std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
  // Subnormals (biased exponent 0) have no implicit leading bit and a fixed scale of 2^-1074.
  int shift = 1074;
  if (biased_exponent != 0) {
    // Normal values get their implicit bit back. A biased exponent of 1075 gives shift 0, and the
    // value is then an integer.
    mantissa |= std::uint64_t{1} << 52;
    shift = 1075 - biased_exponent;
  }
  // The mantissa is below 2^53 and 100 is below 2^7, so the product stays below 2^60 and cannot
  // overflow.
  std::uint64_t scaled = mantissa * 100;  // below 2^60
  std::uint64_t hundredths = 0;           // 100 |value| rounded half to even
  if (shift == 0) {
    hundredths = scaled;
  } else if (shift <= 60) {
    // Example 0.125: biased exponent 1020, mantissa 2^52, shift 55. 100 * 2^52 shifted right by 55
    // gives 12, and the rest, 2^54, equals half. Since 12 is even it stays 12, printed 0.12. For
    // 1.5, shift 52 gives exactly 150, printed 1.50.
    hundredths = scaled >> shift;
    std::uint64_t rest = scaled - (hundredths << shift);
    std::uint64_t half = std::uint64_t{1} << (shift - 1);
    if (rest > half || (rest == half && (hundredths & 1) != 0)) ++hundredths;
  }  // beyond 60 the value is below half a hundredth
  // The sign bit is tested rather than value < 0, so a negative value that rounds to zero prints
  // as -0.00, as printf prints it.
  if ((bits >> 63) != 0) *out++ = '-';
  // The integer part is hundredths / 100. The two decimals are written digit by digit, so 7
  // hundredths prints as .07.
  out = std::to_chars(out, out + fixed_2_capacity, hundredths / 100).ptr;
  *out++ = '.';
  *out++ = static_cast<char>('0' + hundredths % 100 / 10);
  *out++ = static_cast<char>('0' + hundredths % 10);
  return out;
}

// A number of a row: right-aligned in five characters, as "%5.2lf".
static char* put_row_number(char* out, double value) {
  char text[fixed_2_capacity];
  char* end = format_fixed_2(text, finite_or_marker(value));
  // Text shorter than five characters is padded with leading blanks. Text of five or more
  // characters, such as -10.00 or 123.45, is written unpadded.
  for (long pad = 5 - (end - text); pad > 0; --pad) *out++ = ' ';
  std::size_t length = static_cast<std::size_t>(end - text);
  std::memcpy(out, text, length);
  return out + length;
}

static char* put_text(char* out, const char* text) {
  std::size_t length = std::strlen(text);
  std::memcpy(out, text, length);
  return out + length;
}

char* put_plume_row(char* out, double time, double concentration) {
  out = put_row_number(out, time);
  out = put_text(out, "   ");
  out = put_row_number(out, concentration);
  *out++ = '\n';
  return out;
}

void write_puff_row(CcResultFile& file, double time, double concentration, int quality) {
  // Room for two numbers of at most fixed_2_capacity characters each, the separating blanks, the
  // newline and a quality flag of at most 11 characters (an int with its sign).
  char row[2 * fixed_2_capacity + 32];
  char* end = put_row_number(row, time);
  end = put_text(end, "   ");
  end = put_row_number(end, concentration);
  end = put_text(end, "    ");
  end = std::to_chars(end, end + 12, quality).ptr;
  *end++ = '\n';
  // The fwrite result is not checked here. A failed write sets the stream's error indicator, which
  // close_result_file tests with ferror.
  std::fwrite(row, 1, static_cast<std::size_t>(end - row), file.handle);
}

// A file still open here was left by a failure (an exception) before
// close_result_file: it is incomplete and goes.
CcResultFile::~CcResultFile() {
  // close_result_file sets the handle to null before closing, so only a file that was never closed
  // through it is removed here.
  if (handle == nullptr) return;
  std::fclose(handle);
  std::remove(path);
}

// Only the exact text ".." is refused. A part such as "a..b" passes, since it holds no separator.
static bool is_unsafe_name_part(const char* text) {
  return std::strchr(text, '/') != nullptr || std::strchr(text, '\\') != nullptr ||
         std::strcmp(text, "..") == 0;
}

// The leading zeros that make a value of 0 .. 10^digits - 1 `digits` wide;
// none for a value outside that range.
static const char* zero_prefix(int value, int digits) {
  // Four zeros cover the widest case: the 5-digit Z field with a one-digit value.
  static const char zeros[] = "0000";
  if (value < 0) return "";
  int width = 1;
  // Digits are counted only up to `digits`, so a value with more digits also ends at width ==
  // digits and gets no zeros. Example: 45 with 4 digits gives width 2, so the last two zeros of
  // the string are used and the field reads 0045.
  for (int limit = 10; value >= limit && width < digits; limit *= 10) ++width;
  if (width == digits) return "";
  return zeros + (sizeof zeros - 1) - (digits - width);
}

// The Z field of the result-file name: the full-scale height in cm.
static int result_height(const CcSettings& settings) {
  // Z_MEAS / 10 * SCALE_ is passed to truncate_to_int. Example: Z_MEAS 50 with SCALE_ 500 gives
  // 2500, written Z02500.
  return truncate_to_int(settings.Z_MEAS / 10.0 * settings.SCALE_);
}

void format_result_path(char* out, const CcSettings& settings, const CcDescription& description) {
  // Both name parts are checked before anything is printed into the path, so a refused name ends
  // the run before a directory or file is created.
  if (is_unsafe_name_part(description.source_name))
    fail_run(cc_exit_failure,
             "\n The source name \"%s\" cannot be part of a result-file name (\"/\", \"\\\" or "
             "\"..\")!\n",
             description.source_name);
  if (is_unsafe_name_part(settings.NUMBER))
    fail_run(cc_exit_failure,
             "\n NUMBER \"%s\" cannot be part of a result-file name (\"/\", \"\\\" or \"..\")!\n",
             settings.NUMBER);
  int wind_direction = description.wind_direction_tenths;
  int point = settings.POINT_;
  int height = result_height(settings);
  // Each field's zeros come before its value, so wind direction 45, point 7 and height 2500 give
  // WD0045_P007_Z02500. A negative value keeps its minus sign and gets no zeros.
  int length = std::snprintf(out, result_path_capacity, "%s%c%s_WD%s%i_P%s%i_Z%s%i_%s_nd.dts",
                             result_directory, result_path_separator, description.source_name,
                             zero_prefix(wind_direction, 4), wind_direction, zero_prefix(point, 3),
                             point, zero_prefix(height, 5), height, settings.NUMBER);
  // snprintf returns the length it would have written, so a length at or above the capacity means
  // the path was cut; such a path ends the run instead of being used.
  if (length < 0 || length >= result_path_capacity)
    fail_run(cc_exit_failure, "\n The result-file name is longer than %i characters!\n",
             result_path_capacity - 1);
}

// 999.999, the default of X_MEAS, Y_MEAS and Z_MEAS, is no location.
static void warn_about_default_locations(const CcSettings& settings, int height) {
  struct Location {
    const char* key;
    double value;
  };
  const Location locations[] = {
      {"X_MEAS", settings.X_MEAS}, {"Y_MEAS", settings.Y_MEAS}, {"Z_MEAS", settings.Z_MEAS}};
  for (const Location& location : locations) {
    // Only a value exactly equal to location_not_given is warned about. Any other value, however
    // close, passes silently.
    if (location.value != location_not_given) continue;
    // The Z warning also names the height field of the file name, because result_height is derived
    // from Z_MEAS.
    if (location.key[0] == 'Z')
      print_warning(
          "Z_MEAS is left at 999.999 mm: the result-file name carries Z%s%i and the header that "
          "height (give Z_MEAS:<height in mm, model scale>)",
          zero_prefix(height, 5), height);
    else
      print_warning(
          "%s is left at 999.999 mm: the header of the result file shows that location (give "
          "%s:<mm, model scale>)",
          location.key, location.key);
  }
}

void open_result_file(CcResultFile& file, const CcSettings& settings,
                      const CcDescription& description) {
  // The path is built first, so a refused name ends the run before any warning is printed or the
  // directory is made.
  format_result_path(file.path, settings, description);
  warn_about_default_locations(settings, result_height(settings));
  // The error of create_directory is deliberately dropped. If TS cannot be made, the fopen below
  // fails and its message ends the run.
  std::error_code ignored;
  std::filesystem::create_directory(result_directory, ignored);
  // Mode "w" empties an existing file of the same path.
  file.handle = std::fopen(file.path, "w");
  if (file.handle == nullptr)
    fail_run(cc_exit_failure, "\n The result file %s cannot be created: %s!\n", file.path,
             std::strerror(errno));
}

void close_result_file(CcResultFile& file) {
  // The handle is taken out first, so the destructor later finds null and neither closes nor
  // removes the file again, even when this function ends the run.
  std::FILE* handle = std::exchange(file.handle, nullptr);
  if (handle == nullptr) return;
  // ferror reports any failed fwrite or fprintf since opening, and a failing fclose reports a
  // failed final flush; either marks the file as incomplete.
  bool has_failed = std::ferror(handle) != 0;
  if (std::fclose(handle) != 0) has_failed = true;
  if (has_failed) {
    // errno is saved before remove, which may change it.
    int error = errno;
    std::remove(file.path);
    print_error("the result file %s could not be written completely (%s); it is removed", file.path,
                std::strerror(error));
    fail_run(cc_exit_failure, "\n The result file %s could not be written!\n", file.path);
  }
  // The path enters the run summary only when the file was written completely.
  run_summary().result_file = file.path;
}

static void write_comment_gap(std::FILE* out, int line_count) {
  for (int i = 0; i < line_count; ++i) std::fprintf(out, "# \n");
}

// The model-scale and full-scale coordinates of a location and its two
// utm placeholders; `what` is "source" or "measurement".
static void write_location_lines(std::FILE* out, const char* what, double x, double y, double z,
                                 int scale) {
  // Model-scale values are in mm. Full scale is value / 1000 * scale in m: x 200 mm at scale 500
  // gives 100.00 m.
  std::fprintf(out, "# %0.2lf [%s location X - model scale [mm]]\n", finite_or_marker(x), what);
  std::fprintf(out, "# %0.2lf [%s location Y - model scale [mm]]\n", finite_or_marker(y), what);
  std::fprintf(out, "# %0.2lf [%s location Z - model scale [mm]]\n", finite_or_marker(z), what);
  std::fprintf(out, "# %0.2lf [%s location X - full scale [m]]\n",
               finite_or_marker(x / 1000.0 * scale), what);
  std::fprintf(out, "# %0.2lf [%s location Y - full scale [m]]\n",
               finite_or_marker(y / 1000.0 * scale), what);
  std::fprintf(out, "# %0.2lf [%s location Z - full scale [m]]\n",
               finite_or_marker(z / 1000.0 * scale), what);
  std::fprintf(out, "# # [%s location utm Easting [m]]\n", what);
  std::fprintf(out, "# # [%s location utm Northing [m]]\n", what);
}

void write_header(CcResultFile& file, ResultKind kind, const CcSettings& settings,
                  const CcDescription& description, const CcSeries& series, double strength,
                  double reproducibility, const PuffSummary* puff) {
  std::FILE* out = file.handle;
  bool is_puff = kind == ResultKind::puff;
  // The two variants read REFLTH differently. The puff header takes it as model-scale metres
  // (times 1000 for mm, times scale for full scale). The plume header takes it as full-scale
  // metres (divided by scale for model scale).
  double length = settings.REFLTH;
  int scale = settings.SCALE_;

  std::fprintf(out, "# ORVA post-processed puff dispersion measurement\n");
  std::fprintf(out, "# \n");
  std::fprintf(out, "# ********** DATA DESCRIPTION **********\n");
  write_comment_gap(out, 5);
  std::fprintf(out, "# ********** GENERAL INFORMATION **********\n");
  std::fprintf(out, "# %s [main project name]\n", description.main_project);
  std::fprintf(out, "# %s [sub project name]\n", description.sub_project);
  std::fprintf(out, "# %s [wind tunnel facility]\n", description.wind_tunnel);
  std::fprintf(out, "# 1:%i [model scale]\n", scale);
  // REFHGT is taken as model-scale metres: times 1000 gives mm, times scale gives full-scale
  // metres.
  std::fprintf(out, "# %0.1lf [zref - model scale [mm]]\n",
               finite_or_marker(settings.REFHGT * 1000.0));
  std::fprintf(out, "# %0.2lf [zref - full scale [m]]\n",
               finite_or_marker(scale * settings.REFHGT));
  std::fprintf(out, "# %0.2lf [Uref - model [m/s]]\n", finite_or_marker(series.reference_velocity));
  std::fprintf(out, "# %0.2lf [wind direction [\xB0]]\n",
               finite_or_marker(description.wind_direction_deg));
  // Both branches write 12 lines. Puff: 2 values, a blank line, 4 note lines and 5 gap lines.
  // Plume: 2 values and 10 gap lines. This keeps every later section on the same line number in
  // both variants.
  if (is_puff) {
    std::fprintf(out, "# %5.4lf [Lref - model scale [mm]]\n", finite_or_marker(length * 1000.0));
    std::fprintf(out, "# %5.1lf [Lref - full scale [m]]\n", finite_or_marker(scale * length));
    std::fprintf(out, "# \n");
    std::fprintf(out, "# PLEASE NOTE: A threshold is applied to the dosage of each puff signal!\n");
    std::fprintf(out,
                 "#              Signals, which dosage did not reach this threshold are labeled\n");
    std::fprintf(
        out,
        "#              with the quality-flag \"1\" and might not be adequate for the analysis\n");
    std::fprintf(out, "#              of puff-dispersion!\n");
    write_comment_gap(out, 5);
  } else {
    std::fprintf(out, "# %5.4lf [Lref - model scale [m]]\n", finite_or_marker(length / scale));
    std::fprintf(out, "# %5.1lf [Lref - full scale [m]]\n", finite_or_marker(length));
    write_comment_gap(out, 10);
  }

  std::fprintf(out, "# ********** FLOW MEASUREMENTS **********\n");
  std::fprintf(out, "# # [measurement type]\n");
  std::fprintf(out, "# # [number of columns]\n");
  std::fprintf(out, "# # [labels]\n");
  std::fprintf(out, "# # [measured components]\n");
  std::fprintf(out, "# # [measurement location X - model scale [mm]]\n");
  std::fprintf(out, "# # [measurement location Y - model scale [mm]]\n");
  std::fprintf(out, "# # [measurement location Z - model scale [mm]]\n");
  std::fprintf(out, "# # [measurement location X - full scale [m]]\n");
  std::fprintf(out, "# # [measurement location Y - full scale [m]]\n");
  std::fprintf(out, "# # [measurement location Z - full scale [m]]\n");
  std::fprintf(out, "# # [measurement location utm Easting [m]]\n");
  std::fprintf(out, "# # [measurement location utm Northing [m]]\n");
  std::fprintf(out, "# # [confidence intervall {U,V,W}/Uref[-]]\n");
  write_comment_gap(out, 10);

  std::fprintf(out, "# ********** CONCENTRATION MEASUREMENTS **********\n");
  // Here and in the branch after the released gas, puff and plume again write the same number of
  // lines.
  if (is_puff) {
    std::fprintf(out, "# %s puff [measurement type]\n", description.meas_type);
    std::fprintf(out, "# 3 [number of columns]\n");
    std::fprintf(out, "# \"T*\" \"C*\" \"quality-flag\" [labels]\n");
  } else {
    std::fprintf(out, "# %s plume [measurement type]\n", description.meas_type);
    std::fprintf(out, "# 2 [number of columns]\n");
    std::fprintf(out, "# \"T*\" \"C*\" [labels]\n");
  }
  std::fprintf(out, "# %s [released gas]\n", description.released_gas);
  std::fprintf(out, "# %0.2lf [source strength [l/h]]\n",
               finite_or_marker(strength / litre_per_hour));
  // `puff` is dereferenced only in this branch, so a plume caller may pass null.
  if (is_puff) {
    std::fprintf(out, "# %0.2lf [release duration [s]]\n",
                 finite_or_marker(puff->release_duration));
    std::fprintf(out, "# %i [number of released puffs]\n", puff->release_count);
    std::fprintf(out,
                 "# %i [number of detected puffs, which dosage exceeds the dosage threshold]\n",
                 puff->detected_count);
    std::fprintf(out, "# %5.2lf [dosage threshold - model scale [ppmvs]]\n",
                 finite_or_marker(settings.THRHLD));
  } else {
    std::fprintf(out, "# \"continuous release\" [release duration [s]]\n");
    std::fprintf(out, "# \"continuous release\" [number of released puffs]\n");
    std::fprintf(out,
                 "# \"continuous release\" [number of detected puffs, which dosage exceeds the "
                 "dosage threshold]\n");
    std::fprintf(out, "# \"continuous release\" [dosage threshold - model scale [ppmvs]]\n");
  }
  write_location_lines(out, "source", description.source_x, description.source_y,
                       description.source_z, scale);
  write_location_lines(out, "measurement", settings.X_MEAS, settings.Y_MEAS, settings.Z_MEAS,
                       scale);
  std::fprintf(out, "# %5.2lf [1E-6 * confidence intervall [-]]\n",
               finite_or_marker(reproducibility));
  write_comment_gap(out, 9);
  std::fprintf(out, "# ********** END OF HEADER **********\n");
  // The last header line names the columns, so the rows after it must match: three per row for
  // puff, two for plume.
  if (is_puff)
    std::fprintf(out,
                 "VARIABLES = \"T<sup>*</sup>[-]\" \"1E-6<math>W</math>C<sup>*</sup>[-]\" "
                 "\"quality-flag[-]\"\n");
  else
    std::fprintf(out, "VARIABLES = \"t<sup>*</sup>[-]\" \"1E-6<math>W</math>c<sup>*</sup>[-]\"\n");
}
