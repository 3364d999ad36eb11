// The model's line positions: its reader's values, no calculation.
#include "peak_positions.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <sstream>
#include <utility>

#include "engine_main.h"

namespace zerulan {

PeakPositions peak_positions(const std::string& model_text) {
  GlobalModel model;
  std::istringstream in(model_text);
  std::ostringstream report;
  model.FICHIER_ENTREE = &in;
  model.FICHIER_SORTIE = &report;
  model.READ_LAYERS();
  model.READ_STACKING();
  model.READ_RECIP_SPACE();

  PeakPositions out;
  double weighted = 0, weights = 0;
  for (std::size_t i = 0; i < model.NB_TRANSLAT.size(); ++i)
    for (std::size_t j = 0; j < model.NB_TRANSLAT[i].size(); ++j)
      for (std::size_t k = 0; k < model.Z_TRANSLAT[i][j].size(); ++k) {
        const double w = (i < model.WI.size() ? model.WI[i] : 0) * model.PROBA_TRANSLAT[i][j][k];
        weighted += w * model.Z_TRANSLAT[i][j][k];
        weights += w;
      }
  if (weights > 0 && weighted > 0) out.layer_distance = weighted / weights;

  const double gamma = model.GAMMA_DEG * std::numbers::pi / 180;
  const double a = model.PARAM_A, b = model.PARAM_B, sin_g = std::sin(gamma);
  std::vector<std::pair<int, int>> seen;
  for (std::size_t r = 0; r < model.H_ROD.size() && r < model.K_ROD.size(); ++r) {
    const int h = model.H_ROD[r], k = model.K_ROD[r];
    if ((h == 0 && k == 0) || std::find(seen.begin(), seen.end(), std::pair{h, k}) != seen.end())
      continue;
    seen.emplace_back(h, k);
    if (!(a > 0 && b > 0 && sin_g != 0)) continue;
    // 1/d² of the oblique in-plane lattice.
    const double q2 = (h * h / (a * a) + k * k / (b * b) - 2.0 * h * k * std::cos(gamma) / (a * b)) /
                      (sin_g * sin_g);
    if (q2 > 0) out.bands.push_back({h, k, std::sqrt(q2)});
  }
  return out;
}

}  // namespace zerulan
