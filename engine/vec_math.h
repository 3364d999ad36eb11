// Eight-lane double vectors with sine, cosine and exponential accurate to about one ulp.
// Plain IEEE operations only (no fused multiply-add, no reassociation), so every
// instruction set that compiles this header gives bit-identical results.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__AVX2__) || defined(__AVX512F__)
#include <immintrin.h>
#endif

namespace zerulan::vm {

constexpr int kLanes = 8;
typedef double v8d __attribute__((vector_size(64)));
typedef std::int64_t v8l __attribute__((vector_size(64)));

inline v8d splat(double x) { return v8d{} + x; }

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

// Truncation toward zero; lanes must lie well inside the 64-bit range.
inline v8l to_int(v8d x) { return __builtin_convertvector(x, v8l); }
inline v8d to_double(v8l x) { return __builtin_convertvector(x, v8d); }

// table[idx[l]] for every lane; every index must be valid.
inline v8d gather(const double* table, v8l idx) {
#if defined(__AVX512F__)
  __m512i i;
  std::memcpy(&i, &idx, sizeof i);
  __m512d r = _mm512_mask_i64gather_pd(_mm512_setzero_pd(), 0xFF, i, table, 8);
  v8d out;
  std::memcpy(&out, &r, sizeof out);
  return out;
#elif defined(__AVX2__)
  __m256i lo, hi;
  std::memcpy(&lo, &idx, sizeof lo);
  std::memcpy(&hi, reinterpret_cast<const char*>(&idx) + sizeof lo, sizeof hi);
  __m256d rl = _mm256_i64gather_pd(reinterpret_cast<const double*>(table), lo, 8);
  __m256d rh = _mm256_i64gather_pd(reinterpret_cast<const double*>(table), hi, 8);
  v8d out;
  std::memcpy(&out, &rl, sizeof rl);
  std::memcpy(reinterpret_cast<char*>(&out) + sizeof rl, &rh, sizeof rh);
  return out;
#else
  v8d out;
  for (int l = 0; l < kLanes; ++l) out[l] = table[idx[l]];
  return out;
#endif
}

// Round to the nearest integer, halves to even; valid for |x| < 2^51.
inline v8d round_even(v8d x) {
  const v8d magic = splat(6755399441055744.0);  // 1.5 * 2^52
  // Without -ffast-math the compiler keeps (x + m) - m as written.
  return (x + magic) - magic;
}

// sin and cos of x for |x| up to about 1e5 (three-part Cody-Waite reduction by pi/2).
inline void sincos(v8d x, v8d& s_out, v8d& c_out) {
  const v8d q = round_even(x * splat(6.36619772367581382433e-01));
  v8d r = x - q * splat(1.57079632673412561417e+00);
  r = r - q * splat(6.07710050630396597660e-11);
  r = r - q * splat(2.02226624871116645580e-21);
  const v8d z = r * r;
  const v8d ps =
      splat(-1.66666666666666324348e-01) +
      z * (splat(8.33333333332248946124e-03) +
           z * (splat(-1.98412698298579493134e-04) +
                z * (splat(2.75573137070700676789e-06) +
                     z * (splat(-2.50507602534068634195e-08) + z * splat(1.58969099521155010221e-10)))));
  const v8d s = r + (r * z) * ps;
  const v8d pc =
      splat(4.16666666666666019037e-02) +
      z * (splat(-1.38888888888741095749e-03) +
           z * (splat(2.48015872894767294178e-05) +
                z * (splat(-2.75573143513906633035e-07) +
                     z * (splat(2.08757232129817482790e-09) + z * splat(-1.13596475577881948265e-11)))));
  const v8d c = splat(1.0) - (splat(0.5) * z - (z * z) * pc);
  v8l n;
  {
    v8d qi = q + splat(6755399441055744.0);  // low mantissa bits hold q mod 2^51
    std::memcpy(&n, &qi, sizeof n);
  }
  // Vector comparisons give all-ones lanes where true.
  const v8l swap = ((n & 1) != 0);  // odd quadrant: sine and cosine trade places
  const v8l neg_s = ((n & 2) != 0);
  const v8l neg_c = (((n + 1) & 2) != 0);
  v8d sv = select(swap, c, s);
  v8d cv = select(swap, s, c);
  s_out = select(neg_s, -sv, sv);
  c_out = select(neg_c, -cv, cv);
}

// exp(x); underflows to 0 below about -745 and overflows to inf above about 709.78.
inline v8d exp(v8d x) {
  const v8d hi_lim = splat(709.782712893383973096);
  const v8d lo_lim = splat(-745.2);
  v8l over = (x > hi_lim);
  v8l under = (x < lo_lim);
  v8d xc = select(over, splat(0.0), select(under, splat(0.0), x));
  const v8d k = round_even(xc * splat(1.44269504088896338700e+00));
  const v8d hi = xc - k * splat(6.93147180369123816490e-01);
  const v8d lo = k * splat(1.90821492927058770002e-10);
  const v8d r = hi - lo;
  const v8d t = r * r;
  const v8d c =
      r - t * (splat(1.66666666666666019037e-01) +
               t * (splat(-2.77777777770155933842e-03) +
                    t * (splat(6.61375632143793436117e-05) +
                         t * (splat(-1.65339022054652515390e-06) + t * splat(4.13813679705723846039e-08)))));
  const v8d y = splat(1.0) - ((lo - (r * c) / (splat(2.0) - c)) - hi);
  // Scale by 2^k in two halves so results in the subnormal range stay exact.
  v8l ki;
  {
    v8d kk = k + splat(6755399441055744.0);
    std::memcpy(&ki, &kk, sizeof ki);
    ki = ki - 0x4338000000000000LL;  // undo the magic offset: signed k
  }
  v8l k1 = ki >> 1;
  v8l k2 = ki - k1;
  v8l e1 = (k1 + 1023) << 52;
  v8l e2 = (k2 + 1023) << 52;
  v8d f1, f2;
  std::memcpy(&f1, &e1, sizeof f1);
  std::memcpy(&f2, &e2, sizeof f2);
  v8d res = (y * f1) * f2;
  res = select(over, splat(__builtin_inf()), res);
  res = select(under, splat(0.0), res);
  // NaN stays NaN.
  v8l isnan = (x != x);
  return select(isnan, x, res);
}

}  // namespace zerulan::vm
