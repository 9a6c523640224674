// End-to-end runs of the safety of a PLUMEX run: one run per directory,
// only regular files read, control characters kept out of the outputs, no
// half-written result file, and the key wait on a terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/plumex/plumex_fixture.h"
#include "tests/support/terminal_run.h"

namespace {

const std::vector<std::string> quiet_words = {"INPUTF:series.txt", "REFLTH:0.1", "COEF_B:36",
                                              "X_MEAS:1",          "Y_MEAS:2",   "Z_MEAS:30"};
const char* const quiet_result = "TS/S1_WD2700_P000_Z00003_00_nd.dts";

// n plume samples 1 ms apart.
std::string plume_lines(int n) {
  std::string text;
  char line[96];
  for (int i = 0; i < n; ++i) {
    std::snprintf(line, sizeof line, "%.3f 5.0 2.0 %.1f 0.0 2.0\n", 0.001 * i, 40.0 + (i % 7));
    text += line;
  }
  return text;
}

std::string canonical_path(const TempDirectory& dir) {
  return std::filesystem::canonical(dir.path).string();
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A small tmpfs mounted on a directory for one test (we run as root);
// unmounted when the test ends, however it ends.
struct SmallFileSystem {
  std::string path;
  bool is_mounted = false;
  SmallFileSystem(const std::string& mount_point, const std::string& size) : path(mount_point) {
    std::filesystem::create_directory(path);
    is_mounted = mount("tmpfs", path.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
  }
  ~SmallFileSystem() {
    if (is_mounted) umount2(path.c_str(), MNT_DETACH);
  }
};

}  // namespace

TEST(directory_lock, a_second_run_in_the_directory_is_refused_at_once) {
  TempDirectory dir;
  write_measurement(dir, fixture_logbook("plume"), plume_lines(50).c_str());
  std::string refusal = "plumex: error: another run of plumex or ldastat is working in " +
                        canonical_path(dir) +
                        " (it holds the directory's lock); start this one when it has ended\n";

  // A first PLUMEX holds the lock while it waits for a key after a missing
  // series file (its standard input is a terminal).
  {
    TerminalRun first;
    ASSERT_TRUE(start_on_terminal(first, PLUMEX_PATH, {"INPUTF:missing.txt"}, dir.path));
    ASSERT_TRUE(wait_until_shown(first, "Press any key to continue . . . ", 30)) << first.shown;
    ProgramRun second = run_plumex(dir, quiet_words, 30);
    EXPECT_EQ(second.exit_status, 1);
    EXPECT_EQ(second.errors, refusal);
    EXPECT_TRUE(contains(second.output, "in use by another run")) << second.output;
    EXPECT_EQ(output_files(dir), std::vector<std::string>{});
    type_on_terminal(first, "x");
    EXPECT_EQ(wait_for_exit(first, 30), 1);
  }

  // The lock is flock on the directory itself, as LDASTAT takes it.
  int descriptor = open(dir.path.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(descriptor, 0);
  ASSERT_EQ(flock(descriptor, LOCK_EX | LOCK_NB), 0);
  ProgramRun locked = run_plumex(dir, quiet_words, 30);
  EXPECT_EQ(locked.exit_status, 1);
  EXPECT_EQ(locked.errors, refusal);
  close(descriptor);

  // Once the other run has ended, the directory is free, and no lock file is left.
  EXPECT_EQ(run_plumex(dir, quiet_words, 30).exit_status, 0);
  EXPECT_EQ(output_files(dir), (std::vector<std::string>{"TS", quiet_result}));
}

TEST(input_files, only_regular_files_are_read) {
  struct Case {
    const char* name;
    bool is_description_a_fifo;
    const char* series;  // "fifo", "directory" or a path to use as it is
    std::string error;   // "@" stands for the directory
    const char* console;
  };
  const Case cases[] = {
      {"description a FIFO", true, "series.txt",
       "logbook-info_cc.txt in @ is a FIFO, not a regular file: it is not read",
       "\nlogbook-information file aborted!\n"},
      {"series a FIFO", false, "fifo",
       "the series file \"series.txt\" (INPUTF) is a FIFO, not a regular file: it is not read",
       "\n Opening input-file series.txt aborted!\n"},
      {"series a device", false, "/dev/null",
       "the series file \"/dev/null\" (INPUTF) is a character device, not a regular file: it is "
       "not read",
       "\n Opening input-file /dev/null aborted!\n"},
      {"series a directory", false, "directory",
       "the series file \"series.txt\" (INPUTF) is a directory, not a regular file: it is not "
       "read",
       "\n Opening input-file series.txt aborted!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDirectory dir;
    if (c.is_description_a_fifo)
      ASSERT_EQ(mkfifo(dir.file("logbook-info_cc.txt").c_str(), 0600), 0);
    else
      write_measurement(dir, fixture_logbook("plume"), nullptr);
    std::string series = c.series;
    if (series == "fifo") {
      ASSERT_EQ(mkfifo(dir.file("series.txt").c_str(), 0600), 0);
      series = "series.txt";
    } else if (series == "directory") {
      std::filesystem::create_directory(dir.file("series.txt"));
      series = "series.txt";
    } else if (series == "series.txt") {
      write_text_file(dir.file("series.txt"), plume_lines(50));
    }
    ProgramRun run = run_plumex(dir, {"INPUTF:" + series, "REFLTH:0.1"}, 30);
    EXPECT_EQ(run.exit_status, 1);  // 137: killed at the time limit
    std::string error = c.error;
    std::size_t at = error.find('@');
    if (at != std::string::npos) error.replace(at, 1, canonical_path(dir));
    EXPECT_EQ(run.errors, "plumex: error: " + error + "\n");
    EXPECT_TRUE(contains(run.output, c.console)) << run.output;
    EXPECT_FALSE(file_exists(dir.file("TS")));
  }
}

TEST(control_characters, description_words_are_written_with_blanks) {
  TempDirectory dir;
  CcLogbookFixture logbook = fixture_logbook("plume");
  logbook.main_project = "pr\x01oj";
  logbook.wind_tunnel = "BL\x1b[2JWT";
  logbook.source_name =
      "S\x7f"
      "1";
  write_measurement(dir, logbook, plume_lines(50).c_str());
  ProgramRun run = run_plumex(dir, quiet_words);
  ASSERT_EQ(run.exit_status, 0) << run.output;
  EXPECT_TRUE(contains(run.output, "\n main project name          : pr oj\n")) << run.output;
  EXPECT_TRUE(contains(run.output, "\n wind tunnel                : BL [2JWT\n"));
  EXPECT_TRUE(contains(run.output, "\n name of source             : S 1\n"));
  std::string result = read_file(dir.file("TS/S 1_WD2700_P000_Z00003_00_nd.dts"));
  EXPECT_TRUE(contains(result, "\n# pr oj [main project name]\n")) << result;
  EXPECT_TRUE(contains(result, "\n# BL [2JWT [wind tunnel facility]\n"));
  for (const std::string& text : {run.output, result}) {
    std::size_t control = std::string::npos;
    for (std::size_t i = 0; i < text.size() && control == std::string::npos; ++i)
      if ((static_cast<unsigned char>(text[i]) < 32 && text[i] != '\n') || text[i] == 127)
        control = i;
    EXPECT_EQ(control, std::string::npos)
        << text.substr(control == std::string::npos ? 0 : control);
  }
}

TEST(full_disk, result_file_that_cannot_be_written_completely_is_removed) {
  TempDirectory dir;
  SmallFileSystem disk(dir.file("m"), "256k");
  if (!disk.is_mounted) GTEST_SKIP() << "cannot mount a tmpfs here (not root?)";
  TempDirectory measurement_parent;  // only for the summary, outside the small disk
  std::string summary = measurement_parent.file("s.json");
  ASSERT_TRUE(
      write_cc_logbook_fixture(disk.path + "/logbook-info_cc.txt", fixture_logbook("plume")));
  write_text_file(disk.path + "/series.txt", plume_lines(2000));
  // BLCKSZ 1: 2000 rows, some 30 kB; leave 8 kB free.
  struct statvfs space {};
  ASSERT_EQ(statvfs(disk.path.c_str(), &space), 0);
  long long free_bytes = static_cast<long long>(space.f_bavail) * space.f_frsize;
  ASSERT_GT(free_bytes, 16384);
  write_text_file(disk.path + "/filler", std::string(free_bytes - 8192, 'f'));

  std::vector<std::string> words = with_words(quiet_words, {"BLCKSZ:1", "--summary=" + summary});
  ProgramRun run = run_program(PLUMEX_PATH, words, disk.path, "", 60);
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_TRUE(contains(
      run.output, std::string("\n The result file ") + quiet_result + " could not be written!\n"))
      << run.output;
  EXPECT_EQ(run.errors, std::string("plumex: error: the result file ") + quiet_result +
                            " could not be written completely (No space left on device); it is "
                            "removed\n");
  EXPECT_EQ(list_files(disk.path + "/TS"), std::vector<std::string>{});
  std::string document = read_file(summary);
  EXPECT_TRUE(contains(document, "\n  \"exit_status\": 1,\n")) << document;
  EXPECT_TRUE(contains(document, "\n  \"result_file\": null\n")) << document;

  // With room on the disk the same run writes its file.
  std::filesystem::remove(disk.path + "/filler");
  EXPECT_EQ(run_program(PLUMEX_PATH, words, disk.path, "", 60).exit_status, 0);
  EXPECT_TRUE(file_exists(disk.path + "/" + quiet_result));
}

TEST(key_wait, one_key_is_read_and_the_terminal_restored) {
  TempDirectory dir;
  TerminalRun run;
  ASSERT_TRUE(start_on_terminal(run, PLUMEX_PATH, {}, dir.path));
  ASSERT_TRUE(wait_until_shown(run, "program will be aborted!", 30)) << run.shown;
  type_on_terminal(run, "x");
  EXPECT_EQ(wait_for_exit(run, 30), 1);
  termios modes{};
  ASSERT_EQ(tcgetattr(run.terminal, &modes), 0);
  EXPECT_NE(modes.c_lflag & ICANON, 0u);
  EXPECT_NE(modes.c_lflag & ECHO, 0u);
  EXPECT_NE(modes.c_lflag & ISIG, 0u);
  // The key was read: the first line that waits on the terminal after a
  // line end is typed is that line end alone.
  type_on_terminal(run, "\n");
  pollfd line{run.terminal, POLLIN, 0};
  ASSERT_EQ(poll(&line, 1, 30000), 1);
  char waiting[16];
  ssize_t length = read(run.terminal, waiting, sizeof waiting);
  EXPECT_EQ(std::string(waiting, length > 0 ? static_cast<std::size_t>(length) : 0), "\n");
}
