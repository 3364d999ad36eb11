// Where a model puts its lines, for marks on the plot: the 00l lines from the mean
// layer-to-layer distance and the origins of the hk bands from the in-plane cell.
#pragma once

#include <string>
#include <vector>

namespace zerulan {

struct BandOrigin {
  int h = 0, k = 0;
  double s = 0;  // 1/d of the rod's origin, 1/Å
};

struct PeakPositions {
  // The mean distance between successive layers, Å: the translations' heights weighted by
  // the layers' abundances and the translations' probabilities; 0 when there is none.
  double layer_distance = 0;
  std::vector<BandOrigin> bands;  // one per distinct rod of the model, in its order
};

// Reads the model text as the engine does; throws ModelError for an unreadable model.
PeakPositions peak_positions(const std::string& model_text);

}  // namespace zerulan
