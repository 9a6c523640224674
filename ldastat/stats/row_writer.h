// The rows of a large result file, formatted a chunk at a time.
//
// Chunks of rows are formatted side by side on the pool and written in row
// order: while one thread writes the chunks of a wave, the others format
// those of the next. The bytes are those of formatting and writing the rows
// one after the other.
#pragma once

#include <cstdio>

#include "ldastat/run/thread_pool.h"

// Room for the longest row of a chunked writer: four numbers of
// fixed_text_capacity bytes, their separators and the row number.
constexpr int max_row_bytes = 1536;
constexpr int rows_per_chunk = 2048;
// Chunks formatted per wave and thread.
constexpr int chunks_per_thread = 2;

// Formats row `row` of `rows` at `out` (max_row_bytes of room); returns the
// end. Called on any thread of the pool: it only reads `rows`.
using RowFormatter = char* (*)(char* out, int row, const void* rows);

// Writes rows 0 ... row_count - 1 to `file`, in order. `progress_step`
// names the step on the progress line (nullptr: none).
void write_rows(ThreadPool& pool, std::FILE* file, int row_count, RowFormatter format_row,
                const void* rows, const char* progress_step);
