// The wind-direction distribution counted the straightforward way, one pass
// over the samples per class: the reference the one-pass counting of
// LDASTAT must match (tests) and the baseline of its benchmark.
#pragma once

#include <cmath>
#include <vector>

struct DirectionReference {
  double width = 0.0;                   // class width 360 / cn_dir, degrees
  std::vector<double> count_1;          // direction (I), classes from -180
  std::vector<double> count_deviation;  // deviation from the mean, classes from -180
  std::vector<double> count_2;          // direction (II), classes from 0 (may be shorter)
};

// Directions atan2(b, a) in degrees, their deviation from the mean folded
// into [-180, 180), and direction (II) = approach + direction (I) folded
// into [0, 360). Class bounds grow by repeated addition of the width;
// direction (I) and the deviation are counted in one pass per class (while
// hi <= 180), direction (II) in its own (while hi <= 360), in [lo, hi).
inline DirectionReference per_class_direction_counts(const double* a, const double* b, int n,
                                                     int cn_dir, double approach_direction) {
  std::vector<double> direction_1(n), deviation(n), direction_2(n);
  double sum = 0.0;
  for (int i = 0; i < n; ++i) {
    direction_1[i] = std::atan2(b[i], a[i]) * 57.29577950560105;
    sum += direction_1[i];
  }
  double mean = sum / n;
  for (int i = 0; i < n; ++i) {
    deviation[i] = direction_1[i] - mean;
    if (deviation[i] < -180) deviation[i] += 360;
    if (deviation[i] >= 180) deviation[i] += -360;
    direction_2[i] = approach_direction + direction_1[i];
    if (direction_2[i] < 0) direction_2[i] += 360;
    if (direction_2[i] >= 360) direction_2[i] += -360;
  }
  DirectionReference counts;
  double w = 360.0 / cn_dir;
  counts.width = w;
  double lo = -180.0, hi = lo + w;
  do {
    double c1 = 0, cd = 0;
    for (int i = 0; i < n; ++i) {
      if (lo <= direction_1[i] && direction_1[i] < hi) c1 += 1;
      if (lo <= deviation[i] && deviation[i] < hi) cd += 1;
    }
    counts.count_1.push_back(c1);
    counts.count_deviation.push_back(cd);
    lo = lo + w;
    hi = hi + w;
  } while (hi <= 180.0);
  lo = 0.0;
  hi = w;
  do {
    double c2 = 0;
    for (int i = 0; i < n; ++i)
      if (lo <= direction_2[i] && direction_2[i] < hi) c2 += 1;
    counts.count_2.push_back(c2);
    lo = lo + w;
    hi = hi + w;
  } while (hi <= 360.0);
  return counts;
}
