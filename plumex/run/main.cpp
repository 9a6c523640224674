// PLUMEX: evaluation of one concentration measurement of a plume or of a
// train of puffs.
//
// The run, in its fixed order (each step leaves its record for the next):
//   split_switch_words    -> the switches, the option words
//   lock_measurement_directory, held to the end of the process
//   read_description      -> CcDescription, before the options are parsed
//   set_default_cc_settings, parse_cc_option_words, convert_pressure -> CcSettings
//   print_banner, print_settings_protocol
//   open_series, read_series            -> CcSeries with c_eff (on the run's
//                                          thread pool, --threads=N)
// then by the release mode of the description evaluate_plume or
// evaluate_puffs (plumex/processing), which write the result file.
// Every fatal condition prints its message and ends the run with status 1;
// every end of a run after the switches passes end_run, which writes the
// --summary document (RunSummary, filled by the steps on the way).
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <new>

#include "plumex/processing/plume.h"
#include "plumex/processing/puff.h"
#include "plumex/run/cc_description.h"
#include "plumex/run/cc_series.h"
#include "plumex/run/cc_settings.h"
#include "plumex/run/console.h"
#include "plumex/run/directory_lock.h"
#include "plumex/run/protocol.h"
#include "plumex/run/run_summary.h"
#include "plumex/run/switch_words.h"
#include "plumex/run/thread_pool.h"

static bool has_word(int word_count, const char* const* words, const char* wanted) {
  for (int w = 0; w < word_count; ++w)
    if (std::strcmp(words[w], wanted) == 0) return true;
  return false;
}

static int run_plumex(int word_count, const char* const* words) {
  // Neither word can be an option word: its key matches no option.
  if (has_word(word_count, words, "--help") || has_word(word_count, words, "-h")) {
    print_cc_usage();
    return cc_exit_ok;
  }
  if (has_word(word_count, words, "--version")) {
    std::printf("PLUMEX %s\n", plumex_version);
    return cc_exit_ok;
  }
  RunSummary& summary = run_summary();
  summary.start_time = std::time(nullptr);
  SwitchWords switches = split_switch_words(word_count, words);
  summary.path = switches.summary_path;
  summary.thread_count = switches.thread_count;
  word_count = static_cast<int>(switches.option_words.size());
  words = switches.option_words.data();
  if (word_count == 0) {
    std::printf("\n\n\a\a\a wrong program call!\n");
    std::printf("\n program will be aborted!\n");
    print_error(
        "no option word given: options are written key:value, e.g. INPUTF:series.txt "
        "(plumex --help lists them)");
    wait_for_key_if_terminal();
    end_run(cc_exit_failure);
  }

  lock_measurement_directory();
  static CcDescription description;
  read_description(description);
  summary.description = &description;
  static CcSettings parsed;
  set_default_cc_settings(parsed);
  parse_cc_option_words(parsed, word_count, words);
  warn_about_option_words(word_count, words);
  summary.settings = parsed;
  summary.has_settings = true;
  convert_pressure(parsed);
  const CcSettings& settings = parsed;  // read-only from here on
  print_banner();
  print_settings_protocol(settings, description);

  // The run's threads, created once; a fatal exit leaves them waiting.
  ThreadPool pool;
  start_thread_pool(pool, switches.thread_count);

  ReleaseMode mode = release_mode_of(description);
  static CcSeries series;
  std::FILE* series_file = open_series(settings);
  // A plume run keeps only the block means (a block size below 1 is
  // refused after the series is read, as before).
  const bool is_plume = mode == ReleaseMode::plume && settings.BLCKSZ >= 1;
  read_series(series_file, settings, is_plume ? SeriesColumns::block_means : SeriesColumns::all,
              pool, series);
  summary.lines_read = series.count;

  if (mode == ReleaseMode::unknown) {
    explain_unknown_release_mode(description);
    fail_run(cc_exit_failure,
             "\n Release mode \"%s\" (line 11 of %s) is none of \"puff\", \"PUFF\", \"plume\", "
             "\"PLUME\":"
             " nothing is evaluated!\n",
             description.release_mode, description_file_name);
  }
  summary.mode = mode == ReleaseMode::puff ? "puff" : "plume";
  if (settings.BLCKSZ < 1)
    fail_run(cc_exit_failure, "\n Block size BLCKSZ %i: at least 1 sample per block is needed!\n",
             settings.BLCKSZ);
  if (mode == ReleaseMode::puff)
    evaluate_puffs(settings, description, series);
  else
    evaluate_plume(settings, description, series, pool);

  std::printf("\n\n\n Goodbye!\n");
  end_run(cc_exit_ok);
}

int main(int argc, char** argv) {
  try {
    return run_plumex(argc - 1, argv + 1);
  } catch (const std::bad_alloc&) {
    std::printf("\n Not enough memory for this series!\n");
    print_error("not enough memory for this series");
  } catch (const std::exception& error) {
    std::printf("\n Unexpected failure: %s!\n", error.what());
    print_error("unexpected failure: %s", error.what());
  }
  end_run(cc_exit_failure);
}
