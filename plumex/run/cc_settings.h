// CcSettings: the run settings of PLUMEX, one field per option key.
//
// Filled once at start-up (defaults, then the command-line words, then the
// pressure conversion) and read-only afterwards.
#pragma once

constexpr int cc_text_option_capacity = 299;  // characters of INPUTF and NUMBER
constexpr int cc_option_key_count = 23;
// An exact comparison with this value means that no reproducibility was given.
constexpr double repro_not_given = 999.99;
constexpr double mmhg_to_pa = 133.32236842105263;
// The default of X_MEAS, Y_MEAS and Z_MEAS: no location was given.
constexpr double location_not_given = 999.999;

struct CcSettings {
  // six-column series file, relative to the working directory
  char INPUTF[cc_text_option_capacity + 1];
  // number of the measuring point (result-file name only)
  int POINT_;
  // number of the measurement (last field of the result-file name)
  char NUMBER[cc_text_option_capacity + 1];
  double SAMPLE;  // sampling frequency, Hz
  double D_SAMP;  // consecutive lines lie D_SAMP / SAMPLE s apart
  int BLCKSZ;     // samples averaged into one output value
  double T_OPEN;  // hold-off time after an accepted release trigger, s
  double X_MEAS;  // measurement location, model scale, mm
  double Y_MEAS;
  double Z_MEAS;  // height of the measurement location, model scale, mm
  int SCALE_;     // model scale denominator N of 1:N
  double SC_FAC;  // reference velocity = prandtl-tube velocity * SC_FAC
  double REFHGT;  // reference height, model scale, m
  // reference length L of the normalisation, m (0: not given)
  double REFLTH;
  double THRHLD;  // dosage threshold of the puff detection, ppmv s
  double T_NDLE;  // time correction subtracted from every output time, s
  double T_OFFS;  // offset window at the start of each release, s
  double P_OFFS;  // concentration offset of the plume mode, ppmv
  double TEMP__;  // air temperature, degrees Celsius
  // air pressure: mmHg as given, hPa after convert_pressure
  double PRESS_;
  // reproducibility, ppmv (999.99: none)
  double REPRO_;
  double COEF_A;  // slope of the source-flow calibration, (l/h)/V
  double COEF_B;  // offset of the source-flow calibration, l/h
};

// Sets every field to its default (PRESS_ in mmHg: 760.0).
void set_default_cc_settings(CcSettings& settings);

// Parses the option words first to last: key = the first seven characters
// (the whole word when shorter), value = the rest. A key matches only in its
// all-upper or all-lower form; other words are ignored; a repeated key keeps
// its last value. Numbers are leading numbers (0 without one). A text value
// longer than cc_text_option_capacity ends the run (status 1): a cut file
// name would read or write another file.
void parse_cc_option_words(CcSettings& settings, int word_count, const char* const* words);

// PRESS_ from mmHg to hPa; called once, after parsing.
void convert_pressure(CcSettings& settings);

// One option of the table, by its index 0 .. cc_option_key_count - 1 in
// table order: its key and the value it holds.
struct CcOptionValue {
  const char* key;   // upper case with the colon: "INPUTF:"
  const char* text;  // the value of a text option; nullptr for a number
  bool is_integer;
  double number;  // the value of an int or double option
};
CcOptionValue cc_option_value(const CcSettings& settings, int index);

// One warning on standard error for every word that sets nothing: a key
// neither in its upper- nor lower-case form (with the nearest key when one
// is close), a key in mixed case, a word whose seventh character is not the
// colon, a word beginning with "-"; and for a number option whose value is
// no number or has text after its number (as "REFLTH:0,5").
void warn_about_option_words(int word_count, const char* const* words);

// The usage text of --help: the call, every key with its default, the
// switches and the exit statuses.
void print_cc_usage();
