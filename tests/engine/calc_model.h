// Small calculation models built member by member, with independent evaluations of the
// layer structure factors and the domain-thickness weights for the calculation tests.
#pragma once

#include <cmath>
#include <complex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine_main.h"

namespace calctest {

using cplx = std::complex<double>;
constexpr double kPi = 3.141592653589793;

struct Atom {
  double x, y, z, occ;
};

// Scattering factor of an atom type: `scale` times a cubic in s, which four-point
// Lagrange interpolation of the tabulated values reproduces exactly.
struct AtomType {
  double b = 0;
  double scale = 1;
  std::vector<Atom> atoms;
};

inline double cubic_sf(double s) { return 10.0 - 6.0 * s + 1.5 * s * s - 0.1 * s * s * s; }

struct Translation {
  double p, x, sx, y, sy, z, sz;
};

using Layer = std::vector<AtomType>;

struct ModelPlan {
  double a = 5.0, b = 3.0, gamma = 90.0;
  double step_sf = 0.1;
  int nb_sf = 40;
  std::vector<Layer> layers;
  bool rotations = false;
  int mat_size = 1;
  double csds_mean = 5.0;
  int csds_max = 8;
  double random = 0.0;
  std::vector<double> wi;
  std::vector<std::vector<std::vector<Translation>>> translations;  // [i][j]
  double sigma = 0.0, angle_sigma = 0.0;
  std::vector<std::pair<int, int>> rods;
  int nb_values = 40;
  double start_z = 0.0, step_z = 0.02;
};

inline void fill_model(zerulan::GlobalModel& m, const ModelPlan& s) {
  m.NB_LAYER = static_cast<int>(s.layers.size());
  m.PARAM_A = s.a;
  m.PARAM_B = s.b;
  m.GAMMA_DEG = s.gamma;
  m.AREA_UNIT = std::sin(s.gamma * m.PI180) * (s.a * s.b);
  m.STEP_SCAT_FAC = s.step_sf;
  m.NB_SCAT_FAC = s.nb_sf;
  m.NB_TYPE_ATOM.clear();
  m.NB_ATOM_TYPEX.clear();
  m.D_WALLER.clear();
  m.SCAT_FAC.clear();
  m.X.clear();
  m.Y.clear();
  m.Z.clear();
  m.OCCUP.clear();
  for (const Layer& layer : s.layers) {
    m.NB_TYPE_ATOM.push_back(static_cast<int>(layer.size()));
    m.NB_ATOM_TYPEX.emplace_back();
    m.D_WALLER.emplace_back();
    m.SCAT_FAC.emplace_back();
    m.X.emplace_back();
    m.Y.emplace_back();
    m.Z.emplace_back();
    m.OCCUP.emplace_back();
    for (const AtomType& t : layer) {
      m.NB_ATOM_TYPEX.back().push_back(static_cast<int>(t.atoms.size()));
      m.D_WALLER.back().push_back(t.b);
      std::vector<double> sf;
      for (int k = 0; k < s.nb_sf; ++k) sf.push_back(t.scale * cubic_sf(k * s.step_sf));
      m.SCAT_FAC.back().push_back(sf);
      m.X.back().emplace_back();
      m.Y.back().emplace_back();
      m.Z.back().emplace_back();
      m.OCCUP.back().emplace_back();
      for (const Atom& a : t.atoms) {
        m.X.back().back().push_back(a.x);
        m.Y.back().back().push_back(a.y);
        m.Z.back().back().push_back(a.z);
        m.OCCUP.back().back().push_back(a.occ);
      }
    }
  }
  m.TEST_ROT = s.rotations;

  const int n = s.mat_size;
  m.MAT_SIZE = n;
  m.CSDS_MEAN = s.csds_mean;
  m.CSDS_MAX = s.csds_max;
  m.RANDOM_TRANSLAT = s.random;
  m.WI = s.wi;
  m.NB_TRANSLAT.assign(n, std::vector<std::int32_t>(n, 0));
  for (auto* t : {&m.PROBA_TRANSLAT, &m.X_TRANSLAT, &m.Y_TRANSLAT, &m.Z_TRANSLAT, &m.SIGMA_X,
                  &m.SIGMA_Y, &m.SIGMA_Z})
    t->assign(n, std::vector<std::vector<double>>(n));
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      if (i >= static_cast<int>(s.translations.size()) ||
          j >= static_cast<int>(s.translations[i].size()))
        continue;
      for (const Translation& t : s.translations[i][j]) {
        ++m.NB_TRANSLAT[i][j];
        m.PROBA_TRANSLAT[i][j].push_back(t.p);
        m.X_TRANSLAT[i][j].push_back(t.x);
        m.SIGMA_X[i][j].push_back(t.sx);
        m.Y_TRANSLAT[i][j].push_back(t.y);
        m.SIGMA_Y[i][j].push_back(t.sy);
        m.Z_TRANSLAT[i][j].push_back(t.z);
        m.SIGMA_Z[i][j].push_back(t.sz);
      }
    }
  m.SIGMA = s.sigma;
  m.ANGLE_SIGMA = s.angle_sigma;

  m.NB_RODS = static_cast<int>(s.rods.size());
  m.H_ROD.clear();
  m.K_ROD.clear();
  for (auto [h, k] : s.rods) {
    m.H_ROD.push_back(h);
    m.K_ROD.push_back(k);
  }
  m.NB_VALUES_RODS = s.nb_values;
  m.START_Z = s.start_z;
  m.STEP_Z = s.step_z;
}

// Structure factor of a layer at (h, k, zeta), straight from its definition:
// 2 * sum of occupancy * f(s) * exp(-B s^2 / 4) * exp(-2 pi i (h x + k y + zeta z)),
// with the in-plane part of s^2 taken as h^2/a^2 + k^2/b^2.
inline cplx layer_factor(const Layer& layer, double a, double b, int h, int k, double zeta) {
  const double s2 = zeta * zeta + double(h) * h / (a * a) + double(k) * k / (b * b);
  const double s = std::sqrt(s2);
  cplx f = 0;
  for (const AtomType& t : layer)
    for (const Atom& at : t.atoms)
      f += at.occ * t.scale * cubic_sf(s) * std::exp(-t.b * s2 / 4) *
           std::exp(cplx(0, -2 * kPi * (h * at.x + k * at.y + zeta * at.z)));
  return 2.0 * f;
}

// Normalised lognormal probabilities p[M] of M layers per domain, M = 1 .. max.
inline std::vector<double> thickness_weights(double mean, int max) {
  const double alpha = 0.9485 * std::log(mean) - 0.017;
  const double beta2 = 0.103 * std::log(mean) + 0.034;
  std::vector<double> p(max + 1, 0.0);
  double sum = 0;
  for (int m = 1; m <= max; ++m) {
    const double l = std::log(double(m)) - alpha;
    p[m] = std::exp(-l * l / (2 * beta2)) / (m * std::sqrt(2 * kPi * beta2));
    sum += p[m];
  }
  for (double& v : p) v /= sum;
  return p;
}

// The layer rotated by `angle` about the normal through the origin, with the a and b
// axes taken as perpendicular: rotate Cartesian (x a, y b), then divide again.
inline Layer rotated(const Layer& layer, double angle, double a, double b) {
  Layer out = layer;
  for (AtomType& t : out)
    for (Atom& at : t.atoms) {
      const double xc = at.x * a, yc = at.y * b;
      at.x = (xc * std::cos(angle) - yc * std::sin(angle)) / a;
      at.y = (xc * std::sin(angle) + yc * std::cos(angle)) / b;
    }
  return out;
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back("<no CRLF>" + text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

}  // namespace calctest
