// Cutting a six-column series text into line parts, and scanning the
// numbers of one part as "%lf %lf %lf %lf %lf %lf" does, without sscanf on
// the common path.
#pragma once

#include <cstddef>

// A read takes at most this many characters: a longer line is read in
// parts, and every part counts as a line of its own.
constexpr int line_part_capacity = 4999;
constexpr int sample_columns = 6;

// The end of the line part that starts at `begin` in the text [begin,
// end): after its line end, or after line_part_capacity characters, or at
// `end` for a last line without line end, whichever comes first. A part
// never starts inside a line except after line_part_capacity characters of
// it, so that every line start also starts a part.
const char* line_part_end(const char* begin, const char* end);

// Reads the columns of one line part like sscanf with "%lf %lf %lf %lf %lf
// %lf": white space before a number is skipped, a number may start with "+"
// or "-", reading stops at the first column that is not a number, and text
// after the sixth number is ignored. Every column not read is set to 0.0.
// Returns the number of columns read. Values are those of strtod; forms
// that from_chars alone would read differently (hexadecimal, "inf", "nan",
// a dangling exponent such as "1e+", magnitudes beyond the double range)
// are handed to sscanf itself.
int scan_sample_line(const char* begin, const char* end, double values[sample_columns]);

// Readable bytes that scan_line_part needs after the end of the text (the
// scan looks at 64 bytes at a time).
constexpr int scan_padding = 64;

// Scans the line part that starts at `begin` in the text [begin, end),
// which scan_padding readable bytes follow: its columns as scan_sample_line
// reads them, and its end (that of line_part_end). A short line of plain
// decimal numbers is classified byte by byte at once, its line end found on
// the way and its numbers converted from their digits side by side; any
// other part is cut by line_part_end and read by scan_sample_line.
const char* scan_line_part(const char* begin, const char* end, double values[sample_columns]);
