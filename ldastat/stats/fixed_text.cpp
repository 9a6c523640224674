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

// "00" ... "99": two digits per table look-up.
static constexpr char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes the `count` lowest decimal digits of `value` (with leading zeros)
// so that they end at `end`.
static void put_digits_before(char* end, std::uint64_t value, int count) {
  for (; count >= 2; count -= 2) {
    std::memcpy(end - 2, digit_pairs + 2 * (value % 100), 2);
    end -= 2;
    value /= 100;
  }
  if (count == 1) end[-1] = static_cast<char>('0' + value % 10);
}

static int digit_count(std::uint64_t value) {
  int count = 1;
  for (; value >= 10000; value /= 10000) count += 4;
  if (value >= 1000) return count + 3;
  if (value >= 100) return count + 2;
  if (value >= 10) return count + 1;
  return count;
}

// The digits of "%.Pf" without padding (the general form).
static char* fixed_digits(char* out, double value, int precision) {
  if (!std::isfinite(value))
    return out + std::snprintf(out, fixed_text_capacity, "%.*f", precision, value);
  return std::to_chars(out, out + fixed_text_capacity, value, std::chars_format::fixed, precision)
      .ptr;
}

// "%W.Pf" through the scaled integer, precision P fixed at compile time (the
// divisions by powers of ten become multiplications). False, and nothing
// written, where that path does not apply.
template <int P>
static bool put_scaled(char*& out, double value, int width) {
  constexpr std::uint64_t unit = decimal_units[P];
  double scaled = std::fabs(value) * decimal_scales[P];
  if (!(scaled < exact_scaled_limit)) return false;
  // The nearest integer (a tie to even), as nearbyint gives it in the
  // default rounding mode: below 2^52 adding and subtracting 2^52 rounds
  // to a whole number, without a library call.
  double nearest = (scaled + 0x1p52) - 0x1p52;
  // Away from a half, the nearest integer of the rounded product is that of
  // the exact product, which printf prints. Near a half, to_chars decides
  // from the exact binary value.
  if (!(std::fabs(scaled - nearest) <= 0.5 - 1.0 / 1024)) return false;
  const auto units = static_cast<std::uint64_t>(nearest);
  const std::uint64_t integer = units / unit;
  const bool is_negative = std::signbit(value);
  const int integer_digits = digit_count(integer);
  const int length = (is_negative ? 1 : 0) + integer_digits + (P > 0 ? 1 + P : 0);
  char* at = out;
  for (int pad = length; pad < width; ++pad) *at++ = ' ';
  if (is_negative) *at++ = '-';
  put_digits_before(at + integer_digits, integer, integer_digits);
  at += integer_digits;
  if constexpr (P > 0) {
    *at = '.';
    put_digits_before(at + 1 + P, units % unit, P);
    at += 1 + P;
  }
  out = at;
  return true;
}

char* put_fixed(char* out, double value, int width, int precision) {
  assert(precision >= 0 && precision <= max_fixed_precision);
  bool is_done = false;
  switch (precision) {
    case 0:
      is_done = put_scaled<0>(out, value, width);
      break;
    case 1:
      is_done = put_scaled<1>(out, value, width);
      break;
    case 2:
      is_done = put_scaled<2>(out, value, width);
      break;
    case 3:
      is_done = put_scaled<3>(out, value, width);
      break;
    case 4:
      is_done = put_scaled<4>(out, value, width);
      break;
    case 5:
      is_done = put_scaled<5>(out, value, width);
      break;
    case 6:
      is_done = put_scaled<6>(out, value, width);
      break;
    case 7:
      is_done = put_scaled<7>(out, value, width);
      break;
    case 8:
      is_done = put_scaled<8>(out, value, width);
      break;
    default:
      is_done = put_scaled<9>(out, value, width);
      break;
  }
  if (is_done) return out;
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
