/*
 * Keeps one process-wide record of the run and renders it as the JSON document of --summary. The
 * steps of the run fill the record through run_summary(); write_run_summary then builds the whole
 * text with summary_document and writes it. The small append_* helpers each add one JSON value or
 * key to a growing string, and indentation is two spaces per depth. The document is first written
 * to a temporary file and then renamed over FILE, so FILE holds either the old document or the
 * complete new one.
 */
#include "plumex/run/run_summary.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iterator>

#include "plumex/run/console.h"

// A function-local static: it is built on the first call, and every later call returns the same
// object.
RunSummary& run_summary() {
  static RunSummary summary;
  return summary;
}

namespace {

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing beyond U+10FFFF).
bool is_utf8(const unsigned char* text, std::size_t length) {
  std::size_t i = 0;
  while (i < length) {
    unsigned char lead = text[i];
    int extra = 0;
    unsigned int minimum = 0;
    unsigned int code = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1;
      minimum = 0x80;
      code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2;
      minimum = 0x800;
      code = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3;
      minimum = 0x10000;
      code = lead & 0x07u;
    } else {
      return false;
    }
    // The last continuation byte, at i + extra, must lie before length. Example: a lone "\xC3"
    // with length 1 gives 0 + 1 >= 1, so the text is not UTF-8.
    if (i + static_cast<std::size_t>(extra) >= length) return false;
    for (int k = 1; k <= extra; ++k) {
      unsigned char next = text[i + static_cast<std::size_t>(k)];
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3Fu);
    }
    // The minimum rejects overlong forms. For example, E0 80 80 decodes to 0, which is below
    // 0x800, and so is refused.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += static_cast<std::size_t>(extra) + 1;
  }
  return true;
}

// A JSON string. Texts from the description files are Latin-1: a text that
// is not UTF-8 has each byte of 0x80 and above converted to UTF-8. Control
// characters are written as \u00XX.
void append_string(std::string& out, const char* text) {
  std::size_t length = std::strlen(text);
  // The choice is made once for the whole text: either every byte passes through unchanged, or
  // every byte from 0x80 up is recoded.
  bool is_latin_1 = !is_utf8(reinterpret_cast<const unsigned char*>(text), length);
  out += '"';
  for (std::size_t i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else if (c >= 0x80 && is_latin_1) {
      // A Latin-1 byte c is code point U+00c, which needs two UTF-8 bytes. Example: 0xE9 becomes
      // C3 A9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

void append_string(std::string& out, const std::string& text) { append_string(out, text.c_str()); }

// The shortest text that reads back as the same double; null when it is
// not finite.
void append_number(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char text[64];
  // Without a format argument, to_chars writes the shortest round-trip form. 64 characters is far
  // more than any double needs, so result.ptr is used without checking ec.
  std::to_chars_result result = std::to_chars(text, text + sizeof text, value);
  out.append(text, result.ptr);
}

void append_int(std::string& out, long long value) { out += std::to_string(value); }

// `value`, or null when it is the "not reached" mark -1.
void append_count(std::string& out, int value) {
  // Any negative value is written as null, not only the -1 mark.
  if (value < 0)
    out += "null";
  else
    append_int(out, value);
}

// "2026-12-13T04:10:33Z"
void append_time(std::string& out, std::time_t time) {
  std::tm parts{};
  // The buffer starts empty, so when gmtime_r fails the time is written as "".
  char text[32] = "";
  if (gmtime_r(&time, &parts) != nullptr)
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  append_string(out, text);
}

// "  "key": " at the start of a member line.
void append_key(std::string& out, const char* key, int depth) {
  // Depth 1 gives two spaces and depth 2 gives four, matching the closing "  }" of the nested
  // objects.
  out.append(static_cast<std::size_t>(2 * depth), ' ');
  append_string(out, key);
  out += ": ";
}

void append_settings(std::string& out, const RunSummary& summary) {
  if (!summary.has_settings) {
    out += "null";
    return;
  }
  out += "{\n";
  for (int k = 0; k < cc_option_key_count; ++k) {
    CcOptionValue option = cc_option_value(summary.settings, k);
    // The option key carries its trailing colon, which is dropped here. Example: "INPUTF:" becomes
    // "INPUTF".
    std::string name(option.key, std::strlen(option.key) - 1);  // without the colon
    append_key(out, name.c_str(), 2);
    if (option.text != nullptr)
      append_string(out, option.text);
    else if (option.is_integer)
      append_int(out, static_cast<long long>(option.number));
    else
      append_number(out, option.number);
    // A comma goes after every member except the last, so the JSON has no trailing comma.
    out += k + 1 < cc_option_key_count ? ",\n" : "\n";
  }
  out += "  }";
}

void append_description(std::string& out, const CcDescription* description) {
  if (description == nullptr) {
    out += "null";
    return;
  }
  struct Field {
    const char* name;
    const char* text;
  };
  const Field fields[] = {
      {"main_project", description->main_project},     {"sub_project", description->sub_project},
      {"wind_tunnel", description->wind_tunnel},       {"meas_type", description->meas_type},
      {"wind_direction", description->wind_direction}, {"released_gas", description->released_gas},
      {"gas_factor", description->gas_factor_text},    {"release_mode", description->release_mode},
      {"source_name", description->source_name},       {"release_x", description->release_x},
      {"release_y", description->release_y},           {"release_z", description->release_z}};
  out += "{\n";
  for (const Field& field : fields) {
    append_key(out, field.name, 2);
    append_string(out, field.text);
    // The last element is found by comparing addresses with the final entry of the array.
    out += &field == &fields[std::size(fields) - 1] ? "\n" : ",\n";
  }
  out += "  }";
}

void append_warnings(std::string& out, const RunSummary& summary) {
  // The list is copied so that the extra count entry never changes the record itself. Example:
  // 1000 kept warnings and 5 dropped give 1001 entries, the last one "5 further warning(s)".
  std::vector<std::string> texts = summary.warnings;
  if (summary.dropped_warning_count > 0)
    texts.push_back(std::to_string(summary.dropped_warning_count) + " further warning(s)");
  if (texts.empty()) {
    out += "[]";
    return;
  }
  out += "[\n";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    out += "    ";
    append_string(out, texts[i]);
    out += i + 1 < texts.size() ? ",\n" : "\n";
  }
  out += "  ]";
}

std::string summary_document(const RunSummary& summary, int exit_status) {
  // If current_path fails, the error is swallowed and the directory is written as "".
  std::error_code ignored;
  std::string directory = std::filesystem::current_path(ignored).string();
  std::string out = "{\n";
  append_key(out, "schema_version", 1);
  append_int(out, summary_schema_version);
  out += ",\n";
  append_key(out, "program", 1);
  append_string(out, "plumex");
  out += ",\n";
  append_key(out, "version", 1);
  append_string(out, plumex_version);
  out += ",\n";
  append_key(out, "working_directory", 1);
  append_string(out, directory);
  out += ",\n";
  append_key(out, "start_time", 1);
  append_time(out, summary.start_time);
  out += ",\n";
  append_key(out, "end_time", 1);
  append_time(out, std::time(nullptr));
  out += ",\n";
  append_key(out, "exit_status", 1);
  append_int(out, exit_status);
  out += ",\n";
  append_key(out, "message", 1);
  if (summary.has_failure_message)
    append_string(out, summary.failure_message);
  else
    out += "null";
  out += ",\n";
  append_key(out, "settings", 1);
  append_settings(out, summary);
  out += ",\n";
  append_key(out, "switches", 1);
  out += "{\n";
  append_key(out, "threads", 2);
  append_int(out, summary.thread_count);
  // This closes the one-member "switches" object at depth 1 and adds the comma before the next
  // key.
  out += "\n  },\n";
  append_key(out, "description", 1);
  append_description(out, summary.description);
  out += ",\n";
  append_key(out, "warnings", 1);
  append_warnings(out, summary);
  out += ",\n";
  append_key(out, "mode", 1);
  if (summary.mode != nullptr)
    append_string(out, summary.mode);
  else
    out += "null";
  out += ",\n";
  append_key(out, "lines_read", 1);
  append_count(out, summary.lines_read);
  out += ",\n";
  append_key(out, "releases", 1);
  append_count(out, summary.release_count);
  out += ",\n";
  append_key(out, "puffs_detected", 1);
  append_count(out, summary.detected_count);
  out += ",\n";
  append_key(out, "result_file", 1);
  if (summary.result_file.empty())
    out += "null";
  else
    append_string(out, summary.result_file);
  // result_file is the last member, so no comma follows it.
  out += "\n}\n";
  return out;
}

}  // namespace

void write_run_summary(int exit_status) {
  const RunSummary& summary = run_summary();
  // Without --summary there is no path, and nothing is written.
  if (summary.path == nullptr) return;
  // The process id keeps the temporary names of parallel runs apart. Keeping the file beside FILE
  // lets the rename replace FILE in place.
  std::string temporary = std::string(summary.path) + ".tmp." + std::to_string(getpid());
  try {
    std::string document = summary_document(summary, exit_status);
    std::FILE* file = std::fopen(temporary.c_str(), "w");
    if (file == nullptr) {
      print_warning("the summary %s cannot be written: %s", summary.path, std::strerror(errno));
      return;
    }
    std::fwrite(document.data(), 1, document.size(), file);
    // The result of fwrite is not checked here; a write error shows up in the stream's error flag.
    // Buffered data may also fail only at fclose, so both are checked before the rename.
    bool has_failed = std::ferror(file) != 0;
    if (std::fclose(file) != 0) has_failed = true;
    if (has_failed || std::rename(temporary.c_str(), summary.path) != 0) {
      // errno is saved first, because remove and print_warning may overwrite it.
      int error = errno;
      std::remove(temporary.c_str());
      print_warning("the summary %s cannot be written: %s", summary.path, std::strerror(error));
    }
  } catch (const std::exception& failure) {
    std::remove(temporary.c_str());
    print_warning("the summary %s cannot be written: %s", summary.path, failure.what());
  }
}
