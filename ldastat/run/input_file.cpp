/*
 * Classifies and opens input paths so that only regular files reach stdio. On POSIX,
 * open_input_file opens without blocking, checks the opened descriptor with fstat, clears
 * O_NONBLOCK and wraps the descriptor with fdopen. On Windows it checks the path with stat first
 * and then calls fopen. input_file_state and non_regular_kind look a path up with stat without
 * opening it, and current_directory gives the directory for messages.
 */
#include "ldastat/run/input_file.h"

#include <cerrno>
#include <vector>

#if defined(_WIN32)
#include <direct.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

// Maps a stat mode to the wording used in messages; the Windows branch tells apart only
// directories.
static const char* kind_of_mode(unsigned mode) {
#if defined(_WIN32)
  if ((mode & S_IFMT) == S_IFDIR) return "a directory";
  return "not a regular file";
#else
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
#endif
}

const char* non_regular_kind(const char* path) {
  struct stat entry {};
  if (stat(path, &entry) != 0) return "not a regular file";
  return kind_of_mode(static_cast<unsigned>(entry.st_mode));
}

InputFileState input_file_state(const char* path) {
  struct stat entry {};
  if (stat(path, &entry) != 0) return InputFileState::missing;
  if ((entry.st_mode & S_IFMT) != S_IFREG) return InputFileState::not_regular;
#if defined(_WIN32)
  return InputFileState::readable;
#else
  return access(path, R_OK) == 0 ? InputFileState::readable : InputFileState::unreadable;
#endif
}

InputFile open_input_file(const char* path, const char* mode) {
  InputFile input{nullptr, InputFileState::missing, "", 0};
#if defined(_WIN32)
  InputFileState state = input_file_state(path);
  if (state == InputFileState::not_regular) {
    input.state = state;
    input.kind = non_regular_kind(path);
    return input;
  }
  input.file = std::fopen(path, mode);
  input.state = input.file != nullptr ? InputFileState::readable : InputFileState::missing;
  input.error = input.file != nullptr ? 0 : errno;
  return input;
#else
  // Without O_NONBLOCK, opening a FIFO waits for a writer.
  int descriptor = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) {
    input.error = errno;
    // A socket cannot be opened at all; it is still no missing file.
    InputFileState state = input_file_state(path);
    // A regular file that stat finds but open refuses is reported as unreadable: a file without
    // read permission gives readable from input_file_state here, and unreadable in the result.
    input.state = state == InputFileState::readable ? InputFileState::unreadable : state;
    if (state == InputFileState::not_regular) input.kind = non_regular_kind(path);
    return input;
  }
  struct stat entry {};
  // Checking the open descriptor rather than the path again gives the type of the file actually
  // opened, even if the name changed after open.
  if (fstat(descriptor, &entry) != 0 || !S_ISREG(entry.st_mode)) {
    input.state = InputFileState::not_regular;
    input.kind = kind_of_mode(static_cast<unsigned>(entry.st_mode));
    close(descriptor);
    return input;
  }
  int flags = fcntl(descriptor, F_GETFL);
  // O_NONBLOCK was needed only so that open would not wait, and the stream gets the descriptor
  // without it.
  if (flags >= 0) fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
  input.file = fdopen(descriptor, mode);
  if (input.file == nullptr) {
    input.error = errno;
    input.state = InputFileState::unreadable;
    close(descriptor);
    return input;
  }
  input.state = InputFileState::readable;
  return input;
#endif
}

std::string current_directory() {
  std::vector<char> path(4096);
  for (;;) {
#if defined(_WIN32)
    if (_getcwd(path.data(), static_cast<int>(path.size())) != nullptr) return path.data();
#else
    if (getcwd(path.data(), path.size()) != nullptr) return path.data();
#endif
    // Only ERANGE means the buffer was too small. The buffer doubles from 4096 until it passes 1u
    // << 20; past that, or on any other error, "." is returned.
    if (errno != ERANGE || path.size() > (1u << 20)) return ".";
    path.resize(path.size() * 2);
  }
}
