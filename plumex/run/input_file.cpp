/*
 * Opens input files only when they are regular, and turns a failed open into one error line.
 * open_regular_file fills InputFileProblem with either an errno or a file kind.
 * explain_description_problem and explain_series_problem choose their message from it. For a
 * missing series, similar_file_name scans its directory and compares names with edit_distance to
 * offer a hint.
 */
#include "plumex/run/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "plumex/run/cc_description.h"
#include "plumex/run/console.h"
#include "plumex/run/edit_distance.h"

namespace fs = std::filesystem;

// A name this many edits from the one asked for is offered as a hint.
constexpr int max_hint_distance = 2;
// Directories are searched up to this many entries for a hint.
constexpr int max_hint_entries = 100000;

static const char* kind_of_file(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

std::FILE* open_regular_file(const char* path, InputFileProblem& problem) {
  // Reset first, so a problem from an earlier call does not survive; on success both fields stay
  // empty.
  problem = InputFileProblem{};
  // Without O_NONBLOCK, opening a FIFO would wait for a writer.
  int descriptor = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) {
    problem.error = errno;
    return nullptr;
  }
  struct stat status {};
  if (fstat(descriptor, &status) != 0) {
    problem.error = errno;
    close(descriptor);
    return nullptr;
  }
  // The type is checked on the open descriptor, not by path, so the file checked is the one that
  // is read.
  if (!S_ISREG(status.st_mode)) {
    problem.kind = kind_of_file(status.st_mode);
    close(descriptor);
    return nullptr;
  }
  int flags = fcntl(descriptor, F_GETFL);
  // Blocking mode is restored for the reads that follow; a failing F_GETFL leaves the flags as
  // they are.
  if (flags != -1) fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
  std::FILE* file = fdopen(descriptor, "r");
  // On a failed fdopen the descriptor is closed here, and nullptr is returned with the errno in
  // problem.
  if (file == nullptr) {
    problem.error = errno;
    close(descriptor);
  }
  return file;
}

// The absolute directory of `path` (the working directory for a bare name).
static std::string directory_of(const char* path) {
  std::error_code ignored;
  // A relative path is resolved against the working directory; lexically_normal then removes "."
  // and ".." parts without touching the file system.
  fs::path absolute = fs::absolute(fs::path(path), ignored);
  return absolute.parent_path().lexically_normal().string();
}

// ENOTDIR counts as missing: a file where a directory is expected means the file cannot be there.
static bool is_missing(int error) { return error == ENOENT || error == ENOTDIR; }

void explain_description_problem(const char* path, const InputFileProblem& problem) {
  std::string directory = directory_of(path);
  if (problem.kind != nullptr)
    print_error("%s in %s is %s, not a regular file: it is not read", description_file_name,
                directory.c_str(), problem.kind);
  else if (is_missing(problem.error))
    print_error(
        "%s not found in %s: plumex is started inside a measurement directory, the one that "
        "holds %s and the series",
        description_file_name, directory.c_str(), description_file_name);
  else
    print_error("%s in %s cannot be read: %s", description_file_name, directory.c_str(),
                std::strerror(problem.error));
}

void explain_series_problem(const char* path, const InputFileProblem& problem) {
  // An empty path is reported as no series given, before any errno is looked at.
  if (path[0] == '\0') {
    print_error("no series file given: INPUTF:FILE names it (plumex --help lists the keys)");
  } else if (problem.kind != nullptr) {
    print_error("the series file \"%s\" (INPUTF) is %s, not a regular file: it is not read", path,
                problem.kind);
  } else if (is_missing(problem.error)) {
    std::string directory = directory_of(path);
    std::string similar = similar_file_name(path);
    if (similar.empty())
      print_error("the series file \"%s\" (INPUTF) does not exist in %s", path, directory.c_str());
    else
      print_error("the series file \"%s\" (INPUTF) does not exist in %s; did you mean \"%s\"?",
                  path, directory.c_str(), similar.c_str());
  } else {
    print_error("the series file \"%s\" (INPUTF) cannot be read: %s", path,
                std::strerror(problem.error));
  }
}

std::string similar_file_name(const char* path) {
  fs::path wanted(path);
  std::string name = wanted.filename().string();
  std::string stem = wanted.stem().string();
  fs::path directory = wanted.parent_path();
  // For a bare name the parent path is empty, so the working directory is searched.
  if (directory.empty()) directory = ".";
  std::error_code error;
  fs::directory_iterator entries(directory, error);
  std::string best;
  // Starting one above the limit, only candidates within max_hint_distance can become the best.
  int best_distance = max_hint_distance + 1;
  int seen = 0;
  // The loop stops at the first iteration error or after max_hint_entries entries, so a huge
  // directory cannot stall the message.
  for (; !error && entries != fs::directory_iterator() && seen < max_hint_entries;
       entries.increment(error), ++seen) {
    std::error_code ignored;
    if (!entries->is_regular_file(ignored)) continue;
    std::string candidate = entries->path().filename().string();
    // The description file is never offered as the series.
    if (candidate == description_file_name) continue;
    int distance = edit_distance(name, candidate);
    // The same name with another extension counts as one edit.
    if (distance > 1 && !stem.empty() && entries->path().stem().string() == stem) distance = 1;
    // Ties go to the name that sorts first, so the hint does not depend on directory order: for
    // "run1.dat", both "run2.dat" (1 edit) and "run1.txt" (same stem, so 1) tie, and "run1.txt"
    // wins.
    if (distance < best_distance || (distance == best_distance && candidate < best)) {
      best_distance = distance;
      best = candidate;
    }
  }
  if (best.empty()) return best;
  // The hint keeps the directory part of the path as given, so it can be used as INPUTF again.
  return (wanted.parent_path() / best).string();
}
