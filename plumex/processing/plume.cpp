#include "plumex/processing/plume.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <string>

#include "plumex/processing/normalisation.h"
#include "plumex/processing/result_file.h"

// Rows of the result file (blocks) one task formats at a time.
constexpr int blocks_per_task = 16384;

static int task_count_of(int block_count) {
  return static_cast<int>((block_count + (blocks_per_task - 1LL)) / blocks_per_task);
}

// The blocks first ... end - 1 of a task (in 64 bits: a series may hold up
// to INT_MAX - 1 blocks).
struct TaskBlocks {
  int first;
  int end;
};
static TaskBlocks blocks_of_task(int task, int block_count) {
  long long first = static_cast<long long>(task) * blocks_per_task;
  return TaskBlocks{static_cast<int>(first),
                    static_cast<int>(std::min<long long>(block_count, first + blocks_per_task))};
}

void write_plume_result(const CcSettings& settings, const CcDescription& description,
                        const CcSeries& series, ThreadPool& pool) {
  const PlumeBlocks& blocks = series.blocks;
  double strength = source_strength(settings, description, series);
  double reproducibility = normalised_reproducibility(settings, ResultKind::plume,
                                                      series.reference_velocity, strength, 0.0);
  print_normalisation_warnings(settings, ResultKind::plume, strength, 0.0);
  CcResultFile file;
  open_result_file(file, settings, description);
  write_header(file, ResultKind::plume, settings, description, series, strength, reproducibility,
               nullptr);

  double length = settings.REFLTH;
  double length_squared = std::pow(length, 2.0);
  double reference_velocity = series.reference_velocity;
  std::fprintf(file.handle, "ZONE T=\"plume-release\"\n");
  // The rows of a task are formatted side by side with those of the others
  // and written in their turn, in block order. A task never throws: one
  // that finds no memory for its rows says so in its turn, and the run ends
  // after the step (the unfinished file is removed).
  bool is_out_of_memory = false;  // set in turns
  auto write_rows = [&](int task) {
    const TaskBlocks range = blocks_of_task(task, blocks.block_count);
    std::string text;
    bool is_formatted = true;
    try {
      text.reserve(static_cast<std::size_t>(range.end - range.first) * 24);
      for (int b = range.first; b < range.end; ++b) {
        if (!(blocks.time[b] >= settings.T_NDLE)) continue;
        double time = (blocks.time[b] - settings.T_NDLE) * reference_velocity / length;
        double concentration =
            length_squared * (blocks.concentration[b] * reference_velocity) / strength / 1.0e6;
        char row[plume_row_capacity];
        text.append(row, put_plume_row(row, time, concentration));
      }
    } catch (const std::bad_alloc&) {
      is_formatted = false;
    }
    wait_for_turn(pool, task);
    if (!is_formatted) is_out_of_memory = true;
    if (!is_out_of_memory) std::fwrite(text.data(), 1, text.size(), file.handle);
    end_turn(pool);
  };
  run_tasks(pool, task_count_of(blocks.block_count), write_rows);
  if (is_out_of_memory) throw std::bad_alloc();
  close_result_file(file);
}

void evaluate_plume(const CcSettings& settings, const CcDescription& description,
                    const CcSeries& series, ThreadPool& pool) {
  write_plume_result(settings, description, series, pool);
}
