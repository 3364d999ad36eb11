// Eight-lane double vectors for the rod and powder kernels, with sine, cosine and
// exponential from SLEEF's deterministic functions (the "cinz" family: no fused
// multiply-add, the same bits on every instruction set and processor). Sine and cosine
// are the 3.5-ulp ones: twice as fast, and still far inside the kernels' agreement with
// the plain routines (relative 1e-12).
// A kernel includes this once per vector unit that Highway compiles it for: everything
// here is compiled for that unit, so the eight lanes live in its registers.
#if defined(ZERULAN_LANES_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef ZERULAN_LANES_INL_H_
#undef ZERULAN_LANES_INL_H_
#else
#define ZERULAN_LANES_INL_H_
#endif

#include <hwy/highway.h>
#include <sleef.h>

#include <cstdint>
#include <cstring>

#if HWY_ARCH_X86 && (HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL)
#define ZERULAN_SLEEF_WIDTH 8
#elif HWY_ARCH_X86 && HWY_TARGET == HWY_AVX2
#define ZERULAN_SLEEF_WIDTH 4
#elif HWY_ARCH_X86 || HWY_ARCH_ARM_A64
#define ZERULAN_SLEEF_WIDTH 2
#else
#define ZERULAN_SLEEF_WIDTH 1
#endif

HWY_BEFORE_NAMESPACE();
// sleef.h declares the entry points of the vector units enabled where it is first
// included; the wider ones are declared here, for the unit that calls them.
#if ZERULAN_SLEEF_WIDTH == 8 && !defined(ZERULAN_SLEEF_D8_DECLARED)
#define ZERULAN_SLEEF_D8_DECLARED
extern "C" {
struct ZerulanSleefD8Pair {
  __m512d x, y;
};
ZerulanSleefD8Pair Sleef_cinz_sincosd8_u35avx512fnofma(__m512d);
__m512d Sleef_cinz_expd8_u10avx512fnofma(__m512d);
}
#elif ZERULAN_SLEEF_WIDTH == 4 && !defined(ZERULAN_SLEEF_D4_DECLARED)
#define ZERULAN_SLEEF_D4_DECLARED
extern "C" {
struct ZerulanSleefD4Pair {
  __m256d x, y;
};
ZerulanSleefD4Pair Sleef_cinz_sincosd4_u35avx(__m256d);
__m256d Sleef_cinz_expd4_u10avx(__m256d);
}
#endif

namespace zerulan::HWY_NAMESPACE::lanes {

constexpr int kLanes = 8;
typedef double v8d __attribute__((vector_size(64)));
typedef std::int64_t v8l __attribute__((vector_size(64)));

inline v8d splat(double x) { return v8d{x, x, x, x, x, x, x, x}; }

inline v8l splat_int(std::int64_t x) { return v8l{x, x, x, x, x, x, x, x}; }

inline v8d load(const double* p) {
  v8d v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline void store(double* p, v8d v) { std::memcpy(p, &v, sizeof v); }

inline v8d select(v8l mask, v8d a, v8d b) {  // mask lanes all-ones pick a
  v8l ai, bi;
  std::memcpy(&ai, &a, sizeof a);
  std::memcpy(&bi, &b, sizeof b);
  v8l r = (ai & mask) | (bi & ~mask);
  v8d out;
  std::memcpy(&out, &r, sizeof out);
  return out;
}

// |x|, the sign bit cleared.
inline v8d abs(v8d x) {
  v8l bits;
  std::memcpy(&bits, &x, sizeof x);
  bits &= v8l{} + INT64_MAX;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}

// Truncation toward zero; lanes must lie well inside the 64-bit range.
inline v8l to_int(v8d x) { return __builtin_convertvector(x, v8l); }
inline v8d to_double(v8l x) { return __builtin_convertvector(x, v8d); }

// table[idx[l]] for every lane; every index must be valid.
inline v8d gather(const double* table, v8l idx) {
  namespace hn = hwy::HWY_NAMESPACE;
  const hn::ScalableTag<double> d;
  const hn::RebindToSigned<decltype(d)> di;
  alignas(64) std::int64_t ix[kLanes];
  alignas(64) double out[kLanes];
  std::memcpy(ix, &idx, sizeof ix);
  for (int l = 0; l < kLanes; l += int(hn::Lanes(d)))
    hn::Store(hn::GatherIndex(d, table, hn::Load(di, ix + l)), d, out + l);
  return load(out);
}

// table[i0[l]] into a and table[i1[l]] into b for every lane set in `ok`; the other lanes
// get any value. The indices of the lanes set must lie in [0, n), and each i1 is its i0 or
// the next node.
inline void gather_two(const double* table, int n, v8l ok, v8l i0, v8l i1, v8d& a, v8d& b) {
#if HWY_ARCH_X86 && (HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL)
  // Neighbouring samples nearly always read nodes within sixteen entries of the table: two
  // permutes of those sixteen cost less than two gathers, and each lane still reads its
  // own entry. The window starts seven entries below the first lane's node (not below the
  // table's start), so it holds nodes up to seven entries either way; past the table's end
  // it reads zeros, which no lane set in `ok` can pick.
  const __mmask8 use = _mm512_test_epi64_mask(__m512i(ok), __m512i(ok));
  const long long first = i0[0];
  const long long lo = first > 7 ? first - 7 : 0;
  const v8l base{lo, lo, lo, lo, lo, lo, lo, lo};
  const v8l at = i0 - base;
  if (_mm512_mask_cmpgt_epu64_mask(use, __m512i(at), _mm512_set1_epi64(14)) == 0 && lo < n) {
    const long long rest = n - lo;
    const unsigned inside = rest >= 16 ? 0xFFFFu : (1u << rest) - 1;
    const __m512d w0 = _mm512_maskz_loadu_pd(__mmask8(inside), table + lo);
    const __m512d w1 = _mm512_maskz_loadu_pd(__mmask8(inside >> 8), table + lo + 8);
    a = v8d(_mm512_permutex2var_pd(w0, __m512i(at), w1));
    b = v8d(_mm512_permutex2var_pd(w0, __m512i(i1 - base), w1));
    return;
  }
#else
  (void)n;
#endif
  a = gather(table, ok & i0);
  b = gather(table, ok & i1);
}

#if ZERULAN_SLEEF_WIDTH == 8
using SleefVec = __m512d;
inline auto sleef_sincos(SleefVec x) { return Sleef_cinz_sincosd8_u35avx512fnofma(x); }
inline SleefVec sleef_exp(SleefVec x) { return Sleef_cinz_expd8_u10avx512fnofma(x); }
#elif ZERULAN_SLEEF_WIDTH == 4
using SleefVec = __m256d;
inline auto sleef_sincos(SleefVec x) { return Sleef_cinz_sincosd4_u35avx(x); }
inline SleefVec sleef_exp(SleefVec x) { return Sleef_cinz_expd4_u10avx(x); }
#elif ZERULAN_SLEEF_WIDTH == 2 && HWY_ARCH_ARM_A64
using SleefVec = float64x2_t;
inline auto sleef_sincos(SleefVec x) { return Sleef_cinz_sincosd2_u35advsimdnofma(x); }
inline SleefVec sleef_exp(SleefVec x) { return Sleef_cinz_expd2_u10advsimdnofma(x); }
#elif ZERULAN_SLEEF_WIDTH == 2
using SleefVec = __m128d;
inline auto sleef_sincos(SleefVec x) { return Sleef_cinz_sincosd2_u35sse2(x); }
inline SleefVec sleef_exp(SleefVec x) { return Sleef_cinz_expd2_u10sse2(x); }
#else
using SleefVec = double;
inline auto sleef_sincos(SleefVec x) { return Sleef_cinz_sincosd1_u35purec(x); }
inline SleefVec sleef_exp(SleefVec x) { return Sleef_cinz_expd1_u10purec(x); }
#endif

inline void sincos(v8d x, v8d& s_out, v8d& c_out) {
  constexpr int w = ZERULAN_SLEEF_WIDTH;
  for (int l = 0; l < kLanes; l += w) {
    SleefVec xi;
    std::memcpy(&xi, reinterpret_cast<const char*>(&x) + l * sizeof(double), sizeof xi);
    const auto r = sleef_sincos(xi);
    std::memcpy(reinterpret_cast<char*>(&s_out) + l * sizeof(double), &r.x, sizeof r.x);
    std::memcpy(reinterpret_cast<char*>(&c_out) + l * sizeof(double), &r.y, sizeof r.y);
  }
}

inline v8d exp(v8d x) {
  constexpr int w = ZERULAN_SLEEF_WIDTH;
  v8d out;
  for (int l = 0; l < kLanes; l += w) {
    SleefVec xi;
    std::memcpy(&xi, reinterpret_cast<const char*>(&x) + l * sizeof(double), sizeof xi);
    const SleefVec r = sleef_exp(xi);
    std::memcpy(reinterpret_cast<char*>(&out) + l * sizeof(double), &r, sizeof r);
  }
  return out;
}

}  // namespace zerulan::HWY_NAMESPACE::lanes
HWY_AFTER_NAMESPACE();

#undef ZERULAN_SLEEF_WIDTH
#endif  // ZERULAN_LANES_INL_H_ toggle
