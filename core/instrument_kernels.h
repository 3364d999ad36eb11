// The instrument mapping's inner loops, compiled once for each vector unit of the
// processor family; every unit gives the same bits (each lane does what one element alone
// would, without fused multiply-adds, with SLEEF's deterministic functions), so a mapped
// pattern does not depend on the processor it was computed on.
#pragma once

#include <cstddef>

namespace instrument {

enum class VectorUnit { widest, baseline, avx2, avx512 };

// From now on the mapping's loops run on `unit` (widest: the widest the processor has);
// false, and nothing changes, where this build or this processor lacks it.
bool use_vector_unit(VectorUnit unit);

namespace kernels {

// Per piece of a Lorentzian band: the midpoint, half width, γ, γ², the near range and the
// distance from which the series holds.
constexpr std::size_t kFarWeights = 6;
struct BandArrays {
  const double *mid, *half, *gamma, *gamma2;
  const double *near, *series_from;
  std::size_t available;  // elements that can be read from each pointer
  // The pieces' means and half their slopes times their widths, or null.
  const double *mean = nullptr, *slope_half = nullptr;
};
// The series of each of the n pieces at x is linear in the piece's mean and in half its
// slope times its width: their factors into out_mean and out_slope (both 0 where the
// closed form serves instead); given the means and slopes, mean·factor + slope·factor
// into out_mean, as pair_sum takes each term.
void band_coefficients(const BandArrays& b, double x, std::size_t n, double* out_mean, double* out_slope);

// Per piece and angle: the angle x, the piece's ends and γ. The closed form of each of the
// n pieces' Lorentzian broadening at its angle is y·F + β·G for the piece's value y at
// its start and slope β: F into out_value, G into out_slope.
struct CloseArrays {
  const double *x, *ta, *tb, *gamma;
};
void close_coefficients(const CloseArrays& c, std::size_t n, double* out_value, double* out_slope);

// Per piece: its ends, value at the start, slope, 1/(σ·√2) and σ/√(2π).
struct GaussArrays {
  const double *ta, *tb, *ya, *slope, *inverse_scale, *moment;
};
// The Gaussian broadening of pieces at x in two passes, one error-function complement and
// exponential per point where neighbouring pieces have (nearly) one width: at each of n points t (g.ta) with σ·√2
// (1/(σ·√2) in g.inverse_scale), z = (t − x)/(σ·√2), erfc(|z|) and exp(−z²) into z, e and
// ex; then, for n pieces, from those at their start (point i) and at the next one's (point
// i + 1, the n + 1 points given to gauss_nodes), F and G of the term y·F + β·G (y the
// piece's value at its start, β its slope) into out_value and out_slope; given g.ya and
// g.slope, the terms y·F + β·G themselves into out_value, as pair_sum takes each.
// Every array of these two, the outputs too, has 7 elements to spare beyond those named.
void gauss_nodes(const GaussArrays& g, double x, std::size_t n, double* e, double* ex, double* z);
void gauss_coefficients(const GaussArrays& g, double x, std::size_t n, const double* e, const double* ex,
                        const double* z, double* out_value, double* out_slope);

// Σ (y[i]·f[i] + s[i]·g[i]) over n terms: a window's terms from its factors, in eight
// running parts (term i into part i mod 8), then ((p₀ + p₁) + (p₂ + p₃)) + ((p₄ + p₅) +
// (p₆ + p₇)), on every unit.
double pair_sum(const double* y, const double* f, const double* s, const double* g, std::size_t n);

// Transparency's cumulative distribution and first moment at x − t[i] for the n points t,
// of which `available` can be read.
struct TransparencyKernel {
  double delta, cut, z, base, tail;
};
void transparency_terms(const TransparencyKernel& k, double x, const double* t, std::size_t n,
                        std::size_t available, double* f, double* m);

// Axial divergence's spread of e, a trapezoid of half widths a ≤ b. For each of n stretches
// [e0, e1] of a line at 2θ = two (radians, cosine c): ∫ density·(2φ − 2θ) de, degrees, by
// three-point Gauss–Legendre, into out.
struct AxialKernel {
  double a, b;
};
void axial_moments(const AxialKernel& k, const double* two, const double* c, const double* e0,
                   const double* e1, std::size_t n, double* out);

// sin and cos of the n angles a (radians); exp(a) and exp(a) − 1 of the n values a.
void sines_cosines(const double* a, std::size_t n, double* s, double* c);
void exponentials(const double* a, std::size_t n, double* e, double* em1);
// asin and tan of the n values a.
void arc_sines(const double* a, std::size_t n, double* out);
void tangents(const double* a, std::size_t n, double* out);

// The Chebyshev series of kFarNodes coefficients on [a, b] added at the n points `at`
// to out (Clenshaw); and the coefficients from the values at the kFarNodes Chebyshev
// nodes, with cosines[i·kFarRow + k] = cos(π·k·(i + ½)/kFarNodes) (the rows padded with
// zeros to a whole number of vectors of every unit).
void chebyshev_add(const double* coef, double a, double b, const double* at, std::size_t n, double* out);
void chebyshev_coefficients(const double* value, const double* cosines, double* coef);

// Per far source: its middle c, γ² and the six weights of its far form (instrument_model.cpp,
// `far_term`), summed over sources [from, to) at each of the kFarNodes angles `at`, added
// to sum.
struct FarArrays {
  const double *c, *g2;
  const double* a[kFarWeights];
  std::size_t size;
};
// Each source's term at x, for sources [from, to), into out.
void far_terms(const FarArrays& s, double x, std::size_t from, std::size_t to, double* out);
constexpr int kFarNodes = 16;
constexpr std::size_t kFarRow = 16;
// `six`: all six weights; else the first four, which hold a far form to 1e-10 of its piece
// where every source lies beyond 106 of its widths.
void far_at_nodes(const FarArrays& s, std::size_t from, std::size_t to, const double* at, double* sum, bool six);

}  // namespace kernels
}  // namespace instrument
