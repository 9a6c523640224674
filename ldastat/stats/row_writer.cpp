#include "ldastat/stats/row_writer.h"

#include "ldastat/run/console.h"

void write_rows(std::FILE* file, int row_count, RowFormatter format_row, const void* rows) {
  static char* chunk = static_cast<char*>(allocate_run_memory(
      static_cast<std::size_t>(rows_per_chunk) * max_row_bytes, 1, "the row buffer"));
  for (int first = 0; first < row_count; first += rows_per_chunk) {
    int end = row_count - first < rows_per_chunk ? row_count : first + rows_per_chunk;
    char* out = chunk;
    for (int row = first; row < end; ++row) out = format_row(out, row, rows);
    std::fwrite(chunk, 1, static_cast<std::size_t>(out - chunk), file);
  }
}
