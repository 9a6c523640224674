// Choosing and reading the binary LDA series file of a series.
#pragma once

#include "ldastat/input/series_buffers.h"
#include "ldastat/run/run_settings.h"

// Sets series_file and series_nbr for series ts_stn + series_counter: the
// first of the six-, five-, four- and three-digit names that opens, else the
// two-digit name untested. A series number outside 1 to 45 ends the run
// with status 6.
void select_series_file(SeriesBuffers& buffers, const RunSettings& settings, int series_counter);

// True when the named file can be opened for reading, or when something
// that is no regular file has the name (read_series_file refuses it).
bool series_file_opens(const char* name);

// Says on standard error that series ts_stn + series_counter has no file
// (the names tried), and where a file of the directory suggests why: the
// series under a width that is not read; with `is_first_missing`, also
// meas_c naming a file itself, or series files of other measurement names.
// Returns the reason of the skip for the run summary (a static text).
const char* warn_missing_series(const RunSettings& settings, int series_counter,
                                bool is_first_missing);

// Reads header and the first four channel blocks of series_file into the
// buffers (which must be cleared). Ends the run with status 2 on a file that
// cannot be opened, is no regular file (a FIFO is never waited for) or breaks
// its own format, and with status 3 on unequal channel counts. Control
// characters of the header texts are kept as blanks.
void read_series_file(SeriesBuffers& buffers);
