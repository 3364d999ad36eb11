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
  const lanes::v8l i0 = ok & idx;
  const lanes::v8l i1 = ok & (last ? idx : idx + 1);
  const v8d a = lanes::gather(table, i0), b = lanes::gather(table, i1);
  return (b - a) * frac + a;
}

}  // namespace

double powder_point_on_unit(const PowderKernelInput& in, double s, double* rod_sums) {
  if (!(s > 0)) return 0.0;
  const double theta = std::asin(in.lambda * s * 0.5);
  const double two_theta = 2.0 * theta;
  const double c2 = std::cos(two_theta);
  const double pol = 1.0 + c2 * c2;
  const v8d vs = splat(s);
  v8d lane_index;
  for (int l = 0; l < lanes::kLanes; ++l) lane_index[l] = l;
  const double offset = in.distrib ? 0.0 : 0.5;
  const double inv_tur3 = 1.0 / in.step_tur3;
  const double inv_phi = 1.0 / in.step_phi;  // end points with the radius distribution
  v8d total{};
  for (int kr = 0; kr < in.nb_radii; ++kr) {
    const double freq = in.distrib ? in.freq[kr] : 1.0;
    for (int rl = 0; rl < in.nb_rods; ++rl) {
      const PowderRod& rod = in.rods[kr * in.nb_rods + rl];
      const double s0 = rod.s_zero, xmax = rod.x_max;
      if (s - s0 + xmax <= 0) continue;
      if (in.nb_values_rods < 2) continue;  // no two rod points to interpolate between
      double* sums = rod_sums + std::size_t(rl) * lanes::kLanes;
      if (rod.same_as >= 0) {
        // The same numbers give the same sums; added here, in this rod's place.
        const double* earlier = rod_sums + std::size_t(rod.same_as) * lanes::kLanes;
        for (int l = 0; l < lanes::kLanes; ++l) total[l] += earlier[l];
        continue;
      }
      const double coeff1 = 1.0 / (2.0 * kPi * s * in.area_unit * rod.sigm);
      const double phi1 = (s - s0 - xmax > 0) ? std::acos(std::clamp((s0 + xmax) / s, -1.0, 1.0)) : 0.0;
      const double phi2 = std::acos(std::clamp((s0 - xmax) / s, -1.0, 1.0));
      const double dphi = (phi2 - phi1) / (kSamples - 1);
      v8d acc{};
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
      for (int jb = 0; jb < kSamples; jb += lanes::kLanes) {
        if (jb > 0) {
          const v8d c = cs * turn_c - sn * turn_s;
          sn = sn * turn_c + cs * turn_s;
          cs = c;
        }
        const v8d j = lane_index + splat(double(jb));
        const v8d pha = (j + splat(offset)) * splat(dphi) + splat(phi1);
        if (jb + lanes::kLanes == kSamples) {
          sn[lanes::kLanes - 1] = std::sin(pha[lanes::kLanes - 1]);
          cs[lanes::kLanes - 1] = std::cos(pha[lanes::kLanes - 1]);
        }
        const v8d xt = cs * vs - splat(s0);
        lanes::v8l ok_t;
        const v8d u = splat(rod.radius) * (xt < 0 ? -xt : xt);
        const v8d tt = splat(rod.radius_cube) * interp(u, inv_tur3, in.tur3, in.nb_tur3, ok_t);
        const v8d zed = sn * vs;
        const v8d h3 = zed - splat(in.start_z);
        // Samples below the first rod point or past the last one have no rod value; a
        // quotient in (-1, 0) truncates to the first point.
        const v8d q = h3 / splat(in.step_z);
        const lanes::v8l in_range = (q > splat(-1.0)) & (q < splat(double(in.nb_values_rods)));
        const lanes::v8l tam = lanes::to_int(lanes::select(in_range, q, v8d{}));
        const lanes::v8l ok_r = in_range & (tam + 1 < in.nb_values_rods);
        const lanes::v8l t0 = ok_r & tam;
        const lanes::v8l t1 = ok_r & (tam + 1);
        const v8d frac = q - lanes::to_double(tam);
        const v8d r0 = lanes::gather(rod.rod, t0), r1 = lanes::gather(rod.rod, t1);
        const v8d fext = (r1 - r0) * frac + r0;
        // The orientation distribution is symmetric about the layer plane.
        const v8d ph = pha > splat(kPi / 2) ? splat(kPi) - pha : pha;
        lanes::v8l ok_o;
        const v8d ow = in.orien_flat ? interp<true>(ph, inv_phi, in.orien, in.nb_orien, ok_o)
                                     : interp(ph, inv_phi, in.orien, in.nb_orien, ok_o);
        v8d w = splat(1.0);
        if (jb == 0) w[0] = 0.5;
        const v8d di = splat(pol) * ((((w * fext) * tt) * splat(dphi)) * splat(coeff1) * ow);
        const lanes::v8l keep = (xt + splat(xmax) >= splat(0.0)) & ok_t & ok_r & ok_o;
        acc = acc + lanes::select(keep, di * splat(freq), v8d{});
      }
      for (int l = 0; l < lanes::kLanes; ++l) {
        sums[l] = acc[l];
        total[l] += acc[l];
      }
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
