// The chunked reader of the series against the plain single pass: the same
// samples, bit for bit, wherever the chunks are cut, whatever the window
// and the number of threads.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "plumex/run/cc_series.h"
#include "plumex/run/thread_pool.h"
#include "tests/support/plain_series_parse.h"
#include "tests/support/program_run.h"

namespace {

// Passed as the window size to every read here except one, which uses 1 << 20, so that window ends
// fall inside lines of every kind.
constexpr std::size_t smallest_window = 1;  // raised to the reader's minimum

// An empty expected column passes without reading `actual`, so a null column pointer is accepted
// when no samples are expected. The byte comparison makes NaN columns from "nan" match and tells
// -0 from 0, which an == test would not.
bool same_bits(const std::vector<double>& expected, const double* actual) {
  return expected.empty() ||
         std::memcmp(expected.data(), actual, expected.size() * sizeof(double)) == 0;
}

// Used for the two sums, with the same bitwise rule as the columns.
bool same_bits(double expected, double actual) {
  return std::memcmp(&expected, &actual, sizeof expected) == 0;
}

// Reads `file` with the given cuts and window and compares with `expected`.
testing::AssertionResult reads_as_plain(std::FILE* file, const PlainSeries& expected,
                                        const std::vector<std::size_t>& cuts,
                                        std::size_t window_bytes, ThreadPool& pool) {
  // The same FILE is read many times over; without the rewind every read after the first would
  // start at the end of the file.
  std::rewind(file);
  CcSeries series;
  SeriesSums sums;
  if (!read_series_samples(file, cuts, window_bytes, SeriesColumns::all, BlockShape{}, pool, series,
                           sums))
    return testing::AssertionFailure() << "the read failed";
  const long long count = static_cast<long long>(expected.time.size());
  // Both counts must agree with the single pass: the number of samples summed and the length of
  // the kept columns.
  if (sums.sample_count != count || series.count != count)
    return testing::AssertionFailure()
           << sums.sample_count << " samples (columns " << series.count << "), expected " << count;
  if (!same_bits(expected.time, series.time.get()))
    return testing::AssertionFailure() << "column 1 differs";
  if (!same_bits(expected.trigger, series.trigger.get()))
    return testing::AssertionFailure() << "column 5 differs";
  if (!same_bits(expected.effective, series.effective.get()))
    return testing::AssertionFailure() << "c - c_b differs";
  // The sums are compared to the last bit, so the chunked reader must add the samples in the same
  // order as the plain pass; another order of floating-point additions can change the result.
  if (!same_bits(expected.prandtl_sum, sums.prandtl_velocity) ||
      !same_bits(expected.source_flow_sum, sums.source_flow))
    return testing::AssertionFailure() << "the sums differ";
  return testing::AssertionSuccess();
}

std::string repeated(const std::string& text, int count) {
  std::string result;
  for (int i = 0; i < count; ++i) result += text;
  return result;
}

// One named input text; the name goes into the trace of every check made on it.
struct Case {
  const char* name;
  std::string text;
};

// Inputs with the line forms a reader can get wrong at a chunk or window
// boundary.
std::vector<Case> tricky_inputs() {
  // Two well-formed six-column lines, repeated or extended by several of the cases below.
  const std::string plain = "0.000 5.0 1.0 20.0 0.0 2.0\n0.001 5.1 1.1 21.5 5.0 2.1\n";
  // 5,100 characters of numbers: parts of 4,999 characters cut a number.
  const std::string long_line = repeated("12.5 -3.25 ", 460) + "7\n";
  return {
      {"plain lines", plain + plain},
      {"CRLF line ends", "0.0 5.0 1.0 20.0 0.0 2.0\r\n0.1 5.2 1.2 21.0 5.0 2.2\r\n1 2 3 4 5 6\r\n"},
      {"no line end after the last line", plain + "0.002 4.9 0.9 19.0 0.0 1.9"},
      {"an empty last line", plain + "\n"},
      {"empty lines inside", "1 2 3 4 5 6\n\n\n7 8 9 10 11 12\n\n13 14 15 16 17 18\n"},
      {"short and long lines", "1\n" + long_line + "2 3\n\n" + long_line + "4 5 6 7 8 9\n"},
      {"4,999 characters and their line end",
       std::string(4999, '7') + "\n1 2\n" + std::string(4998, '8') + "\n3\n"},
      {"a long last line without line end", "1 2\n" + std::string(10000, '9')},
      {"forms sscanf reads its own way",
       "1e3 -2E-2 +.5 0x10 inf nan\n-0 00.100 1.7976931348623157e308 4.9e-324 "
       "12345678901234567890 1\n2e 3e+ 0x 1.5.3 5\n"},
      {"signs and points in odd places", "1-2+3 4.5.6 -.5 +-1 . -\n- 1 2 3 4 5 6\n+.1 -. .e2\n"},
      {"16 and 17 digits",
       "1234567890123456 123456789012345.6 12345678901234567 9007199254740993 "
       "9007199254740992 0.1234567890123456\n"},
      {"more than six numbers, other white space", "1 2 3 4 5 6 7 8 9\n\t1\v2\f3\r4 5 6\n"},
      {"lines of 63, 64 and 65 characters", std::string(62, ' ') + "1\n" + std::string(63, ' ') +
                                                "2\n" + std::string(64, ' ') + "3\n" + "1.5 " +
                                                std::string(60, ' ') + "\n"},
      {"a zero byte", std::string("1 2\0 3 4\n5 6 7 8 9 10\n", 22)},
  };
}

// Keeps one pool per thread count in static storage, shared by all tests in this file, and starts
// it only when its thread count differs from the one asked for, so each pool starts once and is
// reused. `threads` must be below 4; the tests use 1 to 3.
ThreadPool& pool_of(int threads) {
  static ThreadPool pools[4];
  ThreadPool& pool = pools[threads];
  if (pool_thread_count(pool) != threads) start_thread_pool(pool, threads);
  return pool;
}

TEST(series_chunks, every_cut_of_small_inputs_reads_as_one_pass) {
  for (const Case& c : tricky_inputs()) {
    SCOPED_TRACE(c.name);
    TempDirectory dir;
    write_text_file(dir.file("series.txt"), c.text);
    // Binary mode hands the CR bytes and the zero byte to the reader exactly as written.
    std::FILE* file = std::fopen(dir.file("series.txt").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    const PlainSeries expected = plain_series_parse(c.text);
    const std::size_t size = c.text.size();
    int failures = 0;
    // Cuts run from 0 to one past the size, so cuts at the start, at the end and beyond it are all
    // tried. At most three failures are reported per input.
    for (std::size_t cut = 0; cut <= size + 1 && failures < 3; ++cut) {
      // One cut here, and one halfway there besides.
      for (const std::vector<std::size_t>& cuts :
           {std::vector<std::size_t>{cut}, std::vector<std::size_t>{cut / 2, cut}}) {
        testing::AssertionResult result =
            reads_as_plain(file, expected, cuts, smallest_window, pool_of(2));
        if (!result) {
          ADD_FAILURE() << "cut at " << cut << ": " << result.message();
          ++failures;
        }
      }
    }
    std::fclose(file);
  }
}

TEST(series_chunks, parts_cut_off_by_the_window_read_as_one_pass) {
  // About 120 kB: every tricky input many times over, so that windows of
  // the smallest size end inside lines of every kind.
  std::string text;
  for (int round = 0; round < 12; ++round) {
    for (const Case& c : tricky_inputs()) {
      text += c.text;
      // An input ending without a line end gets one here, else its last line would run on into the
      // first line of the next input and the text would no longer be the inputs laid end to end.
      if (text.back() != '\n') text += '\n';
    }
  }
  TempDirectory dir;
  write_text_file(dir.file("series.txt"), text);
  std::FILE* file = std::fopen(dir.file("series.txt").c_str(), "rb");
  ASSERT_NE(file, nullptr);
  const PlainSeries expected = plain_series_parse(text);
  std::vector<std::size_t> many_cuts;
  // A cut every 1009 bytes gives over a hundred chunks across the roughly 120 kB text.
  for (std::size_t cut = 0; cut < text.size(); cut += 1009) many_cuts.push_back(cut);
  for (int threads : {1, 2, 3}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    EXPECT_TRUE(reads_as_plain(file, expected, {}, smallest_window, pool_of(threads)));
    EXPECT_TRUE(reads_as_plain(file, expected, many_cuts, smallest_window, pool_of(threads)));
    // A window of 1,048,576 bytes is larger than the whole text, so the chunks are not cut by the
    // window.
    EXPECT_TRUE(reads_as_plain(file, expected, many_cuts, 1 << 20, pool_of(threads)));
    // Single cuts stepped by 4999 bytes, the length of a full line part.
    for (std::size_t cut = 1; cut < text.size(); cut += 4999)
      EXPECT_TRUE(reads_as_plain(file, expected, {cut}, smallest_window, pool_of(threads)))
          << "cut at " << cut;
  }
  std::fclose(file);
}

// The block means of the plain series: each block summed on its own, in
// sample order, as a plume run averages its blocks.
struct PlainBlocks {
  // One entry per whole block: the mean time and the mean concentration of the block.
  std::vector<double> time;
  std::vector<double> concentration;
};
// Only whole blocks are kept and a partial block at the end is dropped. For example, 3000 samples
// in blocks of 999 give three blocks over 2997 samples, and blocks of 5000 give none. Each
// concentration is `effective` minus the offset, summed in sample order and then divided by the
// block size.
PlainBlocks plain_block_means(const PlainSeries& series, BlockShape shape) {
  PlainBlocks blocks;
  const std::size_t size = static_cast<std::size_t>(shape.size);
  for (std::size_t start = 0; start + size <= series.time.size(); start += size) {
    double time_sum = 0.0;
    double concentration_sum = 0.0;
    for (std::size_t i = start; i < start + size; ++i) {
      time_sum += series.time[i];
      concentration_sum += series.effective[i] - shape.concentration_offset;
    }
    blocks.time.push_back(time_sum / shape.size);
    blocks.concentration.push_back(concentration_sum / shape.size);
  }
  return blocks;
}

TEST(series_chunks, block_means_read_as_the_plain_blocks) {
  // Blocks of one sample, of a few, of about a chunk and of more than the
  // series, against chunks cut everywhere: blocks open across chunk ends,
  // chunks inside one block, whole blocks within a chunk.
  std::string text;
  // Time in steps of 0.001, columns 2 to 4 varying with i modulo 7, 13 and 101, trigger 0.0 and
  // q_S 2.0 on every line.
  for (int i = 0; i < 3000; ++i)
    text += std::to_string(i * 0.001) + " 5." + std::to_string(i % 7) + " 1." +
            std::to_string(i % 13) + " " + std::to_string(20 + (i * 37) % 101) + ".25 0.0 2.0\n";
  TempDirectory dir;
  write_text_file(dir.file("series.txt"), text);
  std::FILE* file = std::fopen(dir.file("series.txt").c_str(), "rb");
  ASSERT_NE(file, nullptr);
  const PlainSeries plain = plain_series_parse(text);
  std::vector<std::size_t> many_cuts;
  for (std::size_t cut = 0; cut < text.size(); cut += 997) many_cuts.push_back(cut);
  // Sizes 2999 and 3000 give one block each, and 5000 gives none, which checks that a block left
  // open at the end of the series is not reported.
  for (int size : {1, 3, 10, 64, 999, 2999, 3000, 5000}) {
    // Every concentration is offset by 0.75 before it is averaged.
    const BlockShape shape{size, 0.75};
    const PlainBlocks expected = plain_block_means(plain, shape);
    for (int threads : {1, 2, 3}) {
      for (const std::vector<std::size_t>& cuts : {std::vector<std::size_t>{}, many_cuts}) {
        SCOPED_TRACE(testing::Message() << "blocks of " << size << ", " << threads << " threads, "
                                        << cuts.size() << " cuts");
        std::rewind(file);
        CcSeries series;
        SeriesSums sums;
        ASSERT_TRUE(read_series_samples(file, cuts, smallest_window, SeriesColumns::block_means,
                                        shape, pool_of(threads), series, sums));
        EXPECT_EQ(series.count, 3000);
        ASSERT_EQ(series.blocks.block_count, static_cast<int>(expected.time.size()));
        EXPECT_TRUE(same_bits(expected.time, series.blocks.time.get()));
        EXPECT_TRUE(same_bits(expected.concentration, series.blocks.concentration.get()));
        // The Prandtl tube sum is still compared, though only block means are kept.
        EXPECT_TRUE(same_bits(plain.prandtl_sum, sums.prandtl_velocity));
        EXPECT_EQ(series.time, nullptr);  // no columns kept
      }
    }
  }
  std::fclose(file);
}

// fmemopen reads from `bytes`, which must outlive the stream; it is a copy because fmemopen needs
// a writable buffer.
TEST(series_chunks, a_stream_reads_in_order) {
  // A file without a descriptor (not a regular file) is read in order,
  // whatever cuts are asked for.
  for (const Case& c : tricky_inputs()) {
    SCOPED_TRACE(c.name);
    std::string bytes = c.text;
    std::FILE* stream = fmemopen(bytes.data(), bytes.size(), "rb");
    ASSERT_NE(stream, nullptr);
    // The cuts 1, 7 and 30 are asked for, but the result must still equal the single pass.
    EXPECT_TRUE(reads_as_plain(stream, plain_series_parse(c.text), {1, 7, 30}, smallest_window,
                               pool_of(3)));
    std::fclose(stream);
  }
}

TEST(series_chunks, a_failing_read_is_reported) {
  TempDirectory dir;
  std::FILE* directory = std::fopen(dir.path.c_str(), "r");  // opens, but reads fail
  ASSERT_NE(directory, nullptr);
  CcSeries series;
  SeriesSums sums;
  // The reader must return false; the series and sums are not examined after the failure.
  EXPECT_FALSE(read_series_samples(directory, {}, smallest_window, SeriesColumns::all, BlockShape{},
                                   pool_of(2), series, sums));
  std::fclose(directory);
}

}  // namespace
