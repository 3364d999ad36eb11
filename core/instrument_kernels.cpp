// Chooses the vector unit that the instrument mapping's inner loops run on.
#include "instrument_kernels.h"

#include <atomic>

namespace instrument {
namespace kernels {

// One set of loops per unit; each is defined in its own file compiled for that unit.
#define INSTRUMENT_UNIT_LOOPS(UNIT)                                                             \
  namespace UNIT {                                                                              \
  void band_coefficients(const BandArrays& b, double x, std::size_t n, double* out_mean,         \
                         double* out_slope);                                                    \
  void close_coefficients(const CloseArrays& c, std::size_t n, double* out_value, double* out_slope); \
  void gauss_nodes(const GaussArrays& g, double x, std::size_t n, double* e, double* ex, double* z); \
  void gauss_coefficients(const GaussArrays& g, double x, std::size_t n, const double* e,        \
                          const double* ex, const double* z, double* out_value, double* out_slope); \
  void transparency_terms(const TransparencyKernel& k, double x, const double* t, std::size_t n, \
                          std::size_t available, double* f, double* m);                         \
  void far_at_nodes(const FarArrays& s, std::size_t from, std::size_t to, const double* at,      \
                    double* sum, bool six);                                                     \
  void far_terms(const FarArrays& s, double x, std::size_t from, std::size_t to, double* out);  \
  void axial_moments(const AxialKernel& k, const double* two, const double* c, const double* e0, \
                     const double* e1, std::size_t n, double* out);                             \
  void sines_cosines(const double* a, std::size_t n, double* s, double* c);                     \
  void chebyshev_add(const double* coef, double a, double b, const double* at, std::size_t n,   \
                     double* out);                                                              \
  void chebyshev_coefficients(const double* value, const double* cosines, double* coef);        \
  void exponentials(const double* a, std::size_t n, double* e, double* em1);                    \
  void arc_sines(const double* a, std::size_t n, double* out);                                  \
  void tangents(const double* a, std::size_t n, double* out);                                   \
  double pair_sum(const double* y, const double* f, const double* s, const double* g, std::size_t n); \
  }
INSTRUMENT_UNIT_LOOPS(baseline)
#if defined(__x86_64__)
INSTRUMENT_UNIT_LOOPS(avx2)
INSTRUMENT_UNIT_LOOPS(avx512)
#endif
#undef INSTRUMENT_UNIT_LOOPS

namespace {

bool available(VectorUnit unit) {
  switch (unit) {
    case VectorUnit::widest:
    case VectorUnit::baseline:
      return true;
#if defined(__x86_64__)
    case VectorUnit::avx2:
      return __builtin_cpu_supports("avx2");
    case VectorUnit::avx512:
      return __builtin_cpu_supports("avx512f");
#endif
    default:
      return false;
  }
}

VectorUnit widest() {
  if (available(VectorUnit::avx512)) return VectorUnit::avx512;
  if (available(VectorUnit::avx2)) return VectorUnit::avx2;
  return VectorUnit::baseline;
}

std::atomic<VectorUnit> chosen{widest()};

}  // namespace

// Calls the loop `name` of the chosen unit.
#if defined(__x86_64__)
#define INSTRUMENT_DISPATCH(name, ...)                                      \
  switch (chosen.load(std::memory_order_relaxed)) {                         \
    case VectorUnit::avx512:                                                \
      return avx512::name(__VA_ARGS__);                                     \
    case VectorUnit::avx2:                                                  \
      return avx2::name(__VA_ARGS__);                                       \
    default:                                                                \
      return baseline::name(__VA_ARGS__);                                   \
  }
#else
#define INSTRUMENT_DISPATCH(name, ...) return baseline::name(__VA_ARGS__);
#endif

void band_coefficients(const BandArrays& b, double x, std::size_t n, double* out_mean, double* out_slope) {
  INSTRUMENT_DISPATCH(band_coefficients, b, x, n, out_mean, out_slope)
}
void close_coefficients(const CloseArrays& c, std::size_t n, double* out_value, double* out_slope) {
  INSTRUMENT_DISPATCH(close_coefficients, c, n, out_value, out_slope)
}
void gauss_nodes(const GaussArrays& g, double x, std::size_t n, double* e, double* ex, double* z) {
  INSTRUMENT_DISPATCH(gauss_nodes, g, x, n, e, ex, z)
}
void gauss_coefficients(const GaussArrays& g, double x, std::size_t n, const double* e, const double* ex,
                        const double* z, double* out_value, double* out_slope) {
  INSTRUMENT_DISPATCH(gauss_coefficients, g, x, n, e, ex, z, out_value, out_slope)
}
void transparency_terms(const TransparencyKernel& k, double x, const double* t, std::size_t n,
                        std::size_t available, double* f, double* m) {
  INSTRUMENT_DISPATCH(transparency_terms, k, x, t, n, available, f, m)
}
void far_at_nodes(const FarArrays& s, std::size_t from, std::size_t to, const double* at, double* sum,
                  bool six) {
  INSTRUMENT_DISPATCH(far_at_nodes, s, from, to, at, sum, six)
}
void far_terms(const FarArrays& s, double x, std::size_t from, std::size_t to, double* out) {
  INSTRUMENT_DISPATCH(far_terms, s, x, from, to, out)
}
void axial_moments(const AxialKernel& k, const double* two, const double* c, const double* e0,
                   const double* e1, std::size_t n, double* out) {
  INSTRUMENT_DISPATCH(axial_moments, k, two, c, e0, e1, n, out)
}
void sines_cosines(const double* a, std::size_t n, double* s, double* c) {
  INSTRUMENT_DISPATCH(sines_cosines, a, n, s, c)
}
void exponentials(const double* a, std::size_t n, double* e, double* em1) {
  INSTRUMENT_DISPATCH(exponentials, a, n, e, em1)
}
void chebyshev_add(const double* coef, double a, double b, const double* at, std::size_t n, double* out) {
  INSTRUMENT_DISPATCH(chebyshev_add, coef, a, b, at, n, out)
}
void chebyshev_coefficients(const double* value, const double* cosines, double* coef) {
  INSTRUMENT_DISPATCH(chebyshev_coefficients, value, cosines, coef)
}
void arc_sines(const double* a, std::size_t n, double* out) { INSTRUMENT_DISPATCH(arc_sines, a, n, out) }
void tangents(const double* a, std::size_t n, double* out) { INSTRUMENT_DISPATCH(tangents, a, n, out) }
double pair_sum(const double* y, const double* f, const double* s, const double* g, std::size_t n) {
  INSTRUMENT_DISPATCH(pair_sum, y, f, s, g, n)
}
#undef INSTRUMENT_DISPATCH

}  // namespace kernels

bool use_vector_unit(VectorUnit unit) {
  if (!kernels::available(unit)) return false;
  kernels::chosen.store(unit == VectorUnit::widest ? kernels::widest() : unit);
  return true;
}

}  // namespace instrument
