// The rows of a large result file, formatted a chunk at a time.
#pragma once

#include <cstdio>

// Room for the longest row of a chunked writer: four numbers of
// fixed_text_capacity bytes, their separators and the row number.
constexpr int max_row_bytes = 1536;
constexpr int rows_per_chunk = 4096;

// Formats row `row` of `rows` at `out` (max_row_bytes of room); returns the end.
using RowFormatter = char* (*)(char* out, int row, const void* rows);

// Writes rows 0 ... row_count - 1 to `file`, in order.
void write_rows(std::FILE* file, int row_count, RowFormatter format_row, const void* rows);
