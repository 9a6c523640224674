// ProgressLine: how far the long step of a series has come, on standard
// error.
//
// Only when standard error is a terminal: one line, rewritten in place
// with a carriage return, such as "series 3/45  spectrum 62 %" (or
// "series 1/1  autocorrelation 1200 lags" where the end is not known in
// advance), and cleared when the step ends. Standard output is flushed
// before a step's first line, so that protocol and progress never share a
// line of a terminal that shows both. Nothing is written when standard
// error is not a terminal. Only the thread of the series loop uses it.
#pragma once

#include <chrono>
#include <cstdio>

struct ProgressLine {
  std::FILE* out = nullptr;  // where the line goes; nullptr: progress is off
  int series_position = 0;   // 1 ... series_count: the series of the run being processed
  int series_count = 0;
  const char* step = nullptr;  // "reading", "spectrum", ...; nullptr between steps
  long long total = 0;         // units of the step; 0: not known in advance
  long long next_check = 0;    // count of done units from which the next update is looked at
  int shown_figure = -1;       // percent or count on the line
  int shown_length = 0;        // characters on the line
  std::chrono::steady_clock::time_point shown_at;
};

// The line of the run on standard error: on when standard error is a
// terminal (isatty(2)), off otherwise.
ProgressLine& progress_line();

// The series that the following steps belong to: position 1 ... count.
void set_progress_series(ProgressLine& line, int position, int count);

// Starts a step of `total` units (0: unknown) and shows it at 0.
void begin_progress(ProgressLine& line, const char* step, long long total);

void update_progress(ProgressLine& line, long long done);

// `done` units of the step are complete. Cheap enough for a loop: the line
// is looked at every half percent (every call for an unknown total) and
// rewritten at most ten times a second.
inline void show_progress(ProgressLine& line, long long done) {
  if (line.out != nullptr && done >= line.next_check) update_progress(line, done);
}

// Clears the line; the step is over.
void end_progress(ProgressLine& line);
