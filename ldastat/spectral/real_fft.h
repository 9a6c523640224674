// Real-input FFT: the split-radix transform of Sorensen, Jones, Heideman
// and Burrus.
//
// X_k = sum_j x_j e^(-2 pi i jk/N), no scaling. After the bit reversal the
// algorithm runs length-2 butterflies and then one stage of L-shaped
// butterflies per block length b = 4, 8, ..., N, and leaves the
// half-complex order Re X_0 ... Re X_N/2, Im X_N/2-1 ... Im X_1, which
// real_fft unpacks into the full conjugate-symmetric spectrum.
//
// The results are bit for bit those of that stage-by-stage loop order; only
// the order of independent operations differs. The twiddle factors of a
// length are computed once, with the angle accumulated by repeated addition
// of the stage's base angle as the loop computes it; the butterflies run
// depth first through the split-radix recursion (a block needs only the
// blocks inside it), neighbouring butterflies of a block side by side in
// vector lanes; the bit reversal moves tiles of cache lines. The reference
// is the stage-by-stage loop written out plainly in
// tests/support/plain_real_fft.h: the tests compare the two bit for bit at
// every lane width, and any change here must keep every operation and its
// operand order.
//
// The spectrum also transforms its segments side by side, one segment per
// vector lane (real_fft_segments): every lane runs the algorithm of its
// segment with every value a vector, so that any lane width gives the same
// bits, and no butterfly needs its lanes reversed.
#pragma once

#include "ldastat/spectral/double_lanes.h"

constexpr int real_fft_ok = 0;
constexpr int real_fft_length_below_one = -20003;
constexpr int real_fft_length_not_power_of_two = -20009;

// Largest power of two within the 1,500,000-entry work arrays.
constexpr int max_real_fft_length = 1 << 20;

// From this length on the bit reversal moves 8 x 8 tiles.
constexpr int min_tiled_length = 64;

// Segments transformed side by side: at most the lanes of the widest
// vectors.
constexpr int max_segment_batch = 8;

// Rows of segments side by side: entry k of the half-complex order is
// stored in row batch_row_place(k), one spare row after every 64. A row of
// eight lanes fills a cache line, and 64 of them make the 4 KB after which
// addresses fall into the same cache set again: the rows the butterflies
// and the bit reversal reach at strides of 64 rows would all share one set.
constexpr int batch_row_place(int k) { return k + (k >> 6); }

// Rows to allocate for segments of n samples side by side.
constexpr int batch_row_count(int n) { return batch_row_place(n); }

// Twiddle factors, one entry per butterfly position: cos a, sin a, cos 3a
// and sin 3a of its angle a. The four arrays are read side by side.
struct Twiddles {
  double* cc1;
  double* ss1;
  double* cc3;
  double* ss3;
};

struct RealFftTables {
  int length;  // N the tables below hold; 0 before the first transform
  // The transform as a depth-first schedule of split-radix nodes, children
  // before parents: a node of at most 64 samples (a leaf) is transformed
  // whole, a larger one is the L-shaped block of its length.
  int node_count;
  int* node_start;         // first position of the node
  int* node_log2;          // log2 of its length
  int* tile_destination;   // bit reversal from min_tiled_length on: 8 reverse(b) per tile b
  int* bit_reversed;       // position of sample t after the bit reversal, t = 0 ... N - 1
  int twiddle_offset[21];  // per log2 b: first entry of stage b below
  Twiddles twiddles;       // per L-shaped stage with b/8 >= 2, entries j = 2 ... b/8
  LaneWidth lane_width;    // widest lanes of the kernels: processor_lane_width()
};

// Allocates zeroed tables with room for every length up to
// max_real_fft_length. Never freed before the run ends.
RealFftTables* allocate_real_fft_tables();

// Builds the tables of `n` (a power of two, 2 <= n <= max_real_fft_length)
// unless they already hold it.
void prepare_real_fft_tables(RealFftTables& tables, int n);

// Transforms the n samples at `samples` into the half-complex order in `x`
// (everything but the unpacking; the bit reversal is the copy into x).
// The two arrays must not overlap; n is a power of two >= 2 and the tables
// hold it.
void real_fft_half_complex(const RealFftTables& tables, const double* samples, double* x, int n);

// Transforms the `count` (1 ... lanes of `width`) segments of n samples at
// samples, samples + shift, samples + 2 shift, ... side by side into
// `rows`: batch_row_count(n) rows of `width` lanes, entry k of the
// half-complex order in row batch_row_place(k), lane s for segment s (lanes
// past `count` repeat the last segment). `width` is at most the tables'
// lane width; n is a power of two >= 2 and the tables hold it.
void real_fft_segments(const RealFftTables& tables, LaneWidth width, const double* samples,
                       int shift, int count, double* rows, int n);

// Forward FFT of the n real samples in `re`. Afterwards re and im hold the
// real and imaginary parts of X_0 ... X_n-1. Returns real_fft_ok, or
// real_fft_length_below_one / real_fft_length_not_power_of_two with both
// arrays unchanged. n = 1 sets im[0] = 0 and leaves re[0]. n is at most
// max_real_fft_length.
int real_fft(RealFftTables& tables, double* re, double* im, int n);
