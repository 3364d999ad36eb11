// Powder integration of one pattern point over every rod and domain radius, with the
// 200 samples of each rod integral computed eight at a time.
#pragma once

#include <vector>

namespace zerulan {

struct PowderRod {
  double s_zero;      // in-plane distance of the rod from the c* axis
  double radius;      // effective domain radius for this rod and radius class
  double radius_cube;
  double x_max;       // half-width of the rod profile, 1.2 / radius
  double sigm;        // pi * radius^2
  const double* rod;  // rod intensities
  // An earlier rod of the same radius class with the same bits in every field above and
  // in its intensities (-1: none): its sums are this rod's, taken again in this rod's turn.
  int same_as = -1;
  // Rods of one ring (the same s_zero, radius and x_max bits, intensities of their own)
  // share each sample's angle, profile weight and rod position: the first of them, the
  // leader, computes the samples of the whole ring at once. `next_in_ring` is the next rod
  // of the leader's ring (-1: none); `in_ring` is set on the rods after the leader.
  int next_in_ring = -1;
  bool in_ring = false;
};

// At most this many rods are computed in one pass over the samples.
constexpr int kRingRods = 8;

struct PowderKernelInput {
  int nb_rods = 0;
  int nb_values_rods = 0;
  double start_z = 0, step_z = 0;
  const double* tur3 = nullptr;
  int nb_tur3 = 0;
  double step_tur3 = 0;
  const double* orien = nullptr;  // N(phi), step in radians
  int nb_orien = 0;
  bool orien_flat = false;  // every entry equal
  double step_phi = 0;
  bool distrib = false;   // lognormal radii: end-point samples weighted by freq
  int nb_radii = 1;
  const double* freq = nullptr;        // [nb_radii], used when distrib
  const PowderRod* rods = nullptr;     // [nb_radii * nb_rods], radius-major
  double area_unit = 0;
  double lambda = 0;
};

// Intensity of the pattern point at reciprocal distance s. `rod_sums` holds 8 numbers per
// rod of a radius class (scratch, one per thread).
double powder_point(const PowderKernelInput& in, double s, double* rod_sums);

}  // namespace zerulan
