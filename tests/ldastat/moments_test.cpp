/*
 * Tests compute_moments on two components that moments_of writes into raw channels 2 and 3 of the
 * shared example buffers, with raw_count[0] set to their length. Each test compares the mean, rms,
 * confidence, skewness, flatness and covariance exactly against float values. The rms divides by
 * n: for 1, 2, 3, 4 the squared deviations sum to 5, and 5 / 4 = 1.25 gives rms 1.118034. The
 * flatness is the fourth central moment over rms^4: 2.5625 / 1.5625 = 1.64.
 */
#include "ldastat/stats/moments.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/ldastat/result_files_fixture.h"

namespace {

// Expected values below were worked out with every running sum rounded to
// a 32-bit float after each addition; they are compared exactly.
MomentStatistics moments_of(const std::vector<double>& first, const std::vector<double>& second,
                            double conf_i) {
  // Only the first n entries of channels 2 and 3 and raw_count[0] are set. Whatever else
  // example_series left in the buffers stays there.
  SeriesBuffers& buffers = example_series("0.0", "0.0", "100.0");
  int n = static_cast<int>(first.size());
  for (int i = 0; i < n; ++i) {
    buffers.raw[2][i] = first[i];
    buffers.raw[3][i] = second[i];
  }
  buffers.raw_count[0] = n;
  MomentStatistics moments{};
  compute_moments(pool_of(1), buffers, conf_i, moments);
  return moments;
}

}  // namespace

TEST(moments, one_to_four) {
  MomentStatistics m = moments_of({1, 2, 3, 4}, {2, 4, 6, 8}, 95.0);
  EXPECT_EQ(m.mean[0], 2.5f);
  EXPECT_EQ(m.rms[0], 1.1180340051651f);
  EXPECT_EQ(m.confidence[0], 1.0956733226776123f);  // 1.118034 / 2 * 1.96
  EXPECT_EQ(m.skewness[0], 0.0f);
  EXPECT_EQ(m.flatness[0], 1.6399999856948853f);
  // The second component is twice the first.
  EXPECT_EQ(m.mean[1], 5.0f);
  EXPECT_EQ(m.rms[1], 2.2360680103302f);
  EXPECT_EQ(m.skewness[1], 0.0f);
  EXPECT_EQ(m.flatness[1], 1.6399999856948853f);
}

TEST(moments, confidence_follows_the_level) {
  struct Case {
    double conf_i;
    float confidence;  // rms 1.7320508 / 2 * z
  };
  const Case cases[] = {
      {95.0, 1.697409749031067f},
      {90.0, 1.4246118068695068f},
      {99.0, 2.230881452560425f},
      {80.0, 0.0f},  // not tabulated
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.conf_i);
    // Deviations -1, -1, -1, 3: variance 12 / 4 = 3. The third moment is 24 / 4 = 6, and 6 / 3^1.5
    // = 1.1547. The fourth moment is 84 / 4 = 21, and 21 / 9 = 2.3333.
    MomentStatistics m = moments_of({0, 0, 0, 4}, {1, 1, 1, 1}, c.conf_i);
    EXPECT_EQ(m.mean[0], 1.0f);
    EXPECT_EQ(m.rms[0], 1.7320507764816284f);
    EXPECT_EQ(m.skewness[0], 1.154700517654419f);
    EXPECT_EQ(m.flatness[0], 2.3333332538604736f);
    EXPECT_EQ(m.confidence[0], c.confidence);
  }
}

TEST(moments, covariance_divides_by_n) {
  MomentStatistics m = moments_of({1, 2, 3, 4}, {2, 4, 6, 8}, 95.0);
  EXPECT_EQ(m.covariance, 2.5f);  // 10 / 4, not 10 / 3
}

TEST(moments, float_running_sum_loses_quarters_past_two_to_the_23) {
  std::vector<double> level(1000000, 10.25);
  MomentStatistics m = moments_of(level, level, 95.0);
  EXPECT_EQ(m.mean[0], 10.102299690246582f);  // the sum ends at 10,102,300
  EXPECT_EQ(m.mean[1], 10.102299690246582f);
}

TEST(moments, constant_component_has_undefined_skewness_and_flatness) {
  // A zero rms makes the skewness and flatness 0 / 0, so the test checks for NaN rather than a
  // number.
  MomentStatistics m = moments_of({1, 2, 3, 4}, {0.5, 0.5, 0.5, 0.5}, 95.0);
  EXPECT_EQ(m.mean[1], 0.5f);
  EXPECT_EQ(m.rms[1], 0.0f);
  EXPECT_EQ(m.confidence[1], 0.0f);
  EXPECT_TRUE(std::isnan(m.skewness[1]));
  EXPECT_TRUE(std::isnan(m.flatness[1]));
  EXPECT_EQ(m.covariance, 0.0f);
  // The other component is unaffected.
  EXPECT_EQ(m.flatness[0], 1.6399999856948853f);
}
