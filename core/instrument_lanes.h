// The bodies of the instrument mapping's inner loops for one vector unit: a file that
// includes this defines LANES, the lane type V (double for one lane), the namespace
// UNIT and the SLEEF functions v_erfc, v_exp, v_atan2 and v_log on V, and is compiled
// for that unit. Lanes never mix: every lane does what one element alone would, so the
// bits do not depend on LANES. Only plain pointers here: any inline function of a
// library shared with the other units' files could be emitted for this unit's
// instructions and chosen by the linker for the whole program.
#include <cstring>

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
  std::memcpy(p, part, keep * sizeof(double));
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

}  // namespace

void band_terms(const BandArrays& b, double x, std::size_t n, double* out) {
  const double* const in[9] = {b.mid, b.half, b.mean, b.slope_half, b.gamma, b.gamma2,
                               b.weight, b.near, b.series_from};
  lanes<9>(n, in, [&](const double* const (&a)[9], std::size_t o, std::size_t i, std::size_t keep) {
    const V d = x - load(a[0] + o), h = load(a[1] + o);
    const V mean = load(a[2] + o), slope_half = load(a[3] + o);
    const V norm = 1 / (d * d + load(a[5] + o));
    const V wr = d * norm, wi = load(a[4] + o) * norm;  // 1/(d − iγ)
    const V hr = h * wr, hi = h * wi;
    const V qr = hr * hr - hi * hi, qi = 2 * hr * hi;
    const V b7r = 1.0 / 7 + qr / 9, b7i = qi / 9;
    const V tr = b7r * qr - b7i * qi + 1.0 / 5, ti = b7r * qi + b7i * qr;
    const V br = tr * qr - ti * qi + 1.0 / 3, bi = tr * qi + ti * qr;
    const V qbr = qr * br - qi * bi, qbi = qr * bi + qi * br;
    const V hwbr = hr * br - hi * bi, hwbi = hr * bi + hi * br;
    const V ar = mean * (1 + qbr) + slope_half * hwbr;
    const V ai = mean * qbi + slope_half * hwbi;
    const V series = h * (wr * ai + wi * ar);
    const V distance = d < 0 ? -d : d;
    const V v = distance > load(a[7] + o) ? load(a[6] + o) * norm
                                          : (distance >= load(a[8] + o) ? series : splat(0));
    put(out + i, v, keep);
  });
}

void close_terms(const CloseArrays& c, double x, std::size_t n, double* out) {
  const double* const in[5] = {c.ta, c.tb, c.ya, c.slope, c.gamma};
  lanes<5>(n, in, [&](const double* const (&a)[5], std::size_t o, std::size_t i, std::size_t keep) {
    const V ta = load(a[0] + o), slope = load(a[3] + o), gamma = load(a[4] + o);
    const V v1 = x - load(a[1] + o), v2 = x - ta;
    // The two arctangents as one (the argument of (1 + i·p)(1 − i·q) is atan p − atan q),
    // the two logarithms as one.
    const V p = v2 / gamma, q = v1 / gamma;
    const V f = v_atan2(p - q, 1 + p * q) / kPi;
    const V m = gamma / (2 * kPi) * v_log((v2 * v2 + gamma * gamma) / (v1 * v1 + gamma * gamma));
    const V v = (load(a[2] + o) + slope * (x - ta)) * f - slope * m;
    put(out + i, v, keep);
  });
}

void gauss_terms(const GaussArrays& g, double x, std::size_t n, double* out) {
  const double* const in[6] = {g.ta, g.tb, g.ya, g.slope, g.scale, g.moment};
  lanes<6>(n, in, [&](const double* const (&a)[6], std::size_t o, std::size_t i, std::size_t keep) {
    const V ta = load(a[0] + o), slope = load(a[3] + o), scale = load(a[4] + o);
    const V za = -(x - ta) / scale, zb = -(x - load(a[1] + o)) / scale;
    const V f = 0.5 * (v_erfc(za) - v_erfc(zb));
    const V m = -load(a[5] + o) * (v_exp(-(za * za)) - v_exp(-(zb * zb)));
    const V v = (load(a[2] + o) + slope * (x - ta)) * f - slope * m;
    put(out + i, v, keep);
  });
}

void transparency_terms(const TransparencyKernel& k, double x, const double* t, std::size_t n,
                        double* f, double* m) {
  const double* const in[1] = {t};
  lanes<1>(n, in, [&](const double* const (&a)[1], std::size_t o, std::size_t i, std::size_t keep) {
    const V v = x - load(a[0] + o);
    const V inside = v > k.cut ? splat(1) : splat(0);
    const V w = v < 0 ? v : splat(0);
    const V e = v_exp(w / k.delta);
    const V fv = inside * ((e - k.base) / k.z);
    const V mv = inside * ((e * (w - k.delta) - k.tail) / k.z);
    put(f + i, fv, keep);
    put(m + i, mv, keep);
  });
}

// A lane for each angle: the sum over the sources goes in the same order in every lane,
// whatever the number of lanes.
void far_at_nodes(const double* c, const double* w, const double* g, std::size_t from, std::size_t to,
                  const double* at, double* sum) {
  constexpr std::size_t kVectors = (kFarNodes + LANES - 1) / LANES;
  double nodes[kVectors * LANES];
  for (std::size_t k = 0; k < kVectors * LANES; ++k) nodes[k] = at[k < kFarNodes ? k : kFarNodes - 1];
  V x[kVectors], acc[kVectors];
  for (std::size_t v = 0; v < kVectors; ++v) {
    x[v] = load(nodes + v * LANES);
    acc[v] = splat(0);
  }
  for (std::size_t s = from; s < to; ++s)
    for (std::size_t v = 0; v < kVectors; ++v) {
      const V d = x[v] - c[s];
      acc[v] += w[s] / (d * d + g[s]);
    }
  double total[kVectors * LANES];
  for (std::size_t v = 0; v < kVectors; ++v) store(total + v * LANES, acc[v]);
  for (int k = 0; k < kFarNodes; ++k) sum[k] += total[k];
}

}  // namespace instrument::kernels::UNIT
