/*
 * Tests the real FFT kernel: bit-for-bit equality with the plain transcription at each lane width
 * the processor offers, the batched segment form in its half-complex row layout, table reuse
 * across lengths, agreement with a long-double direct DFT, small hand-worked cases, and refusal of
 * bad lengths. Every test shares the one table set from tables(). The two tests that switch
 * lane_width restore the processor's width at their end.
 */
#include "ldastat/spectral/real_fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "ldastat/spectral/double_lanes.h"
#include "tests/support/plain_real_fft.h"

static RealFftTables& tables() {
  // Allocated on first use and never freed, so every test works on the same tables and sees
  // whatever lane_width was last stored in them.
  static RealFftTables* shared = allocate_real_fft_tables();
  return *shared;
}

static std::vector<double> random_samples(int n, unsigned seed) {
  // Seeding the engine makes each sample vector repeatable for a given seed and length.
  std::mt19937_64 engine(seed);
  std::uniform_real_distribution<double> value(-10.0, 10.0);
  std::vector<double> samples(n);
  for (double& sample : samples) sample = value(engine);
  return samples;
}

static bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  // memcmp compares bit patterns, so 0.0 against -0.0 counts as a difference where == would not.
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// The kernel widths to compare: two lanes, and four and eight where the
// processor has them.
static std::vector<LaneWidth> lane_choices() {
  // Two lanes are always tested; a widest width of four adds four, and a widest width of eight
  // adds both four and eight.
  std::vector<LaneWidth> widths{LaneWidth::two};
  LaneWidth widest = processor_lane_width();
  if (widest != LaneWidth::two) widths.push_back(LaneWidth::four);
  if (widest == LaneWidth::eight) widths.push_back(LaneWidth::eight);
  return widths;
}

TEST(real_fft, matches_plain_transcription_bit_for_bit) {
  RealFftTables& shared = tables();
  // Kept so the width can be put back after the loops for the tests that follow.
  const LaneWidth processor = shared.lane_width;
  for (LaneWidth width : lane_choices()) {
    shared.lane_width = width;
    for (int n = 2; n <= 65536; n *= 2) {
      for (unsigned seed = 1; seed <= 2; ++seed) {
        SCOPED_TRACE(testing::Message() << "n = " << n << ", seed = " << seed
                                        << ", lanes: " << static_cast<int>(width));
        // The seed mixes seed and length: seed 1 with n = 8 gives 7919 + 8 = 7927.
        std::vector<double> re = random_samples(n, seed * 7919u + static_cast<unsigned>(n));
        // The differing starting values (123.0 here, -5.0 for the plain transform) mean bit
        // equality holds only if both transforms overwrite the imaginary array.
        std::vector<double> im(n, 123.0);
        std::vector<double> plain_re = re;
        std::vector<double> plain_im(n, -5.0);
        ASSERT_EQ(plain_real_fft(plain_re.data(), plain_im.data(), n), 0);
        ASSERT_EQ(real_fft(shared, re.data(), im.data(), n), real_fft_ok);
        EXPECT_TRUE(same_bits(re, plain_re));
        EXPECT_TRUE(same_bits(im, plain_im));
      }
    }
  }
  shared.lane_width = processor;
}

// Batches of segments side by side, one per lane, at every lane width:
// every lane holds its segment's half-complex order bit for bit as the
// plain transform gives it (Re X_k at k <= n/2, Im X_k at n - k), and the
// lanes past the segment count repeat the last segment.
TEST(real_fft, segments_side_by_side_match_plain_transcription_bit_for_bit) {
  RealFftTables& shared = tables();
  const LaneWidth processor = shared.lane_width;
  // Segment s starts at sample s * 30, so neighbouring windows overlap. The extra shift * lanes
  // samples keep the last lane's window inside the vector.
  constexpr int shift = 30;
  for (LaneWidth width : lane_choices()) {
    shared.lane_width = width;
    const int lanes = static_cast<int>(width);
    for (int n = 2; n <= 65536; n *= 2) {
      // Full batches, a single segment and (for the shorter lengths) a
      // batch one short.
      for (int count : {lanes, 1, lanes - 1}) {
        // A count of lanes - 1 is skipped when it is below 2, because with two lanes it would
        // repeat the single-segment case. It is also skipped above n = 4096.
        if (count == lanes - 1 && (count < 2 || n > 4096)) continue;
        SCOPED_TRACE(testing::Message()
                     << "n = " << n << ", segments: " << count << ", lanes: " << lanes);
        std::vector<double> samples = random_samples(n + shift * lanes, 31u * n + count);
        std::vector<double> rows(static_cast<std::size_t>(batch_row_count(n)) * lanes, -1.0);
        prepare_real_fft_tables(shared, n);
        real_fft_segments(shared, width, samples.data(), shift, count, rows.data(), n);
        int mismatches = 0;
        for (int s = 0; s < lanes; ++s) {
          // For example, with 4 lanes and 3 segments, lane 3 is checked against segment 2.
          const int segment = s < count ? s : count - 1;
          std::vector<double> re(samples.begin() + segment * shift,
                                 samples.begin() + segment * shift + n);
          std::vector<double> im(n);
          plain_real_fft(re.data(), im.data(), n);
          std::vector<double> half_complex(n);
          for (int k = 0; k < n; ++k)
            half_complex[k] = rows[static_cast<std::size_t>(batch_row_place(k)) * lanes + s];
          std::vector<double> expected(n);
          for (int k = 0; k <= n / 2; ++k) expected[k] = re[k];
          // For n = 8, entries 0 to 4 hold Re X0 to Re X4, and entries 7, 6 and 5 hold Im X1, Im
          // X2 and Im X3.
          for (int k = 1; k < n / 2; ++k) expected[n - k] = im[k];
          if (!same_bits(half_complex, expected)) ++mismatches;
        }
        EXPECT_EQ(mismatches, 0);
      }
    }
  }
  shared.lane_width = processor;
}

TEST(real_fft, tables_of_another_length_are_rebuilt) {
  // Alternating lengths through the same tables still match.
  for (int n : {1024, 16, 1024, 4096, 16}) {
    SCOPED_TRACE(n);
    std::vector<double> re = random_samples(n, 99);
    std::vector<double> im(n);
    std::vector<double> plain_re = re;
    std::vector<double> plain_im(n);
    plain_real_fft(plain_re.data(), plain_im.data(), n);
    real_fft(tables(), re.data(), im.data(), n);
    EXPECT_TRUE(same_bits(re, plain_re));
    EXPECT_TRUE(same_bits(im, plain_im));
  }
}

TEST(real_fft, agrees_with_direct_dft_on_small_lengths) {
  const long double two_pi = 6.283185307179586476925286766559L;
  for (int n = 1; n <= 128; n *= 2) {
    SCOPED_TRACE(n);
    std::vector<double> x = random_samples(n, 4242);
    std::vector<double> re = x;
    // Filled with 7.0 so that stale imaginary input would show in the comparison.
    std::vector<double> im(n, 7.0);
    ASSERT_EQ(real_fft(tables(), re.data(), im.data(), n), real_fft_ok);
    for (int k = 0; k < n; ++k) {
      long double sum_re = 0.0L;
      long double sum_im = 0.0L;
      for (int j = 0; j < n; ++j) {
        // Reducing j * k modulo n keeps the angle below 2π, which holds down the rounding in cos
        // and sin.
        long double angle = two_pi * static_cast<long double>((static_cast<long>(j) * k) % n) / n;
        sum_re += x[j] * std::cos(angle);
        sum_im -= x[j] * std::sin(angle);
      }
      EXPECT_NEAR(re[k], static_cast<double>(sum_re), 1e-11) << "k = " << k;
      EXPECT_NEAR(im[k], static_cast<double>(sum_im), 1e-11) << "k = " << k;
    }
  }
}

TEST(real_fft, small_lengths_by_hand) {
  // N = 2: X0 = a + b, X1 = a - b. N = 4 with x = 1, 2, 3, 4:
  // X0 = 10, X1 = -2 + 2i, X2 = -2, X3 = -2 - 2i.
  std::vector<double> re{3.0, 5.0};
  std::vector<double> im{9.0, 9.0};
  ASSERT_EQ(real_fft(tables(), re.data(), im.data(), 2), real_fft_ok);
  EXPECT_EQ(re, (std::vector<double>{8.0, -2.0}));
  EXPECT_EQ(im, (std::vector<double>{0.0, 0.0}));

  re = {1.0, 2.0, 3.0, 4.0};
  im = {9.0, 9.0, 9.0, 9.0};
  ASSERT_EQ(real_fft(tables(), re.data(), im.data(), 4), real_fft_ok);
  EXPECT_EQ(re, (std::vector<double>{10.0, -2.0, -2.0, -2.0}));
  EXPECT_EQ(im, (std::vector<double>{0.0, 2.0, 0.0, -2.0}));

  // N = 1: the sample is its own transform.
  re = {4.5};
  im = {9.0};
  ASSERT_EQ(real_fft(tables(), re.data(), im.data(), 1), real_fft_ok);
  EXPECT_EQ(re[0], 4.5);
  EXPECT_EQ(im[0], 0.0);
}

TEST(real_fft, refused_lengths_leave_arrays_unchanged) {
  struct Case {
    int n;
    int expected;
  };
  // Code -20003 is for n below one, and -20009 is for lengths that are not a power of two. The
  // arrays hold only four values, so any write for these lengths would show as a change.
  const Case cases[] = {
      {0, -20003},      // below one
      {-8, -20003},     // negative
      {3, -20009},      // odd
      {12, -20009},     // even, not a power of two
      {16383, -20009},  // one below a power of two
      {1500000, -20009},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    std::vector<double> re{1.0, 2.0, 3.0, 4.0};
    std::vector<double> im{5.0, 6.0, 7.0, 8.0};
    EXPECT_EQ(real_fft(tables(), re.data(), im.data(), c.n), c.expected);
    EXPECT_EQ(re, (std::vector<double>{1.0, 2.0, 3.0, 4.0}));
    EXPECT_EQ(im, (std::vector<double>{5.0, 6.0, 7.0, 8.0}));
  }
}
