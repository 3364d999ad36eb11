// The bodies of the instrument mapping's inner loops for one vector unit: a file that
// includes this defines LANES, the lane type V (double for one lane), the namespace
// UNIT and the functions v_exp, v_expm1, v_atan2, v_log, v_acos, v_asin, v_tan, v_sincos (SLEEF's) and
// v_sqrt (correctly rounded, the unit's own) on V, and is compiled
// for that unit. Lanes never mix: every lane does what one element alone would, so the
// bits do not depend on LANES. Only plain pointers here: any inline function of a
// library shared with the other units' files could be emitted for this unit's
// instructions and chosen by the linker for the whole program.
#include <cstring>
#include <initializer_list>

#include "instrument_kernels.h"

namespace instrument::kernels::UNIT {

namespace {

constexpr double kPi = 3.141592653589793;

inline V load(const double* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void store(double* p, V v) { std::memcpy(p, &v, sizeof v); }
inline V splat(double a) { return V{} + a; }

// The first `keep` lanes of v to p.
inline void put(double* p, V v, std::size_t keep) {
  if (keep == LANES) return store(p, v);
  double part[LANES];
  store(part, v);
  for (std::size_t l = 0; l < keep && l < LANES; ++l) p[l] = part[l];
}

// Runs body(a, o, i, keep) over elements [0, n) a vector at a time: element i + l of
// array k is a[k][o + l], and the first `keep` lanes are elements. The last, partial
// vector is read from copies padded with the last element.
template <int kArrays, class Body>
void lanes(std::size_t n, const double* const (&in)[kArrays], Body body) {
  std::size_t i = 0;
  for (; i + LANES <= n; i += LANES) body(in, i, i, std::size_t(LANES));
  if (i == n) return;
  double pad[kArrays][LANES];
  const double* tail[kArrays];
  for (int k = 0; k < kArrays; ++k) {
    for (std::size_t l = 0; l < LANES; ++l) pad[k][l] = in[k][i + l < n ? i + l : n - 1];
    tail[k] = pad[k];
  }
  body(tail, std::size_t(0), i, n - i);
}

// As `lanes`, for arrays that hold at least LANES − 1 readable elements beyond n: the last
// vector reads them, and only its first `keep` lanes are kept.
template <int kArrays, class Body>
void lanes_with_slack(std::size_t n, const double* const (&in)[kArrays], Body body) {
  for (std::size_t i = 0; i < n; i += LANES) body(in, i, i, n - i < LANES ? n - i : std::size_t(LANES));
}

// As `lanes`, where `available` elements of each array can be read from the start: the
// last vector reads on into them when they reach, and only otherwise from padded copies.
template <int kArrays, class Body>
void lanes_within(std::size_t n, std::size_t available, const double* const (&in)[kArrays], Body body) {
  if ((n + LANES - 1) / LANES * LANES <= available)
    lanes_with_slack(n, in, body);
  else
    lanes(n, in, body);
}

// erfc(a) for a ≥ 0 from ex = exp(−a²), which the Gaussian terms need anyway: erfc(a) =
// ex·t·g(t) with t = 2/(2 + a), g a Chebyshev series in 2t − 1 of 28 terms (the function
// e^(a²)·erfc(a)/t, smooth on a ∈ [0, ∞), interpolated to below 1e-17; relative error a
// few units of the last digit, plus exp's; tools/erfc_series.py prints the terms). A
// polynomial instead of the library erfc, whose own exponential and branches cost four
// times as much, at the same bits on every unit.
constexpr double kErfcSeries[28] = {
    0.5770337386164697, 0.3554369212704985, 0.06509515882878653, 0.003671142395836639,
    -0.0011128447433526325, -0.0001607582991537808, 3.278031574173137e-05,
    5.442441645505016e-06, -1.5154665553171482e-06, -1.4297608181169865e-07,
    8.234608827419493e-08, -1.2962846852306563e-09, -4.154721631015199e-09,
    6.347058278362811e-10, 1.4320822712256225e-10, -6.160390105204585e-11,
    2.0612138554721698e-12, 3.5714931488477042e-12, -8.586422843251796e-13,
    -6.14560021379063e-14, 7.418725748596617e-14, -1.2895042755032325e-14,
    -2.358726385710632e-15, 1.5729349381685912e-15, -2.2782966239546465e-16,
    -6.31233045075643e-17, 3.5916763531814925e-17, -5.049809149847729e-18};
// K vectors at once: the series' steps depend each on the one before, so K independent
// chains keep the unit busy; c − b₂ is ready a step early, leaving a multiply and an add
// on each chain's path.
template <int K>
inline void erfc_with(const V (&a)[K], const V (&ex)[K], V (&out)[K]) {
  V t[K], twice[K], b1[K], b2[K];
  for (int j = 0; j < K; ++j) {
    t[j] = 2 / (2 + a[j]);
    twice[j] = 2 * (2 * t[j] - 1);
    b1[j] = splat(0);
    b2[j] = splat(0);
  }
  for (int k = 27; k >= 1; --k)
    for (int j = 0; j < K; ++j) {
      const V next = twice[j] * b1[j] + (kErfcSeries[k] - b2[j]);
      b2[j] = b1[j];
      b1[j] = next;
    }
  for (int j = 0; j < K; ++j) out[j] = ex[j] * t[j] * (0.5 * twice[j] * b1[j] + (kErfcSeries[0] - b2[j]));
}
inline V erfc_with(V a, V ex) {
  const V as[1] = {a}, exs[1] = {ex};
  V out[1];
  erfc_with<1>(as, exs, out);
  return out[0];
}

// A piece's far form (instrument_model.cpp, `far_term`, the same steps), v = 1/(d² + γ²).
template <class W>
inline V far_form(V d, V d2, V g2, V v, W a0, W a1, W a2, W a3, W a4, W a5) {
  const V p4 = (5 * d2 - 10 * g2) * d2 + g2 * g2, p5 = d * ((3 * d2 - 10 * g2) * d2 + 3 * g2 * g2);
  return v * (a0 + v * (a1 * d + v * (a2 * (3 * d2 - g2) + v * (a3 * d * (d2 - g2) + v * (a4 * p4 + v * (a5 * p5))))));
}

}  // namespace

void band_coefficients(const BandArrays& b, double x, std::size_t n, double* out_mean, double* out_slope) {
  // Given the means and slopes, the terms themselves into out_mean.
  const bool terms = b.mean != nullptr;
  const double* const in[8] = {b.mid,  b.half,        b.gamma, b.gamma2, b.near, b.series_from,
                               terms ? b.mean : b.mid, terms ? b.slope_half : b.mid};
  lanes_within<8>(n, b.available, in, [&](const double* const (&a)[8], std::size_t o, std::size_t i, std::size_t keep) {
    const V d = x - load(a[0] + o), h = load(a[1] + o);
    const V d2 = d * d, g2 = load(a[3] + o);
    const V norm = 1 / (d2 + g2);
    const V wr = d * norm, wi = load(a[2] + o) * norm;  // 1/(d − iγ)
    const V hr = h * wr, hi = h * wi;
    const V qr = hr * hr - hi * hi, qi = 2 * hr * hi;
    // B = 1/3 + q/5 + ... + q⁶/15 by Horner (instrument_model.cpp, `lorentz_series`, the
    // same steps); a division by a constant as a product with its reciprocal.
    V br = 1.0 / 13 + qr * (1.0 / 15), bi = qi * (1.0 / 15);
    for (const double c : {1.0 / 11, 1.0 / 9, 1.0 / 7, 1.0 / 5, 1.0 / 3}) {
      const V tr = br * qr - bi * qi + c, ti = br * qi + bi * qr;
      br = tr;
      bi = ti;
    }
    const V qbr = qr * br - qi * bi, qbi = qr * bi + qi * br;
    const V hwbr = hr * br - hi * bi, hwbi = hr * bi + hi * br;
    // The series is Im(2h·w·a)/π with a = ȳ·(1 + q·B) + β·h·(h·w)·B: the factors of the
    // mean and of half the slope times the width (2/π·η folded into those).
    const V of_mean = h * (wr * qbi + wi * (1 + qbr)), of_slope = h * (wr * hwbi + wi * hwbr);
    // Beyond the near range |d − iγ| is at least 15 piece widths, closer than that at
    // least two: the series holds either way; the closed forms take the rest.
    const V distance = d < 0 ? -d : d;
    const auto series = distance > load(a[4] + o) || distance >= load(a[5] + o);
    const V mean_factor = series ? of_mean : splat(0), slope_factor = series ? of_slope : splat(0);
    if (terms) {
      put(out_mean + i, load(a[6] + o) * mean_factor + load(a[7] + o) * slope_factor, keep);
    } else {
      put(out_mean + i, mean_factor, keep);
      put(out_slope + i, slope_factor, keep);
    }
  });
}

void close_coefficients(const CloseArrays& c, std::size_t n, double* out_value, double* out_slope) {
  const double* const in[4] = {c.ta, c.tb, c.gamma, c.x};
  lanes<4>(n, in, [&](const double* const (&a)[4], std::size_t o, std::size_t i, std::size_t keep) {
    const V ta = load(a[0] + o), gamma = load(a[2] + o), x = load(a[3] + o);
    const V v1 = x - load(a[1] + o), v2 = x - ta;
    // The two arctangents as one (the argument of (1 + i·p)(1 − i·q) is atan p − atan q),
    // the two logarithms as one.
    const V inverse = 1 / gamma;
    const V p = v2 * inverse, q = v1 * inverse;
    const V f = v_atan2(p - q, 1 + p * q) * (1 / kPi);
    const V m = gamma * (1 / (2 * kPi)) * v_log((v2 * v2 + gamma * gamma) / (v1 * v1 + gamma * gamma));
    // (y + β·(x − t))·f − β·m = y·f + β·((x − t)·f − m)
    put(out_value + i, f, keep);
    put(out_slope + i, (x - ta) * f - m, keep);
  });
}

void gauss_nodes(const GaussArrays& g, double x, std::size_t n, double* e, double* ex, double* z) {
  // Two vectors at a time while both are whole, then one (reading into the slack).
  std::size_t done = 0;
  for (; done + 2 * LANES <= n; done += 2 * LANES) {
    V za[2], size[2], exponential[2], erfc[2];
    for (int j = 0; j < 2; ++j) {
      za[j] = -(x - load(g.ta + done + j * LANES)) * load(g.inverse_scale + done + j * LANES);
      size[j] = za[j] < 0 ? -za[j] : za[j];
      exponential[j] = v_exp(-(size[j] * size[j]));
    }
    erfc_with<2>(size, exponential, erfc);
    for (int j = 0; j < 2; ++j) {
      store(z + done + j * LANES, za[j]);
      store(e + done + j * LANES, erfc[j]);
      store(ex + done + j * LANES, exponential[j]);
    }
  }
  const double* const in[2] = {g.ta + done, g.inverse_scale + done};
  e += done;
  ex += done;
  z += done;
  lanes_with_slack<2>(n - done, in, [&](const double* const (&a)[2], std::size_t o, std::size_t i, std::size_t keep) {
    const V za = -(x - load(a[0] + o)) * load(a[1] + o);
    const V size = za < 0 ? -za : za;
    const V exponential = v_exp(-(size * size));
    put(z + i, za, keep);
    put(e + i, erfc_with(size, exponential), keep);
    put(ex + i, exponential, keep);
  });
}

void gauss_coefficients(const GaussArrays& g, double x, std::size_t n, const double* e, const double* ex,
                        const double* z, double* out_value, double* out_slope) {
  // Given the values and slopes, the terms themselves into out_value.
  const bool terms = g.ya != nullptr;
  const double* const in[12] = {g.ta,
                                g.tb,
                                terms ? g.ya : g.ta,
                                terms ? g.slope : g.ta,
                                g.inverse_scale,
                                g.moment,
                                e,
                                ex,
                                z + 1,
                                e + 1,
                                ex + 1,
                                z};
  lanes_with_slack<12>(n, in, [&](const double* const (&a)[12], std::size_t o, std::size_t i, std::size_t keep) {
    const V ta = load(a[0] + o);
    const V zb = -(x - load(a[1] + o)) * load(a[4] + o);
    // The next piece starts where this one ends, and its erfc and exponential there are
    // known at its own z; this piece's, at zb, follow from them by
    // e^(2zs − s²) = Σ Hₙ(z)·sⁿ/n! with s = z − zb (Hermite polynomials Hₙ):
    // exp(−zb²) = exp(−z²)·Σ Hₙ(z)·sⁿ/n!, erfc(zb) = erfc(z) + 2/√π·exp(−z²)·Σ Hₙ(z)·sⁿ⁺¹/(n + 1)!.
    // s is 0, and the values the same, where the two pieces have one width.
    // Away from z = 0 the series runs on |z|, where erfc keeps its relative digits (on the
    // side of negative z, erfc(z) = 2 − erfc(−z), bit for bit as the series gives it); near it,
    // where erfc is about 1, on z itself, which may change sign within the step.
    const V zn = load(a[8] + o), stored = load(a[9] + o);
    const V an = zn < 0 ? -zn : zn;
    const V folded = an >= 1 ? splat(1) : splat(0);
    const V wn = folded != 0 ? an : zn;
    const V wb = folded != 0 ? (zb < 0 ? -zb : zb) : zb;
    const V start = folded != 0 || zn >= 0 ? stored : 2 - stored;  // erfc(wn)
    const V s = wn - wb;
    V h0 = splat(1), h1 = 2 * wn, power = s;  // power: sⁿ⁺¹/(n + 1)! for n = k − 1
    V for_exp = splat(1), for_erfc = s;
    constexpr double kInverse[10] = {1, 1, 1.0 / 2, 1.0 / 3, 1.0 / 4, 1.0 / 5, 1.0 / 6, 1.0 / 7, 1.0 / 8, 1.0 / 9};
    for (int k = 1; k <= 8; ++k) {
      for_exp += h1 * power;
      power = power * s * kInverse[k + 1];
      for_erfc += h1 * power;
      const V h2 = 2 * wn * h1 - 2 * k * h0;
      h0 = h1;
      h1 = h2;
    }
    const V abs_s = s < 0 ? -s : s, abs_w = wn < 0 ? -wn : wn;
    const V same_side = folded == 0 || (zn < 0) == (zb < 0) ? splat(1) : splat(0);
    // Within (2|w| + 10)·|s| ≤ 0.05 the terms after the ninth are below 1e-17 of the first.
    const V series = (2 * abs_w + 10) * abs_s <= 0.05 ? same_side : splat(0);
    const V next_exp = load(a[10] + o);
    const V tail = start + 1.1283791670955126 * next_exp * for_erfc;  // erfc(wb)
    V eb = folded != 0 && zb < 0 ? 2 - tail : tail;
    V xb = next_exp * for_exp;
    // Whether every kept lane holds the series: one pass without a branch per lane.
    double lane_series[LANES];
    store(lane_series, series);
    unsigned failing = 0;
    for (std::size_t l = 0; l < LANES; ++l) failing |= unsigned(lane_series[l] == 0) & unsigned(l < keep);
    const bool all_series = failing == 0;
    if (!all_series) {
      const V ab = zb < 0 ? -zb : zb;
      const V direct_exp = v_exp(-(ab * ab));
      const V direct = erfc_with(ab, direct_exp);
      eb = series != 0 ? eb : (zb < 0 ? 2 - direct : direct);
      xb = series != 0 ? xb : direct_exp;
    }
    const V own = load(a[6] + o), own_z = load(a[11] + o);
    const V ea = own_z < 0 ? 2 - own : own;
    const V f = 0.5 * (ea - eb);
    const V m = -load(a[5] + o) * (load(a[7] + o) - xb);
    // (y + β·(x − t))·f − β·m = y·f + β·((x − t)·f − m)
    const V of_slope = (x - ta) * f - m;
    if (terms) {
      put(out_value + i, load(a[2] + o) * f + load(a[3] + o) * of_slope, keep);
    } else {
      put(out_value + i, f, keep);
      put(out_slope + i, of_slope, keep);
    }
  });
}

void transparency_terms(const TransparencyKernel& k, double x, const double* t, std::size_t n,
                        std::size_t available, double* f, double* m) {
  const double* const in[1] = {t};
  lanes_within<1>(n, available, in, [&](const double* const (&a)[1], std::size_t o, std::size_t i, std::size_t keep) {
    const V v = x - load(a[0] + o);
    const V inside = v > k.cut ? splat(1) : splat(0);
    const V w = v < 0 ? v : splat(0);
    const V e = v_exp(w * (1 / k.delta));
    const V fv = inside * ((e - k.base) * (1 / k.z));
    const V mv = inside * ((e * (w - k.delta) - k.tail) * (1 / k.z));
    put(f + i, fv, keep);
    put(m + i, mv, keep);
  });
}

void axial_moments(const AxialKernel& k, const double* two, const double* c, const double* e0,
                   const double* e1, std::size_t n, double* out) {
  const double* const in[4] = {two, c, e0, e1};
  constexpr double kNode = 0.7745966692414834, kOuter = 5.0 / 9, kInner = 8.0 / 9;
  constexpr double kDegree = kPi / 180;
  lanes<4>(n, in, [&](const double* const (&a)[4], std::size_t o, std::size_t i, std::size_t keep) {
    const V angle = load(a[0] + o), cosine = load(a[1] + o);
    const V lo = load(a[2] + o), hi = load(a[3] + o);
    const V h = 0.5 * (hi - lo), mid = 0.5 * (lo + hi);
    auto f = [&](V e) {
      const V density = e <= k.b - k.a ? splat(1 / k.b) : (k.a + k.b - e) * (1 / (2 * k.a * k.b));
      V v = cosine * v_sqrt(1 + e * e);
      v = v < -1 ? splat(-1) : (v > 1 ? splat(1) : v);
      return density * (v_acos(v) - angle);
    };
    const V v = h * (kOuter * (f(mid - h * kNode) + f(mid + h * kNode)) + kInner * f(mid)) * (1 / kDegree);
    put(out + i, v, keep);
  });
}

// f(v, i, keep) for the n values of a, a vector v at a time from element i.
template <class F>
void each_vector(const double* a, std::size_t n, F f) {
  const double* const in[1] = {a};
  lanes<1>(n, in, [&](const double* const (&p)[1], std::size_t o, std::size_t i, std::size_t keep) {
    f(load(p[0] + o), i, keep);
  });
}

void sines_cosines(const double* a, std::size_t n, double* s, double* c) {
  each_vector(a, n, [&](V v, std::size_t i, std::size_t keep) {
    V sv, cv;
    v_sincos(v, sv, cv);
    put(s + i, sv, keep);
    put(c + i, cv, keep);
  });
}

void arc_sines(const double* a, std::size_t n, double* out) {
  each_vector(a, n, [&](V v, std::size_t i, std::size_t keep) { put(out + i, v_asin(v), keep); });
}

void tangents(const double* a, std::size_t n, double* out) {
  each_vector(a, n, [&](V v, std::size_t i, std::size_t keep) { put(out + i, v_tan(v), keep); });
}

void exponentials(const double* a, std::size_t n, double* e, double* em1) {
  each_vector(a, n, [&](V v, std::size_t i, std::size_t keep) {
    put(e + i, v_exp(v), keep);
    put(em1 + i, v_expm1(v), keep);
  });
}

// Each point's Clenshaw recurrence in its own lane, the steps in the order of the scalar
// form.
void chebyshev_add(const double* coef, double a, double b, const double* at, std::size_t n, double* out) {
  const double* const in[2] = {at, out};
  lanes<2>(n, in, [&](const double* const (&p)[2], std::size_t o, std::size_t i, std::size_t keep) {
    const V t = (2 * load(p[0] + o) - a - b) / (b - a);
    V b1 = splat(0), b2 = splat(0);
    for (int k = kFarNodes - 1; k >= 1; --k) {
      const V next = 2 * t * b1 - b2 + coef[k];
      b2 = b1;
      b1 = next;
    }
    put(out + i, load(p[1] + o) + (t * b1 - b2 + coef[0]), keep);
  });
}

void chebyshev_coefficients(const double* value, const double* cosines, double* coef) {
  constexpr std::size_t kVectors = (kFarNodes + LANES - 1) / LANES;
  V acc[kVectors];
  for (std::size_t v = 0; v < kVectors; ++v) acc[v] = splat(0);
  static_assert(kVectors * LANES <= kFarRow);
  for (int i = 0; i < kFarNodes; ++i)
    for (std::size_t v = 0; v < kVectors; ++v) acc[v] += value[i] * load(cosines + std::size_t(i) * kFarRow + v * LANES);
  double total[kVectors * LANES];
  for (std::size_t v = 0; v < kVectors; ++v) store(total + v * LANES, acc[v]);
  for (int k = 0; k < kFarNodes; ++k) coef[k] = total[k] * (k == 0 ? 1.0 : 2.0) / kFarNodes;
}

// A lane for each angle: the sum over the sources goes in the same order in every lane,
// whatever the number of lanes.
void far_terms(const FarArrays& s, double x, std::size_t from, std::size_t to, double* out) {
  const double* const in[8] = {s.c + from,    s.g2 + from,   s.a[0] + from, s.a[1] + from,
                               s.a[2] + from, s.a[3] + from, s.a[4] + from, s.a[5] + from};
  lanes_within<8>(to - from, s.size - from, in,
                  [&](const double* const (&a)[8], std::size_t o, std::size_t i, std::size_t keep) {
                    const V d = x - load(a[0] + o), g2 = load(a[1] + o);
                    const V d2 = d * d;
                    put(out + i,
                        far_form(d, d2, g2, 1 / (d2 + g2), load(a[2] + o), load(a[3] + o), load(a[4] + o),
                                 load(a[5] + o), load(a[6] + o), load(a[7] + o)),
                        keep);
                  });
}

void far_at_nodes(const FarArrays& s, std::size_t from, std::size_t to, const double* at, double* sum,
                  bool six) {
  constexpr std::size_t kVectors = (kFarNodes + LANES - 1) / LANES;
  double nodes[kVectors * LANES];
  for (std::size_t k = 0; k < kVectors * LANES; ++k) nodes[k] = at[k < kFarNodes ? k : kFarNodes - 1];
  V x[kVectors], acc[kVectors];
  for (std::size_t v = 0; v < kVectors; ++v) {
    x[v] = load(nodes + v * LANES);
    acc[v] = splat(0);
  }
  if (six)
    for (std::size_t k = from; k < to; ++k) {
      const V g2 = splat(s.g2[k]);
      const double a0 = s.a[0][k], a1 = s.a[1][k], a2 = s.a[2][k], a3 = s.a[3][k], a4 = s.a[4][k], a5 = s.a[5][k];
      for (std::size_t v = 0; v < kVectors; ++v) {
        const V d = x[v] - s.c[k];
        const V d2 = d * d;
        acc[v] += far_form(d, d2, g2, 1 / (d2 + g2), a0, a1, a2, a3, a4, a5);
      }
    }
  else
    for (std::size_t k = from; k < to; ++k) {
      const V g2 = splat(s.g2[k]);
      const double a0 = s.a[0][k], a1 = s.a[1][k], a2 = s.a[2][k], a3 = s.a[3][k];
      for (std::size_t v = 0; v < kVectors; ++v) {
        const V d = x[v] - s.c[k];
        const V d2 = d * d;
        const V w = 1 / (d2 + g2);
        acc[v] += w * (a0 + w * (a1 * d + w * (a2 * (3 * d2 - g2) + w * (a3 * d * (d2 - g2)))));
      }
    }
  double total[kVectors * LANES];
  for (std::size_t v = 0; v < kVectors; ++v) store(total + v * LANES, acc[v]);
  for (int k = 0; k < kFarNodes; ++k) sum[k] += total[k];
}

// Eight running parts whatever the unit's lanes (element i into part i mod 8), the last
// partial eight from copies padded with zeros, which add nothing.
double pair_sum(const double* y, const double* f, const double* s, const double* g, std::size_t n) {
  constexpr std::size_t G = 8, U = G / LANES;
  V acc[U];
  for (std::size_t u = 0; u < U; ++u) acc[u] = splat(0);
  std::size_t i = 0;
  for (; i + G <= n; i += G)
    for (std::size_t u = 0; u < U; ++u) {
      const std::size_t at = i + u * LANES;
      acc[u] += load(y + at) * load(f + at) + load(s + at) * load(g + at);
    }
  if (i < n) {
    double py[G] = {}, pf[G] = {}, ps[G] = {}, pg[G] = {};
    for (std::size_t l = 0; l < n - i; ++l) {
      py[l] = y[i + l];
      pf[l] = f[i + l];
      ps[l] = s[i + l];
      pg[l] = g[i + l];
    }
    for (std::size_t u = 0; u < U; ++u) {
      const std::size_t at = u * LANES;
      acc[u] += load(py + at) * load(pf + at) + load(ps + at) * load(pg + at);
    }
  }
  double part[G];
  for (std::size_t u = 0; u < U; ++u) store(part + u * LANES, acc[u]);
  return ((part[0] + part[1]) + (part[2] + part[3])) + ((part[4] + part[5]) + (part[6] + part[7]));
}

}  // namespace instrument::kernels::UNIT
