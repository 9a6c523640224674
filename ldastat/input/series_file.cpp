#include "ldastat/input/series_file.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cctype>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ldastat/run/console.h"
#include "ldastat/run/diagnostics.h"
#include "ldastat/run/input_file.h"
#include "ldastat/run/progress.h"

// File header: offsets and lengths of the fields that are read.
constexpr int header_size = 348;
constexpr int first_block_field = 8;
constexpr int location_x_field = 12;
constexpr int location_y_field = 28;
constexpr int location_z_field = 44;
constexpr int location_length = 16;
constexpr int date_field = 216;
constexpr int date_length = 128;

// Channel block header: offsets of its fields; its fixed part is 86 bytes.
constexpr int block_fixed_size = 86;
constexpr int sample_offset_field = 2;
constexpr int sample_size_field = 78;
constexpr int sample_count_field = 82;
constexpr int sample_size = 8;

constexpr int first_series_number = 1;
constexpr int last_series_number = 45;

static_assert(sizeof(SeriesBuffers::pos_x) > location_length, "a full location field must fit");
static_assert(sizeof(SeriesBuffers::meas_date) > date_length, "a full date field must fit");
static_assert(sizeof(double) == sample_size, "samples are read straight into doubles");

// "NAME.000007.bin" ... "NAME.07.bin": the candidate of `digits` digits.
static void candidate_name(char* out, std::size_t capacity, const char* meas_c, int digits, int k) {
  int length = std::snprintf(out, capacity, "%s.%0*d.bin", meas_c, digits, k);
  // meas_c holds at most 49 characters, so every candidate fits.
  assert(length > 0 && length < static_cast<int>(capacity));
  (void)length;
}

void select_series_file(SeriesBuffers& buffers, const RunSettings& settings, int series_counter) {
  int k = settings.ts_stn + series_counter;
  if (k < first_series_number || k > last_series_number) {
    long long last =
        static_cast<long long>(settings.ts_stn) + (settings.ts_nbr > 1 ? settings.ts_nbr - 1 : 0);
    report_error("series %i is outside 1 to 45: ts_stn:%i and ts_nbr:%i ask for series %i to %lld",
                 k, settings.ts_stn, settings.ts_nbr, settings.ts_stn, last);
    fail_run(exit_correlation_or_series_number, "\n number of timeseries too high!\n");
  }
  for (int digits = 6; digits >= 2; --digits) {
    candidate_name(buffers.series_file, sizeof buffers.series_file, settings.meas_c, digits, k);
    if (digits == 2 || series_file_opens(buffers.series_file)) break;
  }
  std::snprintf(buffers.series_nbr, sizeof buffers.series_nbr, "%02d", k);
}

bool series_file_opens(const char* name) {
  // Something that is no regular file counts as the series file too:
  // read_series_file refuses it instead of the series being skipped.
  InputFileState state = input_file_state(name);
  return state == InputFileState::readable || state == InputFileState::not_regular;
}

// "NAME" when `text` is "NAME.<digits>.bin", with the number in `number`
// and its width in `width`; else empty.
static std::string series_name_parts(const std::string& text, int& number, int& width) {
  const std::string ending = ".bin";
  if (text.size() <= ending.size() ||
      text.compare(text.size() - ending.size(), ending.size(), ending) != 0)
    return "";
  std::size_t digits_end = text.size() - ending.size();
  std::size_t digits_start = digits_end;
  while (digits_start > 0 && std::isdigit(static_cast<unsigned char>(text[digits_start - 1])))
    --digits_start;
  if (digits_start == digits_end || digits_start < 2 || text[digits_start - 1] != '.') return "";
  width = static_cast<int>(digits_end - digits_start);
  number = width > 9 ? -1 : std::atoi(text.c_str() + digits_start);
  return text.substr(0, digits_start - 1);
}

// Hints on the measurement name: meas_c naming a file itself, or series
// files of other names in the directory.
static void warn_about_measurement_name(const char* meas_c) {
  std::string name = meas_c;
  int number = 0;
  int width = 0;
  std::string stem = series_name_parts(name, number, width);
  const std::string reference_ending = "_wtref.txt";
  if (stem.empty() && name.size() > reference_ending.size() &&
      name.compare(name.size() - reference_ending.size(), reference_ending.size(),
                   reference_ending) == 0)
    stem = name.substr(0, name.size() - reference_ending.size());
  if (!stem.empty()) {
    warn(
        "meas_c:%s names a file, not a measurement: meas_c is the part before the series "
        "number, here meas_c:%s",
        meas_c, stem.c_str());
    return;
  }
  std::vector<std::string> stems;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(".", error)) {
    std::string file = entry.path().filename().string();
    std::string other = series_name_parts(file, number, width);
    if (other.empty() || other == name || number < 1 || number > last_series_number) continue;
    if (std::find(stems.begin(), stems.end(), other) == stems.end()) stems.push_back(other);
  }
  if (stems.empty()) return;
  std::sort(stems.begin(), stems.end());
  std::string list;
  for (std::size_t i = 0; i < stems.size() && i < 3; ++i)
    list += (i > 0 ? ", meas_c:" : "meas_c:") + stems[i];
  if (stems.size() > 3) list += ", ...";
  warn("the series files in this directory belong to other measurement names: %s", list.c_str());
}

const char* warn_missing_series(const RunSettings& settings, int series_counter,
                                bool is_first_missing) {
  int k = settings.ts_stn + series_counter;
  char first[series_file_capacity + 1];
  char last[series_file_capacity + 1];
  candidate_name(first, sizeof first, settings.meas_c, 6, k);
  candidate_name(last, sizeof last, settings.meas_c, 2, k);
  // A regular file that is there but cannot be opened is no missing file.
  for (int digits = 6; digits >= 2; --digits) {
    char name[series_file_capacity + 1];
    candidate_name(name, sizeof name, settings.meas_c, digits, k);
    if (input_file_state(name) == InputFileState::unreadable) {
      InputFile input = open_input_file(name, "rb");
      if (input.file != nullptr) std::fclose(input.file);
      warn("series %i: %s cannot be opened (%s); series skipped", k, name,
           std::strerror(input.error));
      return "the series file cannot be opened";
    }
  }
  warn("series %i has no file (tried %s to %s); series skipped", k, first, last);
  // The same series under a width that is not tried.
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(".", error)) {
    std::string file = entry.path().filename().string();
    int number = 0;
    int width = 0;
    if (series_name_parts(file, number, width) == settings.meas_c && number == k)
      warn("%s holds series %i with %i digit%s, but series files have 6 to 2 digits: name it %s",
           file.c_str(), k, width, width == 1 ? "" : "s", last);
  }
  if (is_first_missing) warn_about_measurement_name(settings.meas_c);
  return "no series file";
}

// 32-bit signed little-endian integer, whatever the host's byte order.
static int little_endian_int(const unsigned char* bytes) {
  std::uint32_t bits = 0;
  for (int b = 3; b >= 0; --b) bits = (bits << 8) | bytes[b];
  return static_cast<int>(bits);
}

// Reorders, in place, doubles whose bytes were read in little-endian order.
static void decode_little_endian_doubles(double* values, int count) {
  for (int i = 0; i < count; ++i) {
    unsigned char bytes[sizeof(double)];
    std::memcpy(bytes, &values[i], sizeof bytes);
    std::uint64_t bits = 0;
    for (int b = 7; b >= 0; --b) bits = (bits << 8) | bytes[b];
    std::memcpy(&values[i], &bits, sizeof bits);
  }
}

// The text of a header field: up to its zero byte, or the whole field when
// the zero byte is missing. A control character (a line feed in the date
// would break the lines of every result file) is kept as a blank.
static void copy_field_text(char* out, const unsigned char* field, int field_length) {
  int length = 0;
  while (length < field_length && field[length] != 0) ++length;
  for (int i = 0; i < length; ++i)
    out[i] = field[i] < 32 || field[i] == 127 ? ' ' : static_cast<char>(field[i]);
  out[length] = '\0';
}

// Refusal of a file that breaks its own format: the file, what is wrong,
// and the end of the run with status 2.
[[noreturn]] static void refuse_series_file(const char* name, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

static void refuse_series_file(const char* name, const char* format, ...) {
  char what[256];
  std::va_list args;
  va_start(args, format);
  std::vsnprintf(what, sizeof what, format, args);
  va_end(args);
  fail_run(exit_measurement_type_or_series_file, "\n LDA-timeseries %s refused: %s!\n", name, what);
}

// The reads: positioned, whole or not at all.
static bool read_at(std::FILE* file, long long offset, void* out, std::size_t size) {
  if (std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0) return false;
  return std::fread(out, 1, size, file) == size;
}

// The samples of a channel block, a piece at a time for the progress line
// (`done` samples of the series were read before these).
static bool read_samples(std::FILE* file, long long offset, double* out, int count,
                         long long done) {
  constexpr int piece_samples = 1 << 17;  // 1 MB
  if (std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0) return false;
  for (int first = 0; first < count; first += piece_samples) {
    std::size_t piece =
        static_cast<std::size_t>(count - first < piece_samples ? count - first : piece_samples);
    if (std::fread(out + first, sizeof(double), piece, file) != piece) return false;
    show_progress(progress_line(), done + first + static_cast<long long>(piece));
  }
  return true;
}

static long long size_of_file(std::FILE* file) {
  if (std::fseek(file, 0, SEEK_END) != 0) return -1;
  return std::ftell(file);
}

namespace {

// Closes the series file on every path out of the reader, refusals included.
struct OpenSeriesFile {
  std::FILE* file;
  explicit OpenSeriesFile(std::FILE* opened) : file(opened) {}
  OpenSeriesFile(const OpenSeriesFile&) = delete;
  OpenSeriesFile& operator=(const OpenSeriesFile&) = delete;
  ~OpenSeriesFile() {
    if (file != nullptr) std::fclose(file);
  }
};

}  // namespace

void read_series_file(SeriesBuffers& buffers) {
  const char* name = buffers.series_file;
  InputFile input = open_input_file(name, "rb");
  if (input.state == InputFileState::not_regular)
    report_error("series file %s is %s, not a regular file: refused", name, input.kind);
  else if (input.state != InputFileState::readable)
    report_error("series file %s cannot be opened: %s", name, std::strerror(input.error));
  OpenSeriesFile open_file{input.file};
  std::FILE* file = open_file.file;
  if (file == nullptr)
    fail_run(exit_measurement_type_or_series_file, "open LDA-timeseries %s aborted!", name);

  long long file_size = size_of_file(file);
  unsigned char header[header_size];
  if (file_size >= 0 && file_size < header_size)
    refuse_series_file(name, "the header is shorter than 348 bytes (the file has %lld bytes)",
                       file_size);
  if (file_size < 0 || !read_at(file, 0, header, sizeof header))
    refuse_series_file(name, "the file cannot be read");
  copy_field_text(buffers.pos_x, header + location_x_field, location_length);
  copy_field_text(buffers.pos_y, header + location_y_field, location_length);
  copy_field_text(buffers.pos_z, header + location_z_field, location_length);
  copy_field_text(buffers.meas_date, header + date_field, date_length);
  // The number of blocks the header announces (at byte 344) is not trusted:
  // four channels are always read.
  buffers.channel_count = read_channels;

  long long block = little_endian_int(header + first_block_field);
  for (int c = 0; c < read_channels; ++c) {
    if (block < 0 || block >= file_size)
      refuse_series_file(name, "channel %i starts at byte %lld, outside the file of %lld bytes", c,
                         block, file_size);
    unsigned char block_header[block_fixed_size];
    if (block + block_fixed_size > file_size ||
        !read_at(file, block, block_header, sizeof block_header))
      refuse_series_file(name, "the header of channel %i is cut off by the end of the file", c);
    long long samples_at = block + little_endian_int(block_header + sample_offset_field);
    int size = little_endian_int(block_header + sample_size_field);
    int count = little_endian_int(block_header + sample_count_field);
    if (samples_at < block || samples_at > file_size)
      refuse_series_file(name,
                         "the samples of channel %i start at byte %lld, outside the file of "
                         "%lld bytes",
                         c, samples_at, file_size);
    if (size != sample_size)
      refuse_series_file(name, "channel %i has %i bytes per sample, not 8", c, size);
    if (count < 0)
      refuse_series_file(name, "channel %i has a negative sample count (%i)", c, count);
    if (count > max_series_samples)
      refuse_series_file(name, "channel %i has %i samples, more than %i", c, count,
                         max_series_samples);
    long long block_end = samples_at + static_cast<long long>(sample_size) * count;
    // All four channels hold as many samples as the first (or the file is
    // refused below).
    if (c == 0) begin_progress(progress_line(), "reading", 4LL * count);
    if (block_end > file_size ||
        !read_samples(file, samples_at, buffers.raw[c], count, static_cast<long long>(c) * count))
      refuse_series_file(name,
                         "the file is shorter than its blocks announce (channel %i ends at byte "
                         "%lld, the file at byte %lld)",
                         c, block_end, file_size);
    if (std::endian::native != std::endian::little)
      decode_little_endian_doubles(buffers.raw[c], count);
    buffers.raw_count[c] = count;
    block = block_end;
  }

  end_progress(progress_line());
  const int* counts = buffers.raw_count;
  if (counts[0] != counts[1] || counts[0] != counts[2] || counts[0] != counts[3]) {
    report_error(
        "series file %s: the four channels hold %i, %i, %i and %i samples; they must "
        "hold the same number",
        name, counts[0], counts[1], counts[2], counts[3]);
    fail_run(exit_component_1_or_unequal_counts, "%i\n%i\n%i\n%i\nunequal data counts!!!/a/a/a\n",
             counts[0], counts[1], counts[2], counts[3]);
  }
  std::fclose(file);
  open_file.file = nullptr;
  std::printf("\n\n\n input-file: \"%s\" read!\n", name);
}
