// Numbers of the large row writers as printf writes them, without printf.
//
// put_fixed gives the bytes of printf's "%W.Pf" in the C locale: the
// digits of the exact binary value rounded to P decimals (a tie to even),
// a '-' for every negative value (also one that rounds to zero, and -0.0),
// blanks on the left up to the width W. Non-finite values give "nan",
// "-nan", "inf" or "-inf" as printf does. The standard defines
// std::to_chars(fixed, P) to give printf's digits; put_fixed takes a faster
// path through one scaled integer where that is provably the same.
#pragma once

#include <cstddef>
#include <cstring>

constexpr int max_fixed_precision = 9;
// Room one number needs: "%.9f" of the largest double has 309 digits before
// the point.
constexpr int fixed_text_capacity = 352;

// Writes "%W.Pf" of `value` at `out` (fixed_text_capacity bytes of room);
// returns the end. 0 <= precision <= max_fixed_precision.
char* put_fixed(char* out, double value, int width, int precision);

// As put_fixed, but the marker "999.999" for a non-finite value, as
// value_text writes it (see result_file.h).
char* put_fixed_or_marker(char* out, double value, int width, int precision);

// Writes "%i" of `value`; returns the end (room: 12 bytes).
char* put_int(char* out, int value);

// Copies the text without its zero byte; returns the end. Inline, so that
// a literal's length is known where it is written.
inline char* put_text(char* out, const char* text) {
  std::size_t length = std::strlen(text);
  std::memcpy(out, text, length);
  return out + length;
}
