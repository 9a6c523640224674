// The segment average of the power spectrum written out plainly, one
// segment after the other with the plain FFT: the reference that the
// spectrum's batched and vectorised average must match bit for bit.
#pragma once

#include <vector>

#include "tests/support/plain_real_fft.h"

struct PlainSegmentAverage {
  std::vector<double> line_power;  // G[0 ... N/2]; entry 0 unused
  double variance = 0.0;
  int segment_count = 0;
};

// Segments x[o ... o + N - 1] for o = 0, 30, 60, ... while o + N < n (the
// first always); x must hold at least N values. Each transform is divided
// by N (k >= 1), its power summed over k = 1 ... N - 1 and added twice to
// G[k] for k < N/2, once for the Nyquist line.
inline PlainSegmentAverage plain_segment_average(const std::vector<double>& x, int n, int N) {
  PlainSegmentAverage average;
  average.line_power.assign(N / 2 + 1, 0.0);
  std::vector<double> re(N);
  std::vector<double> im(N);
  double total_power = 0.0;
  int o = 0;
  do {
    for (int j = 0; j < N; ++j) {
      re[j] = x[o + j];
      im[j] = 0.0;
    }
    plain_real_fft(re.data(), im.data(), N);
    for (int k = 1; k < N; ++k) {
      re[k] = re[k] / N;
      im[k] = im[k] / N;
    }
    double P = 0.0;
    for (int k = 1; k < N; ++k) P += re[k] * re[k] + im[k] * im[k];
    total_power += P;
    for (int k = 1; k <= N / 2; ++k) {
      double power = re[k] * re[k] + im[k] * im[k];
      average.line_power[k] += k < N / 2 ? 2.0 * power : power;
    }
    o += 30;
    ++average.segment_count;
  } while (o + N < n);
  for (int k = 1; k <= N / 2; ++k)
    average.line_power[k] = average.line_power[k] / average.segment_count;
  average.variance = total_power / average.segment_count;
  return average;
}
