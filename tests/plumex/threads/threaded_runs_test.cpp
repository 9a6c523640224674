// Whole PLUMEX runs on generated measurements with --threads=1, 2, 3 and 7:
// the same standard output, exit status and result file, byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/plumex/plumex_fixture.h"
#include "tests/support/program_run.h"
#include "tools/concentration_generator/concentration_writer.h"

namespace {

// What a run leaves: its status, its console text and every file it wrote.
struct RunResult {
  int exit_status;
  std::string output;
  std::vector<std::string> files;
  // Only files that still exist get an entry, so contents can be shorter than files and then no
  // longer lines up with it by index.
  std::vector<std::string> contents;
};

// Each run gets a fresh TempDirectory with the logbook as logbook-info_cc.txt and the series as
// series.txt, so no run sees another's results. The directory is removed on return, which is why
// the file contents are read here.
RunResult run_in_copy(const std::string& logbook_text, const std::string& series_text,
                      const std::vector<std::string>& words) {
  TempDirectory dir;
  write_text_file(dir.file("logbook-info_cc.txt"), logbook_text);
  write_text_file(dir.file("series.txt"), series_text);
  ProgramRun run = run_plumex(dir, words);
  // contents starts empty and is filled below in the order of files.
  RunResult result{run.exit_status, run.output, output_files(dir), {}};
  for (const std::string& name : result.files) {
    if (file_exists(dir.file(name))) result.contents.push_back(read_file(dir.file(name)));
  }
  return result;
}

// Runs the measurement with each thread count, compares every run with the
// single-threaded one and returns that.
RunResult expect_same_for_every_thread_count(const std::string& logbook_text,
                                             const std::string& series_text,
                                             const std::vector<std::string>& words) {
  const RunResult single =
      run_in_copy(logbook_text, series_text, with_words(words, {"--threads=1"}));
  for (const char* threads : {"--threads=2", "--threads=3", "--threads=7"}) {
    SCOPED_TRACE(threads);
    const RunResult run = run_in_copy(logbook_text, series_text, with_words(words, {threads}));
    EXPECT_EQ(run.exit_status, single.exit_status);
    expect_same_lines(split_lines(single.output), split_lines(run.output));
    EXPECT_EQ(run.files, single.files);
    EXPECT_EQ(run.contents.size(), single.contents.size());
    // The loop stops at the shorter list, so a count mismatch, already reported above, cannot
    // index past either vector.
    for (std::size_t f = 0; f < run.contents.size() && f < single.contents.size(); ++f) {
      SCOPED_TRACE(run.files[f]);
      // The whole-text comparison catches differences split_lines hides, such as a missing final
      // line end; the line comparison runs only on a mismatch, to add a line-by-line report.
      EXPECT_TRUE(run.contents[f] == single.contents[f]);
      if (run.contents[f] != single.contents[f])
        expect_same_lines(split_lines(single.contents[f]), split_lines(run.contents[f]));
    }
  }
  // Returning the reference lets callers check its absolute results, since the comparisons only
  // prove that the runs agree.
  return single;
}

// A generated series of 250,000 lines (about 12 MB): one to twelve chunks
// of 1 MB, depending on the thread count.
std::string generated_series(bool is_puff) {
  // The generator writes a file, so the series is made in a throwaway directory and read back as
  // text. The fixed seed gives every call the same series, so all four thread counts of a test
  // read identical input.
  TempDirectory dir;
  ConcentrationSeriesShape shape;
  shape.is_puff = is_puff;
  shape.sample_count = 250000;
  shape.seed = 17;
  EXPECT_TRUE(write_concentration_series(dir.file("series.txt"), shape));
  return read_file(dir.file("series.txt"));
}

const std::vector<std::string> plume_words = {"INPUTF:series.txt", "REFLTH:0.1", "COEF_A:50",
                                              "COEF_B:10",         "SCALE_:500", "Z_MEAS:12.5"};
const std::vector<std::string> puff_words = {"INPUTF:series.txt", "REFLTH:0.1", "COEF_A:50",
                                             "COEF_B:10",         "THRHLD:50",  "T_OPEN:1.5"};

TEST(threaded_runs, plume_is_the_same_for_every_thread_count) {
  // The logbook selects the plume release mode, and plume_words supply the plume settings.
  std::string logbook = cc_logbook_text(fixture_logbook("plume"));
  RunResult single =
      expect_same_for_every_thread_count(logbook, generated_series(false), plume_words);
  EXPECT_EQ(single.exit_status, 0);
  // The comparisons alone would pass even if every thread count failed the same way, so success
  // and the file count are checked on the reference.
  EXPECT_EQ(single.files.size(), 2u);  // TS and the plume file
}

TEST(threaded_runs, puff_is_the_same_for_every_thread_count) {
  std::string logbook = cc_logbook_text(fixture_logbook("PUFF"));
  RunResult single =
      expect_same_for_every_thread_count(logbook, generated_series(true), puff_words);
  EXPECT_EQ(single.exit_status, 0);
  EXPECT_EQ(single.files.size(), 2u);  // TS and the puff file
}

TEST(threaded_runs, refusals_are_the_same_for_every_thread_count) {
  struct Refusal {
    const char* what;
    const char* release_mode;
    std::string series;
  };
  // The first series is a single line; the second has three lines whose fifth column, the trigger,
  // is 0.0 on every line.
  const Refusal refusals[] = {
      {"a series of one line", "plume", "0.0 5.0 1.0 20.0 0.0 2.0\n"},
      {"a puff series without two triggers", "puff",
       "0.0 5.0 1.0 20.0 0.0 2.0\n0.1 5.0 1.0 "
       "20.0 0.0 2.0\n0.2 5.0 1.0 20.0 0.0 2.0\n"},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.what);
    std::string logbook = cc_logbook_text(fixture_logbook(refusal.release_mode));
    // Status 1 marks the refusal; whatever the console text says, it must match across thread
    // counts.
    RunResult single = expect_same_for_every_thread_count(logbook, refusal.series, puff_words);
    EXPECT_EQ(single.exit_status, 1);
  }
}

}  // namespace
