// The proof that a sign change of the rod indices maps the model onto itself.
#include "rod_symmetry.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "engine_main.h"

namespace zerulan {

namespace {

std::int32_t count_of(std::int32_t n) { return n < 0 ? 0 : n; }

// Every item i has an image, item j with same(i, j), each item used once. `same` is an
// equivalence up to the sign change, so taking the first free match never blocks a later
// item that a different choice would have served.
template <class Same>
bool maps_onto_itself(std::size_t n, Same same) {
  std::vector<char> used(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t j = 0;
    while (j < n && (used[j] || !same(i, j))) ++j;
    if (j == n) return false;
    used[j] = 1;
  }
  return true;
}

// Exact equality of two numbers read from the model (NaN never equal).
bool same(double a, double b) { return a == b; }

// b is the image of a under the sign s, modulo whole lattice translations.
bool image_of(double a, double b, int s) { return differ_by_whole_number(s * a, b); }

bool holds(const GlobalModel& m, int n_layers, RodSignChange g) {
  for (std::int32_t l = 0; l < n_layers; ++l) {
    const std::size_t li = std::size_t(l);
    for (std::int32_t t = 0; t < count_of(m.NB_TYPE_ATOM[li]); ++t) {
      const std::size_t ti = std::size_t(t);
      const auto& x = m.X[li][ti];
      const auto& y = m.Y[li][ti];
      const auto& z = m.Z[li][ti];
      const auto& occ = m.OCCUP[li][ti];
      const bool ok = maps_onto_itself(std::size_t(count_of(m.NB_ATOM_TYPEX[li][ti])),
                                       [&](std::size_t i, std::size_t j) {
                                         return image_of(x[i], x[j], g.h_sign) &&
                                                image_of(y[i], y[j], g.k_sign) && same(z[i], z[j]) &&
                                                same(occ[i], occ[j]);
                                       });
      if (!ok) return false;
    }
  }
  const std::size_t ns = std::size_t(count_of(m.MAT_SIZE));
  for (std::size_t a = 0; a < ns; ++a)
    for (std::size_t b = 0; b < ns; ++b) {
      const auto& p = m.PROBA_TRANSLAT[a][b];
      const auto& x = m.X_TRANSLAT[a][b];
      const auto& y = m.Y_TRANSLAT[a][b];
      const auto& z = m.Z_TRANSLAT[a][b];
      const auto& sx = m.SIGMA_X[a][b];
      const auto& sy = m.SIGMA_Y[a][b];
      const auto& sz = m.SIGMA_Z[a][b];
      const bool ok = maps_onto_itself(std::size_t(count_of(m.NB_TRANSLAT[a][b])),
                                       [&](std::size_t i, std::size_t j) {
                                         return image_of(x[i], x[j], g.h_sign) &&
                                                image_of(y[i], y[j], g.k_sign) && same(z[i], z[j]) &&
                                                same(p[i], p[j]) && same(sx[i], sx[j]) &&
                                                same(sy[i], sy[j]) && same(sz[i], sz[j]);
                                       });
      if (!ok) return false;
    }
  return true;
}

}  // namespace

bool differ_by_whole_number(double a, double b) {
  if (a == b) return true;
  // The rounded difference and its exact rounding error (the two-sum): a - b is a whole
  // number exactly when the error is zero and the rounded difference is whole.
  const double nb = -b;
  const double s = a + nb;
  const double bv = s - a;
  const double err = (a - (s - bv)) + (nb - bv);
  return std::isfinite(s) && err == 0.0 && s == std::nearbyint(s);
}

std::vector<RodSignChange> model_sign_changes(const GlobalModel& m, int n_layers) {
  std::vector<RodSignChange> out;
  for (const RodSignChange g : {RodSignChange{1, -1}, RodSignChange{-1, 1}, RodSignChange{-1, -1}})
    if (holds(m, n_layers, g)) out.push_back(g);
  return out;
}

}  // namespace zerulan
