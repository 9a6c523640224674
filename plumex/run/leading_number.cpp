/*
 * Reads a number at the start of a text, skipping leading white space, and reports through
 * number_end where the number ended. Without digits the result is 0 and number_end stays at the
 * start of text, which lets a caller tell "no number" from a zero.
 */
#include "plumex/run/leading_number.h"

#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

static bool is_white(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
static bool is_digit(char c) { return c >= '0' && c <= '9'; }

int leading_int(const char* text, const char** number_end) {
  if (number_end != nullptr) *number_end = text;
  const char* p = text;
  while (is_white(*p)) ++p;
  bool is_negative = *p == '-';
  if (*p == '+' || *p == '-') ++p;
  // One past INT_MAX is the magnitude of INT_MIN; larger values stop growing.
  const long long limit = static_cast<long long>(INT_MAX) + 1;
  long long magnitude = 0;
  const char* digits = p;
  for (; is_digit(*p); ++p) {
    magnitude = magnitude * 10 + (*p - '0');
    // Clamping at INT_MAX + 1 keeps the sum from overflowing: "-2147483648" gives INT_MIN, while
    // "2147483648" is cut to INT_MAX on return.
    if (magnitude > limit) magnitude = limit;
  }
  // A sign with no digits after it leaves number_end at text.
  if (number_end != nullptr && p != digits) *number_end = p;
  if (is_negative) return static_cast<int>(-magnitude);
  return static_cast<int>(magnitude > INT_MAX ? INT_MAX : magnitude);
}

double leading_double(const char* text, const char** number_end) {
  if (number_end != nullptr) *number_end = text;
  while (is_white(*text)) ++text;
  bool is_negative = *text == '-';
  // The sign is stepped over here and applied at the end, so from_chars sees only the magnitude.
  const char* digits = text + ((*text == '+' || *text == '-') ? 1 : 0);
  // from_chars would also take "inf" and "nan"; only decimal digits start a number.
  if (!is_digit(digits[0]) && !(digits[0] == '.' && is_digit(digits[1]))) return 0.0;
  const char* end = digits + std::strlen(digits);
  double magnitude = 0.0;
  std::from_chars_result result =
      std::from_chars(digits, end, magnitude, std::chars_format::general);
  // from_chars leaves the value unchanged when it is out of range; strtod over the same matched
  // characters gives HUGE_VAL on overflow or a tiny value on underflow.
  if (result.ec == std::errc::result_out_of_range)
    magnitude = std::strtod(std::string(digits, result.ptr).c_str(), nullptr);
  if (number_end != nullptr) *number_end = result.ptr;
  return is_negative ? -magnitude : magnitude;
}
