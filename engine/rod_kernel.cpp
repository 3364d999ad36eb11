// Rod batch kernel: structure factors, transition matrix Q (or its row factors) and
// Re Tr(A W R) with R = I + sum coef[n] Q^n, eight points per vector lane.
// Highway compiles this file once per vector unit (every unit gives the same bits); the
// widest one the processor has runs.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "rod_kernel.cpp"
#include <hwy/foreach_target.h>  // must come before highway.h
#include <hwy/highway.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <utility>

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

// y_out = Q y for an n x n matrix and an n-vector of eight-lane complex cells, and
// Rows of an N-state product taken together: four, three or two where N allows, else one
// (and one when N is known only at run time).
template <int N>
constexpr int rows_per_group() {
  return N <= 0 ? 1 : (N % 4 == 0 ? 4 : (N % 3 == 0 ? 3 : (N % 2 == 0 ? 2 : 1)));
}

// z += cm y_out; every cell sums its k terms in increasing k, starting from zero. Rows
// go a few at a time where the order is known: they share the loads of y and keep
// independent sums in flight.
template <int N>
inline void mul_vec_add(const Cx* q, const Cx* y, Cx* y_out, int n_rt, v8d cm, Cx* z) {
  const int n = N > 0 ? N : n_rt;
  constexpr int kRows = rows_per_group<N>();
  for (int i0 = 0; i0 < n; i0 += kRows) {
    Cx acc[kRows];
#pragma GCC unroll 4
    for (int r = 0; r < kRows; ++r) acc[r] = Cx{v8d{}, v8d{}};
#pragma GCC unroll 4
    for (int k = 0; k < n; ++k) {
      const v8d yr = y[k].re, yi = y[k].im;
#pragma GCC unroll 4
      for (int r = 0; r < kRows; ++r) {
        const Cx& x = q[(i0 + r) * n + k];
        acc[r].re = acc[r].re + (x.re * yr - x.im * yi);
        acc[r].im = acc[r].im + (x.im * yr + x.re * yi);
      }
    }
#pragma GCC unroll 4
    for (int r = 0; r < kRows; ++r) {
      y_out[i0 + r] = acc[r];
      z[i0 + r].re = z[i0 + r].re + cm * acc[r].re;
      z[i0 + r].im = z[i0 + r].im + cm * acc[r].im;
    }
  }
}

// The same for Q = diag(f) C with C fixed for the rod (one number per cell, the same in
// every lane): y_out = f (C y), and z += cm y_out.
template <int N>
inline void mul_vec_diag_add(const double* c_re, const double* c_im, const Cx* f, const Cx* y,
                             Cx* y_out, int n_rt, v8d cm, Cx* z) {
  const int n = N > 0 ? N : n_rt;
  constexpr int kRows = rows_per_group<N>();
  for (int i0 = 0; i0 < n; i0 += kRows) {
    Cx acc[kRows];
#pragma GCC unroll 4
    for (int r = 0; r < kRows; ++r) acc[r] = Cx{v8d{}, v8d{}};
#pragma GCC unroll 4
    for (int k = 0; k < n; ++k) {
      const v8d yr = y[k].re, yi = y[k].im;
#pragma GCC unroll 4
      for (int r = 0; r < kRows; ++r) {
        const v8d xr = splat(c_re[(i0 + r) * n + k]), xi = splat(c_im[(i0 + r) * n + k]);
        acc[r].re = acc[r].re + (xr * yr - xi * yi);
        acc[r].im = acc[r].im + (xi * yr + xr * yi);
      }
    }
#pragma GCC unroll 4
    for (int r = 0; r < kRows; ++r) {
      const Cx& fr = f[i0 + r];
      const Cx out{fr.re * acc[r].re - fr.im * acc[r].im, fr.re * acc[r].im + fr.im * acc[r].re};
      y_out[i0 + r] = out;
      z[i0 + r].re = z[i0 + r].re + cm * out.re;
      z[i0 + r].im = z[i0 + r].im + cm * out.im;
    }
  }
}

// The same for Q = diag(e) P with P real and fixed for the rod: y_out = e (P y), and
// z += cm y_out. A real cell times a complex vector: two products per cell instead of four.
template <int N>
inline void mul_vec_real_add(const double* p, const Cx* e, const Cx* y, Cx* y_out, int n_rt, v8d cm,
                             Cx* z) {
  const int n = N > 0 ? N : n_rt;
  constexpr int kRows = rows_per_group<N>();
  for (int i0 = 0; i0 < n; i0 += kRows) {
    Cx acc[kRows];
#pragma GCC unroll 4
    for (int r = 0; r < kRows; ++r) acc[r] = Cx{v8d{}, v8d{}};
#pragma GCC unroll 4
    for (int k = 0; k < n; ++k) {
      const v8d yr = y[k].re, yi = y[k].im;
#pragma GCC unroll 4
      for (int r = 0; r < kRows; ++r) {
        const v8d x = splat(p[(i0 + r) * n + k]);
        acc[r].re = acc[r].re + x * yr;
        acc[r].im = acc[r].im + x * yi;
      }
    }
#pragma GCC unroll 4
    for (int r = 0; r < kRows; ++r) {
      const Cx& er = e[i0 + r];
      const Cx out{er.re * acc[r].re - er.im * acc[r].im, er.re * acc[r].im + er.im * acc[r].re};
      y_out[i0 + r] = out;
      z[i0 + r].re = z[i0 + r].re + cm * out.re;
      z[i0 + r].im = z[i0 + r].im + cm * out.im;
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
  const bool factored = in.c_re != nullptr;
  const int n_q = factored ? 0 : nn;
  Cx* y = static_cast<Cx*>(work.reserve(
      sizeof(Cx) * std::size_t(n_q + 4 * n + in.n_layers + in.n_z + in.n_g)));
  Cx* y_next = y + n;
  Cx* z = y_next + n;
  Cx* row_f = z + n;
  Cx* f_layer = row_f + n;
  Cx* ez = f_layer + in.n_layers;
  Cx* gd = ez + in.n_z;  // the damping in .re
  Cx* q = gd + in.n_g;

  structure_factors(in, bt, f_layer);

  // What changes along the rod: e^{2 pi i zeta z} per distinct height and the damping
  // per distinct spread.
  const v8d zed = lanes::load(bt.zed);
  for (int d = 0; d < in.n_z; ++d) {
    v8d s, c;
    lanes::sincos(splat(kTwoPi) * (zed * splat(in.zs[d])), s, c);
    ez[d] = Cx{c, s};
  }
  for (int g = 0; g < in.n_g; ++g) gd[g].re = lanes::exp(splat(in.gs[g]) * zed * zed);

  if (factored) {
    // Row factors of Q = diag(row_f) C.
    for (int i = 0; i < n; ++i) {
      Cx f = in.row_z[i] >= 0 ? ez[in.row_z[i]] : Cx{splat(1.0), v8d{}};
      if (in.row_g[i] >= 0) {
        f.re = f.re * gd[in.row_g[i]].re;
        f.im = f.im * gd[in.row_g[i]].re;
      }
      row_f[i] = f;
    }
  } else {
    // Transition matrix at the batch's points.
    const v8d rt1 = splat(in.rt1);
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) {
        Cx acc{v8d{}, v8d{}};
        for (int t = in.tr_begin[i * n + j]; t < in.tr_begin[i * n + j + 1]; ++t) {
          v8d wr = splat(in.tc_re[t]), wi = splat(in.tc_im[t]);
          if (in.tgi[t] >= 0) {
            wr = wr * gd[in.tgi[t]].re;
            wi = wi * gd[in.tgi[t]].re;
          }
          const Cx& e = ez[in.tzi[t]];
          acc.re = acc.re + (wr * e.re - wi * e.im);
          acc.im = acc.im + (wr * e.im + wi * e.re);
        }
        q[i * n + j].re = rt1 * acc.re;
        q[i * n + j].im = rt1 * acc.im;
      }
    }
  }

  // A = conj(F) F^T has rank one, so Re Tr(A W R) = Re u^T R v with u_k = W_k F_k and
  // v = conj(F). With R = I + sum coef[m] Q^m, R v needs only the vectors Q^m v: n^2
  // operations per power instead of the n^3 of a matrix power, with the same sum.
  if (in.p_real) {
    // Q = diag(row_f a) P diag(b). The powers go through w = diag(b) y:
    // w' = diag(b row_f a) P w, and z = v + diag(conj b) sum coef[m] w_m, since |b| = 1.
    for (int i = 0; i < n; ++i) {
      const Cx f = row_f[i];
      const v8d ar = splat(in.a_re[i]), ai = splat(in.a_im[i]);
      const v8d br = splat(in.b_re[i]), bi = splat(in.b_im[i]);
      const Cx fa{f.re * ar - f.im * ai, f.re * ai + f.im * ar};
      row_f[i] = Cx{br * fa.re - bi * fa.im, br * fa.im + bi * fa.re};
      const Cx fl = f_layer[in.layer_of[i]];
      const Cx v{fl.re, -fl.im};
      y[i] = Cx{br * v.re - bi * v.im, br * v.im + bi * v.re};
      z[i] = Cx{v8d{}, v8d{}};
    }
    for (int m = 1; m < in.csds_max; ++m) {
      mul_vec_real_add<N>(in.p_real, row_f, y, y_next, n, splat(in.coef[m]), z);
      std::swap(y, y_next);
    }
    v8d trace{};
    for (int k = 0; k < n; ++k) {
      const Cx fk = f_layer[in.layer_of[k]];
      const v8d br = splat(in.b_re[k]), bi = splat(in.b_im[k]);
      // conj(b) z' added to v = conj(F).
      const v8d zr = fk.re + (br * z[k].re + bi * z[k].im);
      const v8d zi = -fk.im + (br * z[k].im - bi * z[k].re);
      const v8d w = splat(in.wi[k]);
      trace = trace + w * (fk.re * zr - fk.im * zi);
    }
    lanes::store(bt.out, trace);
    return;
  }
  for (int i = 0; i < n; ++i) {
    const Cx f = f_layer[in.layer_of[i]];
    y[i] = Cx{f.re, -f.im};
    z[i] = y[i];
  }
  for (int m = 1; m < in.csds_max; ++m) {
    if (factored)
      mul_vec_diag_add<N>(in.c_re, in.c_im, row_f, y, y_next, n, splat(in.coef[m]), z);
    else
      mul_vec_add<N>(q, y, y_next, n, splat(in.coef[m]), z);
    std::swap(y, y_next);
  }
  v8d trace{};
  for (int k = 0; k < n; ++k) {
    const Cx fk = f_layer[in.layer_of[k]];
    const v8d w = splat(in.wi[k]);
    trace = trace + w * (fk.re * z[k].re - fk.im * z[k].im);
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
