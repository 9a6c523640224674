#include "plumex/run/series_scanner.h"

#include <bit>
#include <cassert>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

const char* line_part_end(const char* begin, const char* end) {
  std::size_t available = static_cast<std::size_t>(end - begin);
  std::size_t limit = available < line_part_capacity ? available : line_part_capacity;
  const char* line_end = static_cast<const char*>(std::memchr(begin, '\n', limit));
  return line_end != nullptr ? line_end + 1 : begin + limit;
}

static bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
static bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "%lf" itself on [p, end), for the forms the fast path leaves alone.
static const char* scan_number_with_sscanf(const char* p, const char* end, double& value) {
  char copy[line_part_capacity + 1];
  std::size_t length = static_cast<std::size_t>(end - p);
  assert(length <= line_part_capacity);
  std::memcpy(copy, p, length);
  copy[length] = '\0';
  int consumed = 0;
  if (std::sscanf(copy, "%lf%n", &value, &consumed) != 1) return nullptr;
  return p + consumed;
}

// Exact powers of ten: 10^22 is the largest power of ten a double holds.
static constexpr double exact_powers_of_ten[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                 1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The common form "digits[.digits]" with at most 19 digits, read as the
// integer w of all its digits divided by 10^f (f the fraction digits): when
// w <= 2^53 and f <= 22 both are exact doubles and the one division rounds
// correctly, so the value equals strtod's (Clinger's fast path). Returns
// nullptr, leaving the number to from_chars, for any other form or range,
// and when an exponent or an "x" follows.
static const char* scan_short_decimal(const char* p, const char* end, double& magnitude) {
  constexpr long max_digits = 19;  // below 10^19 the digits fit 64 bits
  std::uint64_t w = 0;
  const char* integer = p;
  for (; p < end && is_digit(*p); ++p) w = w * 10 + static_cast<std::uint64_t>(*p - '0');
  long digit_count = p - integer;
  long fraction_digits = 0;
  if (p < end && *p == '.') {
    const char* fraction = ++p;
    for (; p < end && is_digit(*p); ++p) w = w * 10 + static_cast<std::uint64_t>(*p - '0');
    fraction_digits = p - fraction;
    digit_count += fraction_digits;
  }
  // Past 19 digits w has wrapped around; it is not used then.
  if (digit_count > max_digits || fraction_digits > 22 || w > (std::uint64_t{1} << 53))
    return nullptr;
  if (p < end && (*p == 'e' || *p == 'E' || *p == 'x' || *p == 'X')) return nullptr;
  magnitude = static_cast<double>(w) / exact_powers_of_ten[fraction_digits];
  return p;
}

// One number as "%lf" reads it from p (white space already skipped): the
// position after it, or nullptr when no number starts at p.
static const char* scan_number(const char* p, const char* end, double& value) {
  const char* digits = p;
  bool is_negative = false;
  if (digits < end && (*digits == '+' || *digits == '-')) {
    is_negative = *digits == '-';
    ++digits;
  }
  bool is_decimal = digits < end && (is_digit(*digits) ||
                                     (*digits == '.' && digits + 1 < end && is_digit(digits[1])));
  if (is_decimal) {
    double magnitude = 0.0;
    if (const char* stop = scan_short_decimal(digits, end, magnitude)) {
      value = is_negative ? -magnitude : magnitude;
      return stop;
    }
    std::from_chars_result result =
        std::from_chars(digits, end, magnitude, std::chars_format::general);
    const char* stop = result.ptr;
    // "%lf" reads on over a dangling exponent ("2e", "2e+") and the "x" of
    // "0x", where from_chars stops; such numbers go to sscanf.
    bool is_longer_for_scanf =
        stop < end && (*stop == 'e' || *stop == 'E' ||
                       ((*stop == 'x' || *stop == 'X') && stop - digits == 1 && *digits == '0'));
    if (result.ec == std::errc() && !is_longer_for_scanf) {
      value = is_negative ? -magnitude : magnitude;
      return stop;
    }
  }
  return scan_number_with_sscanf(p, end, value);
}

int scan_sample_line(const char* begin, const char* end, double values[sample_columns]) {
  const char* p = begin;
  int count = 0;
  for (; count < sample_columns; ++count) {
    while (p < end && is_space(*p)) ++p;
    if (p == end) break;
    const char* next = scan_number(p, end, values[count]);
    if (next == nullptr) break;
    p = next;
  }
  for (int k = count; k < sample_columns; ++k) values[k] = 0.0;
  return count;
}

// ---------------------------------------------------------------------------
// The common line, classified whole.

#if defined(__SSE2__)

// Positions of the bytes of the 64 bytes from p by class, bit i for p[i].
struct ByteClasses {
  std::uint64_t digit = 0;
  std::uint64_t point = 0;
  std::uint64_t sign = 0;      // "+" or "-"
  std::uint64_t space = 0;     // white space as "%lf" skips it: " ", "\t" ... "\r"
  std::uint64_t line_end = 0;  // "\n"
};

static ByteClasses classify_bytes(const char* p) {
  ByteClasses classes;
  for (int block = 0; block < 4; ++block) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * block));
    auto bits_of = [&](__m128i is_in_class) {
      return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(is_in_class)))
             << (16 * block);
    };
    // Signed comparisons: bytes from 0x80 on are negative and in no range.
    __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8('0' - 1)),
                                  _mm_cmplt_epi8(bytes, _mm_set1_epi8('9' + 1)));
    __m128i control_space = _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8('\t' - 1)),
                                          _mm_cmplt_epi8(bytes, _mm_set1_epi8('\r' + 1)));
    classes.digit |= bits_of(digit);
    classes.point |= bits_of(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('.')));
    classes.sign |= bits_of(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('+')),
                                         _mm_cmpeq_epi8(bytes, _mm_set1_epi8('-'))));
    classes.space |=
        bits_of(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')), control_space));
    classes.line_end |= bits_of(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')));
  }
  return classes;
}

// Masks of the lowest k bytes of a word, k = 0 ... 8.
static constexpr std::uint64_t low_bytes[] = {0,
                                              0xFF,
                                              0xFFFF,
                                              0xFFFFFF,
                                              0xFFFFFFFF,
                                              0xFFFFFFFFFF,
                                              0xFFFFFFFFFFFF,
                                              0xFFFFFFFFFFFFFF,
                                              ~std::uint64_t{0}};

// The value of the `count` (1 ... 8) decimal digits in the lowest bytes of
// `word`, the first (lowest byte) the most significant: their nibbles moved
// to the top bytes, then combined into 2, 4 and 8 digits per lane.
static std::uint64_t digits_value(std::uint64_t word, int count) {
  std::uint64_t digits = (word & 0x0F0F0F0F0F0F0F0F) << (8 * (8 - count));
  digits = (digits * 10 + (digits >> 8)) & 0x00FF00FF00FF00FF;
  digits = (digits * 100 + (digits >> 16)) & 0x0000FFFF0000FFFF;
  return (digits * 10000 + (digits >> 32)) & 0xFFFFFFFF;
}

// Eight digits from digit `from` on of the number whose digits start at p
// and whose point (if any) is byte `point` after p: the point taken out.
static std::uint64_t digit_word(const char* p, int from, int point) {
  int kept = point - from;  // bytes of the word before the point
  kept = kept < 0 ? 0 : kept > 8 ? 8 : kept;
  std::uint64_t before, after;
  std::memcpy(&before, p + from, sizeof before);
  std::memcpy(&after, p + from + 1, sizeof after);
  return (before & low_bytes[kept]) | (after & ~low_bytes[kept]);
}

// The line part at `begin` when it ends with a line end within 64 bytes and
// holds only numbers of the form [+-]digits[.digits] or [+-].digits with 1
// to 16 digits between white space: each value is w / 10^f as
// scan_short_decimal forms it (w all the digits, at most 2^53, f those
// after the point), so the columns are scan_sample_line's. Returns the
// part's end, or nullptr (`values` undefined) for any other part.
static const char* scan_plain_line(const char* begin, const char* end,
                                   double values[sample_columns]) {
  static constexpr std::uint64_t powers[] = {1,      10,      100,      1000,     10000,
                                             100000, 1000000, 10000000, 100000000};
  const ByteClasses classes = classify_bytes(begin);
  const std::ptrdiff_t available = end - begin;
  std::uint64_t line_ends = classes.line_end;
  if (available < 64) line_ends &= (std::uint64_t{1} << available) - 1;
  if (line_ends == 0) return nullptr;
  const int length = std::countr_zero(line_ends) + 1;
  const std::uint64_t in_part = length == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << length) - 1;
  if ((in_part & ~(classes.digit | classes.point | classes.sign | classes.space)) != 0)
    return nullptr;
  const std::uint64_t token = in_part & ~classes.space;
  std::uint64_t starts = token & ~(token << 1);
  std::uint64_t lasts = token & ~(token >> 1);
  if ((classes.sign & in_part & ~starts) != 0) return nullptr;  // a sign only in front
  std::uint64_t points = classes.point & in_part;
  int count = 0;
  for (; count < sample_columns && starts != 0; ++count) {
    const int first = std::countr_zero(starts);
    const int last = std::countr_zero(lasts);
    starts &= starts - 1;
    lasts &= lasts - 1;
    const int digits_from = first + static_cast<int>((classes.sign >> first) & 1);
    // The token's point is the first one left, when it lies in the token;
    // a second one there makes the token no plain number.
    const int point_at = points != 0 ? std::countr_zero(points) : 64;
    const bool has_point = point_at <= last;
    if (has_point) {
      points &= points - 1;
      if (points != 0 && std::countr_zero(points) <= last) return nullptr;
    }
    const int digit_count = last + 1 - digits_from - (has_point ? 1 : 0);
    if (digit_count < 1 || digit_count > 16) return nullptr;
    const char* digits = begin + digits_from;
    const int point = has_point ? point_at - digits_from : digit_count;
    std::uint64_t w;
    if (digit_count <= 8) {
      w = digits_value(digit_word(digits, 0, point), digit_count);
    } else {
      w = digits_value(digit_word(digits, 0, point), 8) * powers[digit_count - 8] +
          digits_value(digit_word(digits, 8, point), digit_count - 8);
      if (w > (std::uint64_t{1} << 53)) return nullptr;
    }
    const double magnitude = static_cast<double>(w) / exact_powers_of_ten[digit_count - point];
    values[count] = begin[first] == '-' ? -magnitude : magnitude;
  }
  for (int k = count; k < sample_columns; ++k) values[k] = 0.0;
  return begin + length;
}

const char* scan_line_part(const char* begin, const char* end, double values[sample_columns]) {
  if constexpr (std::endian::native == std::endian::little) {
    if (const char* part_end = scan_plain_line(begin, end, values)) return part_end;
  }
  const char* part_end = line_part_end(begin, end);
  scan_sample_line(begin, part_end, values);
  return part_end;
}

#else

const char* scan_line_part(const char* begin, const char* end, double values[sample_columns]) {
  const char* part_end = line_part_end(begin, end);
  scan_sample_line(begin, part_end, values);
  return part_end;
}

#endif
