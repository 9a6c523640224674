/*
 * Parses the number at the start of a text by scanning it directly. leading_int builds the value
 * itself. leading_double finds where a decimal number ends and converts only that copy with
 * strtod. leading_float narrows the double.
 */
#include "ldastat/run/number_text.h"

#include <climits>
#include <cstdlib>
#include <cstring>

static const char* skip_white_space(const char* text) {
  while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r' || *text == '\v' ||
         *text == '\f')
    ++text;
  return text;
}

static bool is_digit(char c) { return c >= '0' && c <= '9'; }

int leading_int(const char* text) {
  const char* p = skip_white_space(text);
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  long long value = 0;
  for (; is_digit(*p); ++p) {
    // Accumulation stops once value passes INT_MAX + 1, so long digit runs cannot overflow long
    // long. The clamps below then give INT_MAX, or INT_MIN for "-2147483648" and beyond.
    if (value <= static_cast<long long>(INT_MAX) + 1) value = value * 10 + (*p - '0');
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

double leading_double(const char* text) {
  const char* start = skip_white_space(text);
  const char* p = start;
  if (*p == '+' || *p == '-') ++p;
  const char* mantissa = p;
  while (is_digit(*p)) ++p;
  bool has_digits = p != mantissa;
  if (*p == '.') {
    ++p;
    const char* fraction = p;
    while (is_digit(*p)) ++p;
    has_digits = has_digits || p != fraction;
  }
  if (!has_digits) return 0.0;
  // An e without digits after it, as in "1e" or "2e+", is left out, so the number ends before the
  // e.
  if (*p == 'e' || *p == 'E') {
    const char* exponent = p + 1;
    if (*exponent == '+' || *exponent == '-') ++exponent;
    if (is_digit(*exponent)) {
      p = exponent;
      while (is_digit(*p)) ++p;
    }
  }
  // strtod on the copied number alone gives the correctly rounded value
  // without ever seeing what follows it.
  char number[512];
  std::size_t length = static_cast<std::size_t>(p - start);
  // A number longer than 511 characters is cut to its first 511.
  if (length >= sizeof number) length = sizeof number - 1;
  std::memcpy(number, start, length);
  number[length] = '\0';
  return std::strtod(number, nullptr);
}

float leading_float(const char* text) { return static_cast<float>(leading_double(text)); }
