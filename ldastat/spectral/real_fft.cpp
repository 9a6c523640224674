#include "ldastat/spectral/real_fft.h"

#include <cassert>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ldastat/run/console.h"

// Twiddle entries of all stages of the longest length: stage b holds b/8 - 1
// of them, and the sum over b = 16 ... N stays below N/4.
constexpr int twiddle_capacity = max_real_fft_length / 4;
// Nodes of up to 2^max_leaf_log2 samples (leaves) are transformed whole, as
// straight-line code.
constexpr int max_leaf_log2 = 6;
// Nodes of the schedule: from 64 samples on, leaves of at least 32 samples
// and blocks of more than 64.
constexpr int node_capacity = max_real_fft_length / 16 + 8;

constexpr double quarter_turn = 1.5707963267948966;  // pi/2, the base angle of b = 4
constexpr double sqrt_half = 0.7071067811865476;

static_assert(max_segment_batch >= static_cast<int>(LaneWidth::eight),
              "a batch has a segment for every lane");

template <typename T>
static T* allocate_zeroed(std::size_t count) {
  return static_cast<T*>(allocate_run_memory(count, sizeof(T), "the FFT tables"));
}

RealFftTables* allocate_real_fft_tables() {
  auto* tables = allocate_zeroed<RealFftTables>(1);
  tables->bit_reversed = allocate_zeroed<int>(max_real_fft_length);
  tables->nodes = allocate_zeroed<FftNode>(node_capacity);
  Twiddles& twiddles = tables->twiddles;
  twiddles.cc1 = allocate_zeroed<double>(twiddle_capacity);
  twiddles.ss1 = allocate_zeroed<double>(twiddle_capacity);
  twiddles.cc3 = allocate_zeroed<double>(twiddle_capacity);
  twiddles.ss3 = allocate_zeroed<double>(twiddle_capacity);
  tables->lane_width = processor_lane_width();
  return tables;
}

int segment_batch_size(const RealFftTables& tables) { return static_cast<int>(tables.lane_width); }

static constexpr int log2_of(int n) {
  int m = 0;
  while ((1 << m) < n) ++m;
  return m;
}

static constexpr int reverse_bits(int value, int bit_count) {
  int reversed = 0;
  for (int bit = 0; bit < bit_count; ++bit)
    reversed |= ((value >> bit) & 1) << (bit_count - 1 - bit);
  return reversed;
}

// The split-radix recursion: the transform of the node of 2^log2 samples at
// `start` consists of the transforms of its first half and of its two last
// quarters, followed by the L-shaped butterflies of the node. Listing the
// nodes children first gives an order that respects every dependency.
static void schedule_node(RealFftTables& tables, int start, int log2) {
  if (log2 > max_leaf_log2) {
    schedule_node(tables, start, log2 - 1);
    schedule_node(tables, start + (1 << (log2 - 1)), log2 - 2);
    schedule_node(tables, start + 3 * (1 << (log2 - 2)), log2 - 2);
  }
  assert(tables.node_count < node_capacity);
  tables.nodes[tables.node_count++] = FftNode{start, log2};
}

void prepare_real_fft_tables(RealFftTables& tables, int n) {
  assert(n >= 2 && n <= max_real_fft_length && (n & (n - 1)) == 0);
  if (tables.length == n) return;
  int m = log2_of(n);
  for (int t = 0; t < n; ++t) tables.bit_reversed[t] = reverse_bits(t, m);
  tables.node_count = 0;
  schedule_node(tables, 0, m);

  // Twiddles: the base angle starts at pi/2 for b = 4 and halves per stage;
  // within a stage the angle grows by repeated addition, as in the plain
  // transform (a product (j - 1) * e may differ in the last bits).
  int offset = 0;
  double e = quarter_turn;
  for (int log2 = 2; log2 <= m; ++log2) {
    tables.twiddle_offset[log2] = offset;
    double a = 0.0;
    for (int j = 2; j <= (1 << log2) / 8; ++j) {
      a = a + e;
      tables.twiddles.cc1[offset] = std::cos(a);
      tables.twiddles.ss1[offset] = std::sin(a);
      tables.twiddles.cc3[offset] = std::cos(3.0 * a);
      tables.twiddles.ss3[offset] = std::sin(3.0 * a);
      ++offset;
    }
    e = e * 0.5;
  }
  assert(offset <= twiddle_capacity);
  tables.length = n;
}

// The twiddles of the L-shaped stage of 2^log2 samples.
[[gnu::always_inline]] inline Twiddles stage_twiddles(const RealFftTables& tables, int log2) {
  const Twiddles& all = tables.twiddles;
  int entry = tables.twiddle_offset[log2];
  return {all.cc1 + entry, all.ss1 + entry, all.cc3 + entry, all.ss3 + entry};
}

// Every value below is a vector, `Lanes`, of one value per lane (a plain
// double for one lane); written once per row, the operations are those of
// the scalar algorithm for every lane. Row r of a node at `first` is
// first + lanes * r, or with a spare row after every 64 rows (nodes of more
// than 64 rows start at multiples of 64, smaller ones lie within 64 rows).
template <typename Lanes, bool is_spaced>
struct LaneRows {
  double* first;
  [[gnu::always_inline]] double* at(int row) const {
    return first + lane_count<Lanes> * (is_spaced ? batch_row_place(row) : row);
  }
  [[gnu::always_inline]] void get(int row, Lanes& v) const { load_lanes(at(row), v); }
  [[gnu::always_inline]] void put(int row, const Lanes& v) const { store_lanes(at(row), v); }
};

// The L-shaped butterflies of a block of length b = 4 * b4 at v: those at
// j = 1 (plain, and moved on by b8 with the sqrt(1/2) rotation), then
// j = 2 ... b8 with the stage's twiddles `w` (entry j - 2). `Rows` reads
// and writes the rows of the block: LaneRows, or a plain array of vectors.
template <typename Lanes, typename Rows>
[[gnu::always_inline]] inline void l_shaped_butterflies(Rows& v, int b4, int b8,
                                                        const Twiddles& w) {
  {
    Lanes x1, x3, x4;
    v.get(0, x1);
    v.get(2 * b4, x3);
    v.get(3 * b4, x4);
    Lanes t1 = x4 + x3;
    v.put(3 * b4, Lanes(x4 - x3));
    v.put(2 * b4, Lanes(x1 - t1));
    v.put(0, Lanes(x1 + t1));
  }
  if (b4 == 1) return;
  {
    Lanes half, x1, x2, x3, x4;
    broadcast(sqrt_half, half);
    v.get(b8, x1);
    v.get(b8 + b4, x2);
    v.get(b8 + 2 * b4, x3);
    v.get(b8 + 3 * b4, x4);
    Lanes t1 = (x3 + x4) * half;
    Lanes t2 = (x3 - x4) * half;
    v.put(b8 + 3 * b4, Lanes(x2 - t1));
    v.put(b8 + 2 * b4, Lanes(-x2 - t1));
    v.put(b8 + b4, Lanes(x1 - t2));
    v.put(b8, Lanes(x1 + t2));
  }
#pragma GCC unroll 8
  for (int jm1 = 1; jm1 < b8; ++jm1) {
    Lanes c1, s1, c3, s3;
    broadcast(w.cc1[jm1 - 1], c1);
    broadcast(w.ss1[jm1 - 1], s1);
    broadcast(w.cc3[jm1 - 1], c3);
    broadcast(w.ss3[jm1 - 1], s3);
    const int i1 = jm1;       // i1 ... i4: i1 + 0, b4, 2 b4, 3 b4
    const int i5 = b4 - jm1;  // i5 ... i8 likewise
    Lanes x1, x2, x3, x4, x5, x6, x7, x8;
    v.get(i1, x1);
    v.get(i1 + b4, x2);
    v.get(i1 + 2 * b4, x3);
    v.get(i1 + 3 * b4, x4);
    v.get(i5, x5);
    v.get(i5 + b4, x6);
    v.get(i5 + 2 * b4, x7);
    v.get(i5 + 3 * b4, x8);
    Lanes t1 = x3 * c1 + x7 * s1;
    Lanes t2 = x7 * c1 - x3 * s1;
    Lanes t3 = x4 * c3 + x8 * s3;
    Lanes t4 = x8 * c3 - x4 * s3;
    Lanes t5 = t1 + t3;
    Lanes t6 = t2 + t4;
    t3 = t1 - t3;
    t4 = t2 - t4;
    v.put(i5 + 3 * b4, Lanes(x6 + t6));
    v.put(i1 + 2 * b4, Lanes(t6 - x6));
    v.put(i1 + 3 * b4, Lanes(x2 - t3));
    v.put(i5 + 2 * b4, Lanes(-x2 - t3));
    v.put(i5 + b4, Lanes(x1 - t5));
    v.put(i1, Lanes(x1 + t5));
    v.put(i1 + b4, Lanes(x5 + t4));
    v.put(i5, Lanes(x5 - t4));
  }
}

// The rows of a leaf held in registers (or on the stack).
template <typename Lanes>
struct HeldRows {
  Lanes* v;
  [[gnu::always_inline]] void get(int row, Lanes& value) const { value = v[row]; }
  [[gnu::always_inline]] void put(int row, const Lanes& value) const { v[row] = value; }
};

// The whole transform of S rows: the length-2 butterfly and the L-shaped
// blocks of length 4 ... S by the recursion, straight-line code.
template <int S, typename Lanes>
[[gnu::always_inline]] inline void leaf_transform(Lanes* v, const RealFftTables& tables) {
  if constexpr (S == 2) {
    Lanes v0 = v[0];
    Lanes v1 = v[1];
    v[0] = v0 + v1;
    v[1] = v0 - v1;
  } else if constexpr (S >= 4) {
    leaf_transform<S / 2>(v, tables);
    leaf_transform<S / 4>(v + S / 2, tables);
    leaf_transform<S / 4>(v + 3 * S / 4, tables);
    HeldRows<Lanes> rows{v};
    l_shaped_butterflies<Lanes>(rows, S / 4, S / 8, stage_twiddles(tables, log2_of(S)));
  }
}

// The leaf of S rows at `rows`.
template <int S, typename Lanes, bool is_spaced>
[[gnu::always_inline]] inline void transform_leaf(const LaneRows<Lanes, is_spaced>& rows,
                                                  const RealFftTables& tables) {
  Lanes v[S];
#pragma GCC unroll 64
  for (int r = 0; r < S; ++r) rows.get(r, v[r]);
  leaf_transform<S>(v, tables);
#pragma GCC unroll 64
  for (int r = 0; r < S; ++r) rows.put(r, v[r]);
}

// The leaf at `rows`, 2^log2 rows.
template <typename Lanes, bool is_spaced>
[[gnu::always_inline]] inline void transform_leaf_of_length(const LaneRows<Lanes, is_spaced>& v,
                                                            int log2, const RealFftTables& tables) {
  switch (log2) {
    case 1:
      transform_leaf<2>(v, tables);
      break;
    case 2:
      transform_leaf<4>(v, tables);
      break;
    case 3:
      transform_leaf<8>(v, tables);
      break;
    case 4:
      transform_leaf<16>(v, tables);
      break;
    case 5:
      transform_leaf<32>(v, tables);
      break;
    default:
      transform_leaf<64>(v, tables);
  }
}

// The schedule on bit-reversed rows.
template <typename Lanes, bool is_spaced>
[[gnu::always_inline]] inline void run_schedule(const RealFftTables& tables, double* rows) {
  for (int p = 0; p < tables.node_count; ++p) {
    const FftNode& node = tables.nodes[p];
    LaneRows<Lanes, is_spaced> v{LaneRows<Lanes, is_spaced>{rows}.at(node.start)};
    if (node.log2 > max_leaf_log2) {
      int b = 1 << node.log2;
      l_shaped_butterflies<Lanes>(v, b / 4, b / 8, stage_twiddles(tables, node.log2));
    } else {
      transform_leaf_of_length(v, node.log2, tables);
    }
  }
}

// Segment s of the batch in lane s. The bit reversal takes squares of
// `width` neighbouring samples of the `width` segments and turns them, so
// that each row holds one sample of every segment; then the schedule.
struct SegmentsTransform {
  template <int width>
  [[gnu::always_inline]] static void run(const RealFftTables* tables, const double* samples,
                                         int shift, int count, double* rows, int n) {
    using Lanes = DoubleLanes<width>;
    const double* segment[width];
    for (int s = 0; s < width; ++s) segment[s] = samples + (s < count ? s : count - 1) * shift;
    const int* bit_reversed = tables->bit_reversed;
    if (n >= width) {
      for (int t = 0; t < n; t += width) {
        Lanes square[width];
#pragma GCC unroll 8
        for (int s = 0; s < width; ++s) load_lanes(segment[s] + t, square[s]);
        transpose_lanes(square);
#pragma GCC unroll 8
        for (int k = 0; k < width; ++k)
          store_lanes(rows + width * batch_row_place(bit_reversed[t + k]), square[k]);
      }
    } else {
      for (int t = 0; t < n; ++t) {
        for (int s = 0; s < width; ++s)
          rows[width * batch_row_place(bit_reversed[t]) + s] = segment[s][t];
      }
    }
    run_schedule<Lanes, true>(*tables, rows);
  }
};

void real_fft_segments(const RealFftTables& tables, const double* samples, int shift, int count,
                       double* rows, int n) {
  assert(tables.length == n && count >= 1 && count <= segment_batch_size(tables));
  run_with_lanes<SegmentsTransform>(tables.lane_width, &tables, samples, shift, count, rows, n);
}

// The half-complex order in im becomes the full spectrum in re and im:
// Re X_k = h[k] for k <= n/2, Im X_k = h[n - k] for 0 < k < n/2, and the
// upper half mirrored, X_n-k = conj(X_k). Lines k and n - k read and
// write only their own two places, so the unpacking runs in place.
struct UnpackHalfComplex {
  template <int width>
  [[gnu::always_inline]] static void run(double* re, double* im, int n) {
    using Lanes = DoubleLanes<width>;
    const double* h = im;
    re[0] = h[0];
    re[n / 2] = h[n / 2];
    im[0] = 0.0;
    im[n / 2] = 0.0;
    int k = 1;
    // Lines k ... k + width - 1 side by side: their mirrored places run
    // downwards.
    for (; k + width - 1 < n / 2; k += width) {
      Lanes real_part, imaginary_part;
      load_lanes(h + k, real_part);
      load_reversed(h + (n - k - width + 1), imaginary_part);
      store_lanes(re + k, real_part);
      store_reversed(re + (n - k - width + 1), real_part);
      store_lanes(im + k, imaginary_part);
      store_reversed(im + (n - k - width + 1), Lanes(-imaginary_part));
    }
    for (; k < n / 2; ++k) {
      double real_part = h[k];
      double imaginary_part = h[n - k];
      re[k] = real_part;
      re[n - k] = real_part;
      im[k] = imaginary_part;
      im[n - k] = -imaginary_part;
    }
  }
};

int real_fft(RealFftTables& tables, double* re, double* im, int n) {
  if (n < 1) return real_fft_length_below_one;
  if ((n & (n - 1)) != 0) return real_fft_length_not_power_of_two;
  if (n == 1) {
    im[0] = 0.0;
    return real_fft_ok;
  }
  prepare_real_fft_tables(tables, n);
  // One transform, one lane: bit reversal into im, the schedule there, and
  // the unpacking into both arrays.
  for (int t = 0; t < n; ++t) im[tables.bit_reversed[t]] = re[t];
  run_schedule<double, false>(tables, im);
  run_with_lanes<UnpackHalfComplex>(tables.lane_width, re, im, n);
  return real_fft_ok;
}
