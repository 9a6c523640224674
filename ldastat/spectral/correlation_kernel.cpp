#include "ldastat/spectral/correlation_kernel.h"

#include <cassert>
#include <cmath>

// A block of lags runs as vectors of lanes (double_lanes.h), one lane per
// lag. The lanes hold doubles whose values are always 32-bit floats: each
// addition is done in double and rounded back, exactly as
// `float sum; sum += x;` does; the rounding is a plain convert of the whole
// vector down to floats (FloatLanes) and up again.

static float pearson(float cov, float var_a, float var_b) {
  return static_cast<float>(
      cov / (std::sqrt(static_cast<double>(var_a)) * std::sqrt(static_cast<double>(var_b))));
}

void leading_float_sums(const double* x, int n, float* leading_sums) {
  float sum = 0.0f;
  leading_sums[0] = sum;
  for (int i = 0; i < n; ++i) {
    sum = static_cast<float>(sum + x[i]);
    leading_sums[i + 1] = sum;
  }
}

// One lag on its own, for the last lags of a series.
static float correlation_at_lag(const double* x, int n, const float* leading_sums, int k) {
  int m = n - k;
  const double* lagged = x + k;
  float b_sum = 0.0f;
  for (int i = 0; i < m; ++i) b_sum = static_cast<float>(b_sum + lagged[i]);
  float a_mean = leading_sums[m] / static_cast<float>(m);
  float b_mean = b_sum / static_cast<float>(m);
  float cov = 0.0f;
  float var_a = 0.0f;
  float var_b = 0.0f;
  for (int i = 0; i < m; ++i) {
    double da = x[i] - a_mean;
    double db = lagged[i] - b_mean;
    cov = static_cast<float>(cov + db * da);
    var_a = static_cast<float>(var_a + da * da);
    var_b = static_cast<float>(var_b + db * db);
  }
  return pearson(cov, var_a, var_b);
}

// Lags k0 ... k0 + block_lags - 1, `width` lags per vector.
// Lane l pairs x[i] with lagged[l + i], so the lagged samples of a vector
// are one load. The first `common` pairs of samples exist in every lane;
// the longer lanes then finish their chains one by one, still in index
// order. The vector loops are unrolled so that every accumulator can stay
// in a register.
struct CorrelationBlock {
  template <int width>
  [[gnu::always_inline]] static void run(const double* x, int n, const float* leading_sums, int k0,
                                         float* out) {
    using Lanes = DoubleLanes<width>;
    using Floats = FloatLanes<width>;
    constexpr int vector_count = correlation_block_vectors(width);
    constexpr int block_lags = vector_count * width;
    auto round_to_float = [](Lanes& value) {
#if (defined(__x86_64__) || defined(__i386__)) && !defined(__clang__)
      if constexpr (width == 8) {
        // One conversion each way (g++ 12 splits the widening of a
        // converted vector of eight floats into two halves). The builtins
        // are expanded inside the AVX-512F kernel: no call, no ABI.
        constexpr int current_rounding = 4;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
        value = __builtin_ia32_cvtps2pd512_mask(
            __builtin_ia32_cvtpd2ps512_mask(value, Floats{}, -1, current_rounding), Lanes{}, -1,
            current_rounding);
#pragma GCC diagnostic pop
        return;
      }
#endif
      value = __builtin_convertvector(__builtin_convertvector(value, Floats), Lanes);
    };
    const double* lagged = x + k0;
    int common = n - k0 - (block_lags - 1);
    assert(common >= 1);

    Lanes b_sum[vector_count] = {};
    for (int i = 0; i < common; ++i) {
#pragma GCC unroll 8
      for (int v = 0; v < vector_count; ++v) {
        Lanes xb;
        load_lanes(lagged + i + width * v, xb);
        b_sum[v] += xb;
        round_to_float(b_sum[v]);
      }
    }
    Lanes a_mean[vector_count];
    Lanes b_mean[vector_count];
    for (int l = 0; l < block_lags; ++l) {
      int m = n - k0 - l;
      float sum = static_cast<float>(b_sum[l / width][l % width]);
      for (int i = common; i < m; ++i) sum = static_cast<float>(sum + lagged[l + i]);
      a_mean[l / width][l % width] = leading_sums[m] / static_cast<float>(m);
      b_mean[l / width][l % width] = sum / static_cast<float>(m);
    }

    Lanes cov[vector_count] = {};
    Lanes var_a[vector_count] = {};
    Lanes var_b[vector_count] = {};
    for (int i = 0; i < common; ++i) {
      Lanes xa;
      broadcast(x[i], xa);
#pragma GCC unroll 8
      for (int v = 0; v < vector_count; ++v) {
        Lanes xb;
        load_lanes(lagged + i + width * v, xb);
        Lanes da = xa - a_mean[v];
        Lanes db = xb - b_mean[v];
        cov[v] += db * da;
        var_a[v] += da * da;
        var_b[v] += db * db;
        round_to_float(cov[v]);
        round_to_float(var_a[v]);
        round_to_float(var_b[v]);
      }
    }
    for (int l = 0; l < block_lags; ++l) {
      int m = n - k0 - l;
      double am = a_mean[l / width][l % width];
      double bm = b_mean[l / width][l % width];
      float c = static_cast<float>(cov[l / width][l % width]);
      float va = static_cast<float>(var_a[l / width][l % width]);
      float vb = static_cast<float>(var_b[l / width][l % width]);
      for (int i = common; i < m; ++i) {
        double da = x[i] - am;
        double db = lagged[l + i] - bm;
        c = static_cast<float>(c + db * da);
        va = static_cast<float>(va + da * da);
        vb = static_cast<float>(vb + db * db);
      }
      out[l] = pearson(c, va, vb);
    }
  }
};

void correlation_at_lags(LaneWidth lanes, const double* x, int n, const float* leading_sums,
                         int first_lag, int lag_count, float* out) {
  assert(first_lag >= 0 && first_lag + lag_count <= n);
  const int block_lags = correlation_block_lags(lanes);
  int l = 0;
  for (; l + block_lags <= lag_count; l += block_lags)
    run_with_lanes<CorrelationBlock>(lanes, x, n, leading_sums, first_lag + l, out + l);
  for (; l < lag_count; ++l) out[l] = correlation_at_lag(x, n, leading_sums, first_lag + l);
}
