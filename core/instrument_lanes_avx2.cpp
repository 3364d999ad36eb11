// The instrument mapping's inner loops for AVX2: four lanes (compiled with -mavx2 and
// without fused multiply-adds).
#include <immintrin.h>
#include <sleef.h>

#define LANES 4
typedef double V __attribute__((vector_size(32)));
#define UNIT avx2
static inline V v_exp(V a) { return V(Sleef_cinz_expd4_u10avx(__m256d(a))); }
static inline V v_atan2(V a, V b) { return V(Sleef_cinz_atan2d4_u10avx(__m256d(a), __m256d(b))); }
static inline V v_log(V a) { return V(Sleef_cinz_logd4_u10avx(__m256d(a))); }
static inline V v_asin(V a) { return V(Sleef_cinz_asind4_u10avx(__m256d(a))); }
static inline V v_tan(V a) { return V(Sleef_cinz_tand4_u10avx(__m256d(a))); }
static inline V v_acos(V a) { return V(Sleef_cinz_acosd4_u10avx(__m256d(a))); }
static inline V v_sqrt(V a) { return V(_mm256_sqrt_pd(__m256d(a))); }
static inline V v_expm1(V a) { return V(Sleef_cinz_expm1d4_u10avx(__m256d(a))); }
static inline void v_sincos(V a, V& s, V& c) {
  const Sleef___m256d_2 r = Sleef_cinz_sincosd4_u10avx(__m256d(a));
  s = V(r.x);
  c = V(r.y);
}

#include "instrument_lanes.h"
