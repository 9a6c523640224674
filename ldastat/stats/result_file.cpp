#include "ldastat/stats/result_file.h"

#include <cassert>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <string>
#include <utility>

#include "ldastat/run/console.h"
#include "ldastat/run/diagnostics.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
static int truncate(const char* path, long long length) {
  int descriptor = _open(path, _O_WRONLY);
  if (descriptor < 0) return -1;
  int status = _chsize_s(descriptor, length);
  _close(descriptor);
  return status;
}
using off_t = long long;
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

ResultFile::ResultFile(ResultFile&& other) noexcept : handle(other.handle), mode(other.mode) {
  std::memcpy(path, other.path, sizeof path);
  other.handle = nullptr;
}

ResultFile& ResultFile::operator=(ResultFile&& other) noexcept {
  if (this != &other) {
    if (handle != nullptr) std::fclose(handle);
    handle = std::exchange(other.handle, nullptr);
    mode = other.mode;
    std::memcpy(path, other.path, sizeof path);
  }
  return *this;
}

ResultFile::~ResultFile() {
  if (handle != nullptr) std::fclose(handle);
}

namespace {

// A file the run appends to, with its length before the run (-1: the run
// created it). After a failed write every one of them is cut back to that
// length, so that a run ended by status 9 leaves no partial zone behind.
struct AppendedFile {
  char path[result_path_capacity];
  long long length_before_run;
};
constexpr int max_appended_files = 64;  // STAT and the AUTOCORR files of 45 series
struct AppendedFiles {
  int count;
  AppendedFile files[max_appended_files];
};
AppendedFiles appended_files;

long long length_of(const char* path) {
  struct stat entry {};
  if (stat(path, &entry) != 0) return -1;
  return static_cast<long long>(entry.st_size);
}

// Notes the length of a file before the run appends to it for the first
// time; an earlier run's content is reported.
void note_appended_file(const char* path) {
  for (int f = 0; f < appended_files.count; ++f)
    if (std::strcmp(appended_files.files[f].path, path) == 0) return;
  assert(appended_files.count < max_appended_files);
  AppendedFile& file = appended_files.files[appended_files.count++];
  std::snprintf(file.path, sizeof file.path, "%s", path);
  file.length_before_run = length_of(path);
  if (file.length_before_run > 0)
    warn("%s holds results of an earlier run; new rows follow them", path);
}

// The end of a run that cannot write its results (status 9): `failed` (if
// any) is closed, and removed when the run replaces it; every appended file
// is cut back to its length before the run (removed when the run created
// it); then the console line and the diagnostic naming the file.
[[noreturn]] void fail_result_file(ResultFile* failed, const char* what, const char* console_text) {
  if (failed != nullptr && failed->handle != nullptr) {
    std::fclose(failed->handle);
    failed->handle = nullptr;
  }
  if (failed != nullptr && failed->mode == ResultFileMode::replace) std::remove(failed->path);
  for (int f = 0; f < appended_files.count; ++f) {
    const AppendedFile& file = appended_files.files[f];
    if (file.length_before_run < 0) {
      if (std::remove(file.path) == 0) warn("%s removed: this run created it", file.path);
    } else if (length_of(file.path) > file.length_before_run) {
      if (truncate(file.path, static_cast<off_t>(file.length_before_run)) == 0)
        warn("%s cut back to %lld bytes, its length before this run", file.path,
             file.length_before_run);
    }
  }
  report_error("%s", what);
  fail_run(exit_result_file, "%s", console_text);
}

}  // namespace

void format_name(char* out, std::size_t capacity, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  int length = std::vsnprintf(out, capacity, format, args);
  va_end(args);
  if (length < 0 || static_cast<std::size_t>(length) >= capacity) {
    char what[128];
    std::snprintf(what, sizeof what, "a result-file name is longer than %zu characters",
                  capacity - 1);
    char console_text[128];
    std::snprintf(console_text, sizeof console_text, "\n result-file name too long: \"%.60s...\"\n",
                  out);
    fail_result_file(nullptr, what, console_text);
  }
}

ResultFile open_result_file(const char* directory, const char* name, ResultFileMode mode) {
  ResultFile file;
  format_name(file.path, sizeof file.path, "%s%c%s", directory, result_path_separator, name);
  file.mode = mode;
  if (mode == ResultFileMode::append) note_appended_file(file.path);
  file.handle = std::fopen(file.path, mode == ResultFileMode::append ? "a" : "w");
  if (file.handle == nullptr) {
    const char* reason = std::strerror(errno);
    std::string what =
        std::string("result file \"") + file.path + "\" cannot be created: " + reason;
    std::string console_text =
        std::string("\n result file \"") + file.path + "\" cannot be created: " + reason + "!\n";
    fail_result_file(nullptr, what.c_str(), console_text.c_str());
  }
  return file;
}

void close_result_file(ResultFile& file) {
  if (file.handle == nullptr) return;
  // A failed write leaves its errno behind: the writers' later calls are
  // writes to the same stream, failing the same way.
  int write_error = errno;
  bool failed = std::ferror(file.handle) != 0;
  if (std::fclose(file.handle) != 0) {
    failed = true;
    write_error = errno;
  }
  file.handle = nullptr;
  if (failed) {
    std::string what =
        std::string("result file \"") + file.path + "\" could not be written: " +
        (write_error != 0 ? std::strerror(write_error) : "write error") +
        (file.mode == ResultFileMode::replace ? "; the incomplete file is removed"
                                              : "; it is cut back to its length before this run");
    std::string console_text =
        std::string("\n result file \"") + file.path + "\" could not be written!\n";
    fail_result_file(&file, what.c_str(), console_text.c_str());
  }
}

// The long stem with `separator` between the two components.
static void long_stem(const MeasurementInfo& info, const char* separator, char* out,
                      std::size_t capacity) {
  format_name(out, capacity, "%s_%s_%s_%s_%s%s%s_%s_%s_%s", info.main_project, info.sub_project,
              info.wind_tunnel, info.meas_type, info.component_1, separator, info.component_2,
              info.instrument, info.wind_direction, info.meas_suffix);
}

void long_name_stem(const MeasurementInfo& info, char* out, std::size_t capacity) {
  long_stem(info, "", out, capacity);
}

void long_zone_stem(const MeasurementInfo& info, char* out, std::size_t capacity) {
  long_stem(info, "_", out, capacity);
}

// The long stem with `separator`, or meas_c for short names.
static void stem_by_naming(const RunSettings& settings, const MeasurementInfo& info,
                           const char* separator, char* out, std::size_t capacity) {
  if (has_long_names(settings))
    long_stem(info, separator, out, capacity);
  else
    format_name(out, capacity, "%s", settings.meas_c);
}

void result_name_base(const RunSettings& settings, const MeasurementInfo& info, char* out,
                      std::size_t capacity) {
  stem_by_naming(settings, info, "", out, capacity);
}

void zone_title_base(const RunSettings& settings, const MeasurementInfo& info, char* out,
                     std::size_t capacity) {
  stem_by_naming(settings, info, "_", out, capacity);
}

ValueText value_text(const char* format, ...) {
  ValueText value;
  std::va_list args;
  va_start(args, format);
  std::va_list peek;
  va_copy(peek, args);
  double number = va_arg(peek, double);
  va_end(peek);
  int length;
  if (std::isfinite(number))
    length = std::vsnprintf(value.text, sizeof value.text, format, args);
  else
    length = std::snprintf(value.text, sizeof value.text, "%s", marker_text);
  va_end(args);
  assert(length >= 0 && length < value_text_capacity);
  (void)length;
  return value;
}
