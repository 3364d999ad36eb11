// The instrument mapping's inner loops at the baseline width: two lanes of SSE2 on
// x86-64, one lane elsewhere.
#include <sleef.h>

#if defined(__x86_64__)
#define LANES 2
typedef double V __attribute__((vector_size(16)));
#define UNIT baseline
static inline V v_exp(V a) { return V(Sleef_cinz_expd2_u10sse2(__m128d(a))); }
static inline V v_atan2(V a, V b) { return V(Sleef_cinz_atan2d2_u10sse2(__m128d(a), __m128d(b))); }
static inline V v_log(V a) { return V(Sleef_cinz_logd2_u10sse2(__m128d(a))); }
#else
#define LANES 1
typedef double V;
#define UNIT baseline
static inline V v_exp(V a) { return Sleef_cinz_expd1_u10purec(a); }
static inline V v_atan2(V a, V b) { return Sleef_cinz_atan2d1_u10purec(a, b); }
static inline V v_log(V a) { return Sleef_cinz_logd1_u10purec(a); }
#endif

#include "instrument_lanes.h"
