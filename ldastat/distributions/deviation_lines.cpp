#include "ldastat/distributions/deviation_lines.h"

#include <cstring>

#include "ldastat/stats/fixed_text.h"

constexpr int deviation_line_capacity = 8 + fixed_text_capacity + 1;
constexpr int deviation_chunk_size = 8192;

void write_deviation_lines(std::FILE* out, const double* deviation, int count) {
  static const char prefix[] = " delta: ";
  constexpr int prefix_length = sizeof prefix - 1;
  char chunk[deviation_chunk_size + deviation_line_capacity];
  int used = 0;
  for (int i = 0; i < count; ++i) {
    if (used > deviation_chunk_size) {
      std::fwrite(chunk, 1, static_cast<std::size_t>(used), out);
      used = 0;
    }
    // fprintf(out, " delta: %3.2lf\n", value)
    char* line = chunk + used;
    std::memcpy(line, prefix, prefix_length);
    char* end = put_fixed(line + prefix_length, deviation[i], 3, 2);
    *end = '\n';
    used += static_cast<int>(end + 1 - line);
  }
  std::fwrite(chunk, 1, static_cast<std::size_t>(used), out);
}
