#include "ldastat/stats/row_writer.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "ldastat/run/console.h"
#include "ldastat/run/progress.h"

namespace {

struct FormattedChunk {
  char* text;  // rows_per_chunk * max_row_bytes bytes, allocated once
  int length;  // bytes formatted
};

// One wave: task 0 writes the chunks of the wave before (when there are
// any), the other tasks format one chunk each of this wave.
struct RowWave {
  std::FILE* file;
  RowFormatter format_row;
  const void* rows;
  int row_count;
  int first_chunk;  // row chunk formatted by the first format task
  int format_count;
  FormattedChunk* formatted;  // this wave's chunks
  FormattedChunk* written;    // the chunks of the wave before
  int write_count;
  int write_error;  // errno of the first write that failed (on whichever thread); 0: none
};

void format_chunk(const RowWave& wave, int c) {
  int first = (wave.first_chunk + c) * rows_per_chunk;
  int end = wave.row_count - first < rows_per_chunk ? wave.row_count : first + rows_per_chunk;
  char* begin = wave.formatted[c].text;
  char* out = begin;
  for (int row = first; row < end; ++row) out = wave.format_row(out, row, wave.rows);
  wave.formatted[c].length = static_cast<int>(out - begin);
}

// A failed write is left to the file's error indicator, which closing the
// file looks at; its errno is kept for the message.
void write_chunks(std::FILE* file, const FormattedChunk* chunks, int count, int& write_error) {
  for (int c = 0; c < count; ++c) {
    std::size_t length = static_cast<std::size_t>(chunks[c].length);
    if (std::fwrite(chunks[c].text, 1, length, file) != length && write_error == 0)
      write_error = errno != 0 ? errno : EIO;
  }
}

void run_wave_task(void* context, int task) {
  RowWave& wave = *static_cast<RowWave*>(context);
  if (wave.write_count > 0) {
    if (task == 0) {
      write_chunks(wave.file, wave.written, wave.write_count, wave.write_error);
      return;
    }
    --task;
  }
  format_chunk(wave, task);
}

// Two sets of `count` chunk buffers, allocated once for the largest wave
// of the run (the pages of a buffer are only touched as far as rows fill it).
FormattedChunk* chunk_sets(int count) {
  static std::vector<FormattedChunk> sets;
  if (static_cast<int>(sets.size()) < 2 * count) {
    for (FormattedChunk& chunk : sets) std::free(chunk.text);
    sets.clear();
    for (int c = 0; c < 2 * count; ++c)
      sets.push_back(
          {static_cast<char*>(allocate_run_memory(
               static_cast<std::size_t>(rows_per_chunk) * max_row_bytes, 1, "the row buffers")),
           0});
  }
  return sets.data();
}

}  // namespace

void write_rows(ThreadPool& pool, std::FILE* file, int row_count, RowFormatter format_row,
                const void* rows, const char* progress_step) {
  const int wave_chunks = chunks_per_thread * pool.thread_count;
  FormattedChunk* sets = chunk_sets(wave_chunks);
  const int chunk_count = (row_count + rows_per_chunk - 1) / rows_per_chunk;
  ProgressLine& progress = progress_line();
  if (progress_step != nullptr) begin_progress(progress, progress_step, row_count);

  RowWave wave{file, format_row, rows, row_count, 0, 0, nullptr, nullptr, 0, 0};
  for (int w = 0; wave.first_chunk < chunk_count; ++w) {
    wave.format_count =
        chunk_count - wave.first_chunk < wave_chunks ? chunk_count - wave.first_chunk : wave_chunks;
    wave.formatted = sets + (w % 2) * wave_chunks;
    PoolJob job;
    job.task = run_wave_task;
    job.context = &wave;
    job.task_count = (wave.write_count > 0 ? 1 : 0) + wave.format_count;
    start_pool_job(pool, job);
    finish_pool_job(pool, job);
    if (progress_step != nullptr)
      show_progress(progress, static_cast<long long>(wave.first_chunk) * rows_per_chunk);

    wave.written = wave.formatted;
    wave.write_count = wave.format_count;
    wave.first_chunk += wave.format_count;
  }
  write_chunks(file, wave.written, wave.write_count, wave.write_error);
  // The caller closes the file and names the reason of a failed write.
  if (wave.write_error != 0) errno = wave.write_error;
  if (progress_step != nullptr) end_progress(progress);
}
