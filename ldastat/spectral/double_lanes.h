// Vectors of one, two, four and eight doubles for the numeric kernels of the
// spectral steps, and the one place where the lane width of a run is chosen.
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

typedef double DoublePair __attribute__((vector_size(2 * sizeof(double))));
typedef double DoubleQuad __attribute__((vector_size(4 * sizeof(double))));
typedef double DoubleOct __attribute__((vector_size(8 * sizeof(double))));

template <int width>
struct LanesOfWidth;
template <>
struct LanesOfWidth<1> {
  using type = double;
};
template <>
struct LanesOfWidth<2> {
  using type = DoublePair;
};
template <>
struct LanesOfWidth<4> {
  using type = DoubleQuad;
};
template <>
struct LanesOfWidth<8> {
  using type = DoubleOct;
};
// The vector of `width` doubles (a plain double for width 1).
template <int width>
using DoubleLanes = typename LanesOfWidth<width>::type;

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
