// Series and result rows for the tests of the fluctuation distributions.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/ldastat/result_files_fixture.h"
#include "tests/support/direction_reference.h"

struct Components {
  std::vector<double> a;  // first component, m/s
  std::vector<double> b;  // second component, m/s
};

// The shared buffers holding `samples` as raw channels 2 and 3 (the
// outlier-cleaned series), with the location texts of the examples.
inline SeriesBuffers& series_with(const Components& samples, const char* series_nbr = "03") {
  SeriesBuffers& buffers = example_series("0.0", "0.0", "100.0", series_nbr);
  int n = static_cast<int>(samples.a.size());
  for (int channel = 0; channel < read_channels; ++channel) buffers.raw_count[channel] = n;
  for (int i = 0; i < n; ++i) {
    buffers.raw[2][i] = samples.a[i];
    buffers.raw[3][i] = samples.b[i];
  }
  return buffers;
}

struct DistributionFile {
  std::vector<std::string> lines;  // the whole file
  std::size_t variables_line;      // index of the "Variables =" line
  std::vector<std::string> rows;   // the class rows after the zone line
};

// Reads a distribution file: its rows follow the column and the zone line.
inline DistributionFile read_distribution_file(const std::string& path) {
  DistributionFile file{file_lines(path), 0, {}};
  while (file.variables_line < file.lines.size() &&
         file.lines[file.variables_line].rfind("Variables =", 0) != 0)
    ++file.variables_line;
  EXPECT_LT(file.variables_line + 1, file.lines.size()) << "no column and zone line in " << path;
  if (file.variables_line + 1 < file.lines.size())
    file.rows.assign(file.lines.begin() + static_cast<long>(file.variables_line) + 2,
                     file.lines.end());
  return file;
}

// The row of class j of a direction distribution file.
inline std::string direction_row(int j, double centre_1, double centre_2, double count_1,
                                 double count_deviation, double count_2, int n) {
  char row[256];
  std::snprintf(row, sizeof row,
                "%i  %5.1lf  %5.1lf  %5.1lf %5.0lf  %5.4lf %5.0lf  %5.4lf %5.0lf  %5.4lf", j,
                centre_1, centre_1, centre_2, count_1, count_1 / n, count_deviation,
                count_deviation / n, count_2, count_2 / n);
  return row;
}

// The rows of the per-class reference counts; count (II) 0 for a row its
// loop did not reach.
inline std::vector<std::string> per_class_direction_rows(const Components& samples, int cn_dir,
                                                         double approach_direction) {
  int n = static_cast<int>(samples.a.size());
  DirectionReference counts =
      per_class_direction_counts(samples.a.data(), samples.b.data(), n, cn_dir, approach_direction);
  double w = counts.width;
  std::vector<std::string> rows;
  double centre_1 = w / 2 - 180.0, centre_2 = w / 2;
  for (std::size_t j = 0; j < counts.count_1.size(); ++j) {
    double c2 = j < counts.count_2.size() ? counts.count_2[j] : 0.0;
    rows.push_back(direction_row(static_cast<int>(j) + 1, centre_1, centre_2, counts.count_1[j],
                                 counts.count_deviation[j], c2, n));
    centre_1 += w;
    centre_2 += w;
  }
  return rows;
}

// The counting the straightforward way: Sturges' rule, extrema from +-100000, one pass
// per class with (lo, hi], occurrences summed sample by sample.
inline std::vector<std::string> per_class_speed_rows(const Components& samples, int cn_spd,
                                                     float u_ref) {
  int n = static_cast<int>(samples.a.size());
  int k = cn_spd > 0 ? cn_spd : static_cast<int>(std::log10(2.0 * (n / 2)) / std::log10(2.0) + 1);
  std::vector<double> p(n), q(n);
  double min_p = 100000.0, max_p = -100000.0, min_q = 100000.0, max_q = -100000.0;
  for (int i = 0; i < n; ++i) {
    p[i] = samples.a[i] / u_ref;
    q[i] = samples.b[i] / u_ref;
    if (p[i] < min_p) min_p = p[i];
    if (p[i] > max_p) max_p = p[i];
    if (q[i] < min_q) min_q = q[i];
    if (q[i] > max_q) max_q = q[i];
  }
  double w_p = (max_p - min_p) / (2 * k - 2) * 2.0;
  double w_q = (max_q - min_q) / (2 * k - 2) * 2.0;
  double lo_p = min_p - 0.5 * w_p, hi_p = min_p + 0.5 * w_p;
  double lo_q = min_q - 0.5 * w_q, hi_q = min_q + 0.5 * w_q;
  std::vector<std::string> rows;
  for (int j = 1; j <= k; ++j) {
    int count_p = 0, count_q = 0;
    double occurrence_p = 0.0, occurrence_q = 0.0;
    for (int i = 0; i < n; ++i) {
      if (lo_p < p[i] && p[i] <= hi_p) {
        count_p += 1;
        occurrence_p += 1.0 / n;
      }
      if (lo_q < q[i] && q[i] <= hi_q) {
        count_q += 1;
        occurrence_q += 1.0 / n;
      }
    }
    char row[256];
    std::snprintf(row, sizeof row, "%i   %5.4lf  %5.4lf   %i  %i   %5.4lf  %5.4lf", j,
                  lo_p + 0.5 * w_p, lo_q + 0.5 * w_q, count_p, count_q, occurrence_p, occurrence_q);
    rows.push_back(row);
    lo_p = lo_p + w_p;
    hi_p = lo_p + w_p;
    lo_q = lo_q + w_q;
    hi_q = lo_q + w_q;
  }
  return rows;
}
