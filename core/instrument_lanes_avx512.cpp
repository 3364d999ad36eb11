// The instrument mapping's inner loops for AVX-512: eight lanes (compiled with -mavx512f
// and without fused multiply-adds).
#include <immintrin.h>
#include <sleef.h>

#define LANES 8
typedef double V __attribute__((vector_size(64)));
#define UNIT avx512
static inline V v_exp(V a) { return V(Sleef_cinz_expd8_u10avx512fnofma(__m512d(a))); }
static inline V v_atan2(V a, V b) { return V(Sleef_cinz_atan2d8_u10avx512fnofma(__m512d(a), __m512d(b))); }
static inline V v_log(V a) { return V(Sleef_cinz_logd8_u10avx512fnofma(__m512d(a))); }
static inline V v_asin(V a) { return V(Sleef_cinz_asind8_u10avx512fnofma(__m512d(a))); }
static inline V v_tan(V a) { return V(Sleef_cinz_tand8_u10avx512fnofma(__m512d(a))); }
static inline V v_acos(V a) { return V(Sleef_cinz_acosd8_u10avx512fnofma(__m512d(a))); }
static inline V v_sqrt(V a) { return V(_mm512_mask_sqrt_pd(__m512d(a), 0xFF, __m512d(a))); }
static inline V v_expm1(V a) { return V(Sleef_cinz_expm1d8_u10avx512fnofma(__m512d(a))); }
static inline void v_sincos(V a, V& s, V& c) {
  const Sleef___m512d_2 r = Sleef_cinz_sincosd8_u10avx512fnofma(__m512d(a));
  s = V(r.x);
  c = V(r.y);
}

#include "instrument_lanes.h"
