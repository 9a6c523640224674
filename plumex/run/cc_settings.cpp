/*
 * Maps command-line words of the form KEY:value onto the fields of CcSettings through one table,
 * in which each key points to a text, int or real member. parse_cc_option_words stores the value
 * of every word whose first seven characters are a key. warn_about_option_words walks the same
 * words and the same table, naming words that set nothing and number values that are not numbers
 * as a whole. set_default_cc_settings is meant to run before parsing, which only overwrites the
 * fields of matched keys, and convert_pressure once after it. print_cc_usage and cc_option_value
 * read the table in its own order.
 */
#include "plumex/run/cc_settings.h"

#include <cassert>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "plumex/run/console.h"
#include "plumex/run/edit_distance.h"
#include "plumex/run/leading_number.h"

namespace {

using TextField = char (CcSettings::*)[cc_text_option_capacity + 1];
using IntField = int CcSettings::*;
using RealField = double CcSettings::*;

// One option key; exactly one of the three field pointers is set.
struct OptionKey {
  // Matched with memcmp over key_length bytes, so each entry must be exactly six characters
  // followed by the colon; the helpers below leave the other two pointers null.
  const char* key;  // upper-case form, six characters and the colon
  TextField text;
  IntField integer;
  RealField real;
  const char* meaning;  // for the usage text
};

// store_value and cc_option_value branch on these pointers, testing text first and then integer,
// so the real field is used whenever both of those are null.
constexpr OptionKey text_key(const char* key, TextField field, const char* meaning) {
  return {key, field, nullptr, nullptr, meaning};
}
constexpr OptionKey int_key(const char* key, IntField field, const char* meaning) {
  return {key, nullptr, field, nullptr, meaning};
}
constexpr OptionKey real_key(const char* key, RealField field, const char* meaning) {
  return {key, nullptr, nullptr, field, meaning};
}

// Table order is the index order of cc_option_value, the row order of the usage text, and the
// tie-break of nearest_key.
constexpr OptionKey option_keys[] = {
    text_key("INPUTF:", &CcSettings::INPUTF, "six-column series file"),
    int_key("POINT_:", &CcSettings::POINT_, "number of the measuring point (file name)"),
    text_key("NUMBER:", &CcSettings::NUMBER, "number of the measurement (file name)"),
    real_key("SAMPLE:", &CcSettings::SAMPLE, "sampling frequency, Hz"),
    real_key("D_SAMP:", &CcSettings::D_SAMP,
             "sample spacing factor: lines lie D_SAMP/SAMPLE s apart"),
    int_key("BLCKSZ:", &CcSettings::BLCKSZ, "samples averaged into one output value (at least 1)"),
    real_key("T_OPEN:", &CcSettings::T_OPEN, "hold-off time after an accepted trigger, s"),
    real_key("X_MEAS:", &CcSettings::X_MEAS, "measurement location X, model scale, mm"),
    real_key("Y_MEAS:", &CcSettings::Y_MEAS, "measurement location Y, model scale, mm"),
    real_key("Z_MEAS:", &CcSettings::Z_MEAS, "measurement location Z, model scale, mm"),
    int_key("SCALE_:", &CcSettings::SCALE_, "model scale N of 1:N"),
    real_key("SC_FAC:", &CcSettings::SC_FAC, "reference velocity / prandtl-tube velocity"),
    real_key("REFHGT:", &CcSettings::REFHGT, "reference height, model scale, m"),
    real_key("REFLTH:", &CcSettings::REFLTH, "reference length of the normalisation, m"),
    real_key("THRHLD:", &CcSettings::THRHLD, "dosage threshold of the puff detection, ppmv s"),
    real_key("T_NDLE:", &CcSettings::T_NDLE, "time correction, s (earlier rows are dropped)"),
    real_key("T_OFFS:", &CcSettings::T_OFFS, "offset window at the start of each release, s"),
    real_key("P_OFFS:", &CcSettings::P_OFFS, "concentration offset of a plume, ppmv"),
    real_key("TEMP__:", &CcSettings::TEMP__, "air temperature, degrees Celsius"),
    real_key("PRESS_:", &CcSettings::PRESS_, "air pressure, mmHg"),
    real_key("REPRO_:", &CcSettings::REPRO_, "reproducibility, ppmv (999.99: none)"),
    real_key("COEF_A:", &CcSettings::COEF_A, "slope of the source-flow calibration, (l/h)/V"),
    real_key("COEF_B:", &CcSettings::COEF_B, "offset of the source-flow calibration, l/h"),
};
// Ties the table's length to cc_option_key_count, the bound that cc_option_value asserts its index
// against.
static_assert(sizeof option_keys / sizeof option_keys[0] == cc_option_key_count);

constexpr int key_length = 7;  // six characters and the colon
constexpr int key_name_length = 6;
// A key at most this many edits from a word's key is suggested.
constexpr int max_suggestion_distance = 2;

// True when the first seven characters of `word` (all of it when shorter)
// are the key in its upper-case form, or all of them in lower case.
bool word_has_key(const char* word, const char* upper_key) {
  // A word shorter than the key cannot match; this check also keeps memcmp from reading past the
  // word's terminator.
  if (std::strlen(word) < key_length) return false;
  if (std::memcmp(word, upper_key, key_length) == 0) return true;
  // tolower leaves ':' and '_' as they are, so "inputf:a" matches INPUTF: and "Inputf:a" matches
  // neither form.
  for (int i = 0; i < key_length; ++i) {
    char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(upper_key[i])));
    if (word[i] != lower) return false;
  }
  return true;
}

void store_value(CcSettings& settings, const OptionKey& option, const char* value) {
  if (option.text != nullptr) {
    // An over-long text ends the run instead of being cut, so the strcpy below always fits the
    // field and its terminator.
    if (std::strlen(value) > cc_text_option_capacity)
      fail_run(cc_exit_failure, "\n The value of option %.6s is longer than %i characters!\n",
               option.key, cc_text_option_capacity);
    std::strcpy(settings.*option.text, value);
  } else if (option.integer != nullptr) {
    // Only the leading number counts; warn_about_number_value reports any text left after it.
    settings.*option.integer = leading_int(value);
  } else {
    settings.*option.real = leading_double(value);
  }
}

// The key of the table nearest to `name` (letters without case) when it is
// at most max_suggestion_distance edits away, the first in table order on a
// tie; nullptr otherwise. `distance` is set for a key found.
const OptionKey* nearest_key(std::string_view name, int& distance) {
  const OptionKey* nearest = nullptr;
  // Starting at one past the limit admits only keys within max_suggestion_distance edits; the
  // strict "<" keeps the earlier key on a tie.
  distance = max_suggestion_distance + 1;
  for (const OptionKey& option : option_keys) {
    int d = edit_distance(name, std::string_view(option.key, key_name_length));
    if (d < distance) {
      distance = d;
      nearest = &option;
    }
  }
  return nearest;
}

// The key with its colon in the case the user wrote: lower case when the
// name typed holds no upper-case letter.
std::string key_as_typed(const OptionKey& option, std::string_view typed) {
  bool has_upper = false;
  // An empty `typed` has no upper-case letter, which is how key_as_typed(option, "") yields the
  // all-lower form.
  for (char c : typed) has_upper = has_upper || std::isupper(static_cast<unsigned char>(c)) != 0;
  std::string key(option.key, key_length);
  if (!has_upper)
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return key;
}

// The warning for a word that matches no key.
void warn_about_unused_word(const char* word) {
  std::string_view text(word);
  if (!text.empty() && text[0] == '-') {
    print_warning("\"%s\" is no switch of plumex and sets nothing (see plumex --help)", word);
    return;
  }
  int distance = 0;
  // The word has the right shape but matched no key. A zero distance is therefore reported as
  // mixed case rather than as an unknown key.
  if (text.size() >= key_length && text[key_name_length] == ':') {
    std::string_view name = text.substr(0, key_name_length);
    const OptionKey* option = nearest_key(name, distance);
    if (option != nullptr && distance == 0) {
      std::string lower = key_as_typed(*option, "");
      print_warning(
          "\"%s\" sets nothing: the key %.6s is in mixed case; a key is written all upper or "
          "all lower case (%.6s or %.6s)",
          word, word, option->key, lower.c_str());
    } else if (option != nullptr) {
      // The suggestion keeps the user's value, the text after the seventh character, behind the
      // corrected key.
      print_warning("\"%s\" sets nothing: unknown key %.6s; did you mean %s%s?", word, word,
                    key_as_typed(*option, name).c_str(), word + key_length);
    } else {
      print_warning("\"%s\" sets nothing: unknown key %.6s (plumex --help lists the keys)", word,
                    word);
    }
    return;
  }
  // The colon is not the seventh character: the name is what comes before
  // the first ":" or "=".
  std::size_t separator = text.find_first_of(":=");
  std::string_view name = text.substr(0, separator);
  const OptionKey* option = nearest_key(name, distance);
  if (option != nullptr) {
    std::string value =
        separator == std::string_view::npos ? "VALUE" : std::string(text.substr(separator + 1));
    print_warning(
        "\"%s\" sets nothing: an option is written key:value, the colon being the seventh "
        "character; did you mean %s%s?",
        word, key_as_typed(*option, name).c_str(), value.c_str());
  } else {
    print_warning(
        "\"%s\" sets nothing: an option is written key:value with a six-character key, the "
        "colon being the seventh character (e.g. INPUTF:series.txt; plumex --help lists the keys)",
        word);
  }
}

// The warning for a number option whose value is not a number as a whole.
void warn_about_number_value(const OptionKey& option, const char* word) {
  // The value starts after the seven-character key. `end` is where the leading parse stopped: if
  // nothing was parsed the option holds 0, and otherwise, for example "BLCKSZ:10x", the warning
  // shows the 10 kept and the "x" ignored.
  const char* value = word + key_length;
  const char* end = value;
  if (option.integer != nullptr)
    leading_int(value, &end);
  else
    leading_double(value, &end);
  if (end == value) {
    if (*value == '\0')
      print_warning("\"%s\" has no value: %.6s is 0", word, option.key);
    else
      print_warning("\"%s\": \"%s\" is no number: %.6s is 0", word, value, option.key);
  } else if (*end != '\0') {
    print_warning("\"%s\": %.6s is %.*s; \"%s\" after the number is ignored", word, option.key,
                  static_cast<int>(end - value), value, end);
  }
}

}  // namespace

void warn_about_option_words(int word_count, const char* const* words) {
  // Each word is checked against the first key it matches. Text options get no value check, and
  // their length is checked only when stored.
  for (int w = 0; w < word_count; ++w) {
    const OptionKey* match = nullptr;
    for (const OptionKey& option : option_keys) {
      if (word_has_key(words[w], option.key)) {
        match = &option;
        break;
      }
    }
    if (match == nullptr)
      warn_about_unused_word(words[w]);
    else if (match->text == nullptr)
      warn_about_number_value(*match, words[w]);
  }
}

CcOptionValue cc_option_value(const CcSettings& settings, int index) {
  assert(index >= 0 && index < cc_option_key_count);
  const OptionKey& option = option_keys[index];
  // is_integer records the field's kind, so an int value converted to double in `number` can still
  // be told from a real one.
  CcOptionValue value{option.key, nullptr, option.integer != nullptr, 0.0};
  if (option.text != nullptr)
    value.text = settings.*option.text;
  else if (option.integer != nullptr)
    value.number = settings.*option.integer;
  else
    value.number = settings.*option.real;
  return value;
}

void set_default_cc_settings(CcSettings& settings) {
  // The text defaults fit the fields here, so no length check is needed as in store_value.
  settings.INPUTF[0] = '\0';
  settings.POINT_ = 0;
  std::strcpy(settings.NUMBER, "00");
  settings.SAMPLE = 1000.0;
  settings.D_SAMP = 1.0;
  settings.BLCKSZ = 10;
  settings.T_OPEN = 1.0;
  settings.X_MEAS = location_not_given;
  settings.Y_MEAS = location_not_given;
  settings.Z_MEAS = location_not_given;
  settings.SCALE_ = 1;
  settings.SC_FAC = 1.0;
  settings.REFHGT = 1.0;
  settings.REFLTH = 0.0;
  settings.THRHLD = 999.999;
  settings.T_NDLE = 0.111;
  settings.T_OFFS = 0.2;
  settings.P_OFFS = 0.0;
  settings.TEMP__ = 21.0;
  settings.PRESS_ = 760.0;
  settings.REPRO_ = repro_not_given;
  settings.COEF_A = 0.0;
  settings.COEF_B = 0.0;
}

// A word matching no key is passed over silently here; for a repeated key each later word
// overwrites the earlier one, so the last value stays.
void parse_cc_option_words(CcSettings& settings, int word_count, const char* const* words) {
  for (int w = 0; w < word_count; ++w) {
    for (const OptionKey& option : option_keys) {
      if (!word_has_key(words[w], option.key)) continue;
      store_value(settings, option, words[w] + key_length);
      break;
    }
  }
}

void convert_pressure(CcSettings& settings) {
  // Scales PRESS_ in place, so a second call would scale it again.
  settings.PRESS_ = settings.PRESS_ * mmhg_to_pa / 100.0;
}

void print_cc_usage() {
  CcSettings defaults;
  set_default_cc_settings(defaults);
  std::printf(
      "usage: plumex KEY:value [KEY:value ...] [--summary=FILE] [--threads=N]\n"
      "       plumex --help | -h | --version\n\n"
      "Evaluates one concentration measurement: started in its directory, it reads\n"
      "\"logbook-info_cc.txt\" (line 11: plume or puff) and the series INPUTF, and\n"
      "writes one result file into the directory TS. At least one word is needed.\n"
      "A key is given in all upper or all lower case; a repeated key keeps its last\n"
      "value; numbers are leading numbers (0 without one). A word that sets nothing\n"
      "is named on standard error.\n\n"
      " key      default   meaning\n");
  for (const OptionKey& option : option_keys) {
    // snprintf cuts a default longer than 31 characters; the table's defaults are all shorter.
    char shown[32];
    if (option.text != nullptr) {
      const char* text = defaults.*option.text;
      std::snprintf(shown, sizeof shown, "%s", text[0] == '\0' ? "(none)" : text);
    } else if (option.integer != nullptr) {
      std::snprintf(shown, sizeof shown, "%i", defaults.*option.integer);
    } else {
      std::snprintf(shown, sizeof shown, "%g", defaults.*option.real);
    }
    // The key column is eight wide (seven characters and a space) and the default column nine,
    // which keeps the meanings aligned.
    std::printf(" %-8s %-9s %s\n", option.key, shown, option.meaning);
  }
  std::printf(
      "\nSwitches (words that begin with \"--\"; they are no option words):\n"
      " --help           this text\n"
      " --version        the version\n"
      " --summary=FILE   write a JSON summary of the run to FILE, also after a refusal\n"
      " --threads=N      threads of the run (default: the processors it may use)\n"
      "\nExit status: 0 after a complete run, 1 after any refusal or failure (among\n"
      "them another PLUMEX or LDASTAT run working in the same directory). The reason\n"
      "is given on standard error as \"plumex: error: ...\".\n");
}
