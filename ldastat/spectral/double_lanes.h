// Vectors of one, two, four and eight doubles (and of floats of the same
// widths) for the numeric kernels of the spectral steps, and the one place
// where the lane width of a run is chosen.
//
// Every lane operation is the scalar operation of its lane: a kernel that
// runs its loop iterations side by side, one per lane, gives the same bits
// as the scalar loop, at any width. The helpers pass vectors by reference,
// because a four-lane vector passed by value would change the calling
// convention of code built without AVX; they are always inlined, and
// run_with_lanes runs the four- and eight-lane kernels only inside
// functions built for AVX2 and AVX-512F.
#pragma once

#include <cstring>

// The vector of `width` values of Scalar; one value is the plain Scalar.
template <typename Scalar, int width>
struct VectorOfWidth {
  typedef Scalar type __attribute__((vector_size(width * sizeof(Scalar))));
};
template <typename Scalar>
struct VectorOfWidth<Scalar, 1> {
  using type = Scalar;
};

// The vector of `width` doubles (a plain double for width 1).
template <int width>
using DoubleLanes = typename VectorOfWidth<double, width>::type;
using DoublePair = DoubleLanes<2>;
using DoubleQuad = DoubleLanes<4>;
using DoubleOct = DoubleLanes<8>;

// The vector of `width` floats beside DoubleLanes<width>: a kernel whose
// lanes hold float values converts down to it and up again to round every
// lane to float at once.
template <int width>
using FloatLanes = typename VectorOfWidth<float, width>::type;

// The number of doubles in Lanes.
template <typename Lanes>
constexpr int lane_count = sizeof(Lanes) / sizeof(double);

// The widest vectors a kernel runs on: two lanes everywhere, four with AVX2,
// eight with AVX-512F. Any width gives the same bits.
enum class LaneWidth { two = 2, four = 4, eight = 8 };

// The widest lanes this processor runs.
inline LaneWidth processor_lane_width() {
#if defined(__x86_64__) || defined(__i386__)
  if (__builtin_cpu_supports("avx2")) {
    return __builtin_cpu_supports("avx512f") ? LaneWidth::eight : LaneWidth::four;
  }
#endif
  return LaneWidth::two;
}

#if defined(__x86_64__) || defined(__i386__)
template <typename Kernel, typename... Args>
__attribute__((target("avx2"))) void run_with_four_lanes(Args... args) {
  Kernel::template run<4>(args...);
}
template <typename Kernel, typename... Args>
__attribute__((target("avx512f"))) void run_with_eight_lanes(Args... args) {
  Kernel::template run<8>(args...);
}
#endif

// Calls Kernel::run<w>(args...) with w the lane count of `width`, built for
// the instructions those lanes need. Kernel::run must be always inlined, so
// that its body is compiled for that target.
template <typename Kernel, typename... Args>
void run_with_lanes(LaneWidth width, Args... args) {
#if defined(__x86_64__) || defined(__i386__)
  if (width == LaneWidth::eight) {
    run_with_eight_lanes<Kernel>(args...);
    return;
  }
  if (width == LaneWidth::four) {
    run_with_four_lanes<Kernel>(args...);
    return;
  }
#endif
  (void)width;
  Kernel::template run<2>(args...);
}

template <typename Lanes>
[[gnu::always_inline]] inline void load_lanes(const double* p, Lanes& v) {
  std::memcpy(&v, p, sizeof v);
}

template <typename Lanes>
[[gnu::always_inline]] inline void store_lanes(double* p, const Lanes& v) {
  std::memcpy(p, &v, sizeof v);
}

// Loads or stores the lanes in reverse memory order.
[[gnu::always_inline]] inline void load_reversed(const double* p, double& v) { v = *p; }
[[gnu::always_inline]] inline void load_reversed(const double* p, DoublePair& v) {
  load_lanes(p, v);
  v = __builtin_shufflevector(v, v, 1, 0);
}
[[gnu::always_inline]] inline void load_reversed(const double* p, DoubleQuad& v) {
  load_lanes(p, v);
  v = __builtin_shufflevector(v, v, 3, 2, 1, 0);
}
[[gnu::always_inline]] inline void load_reversed(const double* p, DoubleOct& v) {
  load_lanes(p, v);
  v = __builtin_shufflevector(v, v, 7, 6, 5, 4, 3, 2, 1, 0);
}
template <typename Lanes>
[[gnu::always_inline]] inline void store_reversed(double* p, const Lanes& v) {
  Lanes r;
  load_reversed(reinterpret_cast<const double*>(&v), r);
  store_lanes(p, r);
}

// A vector with every lane `value`.
template <typename Lanes>
[[gnu::always_inline]] inline void broadcast(double value, Lanes& v) {
  for (int lane = 0; lane < lane_count<Lanes>; ++lane) v[lane] = value;
}
[[gnu::always_inline]] inline void broadcast(double value, double& v) { v = value; }

// Transposes the square rows[0 ... w - 1] of w lanes each (w the lane
// count): lane d of rows[e] and lane e of rows[d] change places.
[[gnu::always_inline]] inline void transpose_lanes(double*) {}
[[gnu::always_inline]] inline void transpose_lanes(DoublePair* rows) {
  DoublePair a = rows[0];
  DoublePair b = rows[1];
  rows[0] = __builtin_shufflevector(a, b, 0, 2);
  rows[1] = __builtin_shufflevector(a, b, 1, 3);
}
[[gnu::always_inline]] inline void transpose_lanes(DoubleQuad* rows) {
  DoubleQuad ab_even = __builtin_shufflevector(rows[0], rows[1], 0, 4, 2, 6);
  DoubleQuad ab_odd = __builtin_shufflevector(rows[0], rows[1], 1, 5, 3, 7);
  DoubleQuad cd_even = __builtin_shufflevector(rows[2], rows[3], 0, 4, 2, 6);
  DoubleQuad cd_odd = __builtin_shufflevector(rows[2], rows[3], 1, 5, 3, 7);
  rows[0] = __builtin_shufflevector(ab_even, cd_even, 0, 1, 4, 5);
  rows[1] = __builtin_shufflevector(ab_odd, cd_odd, 0, 1, 4, 5);
  rows[2] = __builtin_shufflevector(ab_even, cd_even, 2, 3, 6, 7);
  rows[3] = __builtin_shufflevector(ab_odd, cd_odd, 2, 3, 6, 7);
}
[[gnu::always_inline]] inline void transpose_lanes(DoubleOct* rows) {
  // Neighbouring rows swap their odd and even lanes, pairs of rows their
  // lane pairs, the two halves their lane quadruples.
  DoubleOct t[8];
#pragma GCC unroll 4
  for (int r = 0; r < 8; r += 2) {
    t[r] = __builtin_shufflevector(rows[r], rows[r + 1], 0, 8, 2, 10, 4, 12, 6, 14);
    t[r + 1] = __builtin_shufflevector(rows[r], rows[r + 1], 1, 9, 3, 11, 5, 13, 7, 15);
  }
  DoubleOct u[8];
#pragma GCC unroll 2
  for (int r = 0; r < 8; r += 4) {
#pragma GCC unroll 2
    for (int k = 0; k < 2; ++k) {
      u[r + k] = __builtin_shufflevector(t[r + k], t[r + k + 2], 0, 1, 8, 9, 4, 5, 12, 13);
      u[r + k + 2] = __builtin_shufflevector(t[r + k], t[r + k + 2], 2, 3, 10, 11, 6, 7, 14, 15);
    }
  }
#pragma GCC unroll 4
  for (int k = 0; k < 4; ++k) {
    rows[k] = __builtin_shufflevector(u[k], u[k + 4], 0, 1, 2, 3, 8, 9, 10, 11);
    rows[k + 4] = __builtin_shufflevector(u[k], u[k + 4], 4, 5, 6, 7, 12, 13, 14, 15);
  }
}
