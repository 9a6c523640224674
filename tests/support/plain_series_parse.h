// The six-column series parsed plainly, one line part after the other in a
// single pass: the reference that the chunked reader of PLUMEX, on any
// number of threads, must match bit for bit.
#pragma once

#include <string>
#include <vector>

#include "plumex/run/series_scanner.h"

struct PlainSeries {
  std::vector<double> time;       // column 1
  std::vector<double> trigger;    // column 5
  std::vector<double> effective;  // column 4 - column 3
  double prandtl_sum = 0.0;       // column 2, summed in file order
  double source_flow_sum = 0.0;   // column 6, summed in file order
};

// A part ends after its line end or after line_part_capacity characters,
// whichever comes first; the rest of the text after the last line end is a
// part too.
inline PlainSeries plain_series_parse(const std::string& text) {
  PlainSeries series;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = start;
    while (end < text.size() && end - start < line_part_capacity) {
      ++end;
      if (text[end - 1] == '\n') break;
    }
    double values[sample_columns];
    scan_sample_line(text.data() + start, text.data() + end, values);
    series.time.push_back(values[0]);
    series.trigger.push_back(values[4]);
    series.effective.push_back(values[3] - values[2]);
    series.prandtl_sum += values[1];
    series.source_flow_sum += values[5];
    start = end;
  }
  return series;
}
