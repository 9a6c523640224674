// Opening the input files of a run (description, series, reference table).
//
// Only regular files are read: a FIFO, a device, a socket or a directory in
// place of an input file is refused before anything is read from it, and
// opening it never waits (a FIFO without a writer would block for ever).
#pragma once

#include <cstdio>
#include <string>

enum class InputFileState {
  missing,      // nothing of that name (or the name cannot be looked up)
  unreadable,   // a regular file that cannot be opened (permissions)
  not_regular,  // a FIFO, a device, a socket or a directory
  readable,     // a regular file, opened
};

struct InputFile {
  std::FILE* file;  // open when state is readable, else nullptr
  InputFileState state;
  const char* kind;  // not_regular: "a FIFO", "a directory", ...
  int error;         // errno of the failed open (missing, unreadable)
};

// Opens `path` with `mode` ("r" or "rb") when it is a regular file.
InputFile open_input_file(const char* path, const char* mode);

// What `path` is, without opening it for reading.
InputFileState input_file_state(const char* path);

// "a FIFO", "a directory", "a device", "a socket" or "not a regular file"
// for an entry that exists and is not a regular file.
const char* non_regular_kind(const char* path);

// The absolute working directory (for messages and the run summary).
std::string current_directory();
