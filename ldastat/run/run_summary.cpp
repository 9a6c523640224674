/*
 * Collects what a run did and writes it as a JSON document to the file named by the summary
 * switch. start_run_summary records the start and registers write_summary_at_end as the end-of-run
 * hook with the RunSummary's address, so that object must stay alive until the run ends. For each
 * series, the loop calls begin_series_summary, set_series_summary_file and finish_series_summary,
 * in that order. summary_document turns the settings, the description, the logged warnings and the
 * series entries into text with the put helpers, and write_run_summary stores it through a
 * temporary file and a rename.
 */
#include "ldastat/run/run_summary.h"

#include <cassert>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "ldastat/run/diagnostics.h"
#include "ldastat/run/input_file.h"

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace {

// The document is built as text and written at once.
struct Json {
  // Text is only appended: the put helpers write values and separators in document order.
  std::string text;
};

void put(Json& json, const char* text) { json.text += text; }

// Only lead and continuation bytes are checked. A lead byte fixes how many 10xxxxxx bytes follow,
// and 0x80 to 0xC1 and bytes above 0xF4 are rejected as leads.
bool is_utf8(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t follow = 0;
    if (c < 0x80)
      follow = 0;
    else if (c >= 0xC2 && c <= 0xDF)
      follow = 1;
    else if ((c & 0xF0) == 0xE0)
      follow = 2;
    else if (c >= 0xF0 && c <= 0xF4)
      follow = 3;
    else
      return false;
    // The remaining bytes, lead included, must exceed the follow count: a lone 0xC3 at the end
    // leaves 1 <= 1 and fails.
    if (text.size() - i <= follow) return false;
    for (std::size_t b = 1; b <= follow; ++b)
      if ((static_cast<unsigned char>(text[i + b]) & 0xC0) != 0x80) return false;
    i += follow + 1;
  }
  return true;
}

// A JSON string. Texts of the measurement (description words, header texts)
// are Latin-1; a text that is not valid UTF-8 is converted from Latin-1.
void put_string(Json& json, const std::string& text) {
  // The choice is made for the whole text: one invalid sequence makes every byte from 0x80 up a
  // Latin-1 character, including bytes that formed valid sequences elsewhere in the text.
  bool is_latin1 = !is_utf8(text);
  json.text += '"';
  for (char byte : text) {
    unsigned char c = static_cast<unsigned char>(byte);
    if (c == '"' || c == '\\') {
      json.text += '\\';
      json.text += byte;
    } else if (c < 0x20 || c == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      json.text += escape;
    } else if (c >= 0x80 && is_latin1) {
      // A Latin-1 byte becomes two UTF-8 bytes: 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 =
      // 0xA9.
      json.text += static_cast<char>(0xC0 | (c >> 6));
      json.text += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      json.text += byte;
    }
  }
  json.text += '"';
}

void put_key(Json& json, const char* key) {
  put_string(json, key);
  json.text += ": ";
}

void put_int(Json& json, long long value) { json.text += std::to_string(value); }

// The shortest decimal text that reads back as the same float (or double);
// a value that is not finite is null.
template <typename Real>
void put_real(Json& json, Real value) {
  // JSON has no NaN or infinity, so such a value is written as null; put_series relies on this for
  // the steps a series did not reach.
  if (!std::isfinite(value)) {
    put(json, "null");
    return;
  }
  char text[64];
  // to_chars without a precision gives the shortest text that reads back to the same value of the
  // argument's type, so the float held as 999.9990234375 prints as 999.999.
  auto result = std::to_chars(text, text + sizeof text, value);
  json.text.append(text, result.ptr);
}

void put_bool(Json& json, bool value) { put(json, value ? "true" : "false"); }

std::string utc_time(std::time_t time) {
  // The time is converted as UTC; gmtime_s and gmtime_r fill this local tm rather than a shared
  // static one.
  std::tm parts{};
#if defined(_WIN32)
  gmtime_s(&parts, &time);
#else
  gmtime_r(&time, &parts);
#endif
  char text[32];
  // The text has 20 characters, which fit the 32-byte buffer with the terminator.
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

// The message of a run that ended with a refusal: its error line on
// standard error.
std::string run_message(int status) {
  if (!diagnostic_log().error.empty()) return diagnostic_log().error;
  return "exit status " + std::to_string(status);
}

void put_settings(Json& json, const RunSettings& settings) {
  put(json, "{");
  for (int k = 0; k < option_key_count; ++k) {
    const OptionKey& key = option_keys[k];
    // The field is found at the same offset that store_value writes at, and memcpy reads it back
    // as the key's type.
    const char* field = reinterpret_cast<const char*>(&settings) + key.offset;
    put(json, k == 0 ? "\n    " : ",\n    ");
    // Keys in the summary are the lower-case names without their colon: the length minus 1 drops
    // it, so "meas_c:" becomes "meas_c".
    put_key(json, std::string(key.lower, std::strlen(key.lower) - 1).c_str());
    switch (key.type) {
      case OptionType::text:
        put_string(json, field);
        break;
      case OptionType::integer: {
        int value;
        std::memcpy(&value, field, sizeof value);
        put_int(json, value);
        break;
      }
      case OptionType::float_number: {
        float value;
        std::memcpy(&value, field, sizeof value);
        put_real(json, value);
        break;
      }
      case OptionType::double_number: {
        double value;
        std::memcpy(&value, field, sizeof value);
        put_real(json, value);
        break;
      }
    }
  }
  put(json, "\n  }");
}

void put_description(Json& json, const MeasurementInfo& info) {
  const struct {
    const char* key;
    const char* word;
  } fields[] = {{"main_project", info.main_project},     {"sub_project", info.sub_project},
                {"wind_tunnel", info.wind_tunnel},       {"meas_type", info.meas_type},
                {"principle", info.principle},           {"instrument", info.instrument},
                {"wind_direction", info.wind_direction}, {"component_1", info.component_1},
                {"component_2", info.component_2},       {"correlation", info.correlation}};
  // Ten fields in a fixed order; only the first has no leading comma.
  put(json, "{");
  bool is_first = true;
  for (const auto& field : fields) {
    put(json, is_first ? "\n    " : ",\n    ");
    is_first = false;
    put_key(json, field.key);
    put_string(json, field.word);
  }
  put(json, "\n  }");
}

void put_pair(Json& json, float first, float second) {
  put(json, "[");
  put_real(json, first);
  put(json, ", ");
  put_real(json, second);
  put(json, "]");
}

void put_series(Json& json, const SeriesSummary& entry, const std::string& run_message_text) {
  const SeriesResults& r = entry.results;
  // A series that never reached finish_series_summary is "refused" with the run's message, a
  // finished series whose status is not processed is "skipped" with its own reason, and only a
  // processed series has a null reason.
  const char* status = "processed";
  std::string reason;
  bool has_reason = true;
  if (!entry.is_finished) {
    status = "refused";
    reason = run_message_text;
  } else if (r.status != SeriesStatus::processed) {
    status = "skipped";
    reason = r.skip_reason != nullptr ? r.skip_reason : "";
  } else {
    has_reason = false;
  }
  // Quantities of steps the series did not reach are null.
  const bool has_rate = r.rate.data_rate > 0.0f;
  const float none = NAN;
  put(json, "{");
  put_key(json, "number");
  put_int(json, r.series_number);
  put(json, ", ");
  put_key(json, "file");
  // An entry whose file was never set shows "no file".
  put_string(json, entry.file[0] != '\0' ? entry.file : "no file");
  put(json, ", ");
  put_key(json, "status");
  put_string(json, status);
  put(json, ", ");
  put_key(json, "reason");
  if (has_reason)
    put_string(json, reason);
  else
    put(json, "null");
  put(json, ",\n      ");
  put_key(json, "raw_count");
  put_int(json, r.read_count);
  put(json, ", ");
  put_key(json, "resampled_count");
  put_int(json, r.resampled_count);
  put(json, ", ");
  put_key(json, "outliers_removed");
  put(json, "[");
  put_int(json, r.outlier_count[0]);
  put(json, ", ");
  put_int(json, r.outlier_count[1]);
  put(json, "], ");
  put_key(json, "non_finite_removed");
  put_int(json, r.non_finite_count);
  put(json, ",\n      ");
  put_key(json, "data_rate");
  put_real(json, has_rate ? r.rate.data_rate : none);
  put(json, ", ");
  put_key(json, "time_step");
  put_real(json, has_rate ? r.rate.time_step : none);
  put(json, ", ");
  put_key(json, "mean");
  put_pair(json, has_rate ? r.moments.mean[0] : none, has_rate ? r.moments.mean[1] : none);
  put(json, ", ");
  put_key(json, "rms");
  put_pair(json, has_rate ? r.moments.rms[0] : none, has_rate ? r.moments.rms[1] : none);
  put(json, ", ");
  put_key(json, "Tux");
  put_real(json, r.Tux);
  put(json, ", ");
  put_key(json, "Lux");
  put_real(json, r.Lux);
  put(json, ",\n      ");
  put_key(json, "result_files");
  put(json, "[");
  for (int f = 0; f < r.result_file_count; ++f) {
    if (f > 0) put(json, ", ");
    put_string(json, r.result_files[f]);
  }
  put(json, "]}");
}

std::string summary_document(const RunSummary& summary, int status) {
  // The message is read once: the same text is the top-level message and the reason of every
  // refused series.
  const std::string message = run_message(status);
  Json json;
  put(json, "{\n  ");
  put_key(json, "schema_version");
  put_int(json, summary_schema_version);
  put(json, ",\n  ");
  put_key(json, "program");
  put_string(json, "ldastat");
  put(json, ",\n  ");
  put_key(json, "version");
  put_string(json, summary.version);
  put(json, ",\n  ");
  put_key(json, "working_directory");
  put_string(json, current_directory());
  put(json, ",\n  ");
  put_key(json, "start_time");
  put_string(json, utc_time(summary.start_time));
  put(json, ",\n  ");
  put_key(json, "end_time");
  put_string(json, utc_time(std::time(nullptr)));
  put(json, ",\n  ");
  put_key(json, "exit_status");
  put_int(json, status);
  put(json, ",\n  ");
  put_key(json, "message");
  // A run with status 0 has a null message, even when an error line was logged.
  if (status != 0)
    put_string(json, message);
  else
    put(json, "null");
  put(json, ",\n  ");
  put_key(json, "settings");
  // start_run_summary leaves settings and info null, so a run refused before they are set still
  // writes a complete document, with null in their place.
  if (summary.settings != nullptr)
    put_settings(json, *summary.settings);
  else
    put(json, "null");
  put(json, ",\n  ");
  put_key(json, "switches");
  put(json, "{");
  put_key(json, "threads");
  put_int(json, summary.switches->thread_count);
  put(json, ", ");
  put_key(json, "brief");
  put_bool(json, summary.switches->is_brief);
  put(json, ", ");
  put_key(json, "summary");
  put_string(json, summary.path);
  put(json, "},\n  ");
  put_key(json, "description");
  if (summary.info != nullptr)
    put_description(json, *summary.info);
  else
    put(json, "null");
  put(json, ",\n  ");
  put_key(json, "warnings");
  put(json, "[");
  const std::vector<std::string>& warnings = diagnostic_log().warnings;
  for (std::size_t w = 0; w < warnings.size(); ++w) {
    put(json, w == 0 ? "\n    " : ",\n    ");
    put_string(json, warnings[w]);
  }
  // An empty list stays "[]" on one line.
  put(json, warnings.empty() ? "]" : "\n  ]");
  put(json, ",\n  ");
  put_key(json, "series_processed");
  put_int(json, processed_series_count(summary));
  put(json, ",\n  ");
  put_key(json, "series");
  put(json, "[");
  for (int s = 0; s < summary.series_count; ++s) {
    put(json, s == 0 ? "\n    " : ",\n    ");
    put_series(json, summary.series[s], message);
  }
  put(json, summary.series_count == 0 ? "]" : "\n  ]");
  put(json, "\n}\n");
  return json.text;
}

// This matches the hook's signature: the context is the RunSummary passed to start_run_summary,
// read at the end of the run with the exit status.
void write_summary_at_end(void* context, int status) {
  write_run_summary(*static_cast<const RunSummary*>(context), status);
}

}  // namespace

void start_run_summary(RunSummary& summary, const SwitchWords& switches, const char* version) {
  // A null summary_path leaves path null, and write_run_summary then writes nothing.
  summary.path = switches.summary_path;
  summary.version = version;
  summary.start_time = std::time(nullptr);
  summary.switches = &switches;
  summary.settings = nullptr;
  summary.info = nullptr;
  summary.series_count = 0;
  set_end_of_run_hook(write_summary_at_end, &summary);
}

SeriesResults& begin_series_summary(RunSummary& summary, int series_number, int series_counter) {
  // The series array holds at most max_summary_series entries; the assert checks this only in
  // builds without NDEBUG.
  assert(summary.series_count < max_summary_series);
  SeriesSummary& entry = summary.series[summary.series_count++];
  // The entry starts unfinished and without a file, so a run that ends during this series reports
  // it as refused, with "no file" unless the file has been set by then.
  entry.file[0] = '\0';
  entry.is_finished = false;
  start_series_results(entry.results, series_number, series_counter);
  return entry.results;
}

void set_series_summary_file(RunSummary& summary, const char* series_file) {
  assert(summary.series_count > 0);
  SeriesSummary& entry = summary.series[summary.series_count - 1];
  // snprintf cuts a longer path to the size of entry.file and terminates it.
  std::snprintf(entry.file, sizeof entry.file, "%s", series_file);
}

void finish_series_summary(RunSummary& summary) {
  assert(summary.series_count > 0);
  summary.series[summary.series_count - 1].is_finished = true;
}

// Only finished entries whose status is processed are counted, the same rule by which put_series
// writes "processed".
int processed_series_count(const RunSummary& summary) {
  int count = 0;
  for (int s = 0; s < summary.series_count; ++s)
    if (summary.series[s].is_finished &&
        summary.series[s].results.status == SeriesStatus::processed)
      ++count;
  return count;
}

void write_run_summary(const RunSummary& summary, int status) {
  if (summary.path == nullptr) return;
  std::string document = summary_document(summary, status);
  // The process id in the temporary name keeps two runs that write the same summary from sharing a
  // temporary file.
  std::string temporary = std::string(summary.path) + ".tmp." +
#if defined(_WIN32)
                          std::to_string(_getpid());
#else
                          std::to_string(getpid());
#endif
  std::FILE* file = std::fopen(temporary.c_str(), "w");
  bool is_written = file != nullptr;
  // errno is taken at once so that an fopen error survives the later calls; each later failure
  // replaces it with its own.
  int error = errno;
  if (file != nullptr) {
    is_written = std::fwrite(document.data(), 1, document.size(), file) == document.size();
    // fflush is tried even after a short fwrite, but is_written stays false in that case.
    is_written = std::fflush(file) == 0 && is_written;
    if (!is_written) error = errno;
#if !defined(_WIN32)
    // fsync puts the data on disk before the rename makes the file appear under the summary's
    // name.
    if (is_written && fsync(fileno(file)) != 0) {
      is_written = false;
      error = errno;
    }
#endif
    // A close error counts only when every step before it succeeded, which keeps the errno of the
    // first failure.
    if (std::fclose(file) != 0 && is_written) {
      is_written = false;
      error = errno;
    }
  }
  // On POSIX, the rename replaces an existing summary in one step, so a reader sees either the
  // previous file or the complete new document.
  if (is_written && std::rename(temporary.c_str(), summary.path) != 0) {
    is_written = false;
    error = errno;
  }
  if (!is_written) {
    // The temporary file is removed on any failure, and standard output is flushed so that the
    // warning does not land inside a protocol line.
    std::remove(temporary.c_str());
    std::fflush(stdout);
    std::fprintf(stderr, "ldastat: warning: the run summary %s cannot be written: %s\n",
                 summary.path, std::strerror(error));
  }
}
