// The diffractometer between an ideal calculated pattern and a measured one.
#include "instrument_model.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <limits>
#include <numeric>
#include <utility>

#include "instrument_kernels.h"
#include "number_text.h"

namespace instrument {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kDegree = kPi / 180;
// FWHM of a Gaussian in units of its standard deviation, 2·√(2·ln 2).
constexpr double kFwhmPerSigma = 2.3548200450309493;
// Beyond this many standard deviations a Gaussian adds nothing a double can hold.
constexpr double kGaussianReach = 10;
// Most angles need less: the pieces beyond this many of their own standard deviations
// are left out where a bound on all they could add is below kGaussianLeftOut of the sum of
// the pieces within. A piece of width w beyond Rσ adds at most max|y|·w·exp(−R²/2)/(σ·√(2π)).
constexpr double kGaussianCore = 8;
constexpr double kGaussianLeftOut = 1e-12;
// Where |d − iγ| reaches this many piece widths (d the distance from a piece's middle), a
// piece's Lorentzian broadening is summed as its series in 1/(d − iγ) through the sixth
// power (`far_term`): what that leaves out is below (h/|d − iγ|)⁶/7 ≤ 1e-10 of the piece
// (h its half width).
constexpr double kLorentzFar = 15;
constexpr int kMaxChebyshevOrder = 20;
// Beyond this many scales the transparency tail adds nothing a double can hold.
constexpr double kTransparencyReach = 40;

bool finite(double v) { return std::isfinite(v); }

std::string text(double v) {
  std::string t = std::to_string(v);
  while (t.size() > 1 && t.back() == '0') t.pop_back();
  if (!t.empty() && t.back() == '.') t.pop_back();
  return t;
}

// One piece of the ideal pattern as recorded, linear between its ends, with the
// profile width where it lies.
struct Segment {
  double ta, ya, tb, yb;
  double fwhm;
};

// Cumulative distribution and first moment of the unit-area profiles; the broadening
// of a linear piece is built from their differences.
double gauss_cdf(double v, double sigma) {
  if (sigma <= 0) return v > 0 ? 1.0 : (v < 0 ? 0.0 : 0.5);
  return 0.5 * std::erfc(-v / (sigma * std::sqrt(2.0)));
}
double gauss_moment(double v, double sigma) {
  if (sigma <= 0) return 0;
  return -sigma / std::sqrt(2 * kPi) * std::exp(-v * v / (2 * sigma * sigma));
}
double lorentz_cdf(double v, double gamma) {
  if (gamma <= 0) return v > 0 ? 1.0 : (v < 0 ? 0.0 : 0.5);
  return 0.5 + std::atan(v / gamma) / kPi;
}
double lorentz_moment(double v, double gamma) {
  if (gamma <= 0) return 0;
  return gamma / (2 * kPi) * std::log(v * v + gamma * gamma);
}

// Beyond this many piece widths from its middle, a piece's Lorentzian broadening is
// summed as a series in (half width)/(distance) that stops after the sixteenth power.
constexpr double kLorentzSeries = 2;

// The Lorentzian broadening of a linear piece at `d` from its middle, as `broadened`
// gives it, without its arctangent and logarithm: with u = d − iγ and h the half width,
// ∫ (ȳ + β·s)/(u − s) ds over [−h, h] = 2h·w·[ȳ·(1 + q·B) + β·h²·w·B], w = 1/u, q = (h·w)²,
// B = 1/3 + q/5 + q²/7 + ... + q⁶/15; the broadening is its imaginary part over π. What is
// left out is below |h/u|¹⁶/17 ≤ 1e-11 of the piece's own size.
double lorentz_series(const Segment& g, double d, double gamma) {
  const double h = 0.5 * (g.tb - g.ta);
  const double mean = 0.5 * (g.ya + g.yb), slope = (g.yb - g.ya) / (g.tb - g.ta);
  const double norm = 1 / (d * d + gamma * gamma);
  const double wr = d * norm, wi = gamma * norm;  // 1/(d − iγ)
  const double hr = h * wr, hi = h * wi;
  const double qr = hr * hr - hi * hi, qi = 2 * hr * hi;  // (h·w)²
  // B by Horner in q with real coefficients.
  double br = 1.0 / 13 + qr * (1.0 / 15), bi = qi * (1.0 / 15);
  for (const double c : {1.0 / 11, 1.0 / 9, 1.0 / 7, 1.0 / 5, 1.0 / 3}) {
    const double tr = br * qr - bi * qi + c, ti = br * qi + bi * qr;
    br = tr;
    bi = ti;
  }
  // ȳ·(1 + q·B) + β·h·(h·w)·B
  const double qbr = qr * br - qi * bi, qbi = qr * bi + qi * br;
  const double hwbr = hr * br - hi * bi, hwbi = hr * bi + hi * br;
  const double ar = mean * (1 + qbr) + slope * h * hwbr, ai = mean * qbi + slope * h * hwbi;
  // Im(2h·w·a)/π
  return 2 * h * (wr * ai + wi * ar) / kPi;
}

// A piece's far form: with u = d − iγ, ȳ its mean and β its slope, ∫ (ȳ + β·s)/(u − s) ds
// over [−h, h] is Σ μₖ/uᵏ⁺¹ with μₖ = 2ȳ·hᵏ⁺¹/(k + 1) for even k and 2β·hᵏ⁺²/(k + 2) for
// odd k; its imaginary part over π, through μ₅, from the imaginary parts of 1/uᵏ⁺¹ as
// rational functions of d and γ² (γ·c·Pₖ(d, γ²)/(d² + γ²)ᵏ⁺¹). The weights a hold
// η·γ/π·μₖ times the common factor c of those coefficients (1, 2, 1, 4, 1, 2); the odd
// ones go with odd powers of d and change sign on the mirror image.
constexpr int kFarWeights = kernels::kFarWeights;
using FarWeights = std::array<double, kFarWeights>;
FarWeights far_weights(const Segment& g, double eta) {
  const double h = 0.5 * (g.tb - g.ta), mean = 0.5 * (g.ya + g.yb), slope = (g.yb - g.ya) / (g.tb - g.ta);
  const double f = eta * (g.fwhm / 2) / kPi, h2 = h * h;
  const double m0 = 2 * h * mean, m1 = 2 * slope * h * h2 / 3, m2 = m0 * h2 / 3, m3 = m1 * h2 * 3 / 5,
               m4 = m2 * h2 * 3 / 5, m5 = m3 * h2 * 5 / 7;
  return {f * m0, f * 2 * m1, f * m2, f * 4 * m3, f * m4, f * 2 * m5};
}
// The far form at d from the piece's middle, γ² = g2 (the vector loops take the same steps).
inline double far_term(double d, double g2, const double* a) {
  const double d2 = d * d;
  const double v = 1 / (d2 + g2);
  const double p4 = (5 * d2 - 10 * g2) * d2 + g2 * g2, p5 = d * ((3 * d2 - 10 * g2) * d2 + 3 * g2 * g2);
  return v * (a[0] + v * (a[1] * d + v * (a[2] * (3 * d2 - g2) +
                                          v * (a[3] * d * (d2 - g2) + v * (a[4] * p4 + v * (a[5] * p5))))));
}
// Beyond this distance from its middle, a piece of this width and γ takes its far form.
double far_from(double width, double gamma) {
  const double reach = kLorentzFar * width;
  return gamma < reach ? std::sqrt((reach - gamma) * (reach + gamma)) : 0.0;
}

// The Lorentzian's pieces, the pieces of every wavelength's copy in the order of their
// middles, in arrays that vector lanes run through side by side. What depends on where
// they lie: per piece the middle, half width, γ, γ², the near range, the distance from
// which the series holds (closer, the closed forms serve), the ends, and which copy's
// piece it is. What depends on the intensities is filled in for each mapping: the values
// at the start and slopes, the mean and half the slope times the width (both times
// 2η/π), and the far form's weights.
struct Band {
  std::vector<double> mid, half, gamma, gamma2, near, series_from, ta, tb;
  std::vector<std::size_t> copy, piece;
  double widest = 0;  // the widest piece
  // For each mapping.
  std::vector<double> ya, slope, mean, slope_half;
  std::array<std::vector<double>, kFarWeights> far;

  void reserve(std::size_t n) {
    for (auto* v : {&mid, &half, &gamma, &gamma2, &near, &series_from, &ta, &tb}) v->reserve(n);
    copy.reserve(n);
    piece.reserve(n);
  }
  void add(const Segment& g, std::size_t from_copy, std::size_t index) {
    const double width = g.tb - g.ta;
    ta.push_back(g.ta);
    tb.push_back(g.tb);
    mid.push_back(0.5 * (g.ta + g.tb));
    half.push_back(0.5 * width);
    gamma.push_back(g.fwhm / 2);
    gamma2.push_back(gamma.back() * gamma.back());
    near.push_back(far_from(width, gamma.back()));
    series_from.push_back(kLorentzSeries * width);
    copy.push_back(from_copy);
    piece.push_back(index);
    widest = std::max(widest, width);
  }
  // The values of the pieces from those of the copies' pieces.
  template <class Copies>
  void fill(const Copies& copies, double eta) {
    const std::size_t n = mid.size();
    for (auto* v : {&ya, &slope, &mean, &slope_half}) v->resize(n);
    for (auto& v : far) v.resize(n);
    for (std::size_t m = 0; m < n; ++m) {
      const Segment& g = copies[copy[m]].pieces[piece[m]];
      const double width = g.tb - g.ta;
      ya[m] = g.ya;
      slope[m] = (g.yb - g.ya) / width;
      mean[m] = 2 * eta / kPi * 0.5 * (g.ya + g.yb);
      slope_half[m] = 2 * eta / kPi * (g.yb - g.ya) / width * 0.5 * width;
      const FarWeights a = far_weights(g, eta);
      for (std::size_t k = 0; k < kFarWeights; ++k) far[k][m] = a[k];
    }
  }
  kernels::BandArrays arrays(std::size_t lo) const {
    return {mid.data() + lo,  half.data() + lo,        gamma.data() + lo, gamma2.data() + lo,
            near.data() + lo, series_from.data() + lo, mid.size() - lo};
  }
};

// The sum of n values in four running parts, which do not wait on each other.
double sum_of(const double* v, std::size_t n) {
  double part[4] = {0, 0, 0, 0};
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4)
    for (std::size_t q = 0; q < 4; ++q) part[q] += v[i + q];
  for (; i < n; ++i) part[0] += v[i];
  return (part[0] + part[1]) + (part[2] + part[3]);
}

using kernels::pair_sum;
// The sum of n terms in the order of pair_sum: eight running parts (term i into part
// i mod 8), then ((p₀ + p₁) + (p₂ + p₃)) + ((p₄ + p₅) + (p₆ + p₇)).
double sum8(const double* v, std::size_t n) {
  double part[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8)
    for (std::size_t q = 0; q < 8; ++q) part[q] += v[i + q];
  for (std::size_t q = 0; i + q < n; ++q) part[q] += v[i + q];
  return ((part[0] + part[1]) + (part[2] + part[3])) + ((part[4] + part[5]) + (part[6] + part[7]));
}

// The Lorentzian closed forms of the pieces too close to an angle for the series: each
// angle's pieces are noted as the angles are summed, their factors taken many at a time so
// that the vector lanes run full, and η times each term added to its angle's sum once that
// is in place, in the order of the pieces. A mapping that is kept keeps the factors.
class CloseForms {
 public:
  CloseForms(const Band& band, const std::vector<double>& angles) : band_(band), angles_(angles) {}
  // Notes those of the pieces [lo, hi) that lie within their near range of the angle j
  // and closer than the series holds.
  void note(std::size_t j, std::size_t lo, std::size_t hi) {
    const double x = angles_[j];
    for (std::size_t m = lo; m < hi; ++m) {
      const double distance = std::abs(x - band_.mid[m]);
      if (distance <= band_.near[m] && distance < band_.series_from[m]) {
        angle_.push_back(j);
        piece_.push_back(m);
      }
    }
  }
  bool due() const { return angle_.size() - done_ >= kBatch; }
  // The factors of the pieces noted since the last call.
  void take() {
    const std::size_t from = done_, n = angle_.size() - from;
    if (n == 0) return;
    for (auto* v : {&x_, &ta_, &tb_, &gamma_}) v->resize(n);
    f_.resize(angle_.size());
    g_.resize(angle_.size());
    for (std::size_t q = 0; q < n; ++q) {
      const std::size_t m = piece_[from + q];
      x_[q] = angles_[angle_[from + q]];
      ta_[q] = band_.ta[m];
      tb_[q] = band_.tb[m];
      gamma_[q] = band_.gamma[m];
    }
    kernels::close_coefficients({x_.data(), ta_.data(), tb_.data(), gamma_.data()}, n, f_.data() + from,
                                g_.data() + from);
    done_ = angle_.size();
  }
  // Adds η times the terms taken from `from` on to out.
  void add(double eta, std::vector<double>& out, std::size_t from = 0) const {
    for (std::size_t q = from; q < done_; ++q) {
      const std::size_t m = piece_[q];
      out[angle_[q]] += eta * (band_.ya[m] * f_[q] + band_.slope[m] * g_[q]);
    }
  }
  // For a mapping used once: the terms so far added, and forgotten.
  void flush(double eta, std::vector<double>& out) {
    take();
    add(eta, out);
    angle_.clear();
    piece_.clear();
    done_ = 0;
  }

 private:
  static constexpr std::size_t kBatch = 1024;
  const Band& band_;
  const std::vector<double>& angles_;
  std::vector<std::size_t> angle_, piece_;
  std::size_t done_ = 0;  // the pairs whose factors are taken
  std::vector<double> x_, ta_, tb_, gamma_, f_, g_;
};

// The pieces of one copy for the Gaussian. What depends on where they lie: where each
// starts and ends, 1/(σ·√2) and σ/√(2π), the reaches below, and each piece's width over σ
// times exp(−R²/2)/√(2π) (R = kGaussianCore). For each mapping: the values at the start
// and slopes, and the running bound on what the pieces beyond the core could add.
struct GaussPieces {
  std::vector<double> ta, tb, inverse_scale, moment, beyond;
  // Each piece reaches kGaussianReach of its own σ: the running largest upper end of the
  // pieces' reaches, and the running smallest lower end from the top, bound the pieces
  // that reach an angle; the same for kGaussianCore.
  std::vector<double> upper, lower, core_upper, core_lower;
  bool all_wide = true;  // no piece without width
  // For each mapping: left_out[m] bounds what the pieces below m add beyond their core.
  std::vector<double> ya, slope, left_out;
  double left_out_slack = 0;  // the running sum's own rounding, at most
  mutable std::vector<double> nodes;  // a window's erfc, exp(−z²) and z at its points

  void set(const std::vector<Segment>& pieces) {
    for (const Segment& g : pieces) all_wide = all_wide && g.fwhm > 0;
    if (!all_wide) return;
    for (auto* v : {&ta, &tb, &inverse_scale, &moment, &beyond, &upper, &lower, &core_upper, &core_lower})
      v->reserve(pieces.size());
    // exp(−R²/2)/√(2π) at R = kGaussianCore.
    const double density = std::exp(-0.5 * kGaussianCore * kGaussianCore) / std::sqrt(2 * kPi);
    for (const Segment& g : pieces) {
      const double sigma = g.fwhm / kFwhmPerSigma, reach = kGaussianReach * sigma, core = kGaussianCore * sigma;
      upper.push_back(std::max(upper.empty() ? g.tb + reach : upper.back(), g.tb + reach));
      core_upper.push_back(std::max(core_upper.empty() ? g.tb + core : core_upper.back(), g.tb + core));
      beyond.push_back((g.tb - g.ta) / sigma * density);
    }
    lower.resize(pieces.size());
    core_lower.resize(pieces.size());
    for (std::size_t m = pieces.size(); m-- > 0;) {
      const double sigma = pieces[m].fwhm / kFwhmPerSigma;
      const double reach = pieces[m].ta - kGaussianReach * sigma, core = pieces[m].ta - kGaussianCore * sigma;
      lower[m] = std::min(m + 1 < pieces.size() ? lower[m + 1] : reach, reach);
      core_lower[m] = std::min(m + 1 < pieces.size() ? core_lower[m + 1] : core, core);
    }
    for (const Segment& g : pieces) {
      const double sigma = g.fwhm / kFwhmPerSigma;
      ta.push_back(g.ta);
      tb.push_back(g.tb);
      inverse_scale.push_back(1 / (sigma * std::sqrt(2.0)));
      moment.push_back(sigma / std::sqrt(2 * kPi));
    }
    // The points where the pieces start and the last one ends, each with the σ of the piece
    // that starts there (the last with its own): a window's error-function complements are
    // taken at these, read in place. Then elements to spare for the vector loops, copies
    // of the last.
    if (!pieces.empty()) {
      ta.push_back(pieces.back().tb);
      inverse_scale.push_back(inverse_scale.back());
      for (auto* v : {&ta, &tb, &inverse_scale, &moment}) v->insert(v->end(), kSlack, v->back());
    }
  }
  void fill(const std::vector<Segment>& pieces) {
    if (!all_wide) return;
    ya.resize(pieces.size() + kSlack);
    slope.resize(pieces.size() + kSlack);
    left_out.resize(pieces.size() + 1);
    left_out[0] = 0;
    for (std::size_t m = 0; m < pieces.size(); ++m) {
      const Segment& g = pieces[m];
      ya[m] = g.ya;
      slope[m] = (g.yb - g.ya) / (g.tb - g.ta);
      left_out[m + 1] = left_out[m] + std::max(std::abs(g.ya), std::abs(g.yb)) * beyond[m];
    }
    left_out_slack = 1e-15 * left_out.back();
  }
  // The loops' vectors read up to this many elements beyond the last they keep.
  static constexpr std::size_t kSlack = 7;
  // F and G of the pieces [from, to) at x into f and g (kSlack elements to spare).
  void coefficients(double x, std::size_t from, std::size_t to, double* f, double* g) const;
  double sum(const double* f, const double* g, std::size_t from, std::size_t to) const {
    return pair_sum(ya.data() + from, f, slope.data() + from, g, to - from);
  }
  // The same sum without keeping the factors: the terms into `terms` (kSlack to spare).
  double sum(double x, std::size_t from, std::size_t to, double* terms) const;
};

double GaussPieces::sum(double x, std::size_t from, std::size_t to, double* terms) const {
  if (to <= from) return 0;
  const std::size_t n = to - from, stride = n + 1 + kSlack;
  if (nodes.size() < 3 * stride) nodes.resize(3 * stride);
  double *const e = nodes.data(), *const ex = e + stride, *const z = ex + stride;
  kernels::gauss_nodes({ta.data() + from, nullptr, nullptr, nullptr, inverse_scale.data() + from, nullptr}, x,
                       n + 1, e, ex, z);
  kernels::gauss_coefficients({ta.data() + from, tb.data() + from, ya.data() + from, slope.data() + from,
                               inverse_scale.data() + from, moment.data() + from},
                              x, n, e, ex, z, terms, nullptr);
  return sum8(terms, n);
}

void GaussPieces::coefficients(double x, std::size_t from, std::size_t to, double* f, double* g) const {
  if (to <= from) return;
  const std::size_t n = to - from, stride = n + 1 + kSlack;
  if (nodes.size() < 3 * stride) nodes.resize(3 * stride);  // grows to the widest window once
  // A piece's end is the next one's start: the error-function complements are taken once
  // per point, at the start of each piece and where the last one ends, each with the σ of
  // the piece that starts there.
  double *const e = nodes.data(), *const ex = e + stride, *const z = ex + stride;
  kernels::gauss_nodes({ta.data() + from, nullptr, nullptr, nullptr, inverse_scale.data() + from, nullptr}, x,
                       n + 1, e, ex, z);
  kernels::gauss_coefficients({ta.data() + from, tb.data() + from, nullptr, nullptr, inverse_scale.data() + from,
                               moment.data() + from},
                              x, n, e, ex, z, f, g);
}

// ∫ over the segment of y(t)·P(x − t) dt, exact for y linear in t, with P given by its
// cumulative distribution F and first moment M.
template <class Cdf, class Moment>
double broadened(const Segment& g, double x, Cdf F, Moment M) {
  const double width = g.tb - g.ta;
  const double slope = (g.yb - g.ya) / width;
  const double v1 = x - g.tb, v2 = x - g.ta;
  return (g.ya + slope * (x - g.ta)) * (F(v2) - F(v1)) - slope * (M(v2) - M(v1));
}

// Transparency's distribution exp(v/δ)/Z on [cut, 0] (cut may be −infinity): its
// cumulative distribution F and first moment M at v, both from one exponential.
struct Transparency {
  double delta, cut, z, base, tail;
  // e and em1 are exp(c/d) and exp(c/d) − 1, unused where c is −infinity.
  Transparency(double d, double c, double e, double em1) : delta(d), cut(c) {
    z = std::isfinite(c) ? -em1 : 1.0;
    base = std::isfinite(c) ? e : 0.0;
    tail = std::isfinite(c) ? base * (c - d) : 0.0;
  }
  double low() const { return std::max(cut, -kTransparencyReach * delta); }
  double high() const { return 0; }
  // F and M at x − t for the n points t.
  void at(double x, const double* t, std::size_t n, std::size_t available, double* f, double* m) const;
};

void Transparency::at(double x, const double* t, std::size_t n, std::size_t available, double* f,
                      double* m) const {
  kernels::transparency_terms({delta, cut, z, base, tail}, x, t, n, available, f, m);
}

// A spread of the piecewise linear pattern through (at[i], y[i]), taken again at the same
// points, as factors that depend on where the points lie alone: the value at point i is
// the sum, in order, of y[m − 1]·p + β·q over its terms (m the piece [at[m − 1], at[m]],
// β its slope), or y[i] itself where the point's spread has no width.
struct SpreadFactors {
  std::vector<std::size_t> end;    // per point: where its terms end
  std::vector<std::size_t> piece;  // per term: m
  std::vector<double> p, q;
  std::vector<char> itself;  // per point: not spread
  bool empty() const { return end.empty(); }
  void apply(const std::vector<double>& at, std::vector<double>& y) const {
    if (empty()) return;
    std::vector<double> out(y.size()), slopes(at.size());
    for (std::size_t m = 1; m < at.size(); ++m) slopes[m] = (y[m] - y[m - 1]) / (at[m] - at[m - 1]);
    std::size_t t = 0;
    for (std::size_t i = 0; i < y.size(); ++i) {
      if (itself[i]) {
        out[i] = y[i];
        continue;
      }
      double sum = 0;
      for (; t < end[i]; ++t) {
        const std::size_t m = piece[t];
        sum += y[m - 1] * p[t] + slopes[m] * q[t];
      }
      out[i] = sum;
    }
    y = std::move(out);
  }
};

// The spread by the distribution that `kernel_at(i)` gives for the angle of point i. Each
// value is exact for the linear pieces (as `broadened`, with the distribution's F and M
// taken once at every point); the kernel of a point holds over its reach. The factors go
// to `sink` point by point: itself(i), or term(m, p, q) for each term and then done(i).
template <class KernelAt, class Sink>
void spread_terms(const std::vector<double>& at, KernelAt kernel_at, Sink& sink) {
  if (at.size() < 2) return;
  std::vector<double> f, mo;
  std::size_t start = 0;  // lower_bound of the last `from`, walked to the next
  for (std::size_t i = 0; i < at.size(); ++i) {
    const auto k = kernel_at(i);
    const double x = at[i];
    if (!(k.high() > k.low())) {
      sink.itself(i);
      continue;
    }
    // Pieces that reach x lie in t ∈ [x − high, x − low]: points first..last − 1.
    const double from = x - k.high(), to = x - k.low();
    while (start > 0 && at[start - 1] >= from) --start;
    while (start < at.size() && at[start] < from) ++start;
    std::size_t first = start;
    if (first > 0) --first;
    std::size_t last = first + 1;
    while (last < at.size() && at[last - 1] <= to) ++last;
    if (f.size() < last - first) {  // grows to the widest window once
      f.resize(last - first);
      mo.resize(last - first);
    }
    k.at(x, at.data() + first, last - first, at.size() - first, f.data(), mo.data());
    // (y + β·(x − t))·ΔF − β·ΔM = y·ΔF + β·((x − t)·ΔF − ΔM)
    for (std::size_t m = first + 1; m < last; ++m) {
      const double df = f[m - 1 - first] - f[m - first], dm = mo[m - 1 - first] - mo[m - first];
      sink.term(m, df, (x - at[m - 1]) * df - dm);
    }
    sink.done(i);
  }
}

// The factors kept.
template <class KernelAt>
SpreadFactors spread_factors(const std::vector<double>& at, KernelAt kernel_at) {
  struct Keep {
    SpreadFactors s;
    void itself(std::size_t i) {
      s.itself[i] = 1;
      s.end[i] = s.piece.size();
    }
    void term(std::size_t m, double p, double q) {
      s.piece.push_back(m);
      s.p.push_back(p);
      s.q.push_back(q);
    }
    void done(std::size_t i) { s.end[i] = s.piece.size(); }
  } keep;
  if (at.size() < 2) return keep.s;
  keep.s.end.resize(at.size());
  keep.s.itself.assign(at.size(), 0);
  spread_terms(at, kernel_at, keep);
  return std::move(keep.s);
}

// The spread of y itself, the same sums as SpreadFactors::apply takes from kept factors.
template <class KernelAt>
void spread(const std::vector<double>& at, std::vector<double>& y, KernelAt kernel_at) {
  if (at.size() < 2) return;
  struct Apply {
    const std::vector<double>& y;
    std::vector<double> out, slopes;
    double sum = 0;
    void itself(std::size_t i) { out[i] = y[i]; }
    void term(std::size_t m, double p, double q) { sum += y[m - 1] * p + slopes[m] * q; }
    void done(std::size_t i) {
      out[i] = sum;
      sum = 0;
    }
  } apply{y, std::vector<double>(y.size()), std::vector<double>(at.size())};
  for (std::size_t m = 1; m < at.size(); ++m) apply.slopes[m] = (y[m] - y[m - 1]) / (at[m] - at[m - 1]);
  spread_terms(at, kernel_at, apply);
  y = std::move(apply.out);
}

// The spread of e over [0, a + b] (a ≤ b): the trapezoid of two even spreads of half
// widths a and b folded onto e ≥ 0, flat up to b − a. Density and cumulative distribution.
struct AxialSpread {
  double a, b;
  explicit AxialSpread(const AxialApertures& ap)
      : a(std::min(ap.sample, ap.receiving)), b(std::max(ap.sample, ap.receiving)) {}
  double flat() const { return b - a; }
  double density(double e) const { return e <= b - a ? 1 / b : (a + b - e) / (2 * a * b); }
  double cumulative(double e) const {
    const double f = b - a;
    if (e <= f) return e / b;
    return f / b + ((a + b) * (e - f) - 0.5 * (e - f) * (e + f)) / (2 * a * b);
  }
};

// The largest e whose rays a line at `two` (radians, cosine c) keeps: beyond
// |c|·√(1 + e²) = 1 they would be recorded past 0° or 180°.
double axial_top(const AxialSpread& k, double c) {
  const double top = k.a + k.b;
  return c * c * (1 + top * top) >= 1 ? std::sqrt(std::max(0.0, 1 / (c * c) - 1)) : top;
}

// The line at `two` (radians, cosine c) seen from a ray with e: 2φ − 2θ, radians.
double axial_offset_radians(double two, double c, double e) {
  return std::acos(std::clamp(c * std::sqrt(1 + e * e), -1.0, 1.0)) - two;
}

// The e whose rays a line at `two` (radians, cosine c) sends to 2θ + d (d radians, on the
// tail's side); infinity beyond 0° or 180°. cos(2θ + d)/c − 1 is formed from a product of
// sines, −2·sin(2θ + d/2)·sin(d/2)/c, which keeps its digits for small d. The line at
// angle x and the tail's point at angle t give d = x − t: each sine is that of a
// difference, from the sines and cosines of the half angles x/2 and t/2 (kept per point
// in `half`) and of 2θ + x/2 (`line`), two products instead of two sines per crossing.
struct SineCosine {
  double sin, cos;
};
double axial_e_at(double two, double c, double d, SineCosine line, SineCosine half_x, SineCosine half_t) {
  if (!(two + d > 0 && two + d < kPi)) return std::numeric_limits<double>::infinity();
  const double outer = line.sin * half_t.cos - line.cos * half_t.sin;    // sin(2θ + x/2 − t/2)
  const double inner = half_x.sin * half_t.cos - half_x.cos * half_t.sin;  // sin(x/2 − t/2)
  const double r1 = -2 * outer * inner / c;
  return std::sqrt(std::max(0.0, r1 * (r1 + 2)));
}

// Abscissae and weights of three-point Gauss–Legendre on [−1, 1].
constexpr double kGaussNode = 0.7745966692414834;
constexpr double kGaussOuter = 5.0 / 9, kGaussInner = 8.0 / 9;

// ∫ density·(2φ − 2θ) de over [e0, e1], degrees, where the density is linear: exact up to
// the curvature of 2φ − 2θ in e, which three points hold to far below rounding on the
// short pieces between calculated points.
double axial_moment(const AxialSpread& k, double two, double c, double e0, double e1) {
  const double h = 0.5 * (e1 - e0), mid = 0.5 * (e0 + e1);
  auto f = [&](double e) { return k.density(e) * axial_offset_radians(two, c, e); };
  return h * (kGaussOuter * (f(mid - h * kGaussNode) + f(mid + h * kGaussNode)) +
              kGaussInner * f(mid)) /
         kDegree;
}

// The factors of the piecewise linear pattern through (at[i], y[i]) seen through axial
// divergence: the value at each point is the mean, over the spread of e, of the pattern at the angle
// whose rays reach that point, with the line's angle bragg[i] setting the tail. Exact
// in the linear pieces and the trapezoid; the e of every calculated point the tail
// passes splits the integral, and nothing beyond the calculated pattern contributes.
// The walk finds every point's stretches of e first; their moments, three arc cosines
// each, are then taken side by side in vector lanes; each stretch is a term of the
// point's factors, in the order of its walk.
SpreadFactors axial_factors(const AxialApertures& ap, const std::vector<double>& bragg,
                           const std::vector<double>& cos_bragg, const std::vector<double>& at) {
  SpreadFactors spread;
  const std::ptrdiff_t n = std::ptrdiff_t(at.size());
  if (n < 2) return spread;
  const AxialSpread k(ap);
  const std::size_t points = at.size();
  // The sines and cosines of every point's half angle x/2 and of 2θ + x/2, in one pass.
  std::vector<double> angles(2 * points), sines(2 * points), cosines(2 * points);
  for (std::size_t m = 0; m < points; ++m) {
    angles[m] = at[m] * kDegree / 2;
    angles[points + m] = bragg[m] * kDegree + at[m] * kDegree / 2;
  }
  kernels::sines_cosines(angles.data(), angles.size(), sines.data(), cosines.data());
  std::vector<SineCosine> half(points);
  for (std::size_t m = 0; m < points; ++m) half[m] = {sines[m], cosines[m]};
  // Per stretch: the line's angle and cosine, its ends in e, the share of the spread
  // within it and x minus the start of its piece; per point, where its stretches end.
  std::vector<double> s_two, s_cos, s_e0, s_e1, s_share, s_offset;
  for (auto* v : {&s_two, &s_cos, &s_e0, &s_e1, &s_share, &s_offset}) v->reserve(4 * points);
  spread.piece.reserve(4 * points);
  spread.end.resize(points);
  spread.itself.assign(points, 0);
  std::ptrdiff_t above = 0, from = 0;  // upper_bound and lower_bound of x, walked along
  for (std::ptrdiff_t i = 0; i < n; ++i) {
    const double two = bragg[std::size_t(i)] * kDegree;
    const double c = cos_bragg[std::size_t(i)];
    const double x = at[std::size_t(i)];
    const double top = axial_top(k, c);
    const bool low = c > 0;  // the tail runs towards low angle, collecting from above x
    while (above > 0 && at[std::size_t(above - 1)] > x) --above;
    while (above < n && at[std::size_t(above)] <= x) ++above;
    while (from > 0 && at[std::size_t(from - 1)] >= x) --from;
    while (from < n && at[std::size_t(from)] < x) ++from;
    // The piece [at[m − 1], at[m]] collects next; `far` is the end the tail reaches last.
    std::ptrdiff_t m = low ? above : from;
    double e0 = 0;
    if (e0 < top && m >= 1 && m < n) {
      const SineCosine line{sines[points + std::size_t(i)], cosines[points + std::size_t(i)]};
      while (e0 < top && m >= 1 && m < n) {
        const std::size_t far = std::size_t(low ? m : m - 1);
        const double e_cross = axial_e_at(two, c, (x - at[far]) * kDegree, line, half[std::size_t(i)], half[far]);
        const double e1 = std::max(e0, std::min({e_cross, top, e0 < k.flat() ? k.flat() : top}));
        if (e1 > e0) {
          s_two.push_back(two);
          s_cos.push_back(c);
          s_e0.push_back(e0);
          s_e1.push_back(e1);
          s_share.push_back(k.cumulative(e1) - k.cumulative(e0));
          s_offset.push_back(x - at[std::size_t(m - 1)]);
          spread.piece.push_back(std::size_t(m));
        }
        if (e1 == e_cross) m += low ? 1 : -1;
        e0 = e1;
      }
    }
    spread.end[std::size_t(i)] = s_two.size();
  }
  std::vector<double> moments(s_two.size());
  kernels::axial_moments({k.a, k.b}, s_two.data(), s_cos.data(), s_e0.data(), s_e1.data(), s_two.size(),
                         moments.data());
  // (y + β·(x − t))·share − β·moment = y·share + β·((x − t)·share − moment)
  spread.p = std::move(s_share);
  spread.q.resize(moments.size());
  for (std::size_t q = 0; q < moments.size(); ++q) spread.q[q] = s_offset[q] * spread.p[q] - moments[q];
  return spread;
}

// The far Lorentzian terms w/((x − c)² + g²) of the sources below end[j], summed at every
// target x[j]. Sources far from a whole box of targets give a sum that is smooth across
// the box, so it is taken at the box's Chebyshev nodes only and interpolated: each box
// takes the sources that its parent left (more than kFarSeparation box widths below it),
// adds them to its parent's interpolant, and hands the sum on to its halves; a box of
// few targets adds the rest one by one. Every source is summed once for each box size,
// instead of once for each target.
using kernels::kFarNodes;
constexpr double kFarSeparation = 1;
constexpr std::size_t kFarLeaf = 32;

// The far sources (per piece: its middle, γ² and the six weights of its far form); the
// middles ascend.
class FarBelow {
 public:
  FarBelow(const kernels::FarArrays& s, double widest, const std::vector<double>& x,
           const std::vector<std::size_t>& end, std::vector<double>& sum)
      : s_(s), widest_(widest), x_(x), end_(end), sum_(sum) {
    for (int k = 0; k < kFarNodes; ++k) {
      node_[k] = std::cos(kPi * (k + 0.5) / kFarNodes);
      for (int i = 0; i < kFarNodes; ++i) cosine_[i][k] = std::cos(kPi * k * (i + 0.5) / kFarNodes);
    }
  }
  void run() {
    if (!x_.empty()) box(x_.front(), x_.back(), 0, x_.size(), 0, nullptr, 0, 0, 0);
  }

 private:
  using Coefficients = std::array<double, kFarNodes>;

  double sources(std::size_t from, std::size_t to, double at) const {
    if (to <= from) return 0;
    if (terms_.size() < to - from) terms_.resize(to - from);
    kernels::far_terms(s_, at, from, to, terms_.data());
    return sum_of(terms_.data(), to - from);
  }
  // The Chebyshev series on [a, b] added at the n points `at` to `out` (Clenshaw), the
  // points side by side in vector lanes.
  static void series(const Coefficients& coef, double a, double b, const double* at, std::size_t n,
                     double* out) {
    kernels::chebyshev_add(coef.data(), a, b, at, n, out);
  }
  // Targets j0..j1 − 1 lie in [a, b]; the sources below `done` are in `parent` (on
  // [pa, pb]) when that is given.
  void box(double a, double b, std::size_t j0, std::size_t j1, std::size_t done,
           const Coefficients* parent, double pa, double pb, int depth) {
    if (j1 == j0) return;
    const double width = b - a;
    if (j1 - j0 <= kFarLeaf || !(width > 0) || depth > 60) {
      for (std::size_t j0s = j0; j0s < j1; j0s += kFarNodes) {
        const std::size_t count = std::min<std::size_t>(kFarNodes, j1 - j0s);
        double from_parent[kFarNodes] = {};
        if (parent) series(*parent, pa, pb, x_.data() + j0s, count, from_parent);
        for (std::size_t j = j0s; j < j0s + count; ++j)
          sum_[j] += from_parent[j - j0s] + sources(done, std::max(done, end_[j]), x_[j]);
      }
      return;
    }
    // Sources far for every target here and well apart from the box.
    const std::size_t apart =
        std::size_t(std::lower_bound(s_.c, s_.c + s_.size, a - kFarSeparation * width) - s_.c);
    const std::size_t own = std::max(done, std::min(end_[j0], apart));
    Coefficients value{}, coef{}, at{};
    for (int k = 0; k < kFarNodes; ++k) at[std::size_t(k)] = 0.5 * (a + b) + 0.5 * width * node_[k];
    // Four weights of the far form hold where the sources lie beyond 106 of their widths.
    if (own > done)
      kernels::far_at_nodes(s_, done, own, at.data(), value.data(), kFarSeparation * width < 106 * widest_);
    if (parent) series(*parent, pa, pb, at.data(), kFarNodes, value.data());
    kernels::chebyshev_coefficients(value.data(), &cosine_[0][0], coef.data());
    const double half = 0.5 * (a + b);
    const std::size_t jm =
        std::size_t(std::upper_bound(x_.begin() + std::ptrdiff_t(j0), x_.begin() + std::ptrdiff_t(j1), half) -
                    x_.begin());
    box(a, half, j0, jm, own, &coef, a, b, depth + 1);
    box(half, b, jm, j1, own, &coef, a, b, depth + 1);
  }

  const kernels::FarArrays s_;
  const double widest_;
  mutable std::vector<double> terms_;
  const std::vector<double>& x_;
  const std::vector<std::size_t>& end_;
  std::vector<double>& sum_;
  double node_[kFarNodes];
  double cosine_[kFarNodes][kernels::kFarRow] = {};  // [node i][order k]
};

}  // namespace

// The far Lorentzian terms of the band's pieces, at every angle x: a piece m is far from x
// beyond near[m]. lo[j] and hi[j] bound the pieces that are not all far from x[j]: every
// piece below lo[j] ends its near range below x[j] (a running largest end says so for the
// whole run of pieces up to it), every piece from hi[j] on begins it above (`far_bounds`).
// sum[j] is the sum of those far pieces' terms (`far_sums`).
void far_bounds(const Band& band, const std::vector<double>& x, std::vector<std::size_t>& lo,
                std::vector<std::size_t>& hi) {
  const std::vector<double>& mid = band.mid;
  const std::vector<double>& near = band.near;
  const std::size_t n = mid.size();
  std::vector<double> upper(n), lower(n);
  for (std::size_t m = 0; m < n; ++m)
    upper[m] = std::max(m > 0 ? upper[m - 1] : -std::numeric_limits<double>::infinity(), mid[m] + near[m]);
  for (std::size_t m = n; m-- > 0;)
    lower[m] = std::min(m + 1 < n ? lower[m + 1] : std::numeric_limits<double>::infinity(), mid[m] - near[m]);
  lo.resize(x.size());
  hi.resize(x.size());
  // upper and lower ascend, and so do the angles: both bounds only move on.
  std::size_t below = 0, above = 0;
  for (std::size_t j = 0; j < x.size(); ++j) {
    while (below < n && upper[below] < x[j]) ++below;   // lower_bound
    while (above < n && lower[above] <= x[j]) ++above;  // upper_bound
    lo[j] = below;
    hi[j] = std::max(below, above);
  }
}

// The band's mirror image, where the far pieces above an angle are those below: what
// depends on where the pieces lie set once (`set`), the weights for each mapping.
struct FarMirror {
  std::vector<double> c, g2, x, sum;
  std::vector<std::size_t> end;
  std::array<std::vector<double>, kFarWeights> a;
  void set(const Band& band, const std::vector<double>& angles, const std::vector<std::size_t>& hi) {
    const std::size_t n = band.mid.size();
    for (auto* v : {&c, &g2}) v->resize(n);
    for (auto& v : a) v.resize(n);
    for (std::size_t m = 0; m < n; ++m) {
      c[m] = -band.mid[n - 1 - m];
      g2[m] = band.gamma2[n - 1 - m];
    }
    x.resize(angles.size());
    end.resize(angles.size());
    for (std::size_t j = 0; j < angles.size(); ++j) {
      const std::size_t jr = angles.size() - 1 - j;
      x[jr] = -angles[j];
      end[jr] = n - hi[j];
    }
  }
};

void far_sums(const Band& band, const std::vector<double>& x, const std::vector<std::size_t>& lo,
              FarMirror& mirror, std::vector<double>& sum) {
  const std::size_t n = band.mid.size();
  sum.assign(x.size(), 0.0);
  auto arrays = [](const std::vector<double>& c, const std::vector<double>& g2,
                   const std::array<std::vector<double>, kFarWeights>& a) {
    kernels::FarArrays s{c.data(), g2.data(), {}, c.size()};
    for (std::size_t k = 0; k < kFarWeights; ++k) s.a[k] = a[k].data();
    return s;
  };
  FarBelow(arrays(band.mid, band.gamma2, band.far), band.widest, x, lo, sum).run();
  // Above: the same on the mirror image, where the odd powers of d change sign.
  for (std::size_t m = 0; m < n; ++m) {
    const std::size_t k = n - 1 - m;
    for (std::size_t q = 0; q < kFarWeights; ++q) mirror.a[q][m] = q % 2 ? -band.far[q][k] : band.far[q][k];
  }
  mirror.sum.assign(x.size(), 0.0);
  FarBelow(arrays(mirror.c, mirror.g2, mirror.a), band.widest, mirror.x, mirror.end, mirror.sum).run();
  for (std::size_t j = 0; j < x.size(); ++j) sum[j] += mirror.sum[x.size() - 1 - j];
}

const std::array<Doublet, 5> kDoublets{{
    {"Cu", 1.540593, 1.544427},
    {"Co", 1.788996, 1.792835},
    {"Mo", 0.709317, 0.713607},
    {"Cr", 2.289726, 2.293651},
    {"Fe", 1.936041, 1.939973},
}};

Radiation doublet(std::string_view anode, double ratio) {
  for (const Doublet& d : kDoublets)
    if (d.anode == anode) return Radiation{{d.ka1, d.ka2}, {1, ratio}};
  throw InstrumentError("no Kα doublet is known for the anode \"" + std::string(anode) + "\"");
}

namespace {

constexpr std::array<SettingRange, 20> kSettingRanges{{
    {"wavelengths", 0.1, 5, false, "\xc3\x85"},
    {"ratios", 0, 1e6, false, ""},
    {"fwhm", 0, 10, false, "degrees 2\xce\xb8"},
    {"u", -10, 10, false, "degrees\xc2\xb2"},
    {"v", -10, 10, false, "degrees\xc2\xb2"},
    {"w", -10, 10, false, "degrees\xc2\xb2"},
    {"eta", 0, 1, false, ""},
    {"radius", 10, 10000, false, "mm"},
    {"displacement", -10, 10, false, "mm"},
    {"zero", -10, 10, false, "degrees 2\xce\xb8"},
    {"divergence", 0, 10, false, "degrees"},
    {"sample_length", 0, 1000, true, "mm"},
    {"irradiated_length", 0, 1000, true, "mm"},
    {"mu", 0, 1e5, true, "cm\xe2\x81\xbb\xc2\xb9"},
    {"thickness", 0, 1000, true, "mm"},
    {"soller_primary", 0, 20, true, "degrees"},
    {"soller_secondary", 0, 20, true, "degrees"},
    {"axial_sample_length", 0, 1000, true, "mm"},
    {"receiving_length", 0, 1000, true, "mm"},
    {"chebyshev", -1, kMaxChebyshevOrder, false, ""},
}};

void check_range(std::string_view key, double value) {
  const std::string problem = range_problem(key, value);
  if (!problem.empty()) throw InstrumentError(problem);
}

}  // namespace

const SettingRange* setting_range(std::string_view key) {
  for (const SettingRange& r : kSettingRanges)
    if (r.key == key) return &r;
  return nullptr;
}

std::string range_problem(std::string_view key, double value) {
  const SettingRange* r = setting_range(key);
  if (!r) return {};
  const bool above_low = r->low_open ? value > r->low : value >= r->low;
  if (above_low && value <= r->high) return {};  // false for NaN
  using numtext::format_shortest;
  std::string what = "\"" + std::string(key) + "\" must lie ";
  what += r->low_open ? "above " + format_shortest(r->low) + " up to "
                      : "from " + format_shortest(r->low) + " to ";
  what += format_shortest(r->high);
  if (!r->unit.empty()) what += " " + std::string(r->unit);
  return what + ", not " + format_shortest(value);
}

void check(const Settings& s) {
  const Radiation& r = s.radiation;
  if (r.wavelengths.empty()) throw InstrumentError("no wavelength is given");
  if (r.wavelengths.size() > kMaxWavelengths)
    throw InstrumentError("there are " + std::to_string(r.wavelengths.size()) +
                          " wavelengths; at most " + std::to_string(kMaxWavelengths) +
                          " are allowed");
  if (r.wavelengths.size() != r.ratios.size())
    throw InstrumentError("there are " + std::to_string(r.wavelengths.size()) +
                          " wavelengths but " + std::to_string(r.ratios.size()) + " ratios");
  double total = 0;
  for (std::size_t k = 0; k < r.wavelengths.size(); ++k) {
    check_range("wavelengths", r.wavelengths[k]);
    check_range("ratios", r.ratios[k]);
    total += r.ratios[k];
  }
  if (!(total > 0)) throw InstrumentError("the ratios add up to 0");
  const Profile& p = s.profile;
  if (p.caglioti) {
    check_range("u", p.u);
    check_range("v", p.v);
    check_range("w", p.w);
  } else {
    check_range("fwhm", p.fwhm);
  }
  if (p.shape == ProfileShape::pseudo_voigt) check_range("eta", p.eta);
  const Geometry& g = s.geometry;
  check_range("radius", g.radius);
  check_range("displacement", g.displacement);
  if (std::abs(g.displacement) >= g.radius / 4)
    throw InstrumentError("the displacement " + text(g.displacement) +
                          " mm is not small against the goniometer radius");
  check_range("zero", g.zero);
  check_range("divergence", g.divergence);
  check_range("sample_length", g.sample_length);
  if (g.slit == Slit::variable) check_range("irradiated_length", g.irradiated_length);
  // 0 stands for a setting not given: the term it belongs to is off.
  if (g.mu != 0) check_range("mu", g.mu);
  if (!(g.thickness == std::numeric_limits<double>::infinity()))
    check_range("thickness", g.thickness);
  if (g.soller_primary != 0) check_range("soller_primary", g.soller_primary);
  if (g.soller_secondary != 0) check_range("soller_secondary", g.soller_secondary);
  if (g.axial_sample_length != 0) check_range("axial_sample_length", g.axial_sample_length);
  if (g.receiving_length != 0) check_range("receiving_length", g.receiving_length);
  check_range("chebyshev", s.chebyshev);
}

namespace {
// The Caglioti width at 2θ from tan θ.
double caglioti_width(const Profile& p, double t, double two_theta) {
  const double square = p.u * t * t + p.v * t + p.w;
  if (!(square >= 0))
    throw InstrumentError("the Caglioti width has no value at 2θ = " + text(two_theta) +
                          "° (U·tan²θ + V·tanθ + W is negative there)");
  return std::sqrt(square);
}
}  // namespace

double fwhm_at(const Profile& p, double two_theta) {
  if (!p.caglioti) return p.fwhm;
  return caglioti_width(p, std::tan(two_theta * 0.5 * kDegree), two_theta);
}

namespace {
// The geometry's terms from the sine and cosine of θ (or of 2θ), which the mapping has
// for every calculated point without a call to a trigonometric function.
double shift_from(const Geometry& g, double cos_theta) {
  return g.zero - 2 * (g.displacement / g.radius) * cos_theta / kDegree;
}
double overspill_from(const Geometry& g, double sin_theta) {
  if (g.slit == Slit::variable)
    return std::max(0.0, sin_theta) * std::min(1.0, g.sample_length / g.irradiated_length);
  if (!(g.divergence > 0)) return 1;
  if (!(sin_theta > 0)) return 0;
  const double beam = g.radius * g.divergence * kDegree / sin_theta;
  return std::min(1.0, g.sample_length / beam);
}
double scale_from(const Geometry& g, double sin_two_theta) {
  if (!(g.mu > 0)) return 0;
  // μ in cm⁻¹ against R in mm.
  const double mu_r = g.mu * 0.1 * g.radius;
  return std::max(0.0, sin_two_theta) / (2 * mu_r) / kDegree;
}
double cut_from(const Geometry& g, double cos_theta) {
  if (!std::isfinite(g.thickness)) return -std::numeric_limits<double>::infinity();
  return -2 * g.thickness * cos_theta / g.radius / kDegree;
}
}  // namespace

double peak_shift(const Geometry& g, double two_theta) {
  return shift_from(g, std::cos(two_theta * 0.5 * kDegree));
}

double overspill_factor(const Geometry& g, double two_theta) {
  return overspill_from(g, std::sin(two_theta * 0.5 * kDegree));
}

double transparency_scale(const Geometry& g, double two_theta) {
  return scale_from(g, std::sin(two_theta * kDegree));
}

double transparency_cut(const Geometry& g, double two_theta) {
  return cut_from(g, std::cos(two_theta * 0.5 * kDegree));
}

double transparency_shift(const Geometry& g, double two_theta) {
  const double delta = transparency_scale(g, two_theta);
  const double cut = transparency_cut(g, two_theta);
  if (!(delta > 0)) return 0;
  if (!std::isfinite(cut)) return -delta;
  // Mean of exp(Δ/δ) on [cut, 0]: −δ − cut·e^(cut/δ)/(1 − e^(cut/δ)).
  const double r = cut / delta;
  return -delta - cut * std::exp(r) / -std::expm1(r);
}

AxialApertures axial_apertures(const Geometry& g) {
  constexpr double none = std::numeric_limits<double>::infinity();
  double soller = none;
  if (g.soller_primary > 0) soller = std::min(soller, g.soller_primary * kDegree);
  if (g.soller_secondary > 0) soller = std::min(soller, g.soller_secondary * kDegree);
  double sample = g.axial_sample_length > 0 ? g.axial_sample_length / (2 * g.radius) : none;
  double receiving = g.receiving_length > 0 ? g.receiving_length / (2 * g.radius) : none;
  sample = std::min(sample, soller / 4);
  receiving = std::min(receiving, soller / 4);
  if (!std::isfinite(sample) || !std::isfinite(receiving)) return {};
  return {sample, receiving};
}

double axial_offset(double two_theta, double e) {
  const double two = two_theta * kDegree;
  const double v = std::cos(two) * std::sqrt(1 + e * e);
  if (!(std::abs(v) <= 1)) return std::numeric_limits<double>::quiet_NaN();
  return (std::acos(v) - two) / kDegree;
}

double axial_reach(const Geometry& g, double two_theta) {
  const AxialApertures ap = axial_apertures(g);
  if (!ap.on()) return 0;
  const double two = two_theta * kDegree, c = std::cos(two);
  return axial_offset_radians(two, c, axial_top(AxialSpread(ap), c)) / kDegree;
}

double axial_shift(const Geometry& g, double two_theta) {
  const AxialApertures ap = axial_apertures(g);
  if (!ap.on()) return 0;
  const AxialSpread k(ap);
  const double two = two_theta * kDegree, c = std::cos(two);
  const double top = axial_top(k, c);
  if (!(top > 0)) return 0;
  // Each side of the trapezoid's corner in 64 pieces.
  constexpr int kPieces = 64;
  double moment = 0;
  const double corner = std::min(k.flat(), top);
  for (const auto& [from, to] : {std::pair{0.0, corner}, std::pair{corner, top}})
    for (int j = 0; j < kPieces; ++j)
      moment += axial_moment(k, two, c, from + (to - from) * j / kPieces,
                             from + (to - from) * (j + 1) / kPieces);
  return moment / k.cumulative(top);
}

double profile_value(const Profile& p, double fwhm, double offset) {
  const double sigma = fwhm / kFwhmPerSigma;
  const double gauss = std::exp(-offset * offset / (2 * sigma * sigma)) / (sigma * std::sqrt(2 * kPi));
  if (p.shape == ProfileShape::gaussian) return gauss;
  const double gamma = fwhm / 2;
  const double lorentz = gamma / kPi / (offset * offset + gamma * gamma);
  return (1 - p.eta) * gauss + p.eta * lorentz;
}

struct PatternMapping::Plan {
  Settings settings;
  std::vector<double> s, two_theta;
  bool keep = true;  // every term's factors are taken once, when made, and kept
  bool lorentz = false;
  double gauss_share = 1;
  double widest = 0;  // the widest profile of any piece
  AxialApertures axial;

  // One wavelength's copy of the pattern.
  struct Copy {
    double weight = 0;
    std::vector<std::size_t> kept;  // the calculated points that have an angle
    std::vector<double> bragg, sin_theta, cos_theta, shifted, overspill;
    SpreadFactors transparency, axial;  // where they are on; transparency's only if kept
    std::vector<double> delta, cut, e, em1;  // transparency's scale, cut and exponentials
    GaussPieces gauss;
    // Per angle: the pieces that the Gaussian reaches [first, last) and its core
    // [from, to); kept: where the window's factors start in f and g.
    std::vector<std::size_t> first, last, from, to, at;
    std::vector<double> f, g;
    std::vector<Segment> pieces;  // where each lies and its width; its values for each mapping
    auto transparency_at() const {
      return [this](std::size_t i) { return Transparency(delta[i], cut[i], e[i], em1[i]); };
    }
  };
  std::vector<Copy> copies;

  Band band;
  bool band_all_wide = true;  // no piece without width
  // Per angle: the band [lo, hi) (the pieces outside are far) and the pieces close enough
  // for their closed forms [close_from, close_to); kept: where the band's factors start.
  std::vector<std::size_t> lo, hi, close_from, close_to, band_at;
  std::vector<double> band_mean, band_slope;
  std::unique_ptr<CloseForms> close;
  std::vector<double> far_sum;
  FarMirror mirror;
  std::vector<double> scratch;  // a window's terms, in a mapping used once

  void place();
  void windows();
  void take_factors();
  std::vector<double> map(const std::vector<double>& intensity);
};

// Every wavelength gives its own copy of the pattern, each piece ordered by angle.
void PatternMapping::Plan::place() {
  const Radiation& r = settings.radiation;
  const Profile& p = settings.profile;
  const Geometry& g = settings.geometry;
  const double total = std::accumulate(r.ratios.begin(), r.ratios.end(), 0.0);
  lorentz = p.shape == ProfileShape::pseudo_voigt && p.eta > 0;
  gauss_share = p.shape == ProfileShape::pseudo_voigt ? 1 - p.eta : 1;
  axial = axial_apertures(g);
  copies.reserve(r.wavelengths.size());
  for (std::size_t k = 0; k < r.wavelengths.size(); ++k) {
    const double weight = r.ratios[k] / total;
    if (weight == 0) continue;
    Copy c;
    c.weight = weight;
    // sin θ is λ·s/2 itself, and cos θ follows from it: θ from one vector pass of arc
    // sines, and no other trigonometric call per point.
    c.sin_theta.reserve(s.size());
    c.kept.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
      const double sine = s[i] * r.wavelengths[k] * 0.5;
      if (s[i] < 0 || !(sine < 1)) continue;  // no angle for this wavelength
      c.sin_theta.push_back(sine);
      c.kept.push_back(i);
    }
    const std::size_t n = c.kept.size();
    c.bragg.resize(n);
    kernels::arc_sines(c.sin_theta.data(), n, c.bragg.data());
    for (auto* v : {&c.cos_theta, &c.shifted, &c.overspill}) v->resize(n);
    for (std::size_t q = 0; q < n; ++q) {
      const double sine = c.sin_theta[q];
      const double cosine = std::sqrt((1 - sine) * (1 + sine));
      c.bragg[q] = 2 * c.bragg[q] * 180 / kPi;
      c.cos_theta[q] = cosine;
      c.shifted[q] = c.bragg[q] + shift_from(g, cosine);
      c.overspill[q] = overspill_from(g, sine);
    }
    if (g.mu > 0) {
      // Each point's scale and cut, and the exponentials of their ratio in one pass.
      // Its factors, about fifteen a point, are kept only with a mapping that is kept; one
      // used once spreads the heights as it goes.
      std::vector<double> ratio(n, 0.0);
      for (auto* v : {&c.delta, &c.cut, &c.e, &c.em1}) v->resize(n);
      for (std::size_t i = 0; i < n; ++i) {
        c.delta[i] = scale_from(g, 2 * c.sin_theta[i] * c.cos_theta[i]);
        c.cut[i] = cut_from(g, c.cos_theta[i]);
        if (std::isfinite(c.cut[i])) ratio[i] = c.cut[i] / c.delta[i];
      }
      kernels::exponentials(ratio.data(), n, c.e.data(), c.em1.data());
      if (keep) c.transparency = spread_factors(c.shifted, c.transparency_at());
    }
    if (axial.on()) {
      // cos 2θ as (cos θ − sin θ)(cos θ + sin θ), which keeps its digits near 90°.
      std::vector<double> cos_bragg(n);
      for (std::size_t i = 0; i < n; ++i)
        cos_bragg[i] = (c.cos_theta[i] - c.sin_theta[i]) * (c.cos_theta[i] + c.sin_theta[i]);
      c.axial = axial_factors(axial, c.bragg, cos_bragg, c.shifted);
    }
    // Each piece's width where it lies: the tangents of the θ of their middles in one pass.
    std::vector<double> tangent;
    if (p.caglioti && n > 1) {
      std::vector<double> middle(n - 1);
      for (std::size_t i = 1; i < n; ++i) middle[i - 1] = 0.5 * (c.bragg[i] + c.bragg[i - 1]) * 0.5 * kDegree;
      tangent.resize(middle.size());
      kernels::tangents(middle.data(), middle.size(), tangent.data());
    }
    c.pieces.reserve(n);
    for (std::size_t i = 1; i < n; ++i) {
      if (!(c.shifted[i] > c.shifted[i - 1]))
        throw InstrumentError("the displacement folds the pattern over itself near 2θ = " + text(c.bragg[i]) +
                              "°");
      const double fwhm = p.caglioti ? caglioti_width(p, tangent[i - 1], 0.5 * (c.bragg[i] + c.bragg[i - 1])) : p.fwhm;
      widest = std::max(widest, fwhm);
      c.pieces.push_back({c.shifted[i - 1], 0, c.shifted[i], 0, fwhm});
    }
    copies.push_back(std::move(c));
  }
}

// Which pieces reach each angle, for every term of the profile.
void PatternMapping::Plan::windows() {
  const std::size_t angles = two_theta.size();
  if (gauss_share > 0)
    for (Copy& c : copies) {
      c.gauss.set(c.pieces);
      if (!c.gauss.all_wide) continue;
      const GaussPieces& gp = c.gauss;
      const std::size_t n = c.pieces.size();
      for (auto* v : {&c.first, &c.last, &c.from, &c.to}) v->resize(angles);
      // The angles ascend, so every bound only moves on.
      std::size_t k = 0, end = 0, from = 0, to = 0;
      for (std::size_t j = 0; j < angles; ++j) {
        const double x = two_theta[j];
        while (k < n && gp.upper[k] < x) ++k;
        end = std::max(end, k);
        while (end < n && gp.lower[end] <= x) ++end;
        while (from < n && gp.core_upper[from] < x) ++from;
        from = std::clamp(from, k, end);
        to = std::clamp(std::max(to, from), from, end);
        while (to < end && gp.core_lower[to] <= x) ++to;
        c.first[j] = k;
        c.last[j] = end;
        c.from[j] = from;
        c.to[j] = to;
      }
    }
  if (!lorentz) return;
  // The Lorentzian's far tails reach every angle from every piece. It needs no piece to
  // end where the next begins, so the pieces of every wavelength's copy are taken at
  // once, in the order of their middles (twice the middle, exactly; a copy's pieces before
  // the next's where they tie): one set of boxes and one band per angle, not one per copy.
  struct Place {
    double key;
    std::size_t copy, piece;
  };
  std::vector<Place> order;
  for (std::size_t c = 0; c < copies.size(); ++c) {
    const auto from = std::ptrdiff_t(order.size());
    for (std::size_t m = 0; m < copies[c].pieces.size(); ++m)
      order.push_back({copies[c].pieces[m].ta + copies[c].pieces[m].tb, c, m});
    std::inplace_merge(order.begin(), order.begin() + from, order.end(),
                       [](const Place& a, const Place& b) { return a.key < b.key; });
  }
  band.reserve(order.size());
  for (const Place& o : order) {
    const Segment& piece = copies[o.copy].pieces[o.piece];
    band_all_wide = band_all_wide && piece.fwhm > 0;
    band.add(piece, o.copy, o.piece);
  }
  if (!band_all_wide) return;
  far_bounds(band, two_theta, lo, hi);
  mirror.set(band, two_theta, hi);
  close_from.resize(angles);
  close_to.resize(angles);
  std::size_t close_lo = 0, close_hi = 0;
  const std::vector<double>& mid = band.mid;
  for (std::size_t j = 0; j < angles; ++j) {
    const double x = two_theta[j];
    while (close_lo < mid.size() && mid[close_lo] < x - kLorentzSeries * band.widest) ++close_lo;
    while (close_hi < mid.size() && mid[close_hi] <= x + kLorentzSeries * band.widest) ++close_hi;
    close_from[j] = std::max(lo[j], close_lo);
    close_to[j] = std::max(close_from[j], std::min(hi[j], close_hi));
  }
  close = std::make_unique<CloseForms>(band, two_theta);
}

// A mapping that is kept takes the factors of every window at once, two per piece and
// angle, unless they would take more than kKeptFactors bytes: such a mapping works out
// every window again each time, as map_pattern does.
constexpr std::size_t kKeptFactors = std::size_t(512) << 20;
void PatternMapping::Plan::take_factors() {
  const std::size_t angles = two_theta.size();
  std::size_t factors = 0;
  for (const Copy& c : copies)
    for (std::size_t j = 0; j < c.first.size(); ++j) factors += c.last[j] - c.first[j];
  if (lorentz && band_all_wide)
    for (std::size_t j = 0; j < angles; ++j) factors += hi[j] - lo[j];
  if (factors > kKeptFactors / (2 * sizeof(double))) {
    keep = false;
    return;
  }
  for (Copy& c : copies) {
    if (c.first.empty()) continue;
    c.at.resize(angles + 1);
    std::size_t size = 0;
    for (std::size_t j = 0; j < angles; ++j) {
      c.at[j] = size;
      size += c.last[j] - c.first[j];
    }
    c.at[angles] = size;
    c.f.resize(size + GaussPieces::kSlack);
    c.g.resize(size + GaussPieces::kSlack);
    for (std::size_t j = 0; j < angles; ++j)
      c.gauss.coefficients(two_theta[j], c.first[j], c.last[j], c.f.data() + c.at[j], c.g.data() + c.at[j]);
  }
  if (!lorentz || !band_all_wide) return;
  band_at.resize(angles + 1);
  std::size_t size = 0;
  for (std::size_t j = 0; j < angles; ++j) {
    band_at[j] = size;
    size += hi[j] - lo[j];
  }
  band_at[angles] = size;
  band_mean.resize(size);
  band_slope.resize(size);
  for (std::size_t j = 0; j < angles; ++j)
    if (hi[j] > lo[j])
      kernels::band_coefficients(band.arrays(lo[j]), two_theta[j], hi[j] - lo[j], band_mean.data() + band_at[j],
                                 band_slope.data() + band_at[j]);
  for (std::size_t j = 0; j < angles; ++j) close->note(j, close_from[j], close_to[j]);
  close->take();
}

std::vector<double> PatternMapping::Plan::map(const std::vector<double>& intensity) {
  if (s.size() != intensity.size())
    throw InstrumentError("the calculated pattern has " + std::to_string(s.size()) + " abscissae but " +
                          std::to_string(intensity.size()) + " intensities");
  const Profile& p = settings.profile;
  for (std::size_t ci = 0; ci < copies.size(); ++ci) {
    Copy& c = copies[ci];
    const std::size_t n = c.kept.size();
    std::vector<double> height(n);
    for (std::size_t q = 0; q < n; ++q) height[q] = intensity[c.kept[q]] * c.weight * c.overspill[q];
    if (keep)
      c.transparency.apply(c.shifted, height);
    else if (!c.delta.empty())
      spread(c.shifted, height, c.transparency_at());
    c.axial.apply(c.shifted, height);
    for (std::size_t i = 1; i < n; ++i) {
      c.pieces[i - 1].ya = height[i - 1];
      c.pieces[i - 1].yb = height[i];
    }
    if (gauss_share > 0) c.gauss.fill(c.pieces);
  }
  const double reach = kGaussianReach * widest / kFwhmPerSigma;
  const std::size_t angles = two_theta.size();
  std::vector<double> out(angles, 0.0);
  if (lorentz) {
    band.fill(copies, p.eta);
    if (band_all_wide) far_sums(band, two_theta, lo, mirror, far_sum);
  }
  // Where each copy's Gaussian window starts in a window of pieces without width.
  std::vector<std::size_t> first(copies.size(), 0);
  for (std::size_t j = 0; j < angles; ++j) {
    const double x = two_theta[j];
    double sum = 0;
    for (std::size_t ci = 0; ci < copies.size(); ++ci) {
      const Copy& c = copies[ci];
      const std::vector<Segment>& pieces = c.pieces;
      if (gauss_share == 0) continue;
      const GaussPieces& gp = c.gauss;
      if (gp.all_wide) {
        // The core first; the pieces around it only where they could add to its digits.
        // Kept, the factors of the window from k on; else the terms, each as pair_sum
        // takes it, and their sum in its order.
        const std::size_t k = c.first[j], end = c.last[j], from = c.from[j], to = c.to[j];
        const double* f = keep ? c.f.data() + c.at[j] : nullptr;
        const double* g = keep ? c.g.data() + c.at[j] : nullptr;
        if (!keep && scratch.size() < end - k + GaussPieces::kSlack) scratch.resize(end - k + GaussPieces::kSlack);
        const double core = keep ? gp.sum(f + (from - k), g + (from - k), from, to) : gp.sum(x, from, to, scratch.data());
        const double left_out = (gp.left_out[from] - gp.left_out[k]) + (gp.left_out[end] - gp.left_out[to]);
        double around = 0;
        if (left_out + gp.left_out_slack > kGaussianLeftOut * std::abs(core))
          around = keep ? gp.sum(f, g, k, from) + gp.sum(f + (to - k), g + (to - k), to, end)
                        : gp.sum(x, k, from, scratch.data()) + gp.sum(x, to, end, scratch.data());
        sum += gauss_share * (core + around);
      } else {
        std::size_t& m0 = first[ci];
        while (m0 < pieces.size() && pieces[m0].tb < x - reach) ++m0;
        for (std::size_t m = m0; m < pieces.size() && pieces[m].ta <= x + reach; ++m) {
          const double sigma = pieces[m].fwhm / kFwhmPerSigma;
          sum += gauss_share * broadened(
                                   pieces[m], x, [sigma](double v) { return gauss_cdf(v, sigma); },
                                   [sigma](double v) { return gauss_moment(v, sigma); });
        }
      }
    }
    if (lorentz) {
      if (band_all_wide) {
        // Pieces outside [lo, hi) are far and summed above; those within by the band.
        const std::size_t n = hi[j] - lo[j];
        double near = 0;
        if (n > 0 && keep) {
          near = pair_sum(band.mean.data() + lo[j], band_mean.data() + band_at[j], band.slope_half.data() + lo[j],
                          band_slope.data() + band_at[j], n);
        } else if (n > 0) {
          if (scratch.size() < n) scratch.resize(n);
          kernels::BandArrays arrays = band.arrays(lo[j]);
          arrays.mean = band.mean.data() + lo[j];
          arrays.slope_half = band.slope_half.data() + lo[j];
          kernels::band_coefficients(arrays, x, n, scratch.data(), nullptr);
          near = sum8(scratch.data(), n);
        }
        sum += far_sum[j] + near;
        // Those within a few widths of the angle by their closed forms, added below.
        if (!keep) close->note(j, close_from[j], close_to[j]);
      } else {
        // A piece without width: every piece tested one by one.
        for (std::size_t m = 0; m < band.mid.size(); ++m) {
          const Segment& piece = copies[band.copy[m]].pieces[band.piece[m]];
          const double gamma = piece.fwhm / 2;
          const double d = x - band.mid[m];
          if (std::abs(d) > band.near[m] && gamma > 0) {
            double a[kFarWeights];
            for (std::size_t q = 0; q < kFarWeights; ++q) a[q] = band.far[q][m];
            sum += far_term(d, band.gamma2[m], a);
          } else if (gamma > 0 && std::abs(d) >= kLorentzSeries * (piece.tb - piece.ta)) {
            sum += p.eta * lorentz_series(piece, d, gamma);
          } else {
            sum += p.eta * broadened(
                               piece, x, [gamma](double v) { return lorentz_cdf(v, gamma); },
                               [gamma](double v) { return lorentz_moment(v, gamma); });
          }
        }
      }
    }
    out[j] = sum;
    // The closed forms are added once the angle's sum is in place.
    if (!keep && close && close->due()) close->flush(p.eta, out);
  }
  if (close) {
    if (keep)
      close->add(p.eta, out);
    else
      close->flush(p.eta, out);
  }
  return out;
}

PatternMapping::PatternMapping(const Settings& settings, const std::vector<double>& s,
                               const std::vector<double>& two_theta, bool keep)
    : plan_(std::make_unique<Plan>()) {
  check(settings);
  for (std::size_t i = 1; i < s.size(); ++i)
    if (!(s[i] > s[i - 1])) throw InstrumentError("the calculated abscissae are not ascending");
  for (std::size_t j = 1; j < two_theta.size(); ++j)
    if (!(two_theta[j] >= two_theta[j - 1])) throw InstrumentError("the measured angles are not ascending");
  plan_->settings = settings;
  plan_->s = s;
  plan_->two_theta = two_theta;
  plan_->keep = keep;
  plan_->place();
  plan_->windows();
  if (keep) plan_->take_factors();
}

PatternMapping::PatternMapping(const Settings& settings, const std::vector<double>& s,
                               const std::vector<double>& two_theta)
    : PatternMapping(settings, s, two_theta, true) {}
PatternMapping::PatternMapping(PatternMapping&&) noexcept = default;
PatternMapping& PatternMapping::operator=(PatternMapping&&) noexcept = default;
PatternMapping::~PatternMapping() = default;

std::vector<double> PatternMapping::operator()(const std::vector<double>& intensity) {
  return plan_->map(intensity);
}

bool maps_alike(const Settings& a, const Settings& b) {
  const Radiation &ra = a.radiation, &rb = b.radiation;
  const Profile &pa = a.profile, &pb = b.profile;
  const Geometry &ga = a.geometry, &gb = b.geometry;
  return ra.wavelengths == rb.wavelengths && ra.ratios == rb.ratios && pa.shape == pb.shape &&
         pa.caglioti == pb.caglioti && pa.fwhm == pb.fwhm && pa.u == pb.u && pa.v == pb.v && pa.w == pb.w &&
         pa.eta == pb.eta && ga.radius == gb.radius && ga.displacement == gb.displacement && ga.zero == gb.zero &&
         ga.divergence == gb.divergence && ga.sample_length == gb.sample_length && ga.slit == gb.slit &&
         ga.irradiated_length == gb.irradiated_length && ga.mu == gb.mu && ga.thickness == gb.thickness &&
         ga.soller_primary == gb.soller_primary && ga.soller_secondary == gb.soller_secondary &&
         ga.axial_sample_length == gb.axial_sample_length && ga.receiving_length == gb.receiving_length;
}

bool PatternMapping::maps(const Settings& settings, const std::vector<double>& s,
                          const std::vector<double>& two_theta) const {
  return maps_alike(plan_->settings, settings) && plan_->s == s && plan_->two_theta == two_theta;
}

std::vector<double> map_pattern(const Settings& settings, const std::vector<double>& s,
                                const std::vector<double>& intensity, const std::vector<double>& two_theta) {
  check(settings);
  if (s.size() != intensity.size())
    throw InstrumentError("the calculated pattern has " + std::to_string(s.size()) + " abscissae but " +
                          std::to_string(intensity.size()) + " intensities");
  return PatternMapping(settings, s, two_theta, false)(intensity);
}

double chebyshev(int n, double u) {
  if (n == 0) return 1;
  double previous = 1, current = u;
  for (int k = 1; k < n; ++k) {
    const double next = 2 * u * current - previous;
    previous = current;
    current = next;
  }
  return current;
}

std::vector<double> snip_background(const std::vector<double>& x, const std::vector<double>& y,
                                    double window) {
  if (!(window > 0) || !finite(window))
    throw InstrumentError("the SNIP window must be a positive number of degrees, not " +
                          text(window));
  if (x.size() != y.size())
    throw InstrumentError("the measured pattern has " + std::to_string(x.size()) +
                          " angles but " + std::to_string(y.size()) + " intensities");
  for (std::size_t j = 1; j < x.size(); ++j)
    if (!(x[j] > x[j - 1])) throw InstrumentError("the measured angles are not ascending");
  const std::size_t n = y.size();
  if (n < 3) return y;
  // Steps in points: the window over the mean spacing.
  const double step = (x.back() - x.front()) / double(n - 1);
  const std::size_t reach = std::min<std::size_t>((n - 1) / 2, std::size_t(window / step));
  // The log-log-square-root scale: counts below 0 are taken as 0.
  std::vector<double> v(n), next(n);
  for (std::size_t j = 0; j < n; ++j)
    v[j] = std::log(std::log(std::sqrt(std::max(y[j], 0.0) + 1) + 1) + 1);
  for (std::size_t k = 1; k <= reach; ++k) {
    next = v;
    for (std::size_t j = k; j + k < n; ++j) next[j] = std::min(v[j], 0.5 * (v[j - k] + v[j + k]));
    std::swap(v, next);
  }
  std::vector<double> out(n);
  for (std::size_t j = 0; j < n; ++j) {
    const double e = std::exp(std::exp(v[j]) - 1) - 1;
    out[j] = e * e - 1;
  }
  return out;
}

ScaledFit fit_scale_and_background(const std::vector<double>& x, const std::vector<double>& calc,
                                   const std::vector<double>& observed,
                                   const std::vector<double>& weights, int order) {
  if (calc.size() != x.size() || observed.size() != x.size() ||
      (!weights.empty() && weights.size() != x.size()))
    throw InstrumentError("the calculated and measured patterns have different lengths");
  if (order > kMaxChebyshevOrder)
    throw InstrumentError("the background order " + std::to_string(order) + " is above " +
                          std::to_string(kMaxChebyshevOrder));
  const int terms = std::max(order, -1) + 1;
  const std::size_t columns = std::size_t(terms) + 1;

  std::vector<std::size_t> used;
  for (std::size_t i = 0; i < x.size(); ++i)
    if (weights.empty() || weights[i] > 0) used.push_back(i);
  if (used.size() < columns)
    throw InstrumentError("too few measured points (" + std::to_string(used.size()) +
                          ") for a scale and " + std::to_string(terms) + " background terms");

  ScaledFit fit;
  fit.x_min = x[used.front()];
  fit.x_max = x[used.front()];
  for (std::size_t i : used) {
    fit.x_min = std::min(fit.x_min, x[i]);
    fit.x_max = std::max(fit.x_max, x[i]);
  }
  const double span = fit.x_max - fit.x_min;
  auto reduced = [&](double v) { return span > 0 ? 2 * (v - fit.x_min) / span - 1 : 0.0; };

  // Weighted least squares by Householder QR: rows scaled by √w, column 0 the calculated
  // pattern, then T0..Tn.
  const std::size_t rows = used.size();
  std::vector<std::vector<double>> a(columns, std::vector<double>(rows));
  std::vector<double> b(rows);
  for (std::size_t r = 0; r < rows; ++r) {
    const std::size_t i = used[r];
    const double root = weights.empty() ? 1.0 : std::sqrt(weights[i]);
    a[0][r] = root * calc[i];
    const double u = reduced(x[i]);
    for (int n = 0; n < terms; ++n) a[std::size_t(n) + 1][r] = root * chebyshev(n, u);
    b[r] = root * observed[i];
  }
  std::vector<double> diagonal(columns);
  for (std::size_t c = 0; c < columns; ++c) {
    double norm = 0;
    for (std::size_t r = c; r < rows; ++r) norm += a[c][r] * a[c][r];
    norm = std::sqrt(norm);
    double column_size = 0;
    for (std::size_t r = 0; r < rows; ++r) column_size = std::max(column_size, std::abs(a[c][r]));
    if (!(norm > 1e-12 * std::max(column_size, 1e-300)) || !finite(norm))
      throw InstrumentError(c == 0 ? "the calculated pattern is zero over the fitted range"
                                   : "the background cannot be told apart from the pattern");
    const double alpha = a[c][c] > 0 ? -norm : norm;
    a[c][c] -= alpha;
    double vnorm = 0;
    for (std::size_t r = c; r < rows; ++r) vnorm += a[c][r] * a[c][r];
    auto reflect = [&](std::vector<double>& col) {
      double dot = 0;
      for (std::size_t r = c; r < rows; ++r) dot += a[c][r] * col[r];
      const double f = 2 * dot / vnorm;
      for (std::size_t r = c; r < rows; ++r) col[r] -= f * a[c][r];
    };
    for (std::size_t c2 = c + 1; c2 < columns; ++c2) reflect(a[c2]);
    reflect(b);
    diagonal[c] = alpha;
  }
  std::vector<double> solution(columns);
  for (std::size_t c = columns; c-- > 0;) {
    double v = b[c];
    for (std::size_t c2 = c + 1; c2 < columns; ++c2) v -= a[c2][c] * solution[c2];
    solution[c] = v / diagonal[c];
  }
  fit.scale = solution[0];
  fit.background.assign(solution.begin() + 1, solution.end());
  fit.fitted.resize(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    double v = fit.scale * calc[i];
    const double u = std::clamp(reduced(x[i]), -1.0, 1.0);
    for (int n = 0; n < terms; ++n) v += fit.background[std::size_t(n)] * chebyshev(n, u);
    fit.fitted[i] = v;
  }
  return fit;
}

}  // namespace instrument
