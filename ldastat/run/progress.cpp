/*
 * Keeps one self-rewriting status line on standard error, drawn only when standard error is a
 * terminal. begin_progress starts a step and draws 0. update_progress redraws when the figure
 * changes and at least 100 ms have passed since the last draw. end_progress blanks the line and
 * clears the step.
 */
#include "ldastat/run/progress.h"

#include <unistd.h>

constexpr auto min_update_interval = std::chrono::milliseconds(100);
// The line is looked at again after this share of the step (per mille),
// or after this many units when the end is not known.
constexpr long long check_every_per_mille = 5;
constexpr long long check_every_units = 64;

ProgressLine& progress_line() {
  // The line is built once, on the first call. out is set only when stderr is a terminal, and
  // every other function returns at once while out is null.
  static ProgressLine line = [] {
    ProgressLine terminal_line;
    if (isatty(STDERR_FILENO)) terminal_line.out = stderr;
    return terminal_line;
  }();
  return line;
}

void set_progress_series(ProgressLine& line, int position, int count) {
  line.series_position = position;
  line.series_count = count;
}

static int figure_of(const ProgressLine& line, long long done) {
  // With a known total, the figure is a capped percentage: 150 of 400 gives 37. Without a total,
  // the figure is the raw count shown as lags.
  if (line.total <= 0) return static_cast<int>(done);
  long long capped = done < line.total ? done : line.total;
  return static_cast<int>(100 * capped / line.total);
}

// Rewrites the line, padded with blanks over what a longer line left.
static void draw(ProgressLine& line, int figure) {
  char text[128];
  int length = std::snprintf(text, sizeof text, "series %d/%d  %s %d %s", line.series_position,
                             line.series_count, line.step, figure, line.total > 0 ? "%" : "lags");
  if (length < 0) return;
  if (length >= static_cast<int>(sizeof text)) length = static_cast<int>(sizeof text) - 1;
  // The padding covers the longest text drawn since the last end_progress: a 30-character text
  // after a 34-character one writes 4 blanks.
  std::fprintf(line.out, "\r%s%*s", text,
               line.shown_length > length ? line.shown_length - length : 0, "");
  if (line.shown_length < length) line.shown_length = length;
  std::fflush(line.out);
  line.shown_figure = figure;
  line.shown_at = std::chrono::steady_clock::now();
}

void begin_progress(ProgressLine& line, const char* step, long long total) {
  if (line.out == nullptr) return;
  // Flushing stdout first keeps buffered normal output from landing inside the line.
  std::fflush(stdout);
  line.step = step;
  line.total = total;
  line.next_check = 0;
  draw(line, 0);
  // With a known total, the next check comes after 5 per mille of it: a total of 400000 gives
  // 2000. Without a total, the next check comes after 64 units.
  line.next_check = total > 0 ? total * check_every_per_mille / 1000 : check_every_units;
}

void update_progress(ProgressLine& line, long long done) {
  if (line.out == nullptr || line.step == nullptr) return;
  line.next_check =
      done + (line.total > 0 ? line.total * check_every_per_mille / 1000 : check_every_units);
  int figure = figure_of(line, done);
  if (figure == line.shown_figure) return;
  if (std::chrono::steady_clock::now() - line.shown_at < min_update_interval) return;
  draw(line, figure);
}

void end_progress(ProgressLine& line) {
  if (line.out == nullptr || line.step == nullptr) return;
  std::fprintf(line.out, "\r%*s\r", line.shown_length, "");
  std::fflush(line.out);
  line.step = nullptr;
  line.shown_length = 0;
  line.shown_figure = -1;
}
