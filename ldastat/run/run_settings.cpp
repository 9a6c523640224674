/*
 * Turns the program's option words into a RunSettings record and checks it. set_default_settings
 * fills every field first. parse_option_words then reads each word through the option_keys table,
 * which ties each key, in both cases, to a value type and a field offset, and store_value writes
 * the converted value at that offset. A word that matches no key is explained by
 * warn_word_sets_nothing, which uses the same table and an edit distance to name a close key.
 * check_confidence_level and check_run_options end the run on values that cannot work;
 * create_result_directories then makes the directories of the switches that are on.
 */
#include "ldastat/run/run_settings.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ldastat/run/console.h"
#include "ldastat/run/diagnostics.h"
#include "ldastat/run/number_text.h"

#if defined(_WIN32)
#include <direct.h>
#else
#include <sys/stat.h>
#endif

// Zeroing the whole record first leaves every field not named below at 0: the switches other than
// o_stat, rfn_op, an empty meas_c and a meas_c_length of 0, which check_run_options refuses unless
// a name is set later.
void set_default_settings(RunSettings& s) {
  std::memset(&s, 0, sizeof s);
  s.ts_nbr = 1;
  s.ts_stn = 1;
  s.ml_scl = 1;
  s.ref_ht = 1.0f;
  s.sc_fac = 1.0f;
  s.l_char = 1.0f;
  s.rel_ht = 0.0f;
  s.pl_min = 100.0f;
  s.pl_max = 100.0f;
  s.conf_i = 95.0;
  s.cn_dir = 360;
  s.cn_spd = 0;
  s.fft_nn = 16384;
  // The double literal is rounded to float, as every float field is when stored, so the default
  // holds 999.9990234375, the value that stands for "none".
  s.repro1 = static_cast<float>(999.999);
  s.repro2 = static_cast<float>(999.999);
  s.o_stat = 1;
}

void set_measurement_name(RunSettings& settings, const char* name) {
  std::size_t length = std::strlen(name);
  // The given length is kept, capped at 100000 so that the size_t fits the int; only this length
  // shows an overlong name, because the copy below stops at the capacity.
  settings.meas_c_length = length > 100000 ? 100000 : static_cast<int>(length);
  // Example: a 60-character name copies 49 characters, the terminator lands at meas_c[49], the
  // last byte of the array, and meas_c_length stays 60 for check_run_options to refuse.
  std::size_t kept = length > meas_c_capacity ? meas_c_capacity : length;
  std::memcpy(settings.meas_c, name, kept);
  settings.meas_c[kept] = '\0';
}

// offsetof gives each key the byte position of its field, through which store_value writes and the
// run summary reads the value; a key's type must match its field's declared type, because both
// copy exactly the size of that type there.
#define FIELD(name) offsetof(RunSettings, name)
// The order of this table is the order in which parse_option_words compares a word, and also the
// row order of the help table and of the settings in the run summary. Every form is seven
// characters, the six-character name plus the colon, which key_length and the name comparisons
// rely on.
const OptionKey option_keys[option_key_count] = {
    {"MEAS_C:", "meas_c:", OptionType::text, FIELD(meas_c), "(none)",
     "measurement name: prefix of the series and reference files (1 to 49 characters)"},
    {"TS_NBR:", "ts_nbr:", OptionType::integer, FIELD(ts_nbr), "1", "number of series"},
    {"TS_STN:", "ts_stn:", OptionType::integer, FIELD(ts_stn), "1",
     "number of the first series (series numbers 1 to 45)"},
    {"ML_SCL:", "ml_scl:", OptionType::integer, FIELD(ml_scl), "1", "model scale N of 1:N"},
    {"REF_HT:", "ref_ht:", OptionType::float_number, FIELD(ref_ht), "1.0",
     "reference height, m, model scale"},
    {"SC_FAC:", "sc_fac:", OptionType::float_number, FIELD(sc_fac), "1.0",
     "scaling factor: reference velocity = prandtl-tube velocity x sc_fac"},
    {"L_CHAR:", "l_char:", OptionType::float_number, FIELD(l_char), "1.0",
     "characteristic length, m, model scale (kept, not used)"},
    {"REL_HT:", "rel_ht:", OptionType::float_number, FIELD(rel_ht), "0.0",
     "height of the roughness elements, mm, model scale"},
    {"CN_SPD:", "cn_spd:", OptionType::integer, FIELD(cn_spd), "0",
     "classes of the wind-speed distribution (0: computed, else 2 to 1500000)"},
    {"CONF_I:", "conf_i:", OptionType::double_number, FIELD(conf_i), "95.0",
     "confidence level, %: 90, 95 or 99"},
    {"CN_DIR:", "cn_dir:", OptionType::integer, FIELD(cn_dir), "360",
     "classes of the wind-direction distribution (1 to 1500000)"},
    {"FFT_NN:", "fft_nn:", OptionType::integer, FIELD(fft_nn), "16384",
     "samples per FFT segment (a power of two, 2 to 1500000)"},
    {"REPRO1:", "repro1:", OptionType::float_number, FIELD(repro1), "999.999",
     "reproducibility of wind component 1, m/s (999.999: none)"},
    {"REPRO2:", "repro2:", OptionType::float_number, FIELD(repro2), "999.999",
     "reproducibility of wind component 2, m/s (999.999: none)"},
    {"PL_MIN:", "pl_min:", OptionType::float_number, FIELD(pl_min), "100.0",
     "lower limit of the prandtl-layer height, m, full scale"},
    {"PL_MAX:", "pl_max:", OptionType::float_number, FIELD(pl_max), "100.0",
     "upper limit of the prandtl-layer height, m, full scale"},
    {"O_STAT:", "o_stat:", OptionType::integer, FIELD(o_stat), "1",
     "statistics file, directory STAT"},
    {"O_TIMS:", "o_tims:", OptionType::integer, FIELD(o_tims), "0",
     "normalised time series, directory TS"},
    {"O_SPEC:", "o_spec:", OptionType::integer, FIELD(o_spec), "0",
     "power spectrum, directory SPEC"},
    {"O_FLUC:", "o_fluc:", OptionType::integer, FIELD(o_fluc), "0",
     "wind-direction distribution, directory FLUC_direction"},
    {"O_HIST:", "o_hist:", OptionType::integer, FIELD(o_hist), "0",
     "wind-speed distribution, directory FLUC_speed"},
    {"O_DEFT:", "o_deft:", OptionType::integer, FIELD(o_deft), "0",
     "creates the directory DEFTIME (nothing is written into it)"},
    {"O_TSRS:", "o_tsrs:", OptionType::integer, FIELD(o_tsrs), "0",
     "resampled time series, directory TS_resamp"},
    {"O_AUTO:", "o_auto:", OptionType::integer, FIELD(o_auto), "0",
     "autocorrelation, directory AUTOCORR"},
    {"O_OSUB:", "o_osub:", OptionType::integer, FIELD(o_osub), "0",
     "outlier-cleaned series, directory OUTLIERS_deleted"},
    {"RFN_OP:", "rfn_op:", OptionType::integer, FIELD(rfn_op), "0",
     "result-file names: 0 long (from the description), 1 short (from meas_c)"},
};
#undef FIELD

namespace {

// A key is compared as the first seven characters of a word, so every upper and lower form in
// option_keys must be exactly this long.
constexpr int key_length = 7;       // six characters and the colon
constexpr int key_name_length = 6;  // without the colon
// A name farther than two edits from every key gets no suggestion.
constexpr int max_suggestion_distance = 2;

// The text key ignores the offset and goes through set_measurement_name, so that the given length
// is recorded and the name is cut. The numeric cases write the converted number byte by byte at
// the offset with memcpy.
void store_value(RunSettings& settings, const OptionKey& key, const char* value) {
  char* field = reinterpret_cast<char*>(&settings) + key.offset;
  switch (key.type) {
    case OptionType::text:
      set_measurement_name(settings, value);
      break;
    case OptionType::integer: {
      // As the help text states, a number is read as far as it goes, so "ts_nbr:12abc" stores 12,
      // and a value without a number stores 0.
      int number = leading_int(value);
      std::memcpy(field, &number, sizeof number);
      break;
    }
    case OptionType::float_number: {
      float number = leading_float(value);
      std::memcpy(field, &number, sizeof number);
      break;
    }
    case OptionType::double_number: {
      double number = leading_double(value);
      std::memcpy(field, &number, sizeof number);
      break;
    }
  }
}

// Only ASCII A to Z change; every other byte, including those above 127, stays as it is, whatever
// the locale.
char lower_case(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The key whose lower-case name (without the colon) is `name`, or nullptr.
const OptionKey* key_named(const std::string& name) {
  // The comparison reads only the six name characters of option.lower, so "ts_nbr" matches
  // "ts_nbr:"; a name shorter or longer than six characters compares unequal, and the function
  // gives nullptr.
  for (const OptionKey& option : option_keys)
    if (name.compare(0, std::string::npos, option.lower, key_name_length) == 0) return &option;
  return nullptr;
}

// Edit distance with adjacent transpositions (optimal string alignment):
// "o_spce" is one step from "o_spec".
int edit_distance(const std::string& a, const std::string& b) {
  // d[i][j] is the distance between the first i characters of a and the first j characters of b,
  // so the table has (a+1) x (b+1) cells and the answer is its last cell.
  std::vector<std::vector<int>> d(a.size() + 1, std::vector<int>(b.size() + 1));
  // Row and column 0 hold the cost of turning a prefix into the empty string: one deletion per
  // character.
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = static_cast<int>(i);
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = static_cast<int>(j);
  for (std::size_t i = 1; i <= a.size(); ++i)
    for (std::size_t j = 1; j <= b.size(); ++j) {
      int cost = a[i - 1] == b[j - 1] ? 0 : 1;
      // The cheapest of a deletion, an insertion, or a substitution (cost 0 when the two
      // characters agree).
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // Two swapped neighbours count as one step, taken from the cell two back in both strings.
      // Example: "ts_nrb" against "ts_nbr" ends at 1 instead of the 2 that two substitutions would
      // cost.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

// The known key nearest to `name` (lower case, without the colon) within
// max_suggestion_distance; nullptr when none is that close or two are
// equally close.
const OptionKey* nearest_key(const std::string& name) {
  const OptionKey* nearest = nullptr;
  // best starts one above the limit, so a key is taken only at a distance of 0 to 2.
  int best = max_suggestion_distance + 1;
  bool is_tie = false;
  for (const OptionKey& option : option_keys) {
    // Each key name is the first six characters of its lower form, without the colon.
    int distance = edit_distance(name, std::string(option.lower, key_name_length));
    if (distance < best) {
      best = distance;
      nearest = &option;
      is_tie = false;
    } else if (distance == best) {
      is_tie = true;
    }
  }
  return is_tie ? nullptr : nearest;
}

// Says on standard error why `word`, which matched no key, sets nothing.
void warn_word_sets_nothing(const char* word) {
  std::string text = word;
  // A word beginning with "-" is an unknown switch; it gets no key suggestion.
  if (!text.empty() && text[0] == '-') {
    warn("\"%s\" sets nothing: it is no switch of ldastat (see ldastat --help)", word);
    return;
  }
  std::string lower;
  for (char c : text) lower += lower_case(c);
  // The first six characters name a key: the case or the separator is wrong.
  if (const OptionKey* key = key_named(lower.substr(0, key_name_length))) {
    // This branch is reached when the lower-cased first six characters are a key but the word
    // itself matched no form. With the colon in place, the word must mix cases, e.g. "Ts_nbr:3",
    // which is answered with "ts_nbr:3" or "TS_NBR:3"; the value text is taken from after the
    // seventh character.
    if (text.size() > key_name_length && text[key_name_length] == ':') {
      warn("\"%s\" sets nothing: keys are all lower or all upper case (\"%s%s\" or \"%s%s\")", word,
           key->lower, text.c_str() + key_length, key->upper, text.c_str() + key_length);
      return;
    }
    // Otherwise the seventh character is a wrong separator, or the word ends after the name:
    // "ts_nbr=3" suggests "ts_nbr:3", and a bare "ts_nbr" suggests "ts_nbr:VALUE".
    std::string value = text.size() > key_name_length ? text.substr(key_name_length + 1) : "";
    warn("\"%s\" sets nothing: options are written key:value, e.g. \"%s%s\"", word, key->lower,
         value.empty() ? "VALUE" : value.c_str());
    return;
  }
  // Otherwise the key is what stands before the separator.
  std::size_t separator = lower.find_first_of(":=");
  std::string name = lower.substr(0, separator);
  std::string value = separator == std::string::npos ? "" : text.substr(separator + 1);
  // An empty name, as in ":5", gets no suggestion.
  const OptionKey* near = name.empty() ? nullptr : nearest_key(name);
  // The suggestion keeps the word's own value text: "ts_nbx:10" is answered with "ts_nbr:10", the
  // only key one edit away.
  if (near != nullptr)
    warn("\"%s\" sets nothing: \"%s\" is no option key; did you mean \"%s%s\"?", word,
         text.substr(0, separator).c_str(), near->lower, value.c_str());
  else
    warn("\"%s\" sets nothing: it is no option key (see ldastat --help)", word);
}

}  // namespace

void parse_option_words(RunSettings& settings, int word_count, const char* const* words) {
  for (int w = 0; w < word_count; ++w) {
    const char* word = words[w];
    std::size_t length = std::strlen(word);
    char key[key_length + 1];
    // A word shorter than seven characters can match no key; a word of exactly seven characters,
    // such as "ts_nbr:", matches with an empty value.
    std::size_t key_size = length < key_length ? length : key_length;
    std::memcpy(key, word, key_size);
    key[key_size] = '\0';
    // The value starts right after the seventh character: "ts_nbr:12" gives "12".
    const char* value = word + key_size;
    bool is_set = false;
    // All the key forms differ, so the first match is the only one. A key repeated in a later word
    // overwrites the field again, which keeps the last value.
    for (const OptionKey& option : option_keys) {
      if (std::strcmp(key, option.upper) == 0 || std::strcmp(key, option.lower) == 0) {
        store_value(settings, option, value);
        is_set = true;
        break;
      }
    }
    if (!is_set) warn_word_sets_nothing(word);
  }
}

// The shared tail of the refusal messages printed before the run ends.
static const char abort_line[] = "\n program will be aborted!\n";

void check_confidence_level(const RunSettings& settings) {
  // Only values exactly equal to 90, 95 or 99 pass; 94.9999 is refused.
  if (settings.conf_i == 90.0 || settings.conf_i == 95.0 || settings.conf_i == 99.0) return;
  // The error goes to standard error through report_error, and the console text repeats it for the
  // protocol on standard output. The key wait comes before fail_run, which ends the run with an
  // empty message because everything has already been printed.
  report_error("conf_i:%g is refused: the confidence level is 90, 95 or 99", settings.conf_i);
  std::printf("\n\n\a\a\a confidence interval must be set to:\n 90, 95 or 99%%\n");
  std::printf("%s", abort_line);
  wait_for_key_if_terminal();
  fail_run(exit_command_line, "%s", "");
}

// n & (n - 1) clears the lowest set bit, so it is 0 only when a single bit is set: 16384 & 16383
// is 0, while 12 & 11 is 8. n > 0 keeps 0 and negative values out.
static bool is_power_of_two(int n) { return n > 0 && (n & (n - 1)) == 0; }

void check_run_options(const RunSettings& s) {
  // Both an empty name (length 0 from the defaults) and an overlong one end here; the length
  // tested is the given length, not the number of stored characters.
  if (s.meas_c_length < 1 || s.meas_c_length > meas_c_capacity) {
    if (s.meas_c_length < 1)
      report_error(
          "no measurement name: give meas_c:NAME, NAME being the part of the series "
          "file names before \".000001.bin\"");
    else
      report_error("the measurement name has %i characters, more than %i", s.meas_c_length,
                   meas_c_capacity);
    fail_run(exit_command_line,
             "\n measurement name \"%s\" must have 1 to %i characters (it has %i)!\n%s", s.meas_c,
             meas_c_capacity, s.meas_c_length, abort_line);
  }
  // Short result-file names begin with the measurement name.
  if (s.rfn_op == 1 &&
      (std::strchr(s.meas_c, '/') != nullptr || std::strchr(s.meas_c, '\\') != nullptr))
    fail_run(exit_command_line,
             "\n measurement name \"%s\" must not contain \"/\" or \"\\\" with rfn_op:1 (it is "
             "part of the result-file names)!\n%s",
             s.meas_c, abort_line);
  // 1 passes is_power_of_two (1 & 0 is 0) and is refused by the lower bound. fft_nn is checked
  // only when the spectrum is written, so any value is accepted while o_spec is off.
  if (is_on(s.o_spec) && (!is_power_of_two(s.fft_nn) || s.fft_nn < 2 || s.fft_nn > max_fft_length))
    fail_run(exit_command_line,
             "\n fft_nn:%i is not possible: the number of samples for FFT must be a power of two"
             " from 2 to %i!\n%s",
             s.fft_nn, max_fft_length, abort_line);
  // Every class is a row of its file: a class number beyond the series
  // capacity only writes gigabytes of empty classes.
  if (is_on(s.o_fluc) && (s.cn_dir < 1 || s.cn_dir > max_class_count))
    fail_run(exit_command_line,
             "\n cn_dir:%i is not possible: the classnumber of the wind direction must be from "
             "1 to %i!\n%s",
             s.cn_dir, max_class_count, abort_line);
  // 0 asks for a computed class count and passes; 1 and negative values are refused.
  if (is_on(s.o_hist) && (s.cn_spd == 1 || s.cn_spd < 0 || s.cn_spd > max_class_count))
    fail_run(exit_command_line,
             "\n cn_spd:%i is not possible: the classnumber of the wind speed must be 0 "
             "(calculated) or from 2 to %i!\n%s",
             s.cn_spd, max_class_count, abort_line);
  // This check comes after the separator test above, which acts only for an rfn_op of exactly 1.
  if (s.rfn_op != 0 && s.rfn_op != 1)
    fail_run(exit_command_line,
             "\n rfn_op:%i is not possible: the result-file naming must be 0 (long names) or 1 "
             "(short names)!\n%s",
             s.rfn_op, abort_line);
}

// The result of the call is dropped, so neither an existing directory nor a failure to create one
// is reported.
static void make_directory(const char* name) {
#if defined(_WIN32)
  (void)_mkdir(name);
#else
  (void)mkdir(name, 0777);
#endif
}

void create_result_directories(const RunSettings& s) {
  struct Entry {
    int switch_value;
    const char* directory;
  };
  // Each switch is paired with its directory, and a directory is made only when its switch holds
  // exactly 1; with the defaults, STAT is the only directory made.
  const Entry entries[] = {
      {s.o_stat, "STAT"},           {s.o_tims, "TS"},         {s.o_spec, "SPEC"},
      {s.o_fluc, "FLUC_direction"}, {s.o_hist, "FLUC_speed"}, {s.o_deft, "DEFTIME"},
      {s.o_tsrs, "TS_resamp"},      {s.o_auto, "AUTOCORR"},   {s.o_osub, "OUTLIERS_deleted"}};
  for (const Entry& entry : entries)
    if (is_on(entry.switch_value)) make_directory(entry.directory);
}

void print_banner() {
  std::printf(
      "\n\n\n"
      " *******************************************\n"
      " *     W I N D   T U N N E L - D A T A     *\n"
      " *             A N A L Y S I S             *\n"
      " *                                         *\n"
      " *                 LDASTAT                 *\n"
      " * --------------------------------------- *\n"
      " *******************************************\n"
      "\n\n");
}

void print_usage() {
  // The text is the printf format itself, so "%%" prints a single percent sign.
  std::printf(
      "\n\n\n"
      " For starting the program enter no more than the following 22 parameters:\n"
      " 1. name of program              : \"LDASTAT\"\n"
      "                                   (the first parameter and must be entered!)\n"
      " 2. name of measurement          : \"meas_c:(char)\"\n"
      " 3. number of timeseries         : \"ts_nbr:(int)\"  (by default: 1)\n"
      " 4. number of first timeseries   : \"ts_stn:(int)\"  (by default: 1)\n"
      " 5. model scale                  : \"ml_scl:(float)\"  (by default: 1 (i.e. 1:1))\n"
      " 6. reference height\n"
      "    (model scale [m])            : \"ref_ht:(float)\"  (by default: 1.0 m)\n"
      " 7. scaling factor               : \"sc_fac:(float)\"  (by default: 1.0)\n"
      " 8. characteristic length\n"
      "    (model scale [m])            : \"l_char:(float)\"  (by default: 1.0 m)\n"
      " 9. height of roughness elements\n"
      "    (model scale [mm])           : \"rel_ht:(float)\"  (by default: 0.0 mm)\n"
      "10. lower limit of\n"
      "    prandtl-layer height\n"
      "    (full scale [m])             : \"pl_min:(float)\"  (by default: 100.0 m)\n"
      "11. upper limit of\n"
      "    prandtl-layer height\n"
      "    (full scale)                 : \"pl_max:(float)\"  (by default: 100.0 m)\n"
      "12. confidence interval\n"
      "    (statistic analysis)         : \"conf_i:(double)\"  (by default: 95.0 %%)\n"
      "13. classnumber\n"
      "    (frequency distribution of\n"
      "     wind direction)             : \"cn_dir:(int)\"  (by default: 360)\n"
      "14. classnumber\n"
      "    (frequency distribution of\n"
      "     wind speed)                 : \"cn_spd:(int))\"  (by default: \"0\")\n"
      "15. number of samples for FFT    : \"fft_nn:(int (2^n))\"  (by default: 16384)\n"
      "16. reproducability\n"
      "    (1st windcomponent)          : \"repro1:(float)\"  (by default: 999.999)\n"
      "\n"
      "17. reproducability\n"
      "    (2nd windcomponent)          : \"repro2:(float)\"  (by default: 999.999)\n"
      "\n"
      "18. switch for output:\n"
      "    statistic file               : \"o_stat:(int(1:ON, 0:OFF))\"\n"
      "                                   (by default: 1/ON)\n"
      "\n"
      "19. switch for output:\n"
      "    time series                  : \"o_tims:(int(1:ON, 0:OFF))\"\n"
      "                                   (by default: 0/OFF)\n"
      "\n"
      "20. switch for output:\n"
      "    TKE-spectrum                 : \"o_spec:(int(1:ON, 0:OFF))\"\n"
      "                                   (by default: 0/OFF)\n"
      "\n"
      "21. switch for output:\n"
      "    fluctuation of wind direction: \"o_fluc:(int(1:ON, 0:OFF))\"\n"
      "                                   (by default: 0/OFF)\n"
      "\n"
      "22. switch for output:\n"
      "    fluctuation of wind speed    : \"o_hist:(int(1:ON, 0:OFF))\"\n"
      "                                   (by default: 0/OFF)\n"
      "\n"
      " Example:\n"
      " LDASTAT meas_c:name_of_measurement ts_nbr:10 ts_stn:1 ml_scl:500 ref_ht:0.2 "
      "sc_fac:0.8632 l_char:1.5 rel_ht:20.0 pl_min:15.0 pl_max:100.0 conf_i:95.0 cn_dir:360 "
      "cn_spd:100 fft_nn:16384 repro1:0.18 repro2:0.15 o_stat:1 o_tims:1 o_spec:1 o_fluc:1 "
      "o_hist:1\n"
      "\n\n");
}

// The final return is reached only by a value outside the four enumerators.
static const char* type_name(OptionType type) {
  switch (type) {
    case OptionType::text:
      return "text";
    case OptionType::integer:
      return "int";
    case OptionType::float_number:
      return "float";
    case OptionType::double_number:
      return "double";
  }
  return "";
}

void print_help() {
  print_usage();
  std::printf(" key      type    default   meaning\n");
  // One row per key, in table order; %-6s and %-8s pad the type and default columns to fixed
  // widths.
  for (const OptionKey& option : option_keys)
    std::printf(" %s  %-6s  %-8s  %s\n", option.lower, type_name(option.type), option.default_text,
                option.meaning);
  std::printf(
      "\n"
      " Keys are written all lower or all upper case (ts_nbr:3 or TS_NBR:3); a repeated key\n"
      " keeps its last value; numbers are read as far as they go (0 without one). A switch\n"
      " o_...: is on only when it is exactly 1. At most 25 option words; without any, the\n"
      " program asks for the parameters.\n"
      "\n"
      " switches (words beginning with \"--\"; they are no option words):\n"
      " --help          this text\n"
      " --version       the version\n"
      " --summary=FILE  write a JSON summary of the run to FILE, also after a refusal\n"
      " --brief         the console protocol without the per-sample \"delta:\" lines\n"
      " --threads=N     worker threads, 1 to 256 (default: the processors available)\n"
      "\n"
      " exit statuses:\n"
      "  0  complete run (also --help and --version)\n"
      "  1  wind tunnel of the description not \"K\" or \"H\"\n"
      "  2  measurement type not \"FL\"; a series file that cannot be read\n"
      "  3  component 1 not \"U\", \"V\" or \"W\"; unequal channel counts in a series file\n"
      "  4  component 2 not \"U\", \"V\" or \"W\"; reference-velocity file cannot be read\n"
      "  5  principle not \"LDA\", \"PIV\" or \"NUM\"\n"
      "  6  correlation status not \"cor\" or \"ncor\"; series number outside 1 to 45\n"
      "  7  command line or dialog refused\n"
      "  8  \"logbook-info.txt\" cannot be read or holds an unusable word\n"
      "  9  a result file cannot be created or written\n"
      " 10  not enough memory\n"
      " 11  another LDASTAT or PLUMEX run works in this directory\n");
}

void refuse_program_call(int word_count) {
  // The refusal is reported on standard error first, then shown on the console with the usage
  // text, before the key wait and the end of the run.
  report_error("%i option words: at most %i are accepted (see ldastat --help)", word_count,
               max_option_word_count);
  std::printf("\n\n\a\a\a wrong program call!\n");
  print_usage();
  std::printf("%s", abort_line);
  wait_for_key_if_terminal();
  fail_run(exit_command_line, "%s", "");
}
