#include "ldastat/run/startup.h"

#include <cstdio>
#include <cstring>

#include "ldastat/run/console.h"
#include "ldastat/run/diagnostics.h"
#include "ldastat/run/dialog.h"
#include "ldastat/run/directory_lock.h"
#include "ldastat/run/measurement_info.h"
#include "ldastat/run/run_settings.h"
#include "ldastat/run/run_summary.h"
#include "ldastat/run/series_loop.h"
#include "ldastat/run/switch_words.h"

static const char ldastat_version[] = "1.0.0";

// One line on standard error when the run processed no series at all (its
// exit status stays 0; the run summary lets a script tell).
static void warn_if_nothing_processed(const RunSummary& summary, const RunSettings& settings,
                                      const MeasurementInfo& info, bool has_series_loop) {
  if (!has_series_loop) {
    warn(
        "no series processed: series of principle \"%s\" are not evaluated (only \"LDA\" and "
        "\"NUM\")",
        info.principle);
    return;
  }
  if (processed_series_count(summary) > 0 || summary.series_count == 0) return;
  int first = summary.series[0].results.series_number;
  int last = summary.series[summary.series_count - 1].results.series_number;
  if (first == last)
    warn("no series processed: measurement name \"%s\", series %i tried", settings.meas_c, first);
  else
    warn("no series processed: measurement name \"%s\", series %i to %i tried", settings.meas_c,
         first, last);
}

static bool has_word(int word_count, const char* const* words, const char* wanted) {
  for (int w = 0; w < word_count; ++w)
    if (std::strcmp(words[w], wanted) == 0) return true;
  return false;
}

int run_ldastat(int argc, const char* const* argv) {
  int word_count = argc - 1;
  const char* const* words = argv + 1;
  // "--help" and "--version" answer among other words too; "-h" only alone
  // (among option words it is a word that sets nothing).
  if (has_word(word_count, words, "--help") ||
      (word_count == 1 && std::strcmp(words[0], "-h") == 0)) {
    print_help();
    return exit_ok;
  }
  if (has_word(word_count, words, "--version")) {
    std::printf("LDASTAT %s\n", ldastat_version);
    return exit_ok;
  }
  static SwitchWords switches = split_switch_words(word_count, words);
  static RunSummary summary;
  start_run_summary(summary, switches, ldastat_version);
  // From here on every end of the run writes the summary.
  lock_measurement_directory();
  word_count = static_cast<int>(switches.option_words.size());
  words = switches.option_words.data();
  if (word_count > max_option_word_count) refuse_program_call(word_count);

  static RunSettings settings;
  set_default_settings(settings);
  parse_option_words(settings, word_count, words);
  summary.settings = &settings;
  check_confidence_level(settings);
  bool is_interactive = word_count == 0;
  if (!is_interactive) check_run_options(settings);
  create_result_directories(settings);
  print_banner();
  if (is_interactive) {
    run_dialog(settings);
    check_run_options(settings);
    // The outputs switched on in the dialog need their directories too.
    create_result_directories(settings);
  }

  static MeasurementInfo info;
  read_logbook(info);
  summary.info = &info;
  check_description(info);
  split_measurement_name(info, settings);
  bool is_flow = std::strcmp(info.meas_type, "FL") == 0;
  bool has_series_loop = is_flow && (std::strcmp(info.principle, "LDA") == 0 ||
                                     std::strcmp(info.principle, "NUM") == 0);
  if (has_series_loop)
    run_series_loop(*start_thread_pool(switches.thread_count), settings, switches, info, summary);
  warn_if_nothing_processed(summary, settings, info, has_series_loop);
  std::printf("\n Goodbye!\n");
  std::fflush(stdout);
  run_end_of_run_hook(exit_ok);
  return exit_ok;
}
