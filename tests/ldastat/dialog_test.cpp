// End-to-end tests of the interactive dialog: LDASTAT without any word,
// answers on standard input. The description names principle "PIV", so the
// run ends after the description without processing a series.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tools/lda_measurement_generator/measurement_writer.h"

namespace {

// The console text of the dialog answered "n" everywhere, with the name
// "meas01": every line after no shows the default.
const char all_no_dialog[] =
    "Enter the name of the measurement!\n"
    "measurement: meas01\n\n"
    "number of time series by default: 1\nchange it? (y/n)\n"
    "number of time series: 1\n\n"
    "number of the first time series by default: 1\nchange it? (y/n)\n"
    "first time series: 1\n\n"
    "scale by default: 1\nchange it? (y/n)\n"
    "scale: 1:1\n\n"
    "reference height by default: 1.000 m\nchange it? (y/n)\n"
    "reference height: 1.000 m\n\n"
    "scale factor by default: 1.000000\nchange it? (y/n)\n"
    "scale factor: 1.000000\n\n"
    "characteristic length by default: 1.000 m\nchange it? (y/n)\n"
    "characteristic length: 1.000 m\n\n"
    "height of roughness elements by default:   0.0 mm\nchange it? (y/n)\n"
    "height of roughness elements:   0.0 mm\n\n"
    "lower limit of prandtl-layer height by default: 100.000 m\nchange it? (y/n)\n"
    "lower limit of prandtl-layer height: 100.000 m\n\n"
    "upper limit of prandtl-layer height by default: 100.000 m\nchange it? (y/n)\n"
    "upper limit of prandtl-layer height: 100.000 m\n\n"
    "confidence inteval for statistic analysis by default:  95.0 %\nchange it? (y/n)\n"
    "confidence inteval for statistic analysis:  95.0 %\n\n"
    "classnumber (freq. dist. of wind direction) by default: 360\nchange it? (y/n)\n"
    "classnumber (freq. dist. of wind direction): 360\n\n"
    "classnumber (freq. dist. of wind speed) by default: will be calculated!\n"
    "change it? (y/n)\n"
    "classnumber (freq. dist. of wind speed): will be calculated!\n\n"
    "number of samples for FFT by default: 16384\nchange it? (y/n)\n"
    "number of samples for FFT: 16384\n\n"
    "reproducability (1st wind component) by default: 999.999 m/s\nchange it? (y/n)\n"
    "reproducability (1st wind component):  n o t   d e f i n e d\n\n"
    "reproducability (2nd wind component) by default: 999.999\nchange it? (y/n)\n"
    "reproducability (2nd wind component):  n o t   d e f i n e d\n\n"
    "output for statistics by default \"ON\"!\nchange it? (y/n)\n"
    "output for statistics \"ON\"!\n\n"
    "output for time series by default \"OFF\"!\nchange it? (y/n)\n"
    "output for time series \"OFF\"!\n\n"
    "output for spectrum by default \"OFF\"!\nchange it? (y/n)\n"
    "output for spectrum \"OFF\"!\n\n"
    "output for fluctuations of wind-direction by default \"OFF\"!\nchange it? (y/n)\n"
    "output for fluctuations of wind-direction \"OFF\"!\n\n"
    "output for fluctuations of wind-speed by default \"OFF\"!\nchange it? (y/n)\n"
    "output for fluctuations of wind-speed \"OFF\"!\n\n";

// The first line the description step prints after the dialog.
const char description_opened[] = " logbook-information file opened!\n";
// Every run that gets through the description ends its console text with this.
const char farewell[] = "\n Goodbye!\n";
// Printed right after the last prompt when standard input ends before all answers are read.
const char end_of_input[] =
    "\n\n the input ended before all questions were answered!\n\n program will be aborted!\n";

// Twenty yes/no questions follow the name: all_no_dialog holds exactly 20 "change it? (y/n)"
// blocks.
constexpr int question_count = 20;

// A directory holding a valid "logbook-info.txt" with principle "PIV".
struct PivDirectory {
  // Each PivDirectory owns its own temporary directory, so every case starts empty but for the
  // description.
  TempDirectory dir;
  PivDirectory() {
    LogbookFixture logbook;
    logbook.principle = "PIV";
    // EXPECT_TRUE, so a failed write shows up as a test failure instead of as a later
    // missing-description status.
    EXPECT_TRUE(write_logbook_fixture(dir.file("logbook-info.txt"), logbook));
  }
};

// The input lines: the name, then "n" to every question 1..20 but those in
// `answers`, which get their own lines.
std::string dialog_input(const std::string& name,
                         const std::map<int, std::vector<std::string>>& answers) {
  // The name is always the first line read.
  std::string input = name + "\n";
  // Questions are numbered in the order they are asked. For example, {3, {"y", "500"}} gives the
  // name, "n" twice, "y", "500", then "n" seventeen times.
  for (int question = 1; question <= question_count; ++question) {
    auto found = answers.find(question);
    if (found == answers.end()) {
      input += "n\n";
      continue;
    }
    // The lines are used as given: the caller supplies the "y" itself, as well as any refused
    // answers before it.
    for (const std::string& line : found->second) input += line + "\n";
  }
  return input;
}

// Without any word, the program runs the dialog and reads the answers from this input.
ProgramRun run_dialog_in(const PivDirectory& piv, const std::string& input) {
  return run_program(LDASTAT_PATH, {}, piv.dir.path, input);
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The size check comes first, because compare with a start position past the end of text would
// throw.
bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// A count of zero or less gives an empty string.
std::string repeated(const std::string& text, int count) {
  std::string result;
  for (int i = 0; i < count; ++i) result += text;
  return result;
}

}  // namespace

TEST(dialog, all_no_prints_the_defaults_whatever_the_line_ends) {
  struct Case {
    const char* rule;
    std::string input;
  };
  // The name line and twenty "n\n" lines.
  std::string lower_case = dialog_input("meas01", {});
  // Uppercase "N" and CRLF line ends must give the same console text as "n" and LF.
  std::string upper_crlf = "meas01\r\n" + repeated("N\r\n", question_count);
  // The input ends right after the last "n". This must still count as an answer: status 0, not the
  // status 7 of an early end.
  std::string no_last_line_feed = lower_case.substr(0, lower_case.size() - 1);
  const Case cases[] = {
      {"\"n\" and line feeds", lower_case},
      {"\"N\" and carriage return + line feed", upper_crlf},
      {"the last answer without a line feed", no_last_line_feed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    PivDirectory piv;
    ProgramRun run = run_dialog_in(piv, c.input);
    EXPECT_EQ(run.exit_status, 0);
    // Only the prefix up to the first description line is compared. After it only the farewell is
    // checked, because the PIV description ends the run without series output.
    std::string expected = ldastat_golden("banner.txt") + all_no_dialog + description_opened;
    EXPECT_EQ(run.output.substr(0, expected.size()), expected);
    EXPECT_TRUE(ends_with(run.output, farewell));
    // Only the statistics directory, created from the defaults.
    EXPECT_EQ(list_files(piv.dir.path), (std::vector<std::string>{"STAT", "logbook-info.txt"}));
  }
}

// Each case answers one question with its own lines and "n" to all others;
// the console shows the block of that question up to the next question.
TEST(dialog, one_changed_question) {
  // Each case sets one question's answer lines and the console block expected for it. The files
  // field is compared with the directory listing after the run.
  struct Case {
    const char* rule;
    int question;
    std::vector<std::string> lines;
    std::string block;
    std::vector<std::string> files;  // the working directory after the run
  };
  const std::string question_1 = "number of time series by default: 1\nchange it? (y/n)\n";
  // Starting case blocks with the name line ties them to question 1 as it is asked first, not to a
  // repeat.
  const std::string name_line = "measurement: meas01\n\n";
  // After "y", the scale question adds its entry prompt and an example line.
  const std::string question_3 =
      "scale by default: 1\nchange it? (y/n)\n"
      "Enter the scale!\n(e.g. for \"1:500\" only enter \"500\")\n";
  const std::string question_4 = "reference height by default: 1.000 m\n";
  const std::vector<std::string> only_stat = {"STAT", "logbook-info.txt"};
  // In the repeat case, seven lines are read and six are refused, so the question block appears
  // seven times before "n" is accepted. For the scale, "1:500" keeps only the 1, "500.7" becomes
  // 500, and "abc" has no leading integer and gives 0.
  const Case cases[] = {
      {"\"Y\" then a number sets the number of series",
       1,
       {"Y", "3"},
       name_line + question_1 + "Enter the number of time series!\nnumber of time series: 3\n\n" +
           "number of the first time series by default: 1\n",
       only_stat},
      {"any answer but y, Y, n or N asks again",
       1,
       {"yes", "no", "", " y", "y ", "nN", "n"},
       name_line + repeated(question_1, 7) + "number of time series: 1\n\n" +
           "number of the first time series by default: 1\n",
       only_stat},
      // The scale is the integer at the start of the line.
      {"scale 1:500", 3, {"y", "1:500"}, question_3 + "scale: 1:1\n\n" + question_4, only_stat},
      {"scale 500", 3, {"y", "500"}, question_3 + "scale: 1:500\n\n" + question_4, only_stat},
      {"scale 500.7", 3, {"y", "500.7"}, question_3 + "scale: 1:500\n\n" + question_4, only_stat},
      {"scale abc", 3, {"y", "abc"}, question_3 + "scale: 1:0\n\n" + question_4, only_stat},
      // Unlike on the command line, the level is not checked.
      {"confidence level 97.5",
       10,
       {"y", "97.5"},
       "confidence inteval for statistic analysis by default:  95.0 %\nchange it? (y/n)\n"
       "Enter the confidence inteval for statistic analysis (in percent)!\n"
       "confidence inteval for statistic analysis:  97.5 %\n\n"
       "classnumber (freq. dist. of wind direction) by default: 360\n",
       only_stat},
      // "STAT" was created from the default before the dialog; it stays empty.
      {"statistics off",
       16,
       {"y"},
       "output for statistics by default \"ON\"!\nchange it? (y/n)\n"
       "output for statistics \"OFF\"!\n\n"
       "output for time series by default \"OFF\"!\n",
       only_stat},
      {"time series on creates \"TS\"",
       17,
       {"y"},
       "output for time series by default \"OFF\"!\nchange it? (y/n)\n"
       "output for time series \"ON\"!\n\n"
       "output for spectrum by default \"OFF\"!\n",
       {"STAT", "TS", "logbook-info.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    PivDirectory piv;
    // Question c.question gets the case's lines; every other question gets "n".
    ProgramRun run = run_dialog_in(piv, dialog_input("meas01", {{c.question, c.lines}}));
    EXPECT_EQ(run.exit_status, 0);
    // A substring check, because the block sits in the middle of the console text.
    EXPECT_TRUE(contains(run.output, c.block)) << run.output;
    EXPECT_TRUE(contains(run.output, description_opened));
    EXPECT_TRUE(ends_with(run.output, farewell));
    // Output directories are made from the final answers: "TS" appears only where time series were
    // switched on.
    EXPECT_EQ(list_files(piv.dir.path), c.files);
  }
}

// A line longer than the program's line buffer must be consumed as one refused answer.
TEST(dialog, an_answer_longer_than_a_line_buffer_is_one_answer) {
  PivDirectory piv;
  // One answer of 1000 "y": asked again once; its rest must not become
  // the following answers.
  ProgramRun run = run_dialog_in(piv, dialog_input("meas01", {{1, {std::string(1000, 'y'), "n"}}}));
  EXPECT_EQ(run.exit_status, 0);
  std::string question_1 = "number of time series by default: 1\nchange it? (y/n)\n";
  std::string expected = ldastat_golden("banner.txt") + all_no_dialog;
  // The expected text is the all-no dialog with question 1 printed one more time, for the single
  // refusal. Any leftover part of the long line taken as an answer would shift every later block.
  expected.insert(expected.find(question_1), question_1);
  EXPECT_EQ(run.output.substr(0, expected.size()), expected);
  EXPECT_TRUE(ends_with(run.output, farewell));
}

// Every entry prompt and every line after yes, each value converted by its
// field's type: ints take the leading integer, floats are rounded to single
// precision (16777217 becomes 16777216), conf_i stays a double.
TEST(dialog, yes_everywhere_prints_every_prompt_and_stored_value) {
  PivDirectory piv;
  // Each "y" is followed by a value, except for the five output questions at the end, where "y"
  // alone flips the default (ON becomes OFF, OFF becomes ON) without an entry prompt. "36x" keeps
  // 36, "abc" gives 0.000 for the upper limit, and 0.151 is shown with two decimals as 0.15.
  std::string input =
      "meas01\n"
      "y\n3\n"
      "y\n7\n"
      "y\n500.7\n"
      "y\n0.2\n"
      "y\n0.8632\n"
      "y\n1.5\n"
      "y\n20.04\n"
      "y\n16777217\n"
      "y\nabc\n"
      "y\n97.5\n"
      "y\n36x\n"
      "y\n100\n"
      "y\n1024\n"
      "y\n0.18\n"
      "y\n0.151\n"
      "y\ny\ny\ny\ny\n";
  const char expected_dialog[] =
      "Enter the name of the measurement!\n"
      "measurement: meas01\n\n"
      "number of time series by default: 1\nchange it? (y/n)\n"
      "Enter the number of time series!\n"
      "number of time series: 3\n\n"
      "number of the first time series by default: 1\nchange it? (y/n)\n"
      "Enter the number of the first time series!\n"
      "first time series: 7\n\n"
      "scale by default: 1\nchange it? (y/n)\n"
      "Enter the scale!\n(e.g. for \"1:500\" only enter \"500\")\n"
      "scale: 1:500\n\n"
      "reference height by default: 1.000 m\nchange it? (y/n)\n"
      "Enter the reference height (model scale in meters)!\n"
      "reference height: 0.200 m\n\n"
      "scale factor by default: 1.000000\nchange it? (y/n)\n"
      "Enter the scale factor!\n"
      "scale factor: 0.863200\n\n"
      "characteristic length by default: 1.000 m\nchange it? (y/n)\n"
      "Enter the characteristic length (model scale in meters)!\n"
      "characteristic length: 1.500 m\n\n"
      "height of roughness elements by default:   0.0 mm\nchange it? (y/n)\n"
      "Enter the height of roughness elements (model scale in millimeters)!\n"
      "height of roughness elements:  20.0 mm\n\n"
      "lower limit of prandtl-layer height by default: 100.000 m\nchange it? (y/n)\n"
      "Enter the lower limit of prandtl-layer height (full scale in meters)!\n"
      "lower limit of prandtl-layer height: 16777216.000 m\n\n"
      "upper limit of prandtl-layer height by default: 100.000 m\nchange it? (y/n)\n"
      "Enter the upper limit of prandtl-layer height (full scale in meters)!\n"
      "upper limit of prandtl-layer height: 0.000 m\n\n"
      "confidence inteval for statistic analysis by default:  95.0 %\nchange it? (y/n)\n"
      "Enter the confidence inteval for statistic analysis (in percent)!\n"
      "confidence inteval for statistic analysis:  97.5 %\n\n"
      "classnumber (freq. dist. of wind direction) by default: 360\nchange it? (y/n)\n"
      "Enter the classnumber (freq. dist. of wind direction)!\n"
      "classnumber (freq. dist. of wind direction): 36\n\n"
      "classnumber (freq. dist. of wind speed) by default: will be calculated!\n"
      "change it? (y/n)\n"
      "Enter the classnumber (freq. dist. of wind speed)!\n"
      "classnumber (freq. dist. of wind speed): 100\n\n"
      "number of samples for FFT by default: 16384\nchange it? (y/n)\n"
      "Enter the number of samples for FFT!\n"
      "number of samples for FFT: 1024\n\n"
      "reproducability (1st wind component) by default: 999.999 m/s\nchange it? (y/n)\n"
      "Enter the reproducability (1st wind component) in m/s!\n"
      "reproducability (1st wind component):  0.18 m/s\n\n"
      "reproducability (2nd wind component) by default: 999.999\nchange it? (y/n)\n"
      "Enter the reproducability (2nd wind component) in m/s!\n"
      "reproducability (2nd wind component):  0.15 m/s\n\n"
      "output for statistics by default \"ON\"!\nchange it? (y/n)\n"
      "output for statistics \"OFF\"!\n\n"
      "output for time series by default \"OFF\"!\nchange it? (y/n)\n"
      "output for time series \"ON\"!\n\n"
      "output for spectrum by default \"OFF\"!\nchange it? (y/n)\n"
      "output for spectrum \"ON\"!\n\n"
      "output for fluctuations of wind-direction by default \"OFF\"!\nchange it? (y/n)\n"
      "output for fluctuations of wind-direction \"ON\"!\n\n"
      "output for fluctuations of wind-speed by default \"OFF\"!\nchange it? (y/n)\n"
      "output for fluctuations of wind-speed \"ON\"!\n\n";
  ProgramRun run = run_dialog_in(piv, input);
  EXPECT_EQ(run.exit_status, 0);
  // Prefix comparison as in the all-no test: banner, dialog, then the first description line.
  std::string expected = ldastat_golden("banner.txt") + expected_dialog + description_opened;
  EXPECT_EQ(run.output.substr(0, expected.size()), expected);
  // STAT is present although statistics were switched off, because it was created from the default
  // before the dialog.
  EXPECT_TRUE(ends_with(run.output, farewell));
  // The outputs switched on in the dialog get their directories.
  EXPECT_EQ(list_files(piv.dir.path),
            (std::vector<std::string>{"FLUC_direction", "FLUC_speed", "SPEC", "STAT", "TS",
                                      "logbook-info.txt"}));
}

TEST(dialog, end_of_input_during_the_dialog_ends_the_run_with_status_7) {
  struct Case {
    const char* rule;
    std::string input;
    std::string last_prompt;  // what the dialog printed before the end
  };
  // The name plus fifteen "n" lines answer questions 1 to 15, so the next line read is the answer
  // to question 16, the statistics output.
  std::string up_to_question_16 = "meas01\n" + repeated("n\n", 15);
  // In the repeated case "yes" is refused, question 16 is printed a second time, and then input
  // ends. In the last case four more "n" lines answer questions 16 to 19, so the end comes at
  // question 20.
  const Case cases[] = {
      {"no input at all", "", "Enter the name of the measurement!\n"},
      {"at the first answer", "meas01\n",
       "number of time series by default: 1\nchange it? (y/n)\n"},
      {"at an entered value", "meas01\ny\n", "Enter the number of time series!\n"},
      {"after a repeated output question", up_to_question_16 + "yes\n",
       "output for statistics by default \"ON\"!\nchange it? (y/n)\n"
       "output for statistics by default \"ON\"!\nchange it? (y/n)\n"},
      {"at the last answer", up_to_question_16 + repeated("n\n", 4),
       "output for fluctuations of wind-speed by default \"OFF\"!\nchange it? (y/n)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    PivDirectory piv;
    ProgramRun run = run_dialog_in(piv, c.input);
    EXPECT_EQ(run.exit_status, 7);
    // The end-of-input text must follow the last prompt directly, with nothing in between.
    EXPECT_TRUE(ends_with(run.output, c.last_prompt + end_of_input)) << run.output;
    // Status 7 here means the description step is never reached.
    EXPECT_FALSE(contains(run.output, description_opened));
  }
}

TEST(dialog, typed_name_is_checked_like_a_command_line_name) {
  struct Case {
    std::string name;
    int exit_status;  // 1 to 49 characters pass, others are refused with 7
  };
  // The 49 and 50 cases mark the edge of the accepted length. The 300-character name also tests
  // that the rest of an overlong line is not read as answers.
  const Case cases[] = {
      {"m", 0},
      {"ab", 0},
      {"", 7},
      {"abc", 0},
      {std::string(49, 'm'), 0},
      {std::string(50, 'm'), 7},
      {std::string(300, 'm'), 7},  // longer than the kept part of a line
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.size());
    PivDirectory piv;
    ProgramRun run = run_dialog_in(piv, dialog_input(c.name, {}));
    EXPECT_EQ(run.exit_status, c.exit_status);
    // At most 49 characters of the name are echoed, yet the refusal counts all of them: a
    // 300-character name shows 49 "m" and says "(it has 300)".
    std::string shown = c.name.substr(0, 49);
    EXPECT_TRUE(contains(run.output, "Enter the name of the measurement!\nmeasurement: " + shown +
                                         "\n\nnumber of time series by default: 1\n"));
    // The whole dialog ran, the rest of a long name line was no answer.
    EXPECT_TRUE(contains(run.output, "output for fluctuations of wind-speed \"OFF\"!\n\n"));
    EXPECT_FALSE(contains(run.output, end_of_input));
    // The description step runs only for an accepted name.
    EXPECT_EQ(contains(run.output, description_opened), c.exit_status == 0);
    EXPECT_EQ(contains(run.output, "must have 1 to 49 characters (it has " +
                                       std::to_string(c.name.size()) + ")"),
              c.exit_status == 7);
  }
}
