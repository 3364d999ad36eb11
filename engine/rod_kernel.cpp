// Rod batch kernel: structure factors, transition matrix Q, R = I + sum coef[n] Q^n and Re Tr(A W R),
// eight points per vector lane.
// Highway compiles this file once per vector unit (every unit gives the same bits); the
// widest one the processor has runs.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "rod_kernel.cpp"
#include <hwy/foreach_target.h>  // must come before highway.h
#include <hwy/highway.h>

#include <cmath>
#include <cstring>
#include <numbers>

#include "rod_kernel.h"
#include "kernel_units.h"
#include "lanes-inl.h"

HWY_BEFORE_NAMESPACE();
namespace zerulan::HWY_NAMESPACE {

using lanes::v8d;
using lanes::splat;

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2.0 * kPi;

struct Cx {
  v8d re, im;
};

// C = A x B for n x n matrices of eight-lane complex cells, and R += cm C; every cell
// sums its k terms in increasing k, starting from zero, as a plain triple loop would,
// and R takes the finished cell, so the result is that of a product followed by a sum.
// Rows are computed a block of kBlock columns at a time, with the block's sums in
// registers; kBlock is the whole row up to eight states and four cells beyond, so that
// large matrices keep their sums in registers too.
template <int N>
inline void mul_add(const Cx* a, const Cx* b, Cx* c, int n_rt, v8d cm, Cx* r) {
  const int n = N > 0 ? N : n_rt;
  if constexpr (N > 0) {
    constexpr int kBlock = N <= 8 ? N : 4;
    static_assert(N % kBlock == 0);
    for (int i = 0; i < N; ++i) {
      for (int j0 = 0; j0 < N; j0 += kBlock) {
        Cx acc[kBlock];
#pragma GCC unroll 8
        for (int j = 0; j < kBlock; ++j) acc[j] = Cx{v8d{}, v8d{}};
        for (int k = 0; k < N; ++k) {
          const v8d ar = a[i * N + k].re, ai = a[i * N + k].im;
          const Cx* brow = b + k * N + j0;
#pragma GCC unroll 8
          for (int j = 0; j < kBlock; ++j) {
            acc[j].re = acc[j].re + (ar * brow[j].re - ai * brow[j].im);
            acc[j].im = acc[j].im + (ai * brow[j].re + ar * brow[j].im);
          }
        }
#pragma GCC unroll 8
        for (int j = 0; j < kBlock; ++j) {
          Cx& out = r[i * N + j0 + j];
          c[i * N + j0 + j] = acc[j];
          out.re = out.re + cm * acc[j].re;
          out.im = out.im + cm * acc[j].im;
        }
      }
    }
  } else {
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) {
        Cx acc{v8d{}, v8d{}};
        for (int k = 0; k < n; ++k) {
          const Cx x = a[i * n + k], y = b[k * n + j];
          acc.re = acc.re + (x.re * y.re - x.im * y.im);
          acc.im = acc.im + (x.im * y.re + x.re * y.im);
        }
        c[i * n + j] = acc;
        r[i * n + j].re = r[i * n + j].re + cm * acc.re;
        r[i * n + j].im = r[i * n + j].im + cm * acc.im;
      }
    }
  }
}

// Layer structure factors for the lanes' source points.
void structure_factors(const RodKernelInput& in, const RodBatch& bt, Cx* f_layer) {
  const v8d h = lanes::load(bt.sf_h), k = lanes::load(bt.sf_k), zed = lanes::load(bt.sf_zed);
  const v8d ess = lanes::load(bt.sf_ess);
  // Interpolation node and four-point Lagrange weights, lane by lane.
  const v8d t = ess / splat(in.step_sf);
  alignas(64) double emm_d[kRodLanes];
  alignas(64) int emm[kRodLanes];
  for (int l = 0; l < kRodLanes; ++l) {
    double tl = t[l];
    double e = std::trunc(tl);
    if (!bt.sf_valid[l] || !(tl < 2147483647.0)) e = 1;
    if (e == 0) e = 1;
    emm_d[l] = e;
    emm[l] = static_cast<int>(e);
  }
  const v8d pe = t - lanes::load(emm_d);
  const v8d one = splat(1.0), two = splat(2.0);
  const v8d am1 = (-pe * (pe - one)) * (pe - two) / splat(6.0);
  const v8d az = (pe - one) * (pe + one) * (pe - two) * splat(0.5);
  const v8d a1 = (-pe * (pe + one)) * (pe - two) * splat(0.5);
  const v8d a2 = pe * (pe - one) * (pe + one) / splat(6.0);
  alignas(64) double valid_d[kRodLanes];
  for (int l = 0; l < kRodLanes; ++l) valid_d[l] = bt.sf_valid[l] ? 1.0 : 0.0;
  const v8d valid = lanes::load(valid_d);

  for (int lay = 0; lay < in.n_layers; ++lay) {
    Cx f{v8d{}, v8d{}};
    for (int ti = in.type_begin[lay]; ti < in.type_begin[lay + 1]; ++ti) {
      const SfAtomType& ty = in.types[ti];
      alignas(64) double s0[kRodLanes], s1[kRodLanes], s2[kRodLanes], s3[kRodLanes];
      const double* tab = in.sf_table + ty.sf_offset;
      for (int l = 0; l < kRodLanes; ++l) {
        const double* p = tab + (bt.sf_valid[l] ? emm[l] - 1 : 0);
        s0[l] = p[0];
        s1[l] = p[1];
        s2[l] = p[2];
        s3[l] = p[3];
      }
      const v8d fi = am1 * lanes::load(s0) + az * lanes::load(s1) + a1 * lanes::load(s2) + a2 * lanes::load(s3);
      const v8d cort = lanes::exp(-splat(ty.b) * ess * ess * splat(0.25));
      const v8d sfi = fi * cort;
      for (int m = ty.atom_begin; m < ty.atom_end; ++m) {
        const v8d phi = -(h * splat(in.ax[m]) + k * splat(in.ay[m]) + zed * splat(in.az[m])) * splat(kTwoPi);
        v8d s, c;
        lanes::sincos(phi, s, c);
        const v8d w = splat(in.aocc[m]) * sfi;
        f.re = f.re + c * w;
        f.im = f.im + s * w;
      }
    }
    f_layer[lay].re = splat(2.0) * f.re * valid;
    f_layer[lay].im = splat(2.0) * f.im * valid;
  }
}

template <int N>
void batch_impl(const RodKernelInput& in, RodBatch& bt, RodWork& work) {
  const int n = N > 0 ? N : in.n;
  const int nn = n * n;
  Cx* q = static_cast<Cx*>(work.reserve(sizeof(Cx) * std::size_t(4 * nn + in.n_layers)));
  Cx* qp = q + nn;
  Cx* qin = qp + nn;
  Cx* r = qin + nn;
  Cx* f_layer = r + nn;

  structure_factors(in, bt, f_layer);

  // Transition matrix at the batch's points.
  const v8d zed = lanes::load(bt.zed);
  const v8d rt1 = splat(in.rt1);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      Cx acc{v8d{}, v8d{}};
      for (int t = in.tr_begin[i * n + j]; t < in.tr_begin[i * n + j + 1]; ++t) {
        const v8d phase = splat(kTwoPi) * ((splat(in.h * in.tx[t]) + splat(in.k * in.ty[t])) + zed * splat(in.tz[t]));
        v8d scale = splat(in.tp[t]);
        const double sz = in.tsz[t];
        if (std::fabs(sz) > 1e-15) {
          const double g = -2.0 * kPi * kPi * sz * sz;
          scale = scale * lanes::exp(splat(g) * zed * zed);
        }
        v8d s, c;
        lanes::sincos(phase, s, c);
        acc.re = acc.re + scale * c;
        acc.im = acc.im + scale * s;
      }
      q[i * n + j].re = rt1 * acc.re;
      q[i * n + j].im = rt1 * acc.im;
    }
  }

  // R = I + sum coef[m] Q^m; the first power is Q itself.
  for (int i = 0; i < nn; ++i) r[i] = Cx{v8d{}, v8d{}};
  for (int i = 0; i < n; ++i) r[i * n + i].re = splat(1.0);
  if (in.csds_max > 1) {
    const v8d c1 = splat(in.coef[1]);
    for (int i = 0; i < nn; ++i) {
      r[i].re = r[i].re + c1 * q[i].re;
      r[i].im = r[i].im + c1 * q[i].im;
      qp[i] = q[i];
    }
    for (int m = 2; m < in.csds_max; ++m) {
      mul_add<N>(qp, q, qin, n, splat(in.coef[m]), r);
      Cx* tmp = qp;
      qp = qin;
      qin = tmp;
    }
  }

  // Re Tr(A W R) with A[i][k] = conj(F_i) F_k and W diagonal.
  v8d trace{};
  for (int i = 0; i < n; ++i) {
    const Cx fi = f_layer[in.layer_of[i]];
    const v8d cre = fi.re, cim = -fi.im;
    v8d acc{};
    for (int k = 0; k < n; ++k) {
      const Cx fk = f_layer[in.layer_of[k]];
      const v8d are = cre * fk.re - cim * fk.im;
      const v8d aim = cim * fk.re + cre * fk.im;
      const v8d w = splat(in.wi[k]);
      const v8d wr_re = w * r[k * n + i].re;
      const v8d wr_im = w * r[k * n + i].im;
      acc = acc + (are * wr_re - aim * wr_im);
    }
    trace = trace + acc;
  }
  lanes::store(bt.out, trace);
}

}  // namespace

void rod_batch_on_unit(const RodKernelInput& in, RodBatch& batch, RodWork& work) {
  switch (in.n) {
    case 1: batch_impl<1>(in, batch, work); break;
    case 2: batch_impl<2>(in, batch, work); break;
    case 3: batch_impl<3>(in, batch, work); break;
    case 4: batch_impl<4>(in, batch, work); break;
    case 5: batch_impl<5>(in, batch, work); break;
    case 6: batch_impl<6>(in, batch, work); break;
    case 8: batch_impl<8>(in, batch, work); break;
    case 12: batch_impl<12>(in, batch, work); break;
    case 16: batch_impl<16>(in, batch, work); break;
    default: batch_impl<0>(in, batch, work); break;
  }
}

}  // namespace zerulan::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace zerulan {

#if HWY_ARCH_X86 && (HWY_TARGETS & HWY_AVX2) && (HWY_TARGETS & HWY_AVX3)
// One version per vector unit; GCC resolves the call below to the processor's when the
// program loads.
__attribute__((target("default"))) void rod_batch_versions(const RodKernelInput& in, RodBatch& batch, RodWork& work) {
  HWY_STATIC_DISPATCH(rod_batch_on_unit)(in, batch, work);
}
__attribute__((target("arch=x86-64-v3"))) void rod_batch_versions(const RodKernelInput& in, RodBatch& batch, RodWork& work) {
  N_AVX2::rod_batch_on_unit(in, batch, work);
}
__attribute__((target("arch=x86-64-v4"))) void rod_batch_versions(const RodKernelInput& in, RodBatch& batch, RodWork& work) {
  N_AVX3::rod_batch_on_unit(in, batch, work);
}
#else
void rod_batch_versions(const RodKernelInput& in, RodBatch& batch, RodWork& work) {
  HWY_STATIC_DISPATCH(rod_batch_on_unit)(in, batch, work);
}
#endif

void rod_batch(const RodKernelInput& in, RodBatch& batch, RodWork& work) {
  switch (pinned_kernel_unit()) {
    case KernelUnit::kBaseline:
      return HWY_STATIC_DISPATCH(rod_batch_on_unit)(in, batch, work);
#if HWY_ARCH_X86 && (HWY_TARGETS & HWY_AVX2) && (HWY_TARGETS & HWY_AVX3)
    case KernelUnit::kAvx2:
      return N_AVX2::rod_batch_on_unit(in, batch, work);
    case KernelUnit::kAvx512:
      return N_AVX3::rod_batch_on_unit(in, batch, work);
#endif
    default:
      return rod_batch_versions(in, batch, work);
  }
}

}  // namespace zerulan
#endif
