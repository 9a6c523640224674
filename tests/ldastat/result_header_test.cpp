/*
 * Checks the text that write_result_header puts before the data of a result file, by writing it to
 * a temporary file, reading it back and comparing it line by line against expectations built by
 * hand. The expected full header is put together from fixed blocks: a 15-line opening, five
 * reference lines, a ten-line position note, the flow section, the concentration placeholders,
 * filler lines and a two-line closing. Example fixes one set of settings, measurement info and
 * series buffers that each test starts from, and each test then changes one field at a time. The
 * tests pin the line count and the position of each line for each ResultKind, position class and
 * component pair.
 */
#include "ldastat/stats/result_header.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "tests/ldastat/result_files_fixture.h"
#include "tests/support/directory_snapshot.h"

using Lines = std::vector<std::string>;

// Goes through a real FILE stream because write_result_header writes to one. If fopen fails it
// returns an empty string, so the callers' size checks fail instead of the test crashing.
static std::string header_text(ResultKind kind, const RunSettings& settings,
                               const MeasurementInfo& info, const SeriesBuffers& buffers,
                               float u_prandtl) {
  TempDirectory directory;
  std::string path = directory.file("header.txt");
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) return "";
  write_result_header(file, result_header_of(kind), settings, info, buffers, u_prandtl);
  // Closing before reading flushes the buffered header. Without it the file could still be empty
  // or cut short when read_file opens it.
  std::fclose(file);
  return read_file(path);
}

static Lines header_lines(ResultKind kind, const RunSettings& settings, const MeasurementInfo& info,
                          const SeriesBuffers& buffers, float u_prandtl) {
  return split_lines(header_text(kind, settings, info, buffers, u_prandtl));
}

// "# " with its trailing blank is how the header writes an empty line, so filler lines must match
// it byte for byte.
static void add_blank_lines(Lines& lines, int count) {
  for (int i = 0; i < count; ++i) lines.push_back("# ");
}

static void expect_same_lines(const Lines& actual, const Lines& expected) {
  // Asserting the sizes first stops the loop from indexing past the end of actual. Each mismatch
  // then names its line counted from 1, the numbering the test names use.
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(actual[i], expected[i]) << "line " << i + 1;
}

// Twenty-seven lines: the section title and 26 labels whose value is only "#". Every full-form
// header carries this block unchanged.
static const Lines concentration_placeholders = {
    "# ********** CONCENTRATION MEASUREMENTS **********",
    "# # [measurement type]",
    "# # [number of columns]",
    "# # [labels]",
    "# # [released gas]",
    "# # [source strength [l/h]]",
    "# # [release duration [s]]",
    "# # [number of released puffs]",
    "# # [number of detected puffs, which dosage exceeds the dosage threshold]",
    "# # [discard threshold/minimum dosage - model scale [ppmvs] ]",
    "# # [source location X - model scale [mm]]",
    "# # [source location Y - model scale [mm]]",
    "# # [source location Z - model scale [mm]]",
    "# # [source location X - full scale [m]]",
    "# # [source location Y - full scale [m]]",
    "# # [source location Z - full scale [m]]",
    "# # [source location utm Easting [m]]",
    "# # [source location utm Northing [m]]",
    "# # [measurement location X - model scale [mm]]",
    "# # [measurement location Y - model scale [mm]]",
    "# # [measurement location Z - model scale [mm]]",
    "# # [measurement location X - full scale [m]]",
    "# # [measurement location Y - full scale [m]]",
    "# # [measurement location Z - full scale [m]]",
    "# # [measurement location utm Easting [m]]",
    "# # [measurement location utm Northing [m]]",
    "# # [1E-6 * confidence intervall [-]]",
};

static void add_closing_lines(Lines& lines) {
  lines.push_back("# 11.12.2026 [date of measurement]");
  lines.push_back("# ********** END OF HEADER **********");
}

// Lines 1 to 15, the same in both forms of the examples.
static Lines opening_lines(const char* title) {
  // Title, a blank line, the description title, five filler lines and then the seven general
  // lines: 3 + 5 + 7 = 15. The zref lines follow from the Example values: 500 * 0.2 m = 100.00 m
  // full scale, and 0.2 m = 200.00 mm model scale.
  Lines lines = {title, "# ", "# ********** DATA DESCRIPTION **********"};
  add_blank_lines(lines, 5);
  Lines general = {
      "# ********** GENERAL INFORMATION **********",
      "# proj [main project name]",
      "# sub [sub project name]",
      "# KESTREL [wind tunnel facility]",
      "# 1:500 [model - scale]",
      "# 100.00 [zref - full scale [m]]",
      "# 200.00 [zref - model scale [mm]]",
  };
  lines.insert(lines.end(), general.begin(), general.end());
  return lines;
}

// The examples: scale 1:500, zref 0.2 m, Uref 5.0 * 0.8632, direction
// 270.5 degrees, location (12.5, -3.0, 150.0) mm, components U and W.
struct Example {
  // The default member initializers run first and the constructor body then overrides four fields,
  // so every test starts from the same values.
  RunSettings settings = example_settings();
  MeasurementInfo info = example_info("U", "W");
  SeriesBuffers& buffers = example_series("12.5", "-3.0", "150.0");
  float u_prandtl = 5.0f;
  Example() {
    settings.ml_scl = 500;
    settings.ref_ht = 0.2f;
    settings.sc_fac = 0.8632f;
    // The direction is given as the text "2705" and shows in the headers as 270.50 degrees.
    set_text(info.wind_direction, "2705");
  }
};

TEST(result_header, time_series_block_of_the_examples_line_by_line) {
  Example example;
  // The note follows the position_class field as set here, not the location. Z full scale is 75 m,
  // yet class 2 prints the note for heights within 100 to 150 m.
  example.info.position_class = 2;
  Lines expected = opening_lines("# ORVA post-processed LDA time series");
  // Uref is 5.0 * 0.8632 = 4.316, printed right-aligned as " 4.32". Lref full scale is the model
  // value times the scale: 1.0 * 500 = 500.
  Lines reference_and_note = {
      "#  4.32 [Uref - model [m/s]]",
      "# 270.50 [approach flow direction [\xB0]]",
      "# 1.0 [Lref - model scale [m]]",
      "# 500 [Lref - full scale [m]]",
      "# # [utm zone]",
      "# ",
      "# ATTENTION: handle with care,",
      "#            flow might be out of the prandtl layer!",
      "#            (position within ]100 m; 150 m] height in full scale)",
  };
  expected.insert(expected.end(), reference_and_note.begin(), reference_and_note.end());
  add_blank_lines(expected, 6);
  // Full-scale locations are model millimetres times 500, divided by 1000: 12.5 gives 6.25, -3.0
  // gives -1.50 and 150.0 gives 75.00. The confidence line carries repro1 and repro2 (see the
  // confidence test), here 999.999 each.
  Lines flow = {
      "# ********** FLOW MEASUREMENTS **********",
      "# FL (LDA)[measurement type]",
      "# 5 [number of columns]",
      "# \"I\" \"T*\" \"U/Uref\" \"V/Uref\" \"W/Uref\" [labels]",
      "# UW [measured components]",
      "# 12.50 [measurement location X - model scale [mm]]",
      "# -3.00 [measurement location Y - model scale [mm]]",
      "# 150.00 [measurement location Z - model scale [mm]]",
      "#  6.25 [measurement location X - full scale [m]]",
      "# -1.50 [measurement location Y - full scale [m]]",
      "# 75.00 [measurement location Z - full scale [m]]",
      "# # [measurement location utm Easting [m]]",
      "# # [measurement location utm Northing [m]]",
      "# 999.999 999.999 [confidence intervall {U,W}/Uref[-]]",
  };
  expected.insert(expected.end(), flow.begin(), flow.end());
  add_blank_lines(expected, 10);
  expected.insert(expected.end(), concentration_placeholders.begin(),
                  concentration_placeholders.end());
  add_blank_lines(expected, 8);
  add_closing_lines(expected);
  // 15 + 9 + 6 + 14 + 10 + 27 + 8 + 2 = 91. Checking the total first catches a slip in building
  // the expectation before the comparison blames the header.
  ASSERT_EQ(expected.size(), 91u);

  expect_same_lines(header_lines(ResultKind::time_series, example.settings, example.info,
                                 example.buffers, example.u_prandtl),
                    expected);
}

TEST(result_header, short_form_has_31_lines_with_wind_direction_and_no_flow_section) {
  Example example;
  example.info.position_class = 3;  // the short form has no position note
  // The statistics form keeps only the opening, four reference lines, ten fillers and the closing:
  // 15 + 4 + 10 + 2 = 31. It labels the direction differently from the time-series form and has no
  // Uref line.
  Lines expected = opening_lines("# ORVA LDA time series statistics");
  Lines reference = {
      "# 270.50 [wind direction [\xB0]]",
      "# 1.0 [Lref - model scale [m]]",
      "# 500 [Lref - full scale [m]]",
      "# # [utm zone]",
  };
  expected.insert(expected.end(), reference.begin(), reference.end());
  add_blank_lines(expected, 10);
  add_closing_lines(expected);
  ASSERT_EQ(expected.size(), 31u);

  expect_same_lines(header_lines(ResultKind::statistics, example.settings, example.info,
                                 example.buffers, example.u_prandtl),
                    expected);
}

TEST(result_header, full_form_line_count_for_every_kind_and_position_class) {
  struct Case {
    ResultKind kind;
    std::size_t line_count;
  };
  // Direction kind: nine filler lines after the confidence line.
  const Case cases[] = {{ResultKind::time_series, 91},
                        {ResultKind::power_spectrum, 91},
                        {ResultKind::speed_fluctuation, 91},
                        {ResultKind::direction_fluctuation, 90}};
  // One Example serves every case; only position_class changes between iterations.
  Example example;
  for (const Case& c : cases) {
    for (int position_class = 0; position_class <= 3; ++position_class) {
      SCOPED_TRACE(testing::Message()
                   << "kind " << static_cast<int>(c.kind) << ", class " << position_class);
      example.info.position_class = position_class;
      Lines lines =
          header_lines(c.kind, example.settings, example.info, example.buffers, example.u_prandtl);
      ASSERT_EQ(lines.size(), c.line_count);
      EXPECT_EQ(lines[30], "# ********** FLOW MEASUREMENTS **********");
      EXPECT_EQ(lines.back(), "# ********** END OF HEADER **********");
    }
  }
}

TEST(result_header, position_note_fills_lines_21_to_30) {
  struct Case {
    int position_class;
    Lines note;  // lines 21 to 30
  };
  // Each note starts with a blank line and is padded with blanks to ten lines. Class 0 has no text
  // at all.
  const Case cases[] = {
      {0, {"# ", "# ", "# ", "# ", "# ", "# ", "# ", "# ", "# ", "# "}},
      {1,
       {"# ", "# ATTENTION: in case of an approach flow measurement,",
        "#            timeseries is not adequate for boundary layer characterization!",
        "#            (position below 1.5 height of roughness elements)", "# ", "# ", "# ", "# ",
        "# ", "# "}},
      {2,
       {"# ", "# ATTENTION: handle with care,",
        "#            flow might be out of the prandtl layer!",
        "#            (position within ]100 m; 150 m] height in full scale)", "# ", "# ", "# ",
        "# ", "# ", "# "}},
      {3,
       {"# ", "# ATTENTION: flow is out of the model area (prandtl layer)!",
        "#            (position above 150 m height in full scale)", "# ", "# ", "# ", "# ", "# ",
        "# ", "# "}},
  };
  Example example;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position_class);
    example.info.position_class = c.position_class;
    Lines lines = header_lines(ResultKind::time_series, example.settings, example.info,
                               example.buffers, example.u_prandtl);
    // The time-series form keeps 91 lines for every note, short or long.
    ASSERT_EQ(lines.size(), 91u);
    EXPECT_EQ(Lines(lines.begin() + 20, lines.begin() + 30), c.note);
  }
}

TEST(result_header, confidence_line_only_for_the_three_pairs) {
  struct Case {
    const char* component_1;
    const char* component_2;
    const char* line_44;  // nullptr: no confidence line, block one line shorter
  };
  // Only U with V, U with W and V with W get a confidence line. The reversed pair W, U and the
  // repeated pair U, U do not.
  const Case cases[] = {
      {"U", "V", "# 0.050 0.125 [confidence intervall {U,V}/Uref[-]]"},
      {"U", "W", "# 0.050 0.125 [confidence intervall {U,W}/Uref[-]]"},
      {"V", "W", "# 0.050 0.125 [confidence intervall {V,W}/Uref[-]]"},
      {"W", "U", nullptr},
      {"U", "U", nullptr},
  };
  Example example;
  // Distinct values show that repro1 fills the first number and repro2 the second, each with three
  // decimals: 0.05 becomes 0.050.
  example.settings.repro1 = 0.05f;
  example.settings.repro2 = 0.125f;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.component_1 << c.component_2);
    // The component texts stay in example.info across iterations, so both are set on each pass.
    set_text(example.info.component_1, c.component_1);
    set_text(example.info.component_2, c.component_2);
    Lines lines = header_lines(ResultKind::time_series, example.settings, example.info,
                               example.buffers, example.u_prandtl);
    // The measured-components line joins the two texts directly, for example "UW".
    EXPECT_EQ(lines[34],
              std::string("# ") + c.component_1 + c.component_2 + " [measured components]");
    // Index 42, the last location line, is the same in both cases; only the lines after it move.
    EXPECT_EQ(lines[42], "# # [measurement location utm Northing [m]]");
    if (c.line_44 != nullptr) {
      ASSERT_EQ(lines.size(), 91u);
      EXPECT_EQ(lines[43], c.line_44);
    } else {
      // Without the confidence line the ten filler lines start at index 43, and the concentration
      // title moves from index 54 to 53.
      ASSERT_EQ(lines.size(), 90u);
      EXPECT_EQ(lines[43], "# ");
      EXPECT_EQ(lines[53], "# ********** CONCENTRATION MEASUREMENTS **********");
    }
  }
}

TEST(result_header, kinds_differ_in_title_type_columns_and_labels) {
  struct Case {
    ResultKind kind;
    const char* title;
    const char* type_line;
    const char* columns_line;
    const char* labels_line;
  };
  const Case cases[] = {
      {ResultKind::time_series, "# ORVA post-processed LDA time series",
       "# FL (LDA)[measurement type]", "# 5 [number of columns]",
       "# \"I\" \"T*\" \"U/Uref\" \"V/Uref\" \"W/Uref\" [labels]"},
      {ResultKind::power_spectrum, "# ORVA power spectrum derived from LDA time series",
       "# FL [measurement type]", "# 2 [number of columns]",
       "# \"f*z/Umean\" \"f*SUU(f,z)/sigmaU^2\" [labels]"},
      {ResultKind::direction_fluctuation,
       "# ORVA fluctuations of wind direction derived from LDA time series",
       "# FL [measurement type]", "# 2 [number of columns]",
       "# \"deviation in W-direction\" \"normalized frequency of occurence\" [labels]"},
      {ResultKind::speed_fluctuation,
       "# ORVA fluctuations of wind speed derived from LDA time series", "# FL [measurement type]",
       "# 7 [number of columns]",
       "# \"classnumber\" \"component 1/Uref\" \"component 2/Uref\" "
       "\"occurrence component 1 (abs)\" \"occurrence component 2 (abs)\" "
       "\"occurrence component 1 (norm)\" \"occurrence component 2 (norm)\" [labels]"},
  };
  Example example;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    Lines lines =
        header_lines(c.kind, example.settings, example.info, example.buffers, example.u_prandtl);
    // Index 0 is the title, and indices 31 to 33 are the first three lines after the flow title at
    // index 30.
    EXPECT_EQ(lines[0], c.title);
    EXPECT_EQ(lines[31], c.type_line);
    EXPECT_EQ(lines[32], c.columns_line);
    EXPECT_EQ(lines[33], c.labels_line);
  }
}

TEST(result_header, direction_kind_has_nine_filler_lines_after_the_confidence_line) {
  Example example;
  Lines lines = header_lines(ResultKind::direction_fluctuation, example.settings, example.info,
                             example.buffers, example.u_prandtl);
  // 44 + 9 + 27 + 8 + 2 = 90. That is one line fewer than the other kinds, although the confidence
  // line is present.
  ASSERT_EQ(lines.size(), 90u);
  EXPECT_EQ(lines[43], "# 999.999 999.999 [confidence intervall {U,W}/Uref[-]]");
  // Indices 44 to 52 are the nine fillers, so the concentration title follows at 53 instead of 54.
  for (int i = 44; i < 53; ++i) EXPECT_EQ(lines[i], "# ") << "line " << i + 1;
  EXPECT_EQ(lines[53], "# ********** CONCENTRATION MEASUREMENTS **********");
}

TEST(result_header, harrier_tunnel_and_degree_sign_as_one_latin1_byte) {
  Example example;
  set_text(example.info.wind_tunnel, "H");
  std::string text = header_text(ResultKind::time_series, example.settings, example.info,
                                 example.buffers, example.u_prandtl);
  Lines lines = split_lines(text);
  EXPECT_EQ(lines[11], "# HARRIER [wind tunnel facility]");
  // The degree sign must be the single byte 0xB0, right after the opening bracket.
  EXPECT_EQ(lines[16], std::string("# 270.50 [approach flow direction [") + '\xB0' + "]]");
  EXPECT_EQ(text.find("\xC2\xB0"), std::string::npos);  // not UTF-8
}

TEST(result_header, values_that_are_not_finite_show_the_marker) {
  Example example;
  set_text(example.buffers.pos_z, "1e999");  // reads as infinity
  const float infinity = std::numeric_limits<float>::infinity();
  // Uref is u_prandtl times sc_fac, so an infinite u_prandtl makes it infinite. That line and both
  // Z lines, model and full scale, must show the marker 999.999 instead.
  Lines lines = header_lines(ResultKind::time_series, example.settings, example.info,
                             example.buffers, infinity);
  EXPECT_EQ(lines[15], "# 999.999 [Uref - model [m/s]]");
  EXPECT_EQ(lines[37], "# 999.999 [measurement location Z - model scale [mm]]");
  EXPECT_EQ(lines[40], "# 999.999 [measurement location Z - full scale [m]]");
  // The whole text is built again to check that no other line, such as one derived from these
  // values, holds a non-finite number.
  std::string text = header_text(ResultKind::time_series, example.settings, example.info,
                                 example.buffers, infinity);
  EXPECT_FALSE(contains_non_finite_number(text));
}
