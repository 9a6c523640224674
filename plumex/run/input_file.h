// Opening the input files of a run, and saying why one cannot be read.
//
// Only regular files are read: a FIFO, a device, a socket or a directory
// given as the description or the series would make the run wait for input
// that never ends, or read garbage. Such a file is opened without blocking,
// recognised, and closed again before anything is read from it.
#pragma once

#include <cstdio>
#include <string>

// Why open_regular_file opened nothing: an errno, or the kind of a file
// that is not regular.
struct InputFileProblem {
  int error = 0;               // errno of the failed open; 0 for a file not regular
  const char* kind = nullptr;  // "a directory", "a FIFO", ...; nullptr when error is set
};

// `path` opened for reading when it is a regular file; nullptr otherwise,
// with the reason in `problem`.
std::FILE* open_regular_file(const char* path, InputFileProblem& problem);

// The error line for a description file that was not opened: the absolute
// directory it was looked for in, and what a missing one usually means.
void explain_description_problem(const char* path, const InputFileProblem& problem);

// The error line for a series file (INPUTF) that was not opened; for a
// missing one, a file of a similar name in its directory when there is one.
void explain_series_problem(const char* path, const InputFileProblem& problem);

// The regular file in the directory of `path` whose name is nearest to the
// name of `path`: at most 2 edits away (letters without case) or the same
// up to the extension. Empty when there is none.
std::string similar_file_name(const char* path);
