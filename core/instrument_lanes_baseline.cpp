// The instrument mapping's inner loops at the baseline width: two lanes of SSE2 on
// x86-64, one lane elsewhere.
#include <sleef.h>

#if defined(__x86_64__)
#include <emmintrin.h>
#define LANES 2
typedef double V __attribute__((vector_size(16)));
#define UNIT baseline
static inline V v_exp(V a) { return V(Sleef_cinz_expd2_u10sse2(__m128d(a))); }
static inline V v_atan2(V a, V b) { return V(Sleef_cinz_atan2d2_u10sse2(__m128d(a), __m128d(b))); }
static inline V v_log(V a) { return V(Sleef_cinz_logd2_u10sse2(__m128d(a))); }
static inline V v_asin(V a) { return V(Sleef_cinz_asind2_u10sse2(__m128d(a))); }
static inline V v_tan(V a) { return V(Sleef_cinz_tand2_u10sse2(__m128d(a))); }
static inline V v_acos(V a) { return V(Sleef_cinz_acosd2_u10sse2(__m128d(a))); }
static inline V v_sqrt(V a) { return V(_mm_sqrt_pd(__m128d(a))); }
static inline V v_expm1(V a) { return V(Sleef_cinz_expm1d2_u10sse2(__m128d(a))); }
static inline void v_sincos(V a, V& s, V& c) {
  const Sleef___m128d_2 r = Sleef_cinz_sincosd2_u10sse2(__m128d(a));
  s = V(r.x);
  c = V(r.y);
}
#else
#define LANES 1
typedef double V;
#define UNIT baseline
static inline V v_exp(V a) { return Sleef_cinz_expd1_u10purec(a); }
static inline V v_atan2(V a, V b) { return Sleef_cinz_atan2d1_u10purec(a, b); }
static inline V v_log(V a) { return Sleef_cinz_logd1_u10purec(a); }
static inline V v_asin(V a) { return Sleef_cinz_asind1_u10purec(a); }
static inline V v_tan(V a) { return Sleef_cinz_tand1_u10purec(a); }
static inline V v_acos(V a) { return Sleef_cinz_acosd1_u10purec(a); }
static inline V v_sqrt(V a) { return __builtin_sqrt(a); }
static inline V v_expm1(V a) { return Sleef_cinz_expm1d1_u10purec(a); }
static inline void v_sincos(V a, V& s, V& c) {
  const Sleef_double_2 r = Sleef_cinz_sincosd1_u10purec(a);
  s = r.x;
  c = r.y;
}
#endif

#include "instrument_lanes.h"
