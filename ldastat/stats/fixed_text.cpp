#include "ldastat/stats/fixed_text.h"

#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "ldastat/stats/result_file.h"

static constexpr double decimal_scales[max_fixed_precision + 1] = {1e0, 1e1, 1e2, 1e3, 1e4,
                                                                   1e5, 1e6, 1e7, 1e8, 1e9};
static constexpr std::uint64_t decimal_units[max_fixed_precision + 1] = {
    1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};

// Below 2^43 the product |value| * 10^P, rounded once, lies within 2^-11 of
// the exact product.
static constexpr double exact_scaled_limit = 8796093022208.0;  // 2^43

// The digits of "%.Pf" without padding.
static char* fixed_digits(char* out, double value, int precision) {
  assert(precision >= 0 && precision <= max_fixed_precision);
  if (!std::isfinite(value))
    return out + std::snprintf(out, fixed_text_capacity, "%.*f", precision, value);
  double scaled = std::fabs(value) * decimal_scales[precision];
  if (scaled < exact_scaled_limit) {
    double nearest = std::nearbyint(scaled);
    // Away from a half, the nearest integer of the rounded product is that
    // of the exact product, which printf prints. Near a half, to_chars
    // decides from the exact binary value.
    if (std::fabs(scaled - nearest) <= 0.5 - 1.0 / 1024) {
      if (std::signbit(value)) *out++ = '-';
      auto units = static_cast<std::uint64_t>(nearest);
      out = std::to_chars(out, out + 24, units / decimal_units[precision]).ptr;
      if (precision > 0) {
        std::uint64_t fraction = units % decimal_units[precision];
        *out = '.';
        for (int d = precision; d >= 1; --d) {
          out[d] = static_cast<char>('0' + fraction % 10);
          fraction /= 10;
        }
        out += precision + 1;
      }
      return out;
    }
  }
  return std::to_chars(out, out + fixed_text_capacity, value, std::chars_format::fixed, precision)
      .ptr;
}

char* put_fixed(char* out, double value, int width, int precision) {
  char digits[fixed_text_capacity];
  int length = static_cast<int>(fixed_digits(digits, value, precision) - digits);
  for (int pad = length; pad < width; ++pad) *out++ = ' ';
  std::memcpy(out, digits, static_cast<std::size_t>(length));
  return out + length;
}

char* put_fixed_or_marker(char* out, double value, int width, int precision) {
  if (!std::isfinite(value)) return put_text(out, marker_text);
  return put_fixed(out, value, width, precision);
}

char* put_int(char* out, int value) { return std::to_chars(out, out + 12, value).ptr; }

char* put_text(char* out, const char* text) {
  std::size_t length = std::strlen(text);
  std::memcpy(out, text, length);
  return out + length;
}
