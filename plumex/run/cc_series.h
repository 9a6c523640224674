// CcSeries: the six-column concentration series of the run.
//
// Every line part of the input file (see series_scanner.h) is one sample,
// an empty line too; columns a line does not give hold 0.0. Only what the
// evaluations use is kept: columns 2 (u_P) and 6 (q_S) enter their means,
// columns 3 (c_b) and 4 (c) the effective concentration c - c_b, formed as
// each line is read; then either the columns 1, 5 and c_eff of every sample
// (their length is guessed from the first part of the file and grown when
// it falls short, so that a series of any length is held in full) or, for
// a plume run, only the block means of columns 1 and c_eff.
//
// The file is read once, in chunks cut at line starts that the run's
// threads read and scan side by side and then place in file order; the
// values, the sums and the order of the samples are those of a single pass
// over the lines, for every thread count.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <vector>

#include "plumex/run/cc_settings.h"
#include "plumex/run/thread_pool.h"

// The block means of a plume run (SeriesColumns::block_means): blocks are
// the complete runs of BLCKSZ samples from the start (n / BLCKSZ of them);
// the samples after the last complete block are not used. The corrected
// concentration c_corr = c_eff - P_OFFS is formed per sample as it is
// summed, and each block is summed in sample order.
struct PlumeBlocks {
  int block_count = 0;                      // n / BLCKSZ
  std::unique_ptr<double[]> time;           // t_blk, block mean of column 1, s
  std::unique_ptr<double[]> concentration;  // c_blk, block mean of c_corr, ppmv
};

struct CcSeries {
  int count = 0;                        // n, samples (read_series)
  std::unique_ptr<double[]> time;       // column 1, s (SeriesColumns::all)
  std::unique_ptr<double[]> trigger;    // column 5, release trigger, V (SeriesColumns::all)
  std::unique_ptr<double[]> effective;  // c_eff = column 4 - column 3, ppmv (SeriesColumns::all)
  PlumeBlocks blocks;                   // SeriesColumns::block_means
  double reference_velocity = 0.0;      // U_ref = SC_FAC * sum(u_P) / (n - 1), m/s
  double prandtl_velocity_mean = 0.0;   // U_ref / SC_FAC, m/s
  double source_flow_mean = 0.0;        // sum(q_S) / (n - 1), V
};

// What a read keeps of the samples besides their count and sums: the
// columns (a puff run finds its releases in them), or only the block means
// of a plume run, formed as the samples are read, which saves the memory of
// the columns and a pass over them.
enum class SeriesColumns { all, block_means };

// The blocks of SeriesColumns::block_means: BLCKSZ (at least 1) and P_OFFS.
struct BlockShape {
  int size = 1;
  double concentration_offset = 0.0;  // ppmv
};

// Opens INPUTF for reading and prints "Input-file %s has been opened!". A
// file that cannot be opened or is no regular file (nothing is read from
// it) is reported, followed by the key wait (only on a terminal), and ends
// the run (status 1).
std::FILE* open_series(const CcSettings& settings);

// Reads all samples of `file` (opened by open_series, closed here) with the
// pool's threads: the columns, or the block means of BLCKSZ and P_OFFS
// (`columns`), the count, U_ref, the prandtl-tube mean and q_S,mean, and
// prints the input lines. Ends the run (status 1) on a series of fewer than
// 2 lines (the means divide by n - 1) or of more than INT_MAX - 1, and on a
// file that fails to read.
void read_series(std::FILE* file, const CcSettings& settings, SeriesColumns columns,
                 ThreadPool& pool, CcSeries& series);

// Columns 2 and 6 summed over all samples in file order, one addition after
// the other.
struct SeriesSums {
  double prandtl_velocity = 0.0;  // sum of u_P, m/s
  double source_flow = 0.0;       // sum of q_S, V
  long long sample_count = 0;     // line parts of the file
};

// Reads the samples of `file` (from its start; it stays open) into the
// count of `series` and its columns, or its block means of `shape`
// (`columns`), and leaves their sums in `sums`. A regular file is cut into
// chunks at the first line start at or after each position of `cuts`
// (ascending), which the pool's threads read side by side, each through a
// window of `window_bytes` (raised to twice line_part_capacity when
// smaller); any other file is read in order. Any cuts, window and thread
// count give the same result. The columns and blocks are filled only when
// the sample count is at most INT_MAX - 1. Returns false when a read fails;
// throws std::bad_alloc when memory runs out.
bool read_series_samples(std::FILE* file, const std::vector<std::size_t>& cuts,
                         std::size_t window_bytes, SeriesColumns columns, BlockShape shape,
                         ThreadPool& pool, CcSeries& series, SeriesSums& sums);
