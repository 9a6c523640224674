#include "ldastat/spectral/real_fft.h"

#include <cassert>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ldastat/run/console.h"

// Twiddle entries of all stages of the longest length: stage b holds b/8 - 1
// of them, and the sum over b = 16 ... N stays below N/4.
constexpr int twiddle_capacity = max_real_fft_length / 4;
// Nodes of the depth-first schedule: fewer than N/8 from 32 samples on.
constexpr int node_capacity = max_real_fft_length / 8 + 4;
// Nodes of up to 2^max_leaf_log2 samples are transformed whole, as
// straight-line code.
constexpr int max_leaf_log2 = 6;

constexpr double quarter_turn = 1.5707963267948966;  // pi/2, the base angle of b = 4
constexpr double sqrt_half = 0.7071067811865476;

template <typename T>
static T* allocate_zeroed(std::size_t count) {
  return static_cast<T*>(allocate_run_memory(count, sizeof(T), "the FFT tables"));
}

RealFftTables* allocate_real_fft_tables() {
  auto* tables = allocate_zeroed<RealFftTables>(1);
  tables->node_start = allocate_zeroed<int>(node_capacity);
  tables->tile_destination = allocate_zeroed<int>(max_real_fft_length / 64);
  tables->node_log2 = allocate_zeroed<int>(node_capacity);
  tables->bit_reversed = allocate_zeroed<int>(max_real_fft_length);
  // The four twiddle arrays are read side by side: starting them at
  // different cache sets keeps them from evicting each other.
  constexpr int set_stagger = 5 * 8;  // five cache lines of doubles
  Twiddles& twiddles = tables->twiddles;
  twiddles.cc1 = allocate_zeroed<double>(twiddle_capacity);
  twiddles.ss1 = allocate_zeroed<double>(twiddle_capacity + set_stagger) + set_stagger;
  twiddles.cc3 = allocate_zeroed<double>(twiddle_capacity + 2 * set_stagger) + 2 * set_stagger;
  twiddles.ss3 = allocate_zeroed<double>(twiddle_capacity + 3 * set_stagger) + 3 * set_stagger;
  tables->lane_width = processor_lane_width();
  return tables;
}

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

// The split-radix recursion: the transform of the block of 2^log2 samples at
// `start` consists of the transforms of its first half and of its two last
// quarters, followed by the L-shaped butterflies of the block. Listing the
// nodes children first gives an order that respects every dependency.
static void schedule_node(RealFftTables& tables, int start, int log2) {
  if (log2 > max_leaf_log2) {
    schedule_node(tables, start, log2 - 1);
    schedule_node(tables, start + (1 << (log2 - 1)), log2 - 2);
    schedule_node(tables, start + 3 * (1 << (log2 - 2)), log2 - 2);
  }
  assert(tables.node_count < node_capacity);
  tables.node_start[tables.node_count] = start;
  tables.node_log2[tables.node_count] = log2;
  ++tables.node_count;
}

void prepare_real_fft_tables(RealFftTables& tables, int n) {
  assert(n >= 2 && n <= max_real_fft_length && (n & (n - 1)) == 0);
  if (tables.length == n) return;
  int m = log2_of(n);

  if (n >= min_tiled_length) {
    for (int b = 0; b < n / 64; ++b) tables.tile_destination[b] = 8 * reverse_bits(b, m - 6);
  }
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

// The twiddles from entry `entry` on.
[[gnu::always_inline]] inline Twiddles twiddles_from(const Twiddles& twiddles, int entry) {
  return {twiddles.cc1 + entry, twiddles.ss1 + entry, twiddles.cc3 + entry, twiddles.ss3 + entry};
}

// The butterflies j = jm1 + 1 ... jm1 + lanes of the block at x side by
// side, lane k for j + k (double_lanes.h), with the twiddles of j at entry
// 0 of `w`. Positions i1 ... i4 grow with j and i5 ... i8 shrink: those are
// loaded and stored with the lanes in reverse order.
template <typename Lanes>
[[gnu::always_inline]] inline void general_butterflies(double* x, int jm1, int b4,
                                                       const Twiddles& w) {
  double* p1 = x + jm1;
  double* p2 = p1 + b4;
  double* p3 = p2 + b4;
  double* p4 = p3 + b4;
  double* p5 = x + (b4 - jm1 - (lane_count<Lanes> - 1));  // i5 of the last lane
  double* p6 = p5 + b4;
  double* p7 = p6 + b4;
  double* p8 = p7 + b4;
  Lanes c1, s1, c3, s3, x1, x2, x3, x4, x5, x6, x7, x8;
  load_lanes(w.cc1, c1);
  load_lanes(w.ss1, s1);
  load_lanes(w.cc3, c3);
  load_lanes(w.ss3, s3);
  load_lanes(p1, x1);
  load_lanes(p2, x2);
  load_lanes(p3, x3);
  load_lanes(p4, x4);
  load_reversed(p5, x5);
  load_reversed(p6, x6);
  load_reversed(p7, x7);
  load_reversed(p8, x8);
  Lanes t1 = x3 * c1 + x7 * s1;
  Lanes t2 = x7 * c1 - x3 * s1;
  Lanes t3 = x4 * c3 + x8 * s3;
  Lanes t4 = x8 * c3 - x4 * s3;
  Lanes t5 = t1 + t3;
  Lanes t6 = t2 + t4;
  t3 = t1 - t3;
  t4 = t2 - t4;
  store_reversed(p8, Lanes(x6 + t6));
  store_lanes(p3, Lanes(t6 - x6));
  store_lanes(p4, Lanes(x2 - t3));
  store_reversed(p7, Lanes(-x2 - t3));
  store_reversed(p6, Lanes(x1 - t5));
  store_lanes(p1, Lanes(x1 + t5));
  store_lanes(p2, Lanes(x5 + t4));
  store_reversed(p5, Lanes(x5 - t4));
}

// The butterflies j = 2 ... b8 of a block, entry j - 2 of `w`. Their count
// b8 - 1 = 1 + 2 + 4 + ... : runs of 1, 2, 4, ... lanes (j - 1 = lanes)
// until the widest, after which the count left is a multiple of `widest`.
template <int lanes, int widest>
[[gnu::always_inline]] inline void twiddled_butterflies(double* x, int b4, int b8,
                                                        const Twiddles& w) {
  if constexpr (lanes < widest) {
    if (lanes >= b8) return;
    general_butterflies<DoubleLanes<lanes>>(x, lanes, b4, twiddles_from(w, lanes - 1));
    twiddled_butterflies<2 * lanes, widest>(x, b4, b8, w);
  } else {
    for (int jm1 = lanes; jm1 < b8; jm1 += lanes)
      general_butterflies<DoubleLanes<lanes>>(x, jm1, b4, twiddles_from(w, jm1 - 1));
  }
}

// One L-shaped block of length b = 4 * b4 at x: the butterflies at j = 1
// (plain, and moved on by b8 with the sqrt(1/2) rotation), then j = 2 ... b8
// with the stage's twiddles `w`.
template <int widest>
[[gnu::always_inline]] inline void l_shaped_block(double* x, int b4, int b8, const Twiddles& w) {
  {
    double x1 = x[0];
    double x3 = x[2 * b4];
    double x4 = x[3 * b4];
    double t1 = x4 + x3;
    x[3 * b4] = x4 - x3;
    x[2 * b4] = x1 - t1;
    x[0] = x1 + t1;
  }
  if (b4 == 1) return;
  {
    double* y = x + b8;
    double x1 = y[0];
    double x2 = y[b4];
    double x3 = y[2 * b4];
    double x4 = y[3 * b4];
    double t1 = (x3 + x4) * sqrt_half;
    double t2 = (x3 - x4) * sqrt_half;
    y[3 * b4] = x2 - t1;
    y[2 * b4] = -x2 - t1;
    y[b4] = x1 - t2;
    y[0] = x1 + t2;
  }
  twiddled_butterflies<1, widest>(x, b4, b8, w);
}

// The twiddles of the L-shaped stage of 2^log2 samples.
[[gnu::always_inline]] inline Twiddles stage_twiddles(const RealFftTables& tables, int log2) {
  return twiddles_from(tables.twiddles, tables.twiddle_offset[log2]);
}

// The whole transform of a leaf of S bit-reversed samples: the length-2
// butterfly and the L-shaped blocks of length 4 ... S by the recursion,
// straight-line code without loops.
template <int S, int widest>
[[gnu::always_inline]] inline void leaf_transform(double* y, const RealFftTables& tables) {
  if constexpr (S == 2) {
    double y0 = y[0];
    double y1 = y[1];
    y[0] = y0 + y1;
    y[1] = y0 - y1;
  } else if constexpr (S >= 4) {
    leaf_transform<S / 2, widest>(y, tables);
    leaf_transform<S / 4, widest>(y + S / 2, tables);
    leaf_transform<S / 4, widest>(y + 3 * S / 4, tables);
    l_shaped_block<widest>(y, S / 4, S / 8, stage_twiddles(tables, log2_of(S)));
  }
}

// x[reverse(i)] = samples[i]. From 64 samples on it runs tile by tile: with
// an index a * n/8 + b * 8 + c (a and c of three bits), the tile of the
// middle part b, eight rows of eight neighbours, lands transposed in the tile
// of reverse(b), so that whole cache lines move instead of single values
// scattered across the array.
static void bit_reverse_copy(const RealFftTables& tables, const double* samples, double* x, int n) {
  if (n < min_tiled_length) {
    int m = log2_of(n);
    for (int i = 0; i < n; ++i) x[reverse_bits(i, m)] = samples[i];
    return;
  }
  static constexpr int reverse_3[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  const int stride = n / 8;
  double tile[8][8];
  for (int b = 0; b < n / 64; ++b) {
    const double* from = samples + 8 * b;
    double* to = x + tables.tile_destination[b];
    for (int a = 0; a < 8; ++a) std::memcpy(tile[a], from + a * stride, sizeof tile[a]);
    // Element (a, c) goes to row reverse(c), column reverse(a).
    for (int r = 0; r < 8; ++r) {
      for (int c = 0; c < 8; ++c) to[r * stride + c] = tile[reverse_3[c]][reverse_3[r]];
    }
  }
}

// Columns 0-3 of the rows at r0 ... r3 go, transposed, to c0 ... c3.
[[gnu::always_inline]] inline void transpose_4x4(const double* r0, const double* r1,
                                                 const double* r2, const double* r3, double* c0,
                                                 double* c1, double* c2, double* c3) {
  DoubleQuad a, b, c, d;
  load_lanes(r0, a);
  load_lanes(r1, b);
  load_lanes(r2, c);
  load_lanes(r3, d);
  DoubleQuad ab_even = __builtin_shufflevector(a, b, 0, 4, 2, 6);
  DoubleQuad ab_odd = __builtin_shufflevector(a, b, 1, 5, 3, 7);
  DoubleQuad cd_even = __builtin_shufflevector(c, d, 0, 4, 2, 6);
  DoubleQuad cd_odd = __builtin_shufflevector(c, d, 1, 5, 3, 7);
  store_lanes(c0, DoubleQuad(__builtin_shufflevector(ab_even, cd_even, 0, 1, 4, 5)));
  store_lanes(c1, DoubleQuad(__builtin_shufflevector(ab_odd, cd_odd, 0, 1, 4, 5)));
  store_lanes(c2, DoubleQuad(__builtin_shufflevector(ab_even, cd_even, 2, 3, 6, 7)));
  store_lanes(c3, DoubleQuad(__builtin_shufflevector(ab_odd, cd_odd, 2, 3, 6, 7)));
}

// The tiled bit reversal with whole rows in four-lane registers. Element
// (a, c) of a tile goes to row reverse(c), column reverse(a): with the
// source rows taken in the order reverse(s), that is a plain transpose whose
// row c is stored to row reverse(c). The tiles are visited in destination
// order, so that the writes run through x and the reads jump (reverse is its
// own inverse).
[[gnu::always_inline]] inline void bit_reverse_copy_by_rows(const RealFftTables& tables,
                                                            const double* samples, double* x,
                                                            int n) {
  const int stride = n / 8;
  for (int b = 0; b < n / 64; ++b) {
    const double* from = samples + tables.tile_destination[b];
    double* to = x + 8 * b;
    // Source rows in the order reverse(s) = 0, 4, 2, 6, 1, 5, 3, 7; the
    // destination rows likewise.
    const double* s0 = from;
    const double* s1 = from + 4 * stride;
    const double* s2 = from + 2 * stride;
    const double* s3 = from + 6 * stride;
    const double* s4 = from + 1 * stride;
    const double* s5 = from + 5 * stride;
    const double* s6 = from + 3 * stride;
    const double* s7 = from + 7 * stride;
    double* d0 = to;
    double* d1 = to + 4 * stride;
    double* d2 = to + 2 * stride;
    double* d3 = to + 6 * stride;
    double* d4 = to + 1 * stride;
    double* d5 = to + 5 * stride;
    double* d6 = to + 3 * stride;
    double* d7 = to + 7 * stride;
    transpose_4x4(s0, s1, s2, s3, d0, d1, d2, d3);
    transpose_4x4(s4, s5, s6, s7, d0 + 4, d1 + 4, d2 + 4, d3 + 4);
    transpose_4x4(s0 + 4, s1 + 4, s2 + 4, s3 + 4, d4, d5, d6, d7);
    transpose_4x4(s4 + 4, s5 + 4, s6 + 4, s7 + 4, d4 + 4, d5 + 4, d6 + 4, d7 + 4);
  }
}

// Four-lane registers move rows of half a tile at once.
template <int widest>
constexpr bool lanes_hold_a_row = widest >= 4;

// The bit reversal, then the schedule: leaves whole, larger nodes as one
// L-shaped block, butterflies up to `widest` lanes side by side.
struct HalfComplexTransform {
  template <int widest>
  [[gnu::always_inline]] static void run(const RealFftTables* tables, const double* samples,
                                         double* x, int n) {
    if (lanes_hold_a_row<widest> && n >= min_tiled_length)
      bit_reverse_copy_by_rows(*tables, samples, x, n);
    else
      bit_reverse_copy(*tables, samples, x, n);
    for (int p = 0; p < tables->node_count; ++p) {
      double* y = x + tables->node_start[p];
      int log2 = tables->node_log2[p];
      switch (log2) {
        case 1:
          leaf_transform<2, widest>(y, *tables);
          break;
        case 2:
          leaf_transform<4, widest>(y, *tables);
          break;
        case 3:
          leaf_transform<8, widest>(y, *tables);
          break;
        case 4:
          leaf_transform<16, widest>(y, *tables);
          break;
        case 5:
          leaf_transform<32, widest>(y, *tables);
          break;
        case 6:
          leaf_transform<64, widest>(y, *tables);
          break;
        default: {
          int b = 1 << log2;
          l_shaped_block<widest>(y, b / 4, b / 8, stage_twiddles(*tables, log2));
        }
      }
    }
  }
};

void real_fft_half_complex(const RealFftTables& tables, const double* samples, double* x, int n) {
  assert(tables.length == n);
  run_with_lanes<HalfComplexTransform>(tables.lane_width, &tables, samples, x, n);
}

// ---------------------------------------------------------------------------
// Segments side by side: one segment per vector lane, every value of the
// algorithm a vector.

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
[[gnu::always_inline]] inline void lane_leaf_transform(Lanes* v, const RealFftTables& tables) {
  if constexpr (S == 2) {
    Lanes v0 = v[0];
    Lanes v1 = v[1];
    v[0] = v0 + v1;
    v[1] = v0 - v1;
  } else if constexpr (S >= 4) {
    lane_leaf_transform<S / 2>(v, tables);
    lane_leaf_transform<S / 4>(v + S / 2, tables);
    lane_leaf_transform<S / 4>(v + 3 * S / 4, tables);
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
  lane_leaf_transform<S>(v, tables);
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
    const int log2 = tables.node_log2[p];
    LaneRows<Lanes, is_spaced> v{LaneRows<Lanes, is_spaced>{rows}.at(tables.node_start[p])};
    if (log2 > max_leaf_log2) {
      int b = 1 << log2;
      l_shaped_butterflies<Lanes>(v, b / 4, b / 8, stage_twiddles(tables, log2));
    } else {
      transform_leaf_of_length(v, log2, tables);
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

void real_fft_segments(const RealFftTables& tables, LaneWidth width, const double* samples,
                       int shift, int count, double* rows, int n) {
  assert(tables.length == n && count >= 1 && count <= static_cast<int>(width));
  assert(static_cast<int>(width) <= static_cast<int>(tables.lane_width));
  run_with_lanes<SegmentsTransform>(width, &tables, samples, shift, count, rows, n);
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
  // The transform runs in im; the unpacking then fills both arrays.
  real_fft_half_complex(tables, re, im, n);
  run_with_lanes<UnpackHalfComplex>(tables.lane_width, re, im, n);
  return real_fft_ok;
}
