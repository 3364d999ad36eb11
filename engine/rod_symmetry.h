// In-plane sign changes of the rod indices under which the model maps onto itself, proved
// from the model's numbers, so that rods related by them are computed once.
#pragma once

#include <vector>

namespace zerulan {

class GlobalModel;

// (h, k) -> (h_sign h, k_sign k), the reciprocal image of (x, y) -> (h_sign x, k_sign y).
struct RodSignChange {
  int h_sign = 1, k_sign = 1;
};

// The sign changes other than the identity that hold for the model: every atom of each of
// the first `n_layers` layer types has an image of the same atom type with the same height
// and occupancy, and every translation of every pair of states has an image with the same
// height, probability and spreads, images taken modulo whole lattice translations and
// compared exactly. Then both rods' intensities are the same function of zeta, since
// every phase the rod intensity depends on is mapped onto an equal one.
std::vector<RodSignChange> model_sign_changes(const GlobalModel& m, int n_layers);

// Whether a - b is exactly a whole number (no rounding admitted).
bool differ_by_whole_number(double a, double b);

}  // namespace zerulan
