/*
 * Computes the optimal string alignment distance row by row, keeping only three rows, so memory
 * grows with the length of b alone.
 */
#include "plumex/run/edit_distance.h"

#include <algorithm>
#include <cctype>
#include <vector>

static bool same_letter(char x, char y) {
  return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
}

int edit_distance(std::string_view a, std::string_view b) {
  // Three rows of the distance table: i - 2, i - 1 and i.
  std::size_t width = b.size() + 1;
  std::vector<int> before_last(width), last(width), row(width);
  for (std::size_t j = 0; j < width; ++j) last[j] = static_cast<int>(j);
  for (std::size_t i = 1; i <= a.size(); ++i) {
    row[0] = static_cast<int>(i);
    for (std::size_t j = 1; j < width; ++j) {
      int substitution = same_letter(a[i - 1], b[j - 1]) ? 0 : 1;
      row[j] = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + substitution});
      // A swap of two neighbours costs one edit, counted from two rows back: "REFLTH" to "REFTLH"
      // gives 1, not 2.
      if (i > 1 && j > 1 && same_letter(a[i - 1], b[j - 2]) && same_letter(a[i - 2], b[j - 1]))
        row[j] = std::min(row[j], before_last[j - 2] + 1);
    }
    // After both swaps, last holds the newest row and row reuses the oldest buffer, which the next
    // pass overwrites entirely.
    std::swap(before_last, last);
    std::swap(last, row);
  }
  // For an empty a the loop never runs and the result is the length of b.
  return last[b.size()];
}
