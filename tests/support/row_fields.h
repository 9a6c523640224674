// Splitting a result row into its fields.
#pragma once

#include <string>
#include <vector>

// The fields of a row whose values are separated by three blanks; the
// padding of a right-aligned value (any further blanks) belongs to the
// value that follows it.
inline std::vector<std::string> split_row_fields(const std::string& row) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    std::size_t content = row.find_first_not_of(' ', start);
    std::size_t at = content == std::string::npos ? content : row.find("   ", content);
    if (at == std::string::npos) break;
    fields.push_back(row.substr(start, at - start));
    start = at + 3;
  }
  fields.push_back(row.substr(start));
  return fields;
}
