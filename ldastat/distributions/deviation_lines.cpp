/*
 * Formats each deviation value as the prefix, the put_fixed text of width 3 with 2 decimals, and a
 * newline, and has write_rows produce these rows on the pool into out.
 */
#include "ldastat/distributions/deviation_lines.h"

#include <cstring>

#include "ldastat/stats/fixed_text.h"
#include "ldastat/stats/row_writer.h"

// fprintf(out, " delta: %3.2lf\n", deviation[i])
static char* format_deviation_line(char* out, int i, const void* deviation) {
  static const char prefix[] = " delta: ";
  constexpr int prefix_length = sizeof prefix - 1;
  std::memcpy(out, prefix, prefix_length);
  char* end = put_fixed(out + prefix_length, static_cast<const double*>(deviation)[i], 3, 2);
  *end = '\n';
  return end + 1;
}

void write_deviation_lines(ThreadPool& pool, std::FILE* out, const double* deviation, int count) {
  // 8 counts the prefix bytes and 1 the newline.
  static_assert(8 + fixed_text_capacity + 1 <= max_row_bytes, "a line fits a row");
  write_rows(pool, out, count, format_deviation_line, deviation, nullptr);
}
