// Powder point kernel: one pattern point over every rod and domain radius.
// Highway compiles this file once per vector unit (every unit gives the same bits); the
// widest one the processor has runs.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "powder_kernel.cpp"
#include <hwy/foreach_target.h>  // must come before highway.h
#include <hwy/highway.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "powder_kernel.h"
#include "kernel_units.h"
#include "lanes-inl.h"

HWY_BEFORE_NAMESPACE();
namespace zerulan::HWY_NAMESPACE {

using lanes::splat;
using lanes::v8d;

namespace {

constexpr int kSamples = 200;
constexpr double kPi = std::numbers::pi;

// Linear interpolation in a table sampled every `step` from 0 (inv_step = 1 / step),
// lane by lane. Reads only inside the table: an abscissa on the last node gives that
// node; lanes with no node on either side are cleared in `ok`. The index is the truncated
// quotient, so a quotient in (-1, 0) reads node 0 (a sample just past 180 degrees folds
// to a slightly negative angle). The fraction is taken from the quotient itself: it
// agrees with (x - node) / step to rounding and saves a division per sample.
template <bool kConstant = false>
inline v8d interp(v8d x, double inv_step, const double* table, int n, lanes::v8l& ok) {
  const v8d q = x * splat(inv_step);
  const lanes::v8l inside = (q > splat(-1.0)) & (q < splat(double(n)));  // false for NaN
  const lanes::v8l idx = lanes::to_int(lanes::select(inside, q, v8d{}));
  const v8d frac = q - lanes::to_double(idx);
  const lanes::v8l last = idx + 1 >= n;
  ok = inside & (~last | (frac == splat(0.0)));
  // A flat table (a random powder's orientation weights): (b - a) * frac + a is a.
  if constexpr (kConstant) return splat(table[0]);
  v8d a, b;
  lanes::gather_two(table, n, ok, idx, last ? idx : idx + 1, a, b);
  return (b - a) * frac + a;
}

// How a rod integral reads the orientation weights: from a flat table that every sample's
// angle lies inside (each weight is the table's first value, taken once per rod), from a
// flat table checked sample by sample, or from a varying table.
enum class Orientation { kFlatInside, kFlat, kTable };

// The sums over the samples at the pattern point s of each rod of a ring (rods with one
// geometry), of the rod value times the profile (and the orientation weight where it
// varies), lane by lane, into acc[0 .. count). A sample's angle, profile weight and place
// on the rods are the same for every rod of the ring and are taken once; each rod then adds
// its own value, in the same operations as alone. The factors that are the same for every
// sample of a rod (its radius cubed, the step, the normalisation, the polarisation, the
// radius weight) are left to the caller: one product per rod instead of six per sample.
template <Orientation kOrient>
void ring_samples(const PowderKernelInput& in, const PowderRod* const* ring, int count, double s,
                  double phi1, double dphi, double offset, v8d* acc) {
  const PowderRod& rod = *ring[0];
  const v8d vs = splat(s);
  const double s0 = rod.s_zero, xmax = rod.x_max;
  v8d lane_index;
  for (int l = 0; l < lanes::kLanes; ++l) lane_index[l] = l;
  const double inv_tur3 = 1.0 / in.step_tur3;
  const double inv_phi = 1.0 / in.step_phi;
  const double tur3_last = double(in.nb_tur3 - 1);
  const lanes::v8l tur3_last_index = lanes::splat_int(in.nb_tur3 - 1);
  const double rod_last = double(in.nb_values_rods - 1);
  const double inv_step_z = 1.0 / in.step_z;
  for (int g = 0; g < count; ++g) acc[g] = v8d{};
  // Sines and cosines of the samples: the first eight directly, the others by turning
  // them through eight steps at a time (25 turns stay within a few units of the last
  // bit). The end samples sit on the edges of the rod profile, where the sign of a
  // last-bit difference decides whether a sample counts: they come from the library,
  // as in the point-by-point evaluation.
  v8d sn, cs;
  {
    const v8d pha0 = (lane_index + splat(offset)) * splat(dphi) + splat(phi1);
    lanes::sincos(pha0, sn, cs);
    sn[0] = std::sin(pha0[0]);
    cs[0] = std::cos(pha0[0]);
  }
  const v8d turn_c = splat(std::cos(lanes::kLanes * dphi));
  const v8d turn_s = splat(std::sin(lanes::kLanes * dphi));
  // Before the loop: a call inside it would spill the loop's vectors.
  const double last = (double(kSamples - 1) + offset) * dphi + phi1;
  const double last_sn = std::sin(last), last_cs = std::cos(last);
  for (int jb = 0; jb < kSamples; jb += lanes::kLanes) {
    if (jb > 0) {
      const v8d c = cs * turn_c - sn * turn_s;
      sn = sn * turn_c + cs * turn_s;
      cs = c;
    }
    if (jb + lanes::kLanes == kSamples) {
      sn[lanes::kLanes - 1] = last_sn;
      cs[lanes::kLanes - 1] = last_cs;
    }
    const v8d xt = cs * vs - splat(s0);
    // The profile: u is never negative, so a node past the table's last is the only way
    // out of it (exactly on the last node reads that node).
    const v8d u = splat(rod.radius) * lanes::abs(xt);
    const v8d qt = u * splat(inv_tur3);
    const lanes::v8l ok_t = qt <= splat(tur3_last);  // false for NaN
    const lanes::v8l it = lanes::to_int(lanes::select(ok_t, qt, splat(tur3_last)));
    const v8d frac_t = qt - lanes::to_double(it);
    const lanes::v8l it1 = it + 1;
    v8d ta, tb;
    lanes::gather_two(in.tur3, in.nb_tur3, ok_t, it, it1 < tur3_last_index ? it1 : tur3_last_index,
                      ta, tb);
    const v8d tt = (tb - ta) * frac_t + ta;
    // The rod value. Samples below the first rod point or past the last one have none; a
    // quotient in (-1, 0) truncates to the first point.
    const v8d zed = sn * vs;
    const v8d h3 = zed - splat(in.start_z);
    const v8d q = h3 * splat(inv_step_z);
    const lanes::v8l ok_r = (q > splat(-1.0)) & (q < splat(rod_last));
    const lanes::v8l tam = lanes::to_int(lanes::select(ok_r, q, v8d{}));
    const v8d frac = q - lanes::to_double(tam);
    lanes::v8l keep = (xt + splat(xmax) >= splat(0.0)) & ok_t & ok_r;
    [[maybe_unused]] v8d weight;
    if constexpr (kOrient != Orientation::kFlatInside) {
      const v8d pha = (lane_index + splat(double(jb)) + splat(offset)) * splat(dphi) + splat(phi1);
      // The orientation distribution is symmetric about the layer plane.
      const v8d ph = pha > splat(kPi / 2) ? splat(kPi) - pha : pha;
      lanes::v8l ok_o;
      if constexpr (kOrient == Orientation::kFlat) {
        interp<true>(ph, inv_phi, in.orien, in.nb_orien, ok_o);
      } else {
        weight = interp(ph, inv_phi, in.orien, in.nb_orien, ok_o);
      }
      keep = keep & ok_o;
    }
    for (int g = 0; g < count; ++g) {
      v8d r0, r1;
      lanes::gather_two(ring[g]->rod, in.nb_values_rods, ok_r, tam, tam + 1, r0, r1);
      const v8d fext = (r1 - r0) * frac + r0;
      v8d term = fext * tt;
      if constexpr (kOrient == Orientation::kTable) term = term * weight;
      // Only the first sample is weighted 1/2 (exactly: a power of two).
      if (jb == 0) term[0] = term[0] * 0.5;
      acc[g] = acc[g] + lanes::select(keep, term, v8d{});
    }
  }
}

}  // namespace

double powder_point_on_unit(const PowderKernelInput& in, double s, double* rod_sums) {
  if (!(s > 0)) return 0.0;
  // Without profile nodes no sample counts.
  if (in.nb_tur3 < 1) return 0.0;
  const double theta = std::asin(in.lambda * s * 0.5);
  const double two_theta = 2.0 * theta;
  const double c2 = std::cos(two_theta);
  const double pol = 1.0 + c2 * c2;
  const double offset = in.distrib ? 0.0 : 0.5;
  v8d total{};
  for (int kr = 0; kr < in.nb_radii; ++kr) {
    const double freq = in.distrib ? in.freq[kr] : 1.0;
    for (int rl = 0; rl < in.nb_rods; ++rl) {
      const PowderRod& rod = in.rods[kr * in.nb_rods + rl];
      const double s0 = rod.s_zero, xmax = rod.x_max;
      if (s - s0 + xmax <= 0) continue;
      if (in.nb_values_rods < 2) continue;  // no two rod points to interpolate between
      double* sums = rod_sums + std::size_t(rl) * lanes::kLanes;
      if (rod.same_as >= 0 || rod.in_ring) {
        // The same numbers give the same sums, and a ring's rods were summed with its
        // leader; added here, in this rod's place.
        const double* earlier =
            rod.same_as >= 0 ? rod_sums + std::size_t(rod.same_as) * lanes::kLanes : sums;
        for (int l = 0; l < lanes::kLanes; ++l) total[l] += earlier[l];
        continue;
      }
      const PowderRod* ring[kRingRods];
      int member[kRingRods];
      int count = 0;
      for (int m = rl; m >= 0 && count < kRingRods; m = in.rods[kr * in.nb_rods + m].next_in_ring) {
        ring[count] = &in.rods[kr * in.nb_rods + m];
        member[count] = m;
        ++count;
      }
      const double phi1 = (s - s0 - xmax > 0) ? std::acos(std::clamp((s0 + xmax) / s, -1.0, 1.0)) : 0.0;
      const double phi2 = std::acos(std::clamp((s0 - xmax) / s, -1.0, 1.0));
      const double dphi = (phi2 - phi1) / (kSamples - 1);
      v8d acc[kRingRods];
      double flat_weight = 1.0;
      bool flat = false;
      if (in.orien_flat) {
        // Every sample's angle, folded about the layer plane, lies between the smaller of
        // phi1 and pi - (an angle past the last sample) and the smaller of that angle and
        // pi/2; rounding keeps that order. When both ends fall inside the table (no node
        // past its last), every sample takes its first value.
        const double inv_phi = 1.0 / in.step_phi;
        const double past_last = (double(kSamples) + offset) * dphi + phi1;
        const bool inside = std::min(phi1, kPi - past_last) * inv_phi > -1.0 &&
                            std::min(past_last, kPi / 2) * inv_phi < double(in.nb_orien - 1);
        if (inside)
          ring_samples<Orientation::kFlatInside>(in, ring, count, s, phi1, dphi, offset, acc);
        else
          ring_samples<Orientation::kFlat>(in, ring, count, s, phi1, dphi, offset, acc);
        flat = true;
        flat_weight = in.orien[0];
      } else {
        ring_samples<Orientation::kTable>(in, ring, count, s, phi1, dphi, offset, acc);
      }
      for (int g = 0; g < count; ++g) {
        const PowderRod& r = *ring[g];
        const double coeff1 = 1.0 / (2.0 * kPi * s * in.area_unit * r.sigm);
        double factor = (((r.radius_cube * dphi) * coeff1) * pol) * freq;
        if (flat) factor = factor * flat_weight;
        double* out = rod_sums + std::size_t(member[g]) * lanes::kLanes;
        for (int l = 0; l < lanes::kLanes; ++l) out[l] = acc[g][l] * factor;
      }
      for (int l = 0; l < lanes::kLanes; ++l) total[l] += sums[l];
    }
  }
  double sum = 0;
  for (int l = 0; l < lanes::kLanes; ++l) sum += total[l];
  return sum;
}

}  // namespace zerulan::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace zerulan {

#if HWY_ARCH_X86 && (HWY_TARGETS & HWY_AVX2) && (HWY_TARGETS & HWY_AVX3)
// One version per vector unit; GCC resolves the call below to the processor's when the
// program loads.
__attribute__((target("default"))) double powder_point_versions(const PowderKernelInput& in, double s, double* rod_sums) {
  return HWY_STATIC_DISPATCH(powder_point_on_unit)(in, s, rod_sums);
}
__attribute__((target("arch=x86-64-v3"))) double powder_point_versions(const PowderKernelInput& in, double s, double* rod_sums) {
  return N_AVX2::powder_point_on_unit(in, s, rod_sums);
}
__attribute__((target("arch=x86-64-v4"))) double powder_point_versions(const PowderKernelInput& in, double s, double* rod_sums) {
  return N_AVX3::powder_point_on_unit(in, s, rod_sums);
}
#else
double powder_point_versions(const PowderKernelInput& in, double s, double* rod_sums) {
  return HWY_STATIC_DISPATCH(powder_point_on_unit)(in, s, rod_sums);
}
#endif

double powder_point(const PowderKernelInput& in, double s, double* rod_sums) {
  switch (pinned_kernel_unit()) {
    case KernelUnit::kBaseline:
      return HWY_STATIC_DISPATCH(powder_point_on_unit)(in, s, rod_sums);
#if HWY_ARCH_X86 && (HWY_TARGETS & HWY_AVX2) && (HWY_TARGETS & HWY_AVX3)
    case KernelUnit::kAvx2:
      return N_AVX2::powder_point_on_unit(in, s, rod_sums);
    case KernelUnit::kAvx512:
      return N_AVX3::powder_point_on_unit(in, s, rod_sums);
#endif
    default:
      return powder_point_versions(in, s, rod_sums);
  }
}

}  // namespace zerulan
#endif
