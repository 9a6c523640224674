// put_fixed against printf, and the chunked row writers against the rows
// that fprintf writes.
#include "ldastat/stats/fixed_text.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "ldastat/stats/outlier_removal.h"
#include "ldastat/stats/result_file.h"
#include "ldastat/stats/row_writer.h"
#include "ldastat/stats/time_series_files.h"
#include "tests/ldastat/result_files_fixture.h"
#include "tests/support/directory_snapshot.h"
#include "tests/support/stdout_capture.h"

namespace {

// The formats of the writers: (width, precision).
struct Format {
  int width;
  int precision;
};
constexpr Format writer_formats[] = {{0, 6}, {5, 4}, {5, 3}, {6, 3}, {2, 1},
                                     {4, 3}, {3, 2}, {6, 0}, {6, 8}, {0, 9}};

std::string printf_text(double value, Format f) {
  char text[512];
  std::snprintf(text, sizeof text, "%*.*f", f.width, f.precision, value);
  return text;
}

std::string ours(double value, Format f) {
  char text[fixed_text_capacity + 64];
  char* end = put_fixed(text, value, f.width, f.precision);
  return std::string(text, end);
}

void expect_same_as_printf(double value) {
  for (Format f : writer_formats) {
    ASSERT_EQ(ours(value, f), printf_text(value, f))
        << "value " << std::hexfloat << value << " width " << f.width << " precision "
        << f.precision;
  }
}

}  // namespace

TEST(fixed_text, random_values_of_every_magnitude_as_printf) {
  std::mt19937_64 random(17);
  std::uniform_real_distribution<double> exponent(-14.0, 14.0);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  for (int i = 0; i < 200000; ++i)
    expect_same_as_printf(unit(random) * std::pow(10.0, exponent(random)));
}

TEST(fixed_text, random_bit_patterns_as_printf) {
  // Every double: subnormals, huge values, NaNs with either sign, infinities.
  std::mt19937_64 random(18);
  for (int i = 0; i < 20000; ++i) {
    std::uint64_t bits = random();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    expect_same_as_printf(value);
  }
}

TEST(fixed_text, decimal_ties_and_their_neighbours_as_printf) {
  // m / 2^(P+1) with m odd lies exactly halfway between two P-decimal
  // numbers; printf rounds it to the even last digit.
  std::mt19937_64 random(19);
  for (int precision = 0; precision <= max_fixed_precision; ++precision) {
    for (int i = 0; i < 5000; ++i) {
      std::uint64_t m = (random() >> (20 + random() % 40)) | 1;
      double tie = std::ldexp(static_cast<double>(m), -(precision + 1));
      for (double value : {tie, -tie, std::nextafter(tie, 0.0), std::nextafter(tie, 1e300)}) {
        Format f{5, precision};
        ASSERT_EQ(ours(value, f), printf_text(value, f)) << std::hexfloat << value;
      }
    }
  }
  const double small_ties[] = {0.5, 1.5, 2.5, 0.125, 0.375, 2.675, 1.0005, 0.0625, 1e-7 * 5};
  for (double value : small_ties) expect_same_as_printf(value);
}

TEST(fixed_text, signs_zeros_and_limits_as_printf) {
  const double cases[] = {0.0,
                          -0.0,
                          -0.0001,  // rounds to "-0.000" and keeps its sign
                          -1e-300,
                          DBL_MIN / 4,  // subnormal
                          DBL_MAX,
                          -DBL_MAX,
                          8796093022208.0,  // the limit of the scaled path
                          std::nextafter(8796093022208.0, 0.0),
                          999.999,
                          4503599627370497.0,
                          std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(),
                          std::nan(""),
                          -std::nan("")};
  for (double value : cases) expect_same_as_printf(value);
}

TEST(fixed_text, marker_for_values_that_are_not_finite) {
  char text[fixed_text_capacity];
  for (double value : {std::nan(""), -std::nan(""), std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity()}) {
    char* end = put_fixed_or_marker(text, value, 5, 4);
    EXPECT_EQ(std::string(text, end), "999.999");
  }
  char* end = put_fixed_or_marker(text, 999.999, 6, 3);
  EXPECT_EQ(std::string(text, end), "999.999");
  end = put_fixed_or_marker(text, -2.5, 5, 4);
  EXPECT_EQ(std::string(text, end), "-2.5000");
}

// The three large writers on more rows than one chunk holds, with NaN and
// huge values among them, against the rows fprintf writes.
TEST(fixed_text, row_writers_write_the_rows_of_fprintf) {
  WorkingDirectory here;
  for (const char* sub : {"TS", "TS_resamp", "OUTLIERS_deleted"}) here.make_directory(sub);
  SeriesBuffers& buffers = example_series("0.0", "0.0", "100.0");
  const int n = 8315;  // several chunks of rows, with room for the marked samples below
  std::mt19937_64 random(23);
  std::normal_distribution<double> noise(0.0, 1.0);
  for (int i = 0; i < n; ++i) {
    buffers.raw[0][i] = 0.001 * i + 1e-7 * noise(random);
    buffers.raw[1][i] = 1e-5 * (1.0 + 0.1 * noise(random));
    buffers.raw[2][i] = 5.0 + noise(random);
    buffers.raw[3][i] = noise(random);
    for (int c = 0; c < 4; ++c) buffers.resampled[c][i] = buffers.raw[c][i];
  }
  buffers.raw[2][100] = std::nan("");
  buffers.raw[3][5000] = -std::numeric_limits<double>::infinity();
  buffers.raw[2][7000] = 1e250;
  buffers.resampled[2][100] = std::nan("");
  buffers.resampled[3][8000] = -1e200;
  for (int c = 0; c < 4; ++c) buffers.raw_count[c] = n;
  buffers.resampled_count = n;
  RunSettings settings = example_settings();
  settings.o_osub = 1;
  MeasurementInfo info = example_info("U", "W");
  SeriesResults results{};
  start_series_results(results, 3, 0);
  results.u_prandtl = 5.0f;
  results.u_ref = 5.0f;

  // The rows as printf writes them. The time-series writers run on the
  // series as it is; the outlier removal then drops the two samples with a
  // NaN or an infinity and the outliers before it writes its file, whose
  // rows are those left in the buffers.
  std::string series_rows;
  std::string resampled_rows;
  std::string outlier_rows;
  auto marked = [](int width, int precision, double value) {
    char text[512];
    if (!std::isfinite(value)) return std::string("999.999");
    std::snprintf(text, sizeof text, "%*.*lf", width, precision, value);
    return std::string(text);
  };
  char row[2048];
  for (int i = 0; i < n; ++i) {
    std::snprintf(row, sizeof row, "%i   %s   %s   %s   %s\n", i,
                  marked(0, 6, buffers.raw[0][i] * 5.0 / 1.0).c_str(),
                  marked(5, 4, buffers.raw[2][i] / 5.0).c_str(), "999.999",
                  marked(5, 4, buffers.raw[3][i] / 5.0).c_str());
    series_rows += row;
    std::snprintf(row, sizeof row, "%i      %s      %s    %s\n", i,
                  marked(5, 3, buffers.resampled[0][i] * 1000.0).c_str(),
                  marked(5, 3, buffers.resampled[2][i]).c_str(),
                  marked(5, 3, buffers.resampled[3][i]).c_str());
    resampled_rows += row;
  }

  write_series_file(pool_of(1), buffers, settings, info, results);
  write_resampled_file(pool_of(1), buffers, info, results);
  buffers.raw[1][6000] = 1e250;  // a huge value that no band removes
  stdout_of([&] { remove_outliers(pool_of(1), buffers, settings, info, results); });
  ASSERT_EQ(results.non_finite_count, 2);
  for (int i = 0; i < buffers.raw_count[0]; ++i) {
    std::snprintf(row, sizeof row, "%i   %6.3lf   %2.1lf     %4.3lf   %4.3lf\n", i + 1,
                  buffers.raw[0][i] * 1000.0, buffers.raw[1][i] * 1000000.0, buffers.raw[2][i],
                  buffers.raw[3][i]);
    outlier_rows += row;
  }

  auto rows_of = [&](const char* path, const std::string& column_line_start) {
    std::string text = read_file(here.file(path));
    std::size_t column_line = text.find(column_line_start);
    EXPECT_NE(column_line, std::string::npos);
    return text.substr(text.find('\n', column_line) + 1);
  };
  EXPECT_EQ(rows_of("TS/proj_sub_K_FL_UW_lda1_2700_017_03_ORVA.ts", "VARIABLES="), series_rows);
  EXPECT_EQ(rows_of("TS_resamp/proj_sub_K_FL_UW_lda1_2700_017_03_resamp_ORVA.ts", "VARIABLES="),
            resampled_rows);
  EXPECT_EQ(
      rows_of("OUTLIERS_deleted/proj_sub_K_FL_UW_lda1_2700_017_03_ORVA.out_del", "Variables ="),
      outlier_rows);
}
