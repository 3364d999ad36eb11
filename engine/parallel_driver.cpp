// Parallel evaluation of the rod points and of the powder pattern points, with the
// vectorised kernels. Each point's arithmetic is independent of the others, so the
// results do not depend on how many threads share the work.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include <sleef.h>

#include "engine_main.h"
#include "number_text.h"
#include "powder_kernel.h"
#include "rod_kernel.h"
#include "rod_symmetry.h"
#include "parallel_loop.h"

namespace zerulan {

namespace {

std::int32_t count_of(std::int32_t n) { return n < 0 ? 0 : n; }

double now_seconds() {
  using clock = std::chrono::steady_clock;
  return std::chrono::duration<double>(clock::now().time_since_epoch()).count();
}

// Index of x in the distinct values `seen`, added if new; values are told apart by
// their bits, so every value kept stands for exactly the ones mapped to it.
int index_of(std::vector<double>& seen, double x) {
  for (std::size_t i = 0; i < seen.size(); ++i)
    if (std::memcmp(&seen[i], &x, sizeof x) == 0) return int(i);
  seen.push_back(x);
  return int(seen.size() - 1);
}

// The model's layers, flattened for the kernel: atom types, their scattering factors
// and their atoms, for the distinct layer types that the states carry.
struct FlatLayers {
  std::vector<int> layer_of, type_begin;
  std::vector<SfAtomType> types;
  std::vector<double> sf, ax, ay, az, aocc;
};

// Where a rod point takes its structure factors from: kSelf (its own), a point of the
// same rod (>= 0), the carried point of an earlier rod, or none yet.
constexpr std::int32_t kSelf = -3, kCarried = -2, kNone = -1;

// One rod ready for the kernel.
struct RodJob {
  std::int32_t rod = 0;
  RodKernelInput in;
  std::vector<int> tr_begin, tzi, tgi, row_z, row_g;
  std::vector<double> tc_re, tc_im, zs, gs, c_re, c_im;
  std::vector<double> p_real, a_re, a_im, b_re, b_im;
  double inplane = 0;           // h^2/a^2 + k^2/b^2 of the rod
  std::vector<std::int32_t> src;  // per point; empty when every point uses its own
  bool carried_valid = false;
  double carried_h = 0, carried_k = 0, carried_zed = 0, carried_ess = 0;
  int nbatch = 0;
  // Each translation's probability times the rod's damping factors, in model order: with
  // the model's sign change proved, the rest of what depends on the sign of h or k.
  std::vector<double> p;
  // An earlier job whose intensities this rod takes (-1: computed here).
  int same_as = -1;
};

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

}  // namespace

struct RunState::RodJobs {
  FlatLayers layers;
  bool any_atom_type = false;
  std::int32_t n_layers = 0;
  std::vector<RodSignChange> sign_changes;
  std::vector<RodJob> jobs;
  std::size_t total_batches = 0;
};

void GlobalModel::progress(double fraction) {
  if (!state.progress_out) return;
  const double t = now_seconds();
  // Ten a second at most, but the end of the run is always told: a short run would
  // otherwise leave the bar where its last permitted line put it.
  const bool end = fraction >= 1;
  if (end && state.progress_end_told) return;
  if (!end && state.progress_last_time >= 0 && t - state.progress_last_time < 0.1) return;
  state.progress_end_told = state.progress_end_told || end;
  state.progress_last_time = t;
  const std::string line =
      "progress " + numtext::format_fixed(fraction < 0 ? 0.0 : (fraction > 1 ? 1.0 : fraction), 3) + "\n";
  std::fputs(line.c_str(), state.progress_out);
  std::fflush(state.progress_out);
}

void GlobalModel::prepare_rod_points(std::int32_t r) {
  const std::int32_t nv = count_of(NB_VALUES_RODS);
  const std::int32_t ns = count_of(MAT_SIZE);
  RealTable1& out = INT_ROD[std::size_t(r)];
  if (nv == 0) return;

  // The first point of the run goes through the plain routines: they refuse a model
  // they cannot compute, settle the layer type of every state, and prepare the
  // thickness weights, exactly as they would point by point.
  if (!state.first_point_done) {
    ZED = START_Z;
    MATRICE_A();
    MATRICE_Q();
    MATRICE_R();
    state.first_point_done = true;
  }
  // A model with more states than layer types and rotations on never reaches here
  // (the rotated copies make them equal); compute it the plain way if it ever does.
  const bool one_layer = NB_LAYER != MAT_SIZE;
  if (one_layer && TEST_ROT) {
    plain_rod_points(out);
    return;
  }

  if (!state.rod_jobs) {
    // Layers as the kernel reads them; they stay the same for every rod.
    state.rod_jobs = std::make_shared<RunState::RodJobs>();
    FlatLayers& fl = state.rod_jobs->layers;
    const std::int32_t n_layers =
        one_layer ? std::min<std::int32_t>(1, count_of(NB_LAYER)) : count_of(NB_LAYER);
    fl.layer_of.assign(std::size_t(ns), 0);
    fl.type_begin.push_back(0);
    const std::int32_t nsf = count_of(NB_SCAT_FAC);
    // Each layer type as the numbers its structure factor is computed from, in order; a
    // layer whose numbers have the same bits as an earlier one's has the same structure
    // factor at every point and is computed once.
    std::vector<std::vector<double>> seen;
    std::vector<int> distinct_of(std::size_t(n_layers), 0);
    for (std::int32_t l = 0; l < n_layers; ++l) {
      std::vector<double> key;
      const std::size_t li = std::size_t(l);
      for (std::int32_t t = 0; t < count_of(NB_TYPE_ATOM[li]); ++t) {
        const std::size_t ti = std::size_t(t);
        const std::int32_t na = count_of(NB_ATOM_TYPEX[li][ti]);
        key.push_back(double(na));
        key.push_back(D_WALLER[li][ti]);
        key.insert(key.end(), SCAT_FAC[li][ti].begin(), SCAT_FAC[li][ti].begin() + nsf);
        for (std::int32_t m = 0; m < na; ++m)
          for (const RealTable3* c : {&X, &Y, &Z, &OCCUP}) key.push_back((*c)[li][ti][std::size_t(m)]);
      }
      std::size_t d = 0;
      while (d < seen.size() && !(seen[d].size() == key.size() &&
                                  std::memcmp(seen[d].data(), key.data(), key.size() * sizeof(double)) == 0))
        ++d;
      distinct_of[li] = int(d);
      if (d < seen.size()) continue;
      seen.push_back(std::move(key));
      for (std::int32_t t = 0; t < count_of(NB_TYPE_ATOM[li]); ++t) {
        state.rod_jobs->any_atom_type = true;
        SfAtomType ty;
        ty.b = D_WALLER[li][std::size_t(t)];
        ty.sf_offset = int(fl.sf.size());
        const RealTable1& sf = SCAT_FAC[li][std::size_t(t)];
        fl.sf.insert(fl.sf.end(), sf.begin(), sf.begin() + nsf);
        ty.atom_begin = int(fl.ax.size());
        for (std::int32_t m = 0; m < count_of(NB_ATOM_TYPEX[li][std::size_t(t)]); ++m) {
          fl.ax.push_back(X[li][std::size_t(t)][std::size_t(m)]);
          fl.ay.push_back(Y[li][std::size_t(t)][std::size_t(m)]);
          fl.az.push_back(Z[li][std::size_t(t)][std::size_t(m)]);
          fl.aocc.push_back(OCCUP[li][std::size_t(t)][std::size_t(m)]);
        }
        ty.atom_end = int(fl.ax.size());
        fl.types.push_back(ty);
      }
      fl.type_begin.push_back(int(fl.types.size()));
    }
    state.rod_jobs->n_layers = std::int32_t(seen.size());
    state.rod_jobs->sign_changes = model_sign_changes(*this, n_layers);
    state.times.distinct_layers = int(seen.size());
    if (!one_layer)
      for (std::int32_t s = 0; s < ns; ++s) fl.layer_of[std::size_t(s)] = distinct_of[std::size_t(s)];
    // The kernel reads four nodes from the start of a table for lanes without a source.
    fl.sf.resize(fl.sf.size() + 4, 0.0);
    state.rod_jobs->jobs.reserve(std::size_t(count_of(NB_RODS)));
  }
  const bool any_atom_type = state.rod_jobs->any_atom_type;
  const FlatLayers& fl = state.rod_jobs->layers;
  state.rod_jobs->jobs.emplace_back();
  RodJob& job = state.rod_jobs->jobs.back();
  job.rod = r;

  // Translations of the rod: the constant part of each, with the rod's damping folded
  // into the probability in the order the plain routine multiplies them, and the
  // indices of its height and of its damping along z among the rod's distinct ones.
  constexpr double kPi = std::numbers::pi;
  const double h_rod = double(H_INDEX), k_rod = double(K_INDEX);
  const double rt1 = 1.0 - RANDOM_TRANSLAT;
  job.tr_begin.assign(std::size_t(ns) * std::size_t(ns) + 1, 0);
  job.row_z.assign(std::size_t(ns), -1);
  job.row_g.assign(std::size_t(ns), -1);
  bool rows_share = true;  // every row has one height and one damping
  // In-plane phase of every translation, and whether one phase serves each column (or
  // each row): then C's phases come out as a diagonal factor on that side.
  std::vector<Sleef_double_2> phase;
  std::vector<int> col_phase(std::size_t(ns), -1), row_phase(std::size_t(ns), -1);
  bool cols_one_phase = true, rows_one_phase = true;
  const auto same_phase = [](const Sleef_double_2& u, const Sleef_double_2& v) {
    return std::memcmp(&u.x, &v.x, sizeof u.x) == 0 && std::memcmp(&u.y, &v.y, sizeof u.y) == 0;
  };
  for (std::int32_t i = 0; i < ns; ++i) {
    bool row_seen = false;
    for (std::int32_t j = 0; j < ns; ++j) {
      const std::size_t ij = std::size_t(i) * std::size_t(ns) + std::size_t(j);
      job.tr_begin[ij] = int(job.tc_re.size());
      const std::size_t nk = std::size_t(count_of(NB_TRANSLAT[std::size_t(i)][std::size_t(j)]));
      for (std::size_t k = 0; k < nk; ++k) {
        const double p = PROBA_TRANSLAT_M[std::size_t(i)][std::size_t(j)][k] *
                         COEFF_A[std::size_t(i)][std::size_t(j)][k] *
                         COEFF_B[std::size_t(i)][std::size_t(j)][k];
        const double x = X_TRANSLAT[std::size_t(i)][std::size_t(j)][k];
        const double y = Y_TRANSLAT[std::size_t(i)][std::size_t(j)][k];
        const double sz = SIGMA_Z[std::size_t(i)][std::size_t(j)][k];
        // SLEEF's deterministic scalar sine and cosine: the bits of the vector ones.
        const Sleef_double_2 sc = Sleef_cinz_sincosd1_u35purec(2.0 * kPi * (h_rod * x + k_rod * y));
        job.p.push_back(p);
        const int t = int(phase.size());
        phase.push_back(sc);
        for (auto [first, one] : {std::pair{&col_phase[std::size_t(j)], &cols_one_phase},
                                  std::pair{&row_phase[std::size_t(i)], &rows_one_phase}}) {
          if (*first < 0) *first = t;
          else if (!same_phase(phase[std::size_t(*first)], sc)) *one = false;
        }
        job.tc_re.push_back(p * sc.y);
        job.tc_im.push_back(p * sc.x);
        const int zi = index_of(job.zs, Z_TRANSLAT[std::size_t(i)][std::size_t(j)][k]);
        const int gi = std::fabs(sz) > 1e-15 ? index_of(job.gs, -2.0 * kPi * kPi * sz * sz) : -1;
        job.tzi.push_back(zi);
        job.tgi.push_back(gi);
        if (!row_seen) {
          job.row_z[std::size_t(i)] = zi;
          job.row_g[std::size_t(i)] = gi;
          row_seen = true;
        } else if (zi != job.row_z[std::size_t(i)] || gi != job.row_g[std::size_t(i)]) {
          rows_share = false;
        }
      }
      job.tr_begin[ij + 1] = int(job.tc_re.size());
    }
  }
  if (rows_share) {
    // Q[i][j] = d_i(zeta) C[i][j]: the sum over the pair's translations is the kernel's
    // sum, the factor of the row taken out.
    job.c_re.assign(std::size_t(ns) * std::size_t(ns), 0.0);
    job.c_im.assign(std::size_t(ns) * std::size_t(ns), 0.0);
    for (std::size_t ij = 0; ij < std::size_t(ns) * std::size_t(ns); ++ij) {
      double re = 0, im = 0;
      for (int t = job.tr_begin[ij]; t < job.tr_begin[ij + 1]; ++t) {
        re += job.tc_re[std::size_t(t)];
        im += job.tc_im[std::size_t(t)];
      }
      job.c_re[ij] = rt1 * re;
      job.c_im[ij] = rt1 * im;
    }
    if (cols_one_phase || rows_one_phase) {
      // C = diag(a) P diag(b): P[i][j] = rt1 times the pair's summed probability, and the
      // phase on the side where it is one per state (1 where a state has no translation).
      job.p_real.assign(std::size_t(ns) * std::size_t(ns), 0.0);
      for (std::size_t ij = 0; ij < std::size_t(ns) * std::size_t(ns); ++ij) {
        double sum = 0;
        for (int t = job.tr_begin[ij]; t < job.tr_begin[ij + 1]; ++t) sum += job.p[std::size_t(t)];
        job.p_real[ij] = rt1 * sum;
      }
      job.a_re.assign(std::size_t(ns), 1.0);
      job.a_im.assign(std::size_t(ns), 0.0);
      job.b_re = job.a_re;
      job.b_im = job.a_im;
      std::vector<double>& side_re = cols_one_phase ? job.b_re : job.a_re;
      std::vector<double>& side_im = cols_one_phase ? job.b_im : job.a_im;
      const std::vector<int>& first = cols_one_phase ? col_phase : row_phase;
      for (std::size_t s = 0; s < std::size_t(ns); ++s)
        if (first[s] >= 0) {
          side_re[s] = phase[std::size_t(first[s])].y;
          side_im[s] = phase[std::size_t(first[s])].x;
        }
    }
  }

  RodKernelInput& in = job.in;
  in.n = ns;
  in.csds_max = CSDS_MAX;
  in.coef = COEF.data();
  in.wi = WI.data();
  in.rt1 = rt1;
  in.n_layers = state.rod_jobs->n_layers;
  in.layer_of = fl.layer_of.data();
  in.type_begin = fl.type_begin.data();
  in.types = fl.types.data();
  in.sf_table = fl.sf.data();
  in.step_sf = STEP_SCAT_FAC;
  in.ax = fl.ax.data();
  in.ay = fl.ay.data();
  in.az = fl.az.data();
  in.aocc = fl.aocc.data();
  in.tr_begin = job.tr_begin.data();
  in.tc_re = job.tc_re.data();
  in.tc_im = job.tc_im.data();
  in.tzi = job.tzi.data();
  in.tgi = job.tgi.data();
  in.n_z = int(job.zs.size());
  in.n_g = int(job.gs.size());
  in.zs = job.zs.data();
  in.gs = job.gs.data();
  if (rows_share) {
    ++state.times.rods_factored;
    in.c_re = job.c_re.data();
    in.c_im = job.c_im.data();
    in.row_z = job.row_z.data();
    in.row_g = job.row_g.data();
    if (!job.p_real.empty()) {
      in.p_real = job.p_real.data();
      in.a_re = job.a_re.data();
      in.a_im = job.a_im.data();
      in.b_re = job.b_re.data();
      in.b_im = job.b_im.data();
    }
  }
  in.h = double(H_INDEX);
  in.k = double(K_INDEX);

  // Which point's structure factors each point uses: its own while the scattering vector
  // lies inside the table, otherwise the last such point before it, in run order. Only
  // the exceptions are stored; the batches are filled when they are computed.
  const std::int64_t h = H_INDEX, k = K_INDEX;
  job.inplane = double(h * h) / (PARAM_A * PARAM_A) + double(k * k) / (PARAM_B * PARAM_B);
  if (state.sf_source_valid) {
    job.carried_valid = true;
    job.carried_h = state.sf_source_h;
    job.carried_k = state.sf_source_k;
    job.carried_zed = state.sf_source_zed;
    job.carried_ess = state.sf_source_ess;
  }
  std::int32_t last_inside = -1;
  for (std::int32_t j = 0; j < nv && any_atom_type; ++j) {
    const double zed = j * STEP_Z + START_Z;
    const double ess = std::sqrt(zed * zed + job.inplane);
    if (!std::isfinite(ess)) throw ModelError("the scattering vector is undefined for this cell");
    bool inside = !(double(std::int64_t(NB_SCAT_FAC) - 1) * STEP_SCAT_FAC - ess < 0.0);
    if (inside) {
      const std::int64_t emm = std::int64_t(ess / STEP_SCAT_FAC);
      if (emm != 0 && emm - NB_SCAT_FAC + 2 >= 0) inside = false;
    }
    if (inside) {
      last_inside = j;
      state.sf_source_valid = true;
      state.sf_source_h = double(H_INDEX);
      state.sf_source_k = double(K_INDEX);
      state.sf_source_zed = zed;
      state.sf_source_ess = ess;
    }
    if (inside && job.src.empty()) continue;
    if (job.src.empty()) {
      job.src.reserve(std::size_t(nv));
      job.src.assign(std::size_t(j), kSelf);
    }
    job.src.push_back(inside ? kSelf : (last_inside >= 0 ? last_inside
                                                          : (job.carried_valid ? kCarried : kNone)));
  }
  if (!any_atom_type) job.src.assign(std::size_t(nv), kNone);
  else if (!job.src.empty()) job.src.resize(std::size_t(nv), job.src.back());

  // A rod that the model's sign change (or none) maps onto an earlier one has that rod's
  // intensities, provided the sign-dependent damping came out the same and no point
  // borrows structure factors from the rod before it, which differs between the two.
  const auto borrows = [](const RodJob& jb) {
    return std::find(jb.src.begin(), jb.src.end(), kCarried) != jb.src.end();
  };
  if (!borrows(job)) {
    const auto& jobs = state.rod_jobs->jobs;
    for (std::size_t e = 0; e + 1 < jobs.size() && job.same_as < 0; ++e) {
      const RodJob& earlier = jobs[e];
      if (earlier.same_as >= 0 || borrows(earlier) || earlier.src != job.src || !same_bits(earlier.p, job.p))
        continue;
      const auto maps = [&](RodSignChange g) {
        return earlier.in.h == g.h_sign * job.in.h && earlier.in.k == g.k_sign * job.in.k;
      };
      if (maps(RodSignChange{}) ||
          std::any_of(state.rod_jobs->sign_changes.begin(), state.rod_jobs->sign_changes.end(), maps))
        job.same_as = int(e);
    }
  }
  if (job.same_as >= 0) {
    ++state.times.rods_folded;
    job.nbatch = 0;
    return;
  }
  job.nbatch = (nv + kRodLanes - 1) / kRodLanes;
  state.rod_jobs->total_batches += std::size_t(job.nbatch);
  // The powers of Q applied to a vector: a complex multiply-add per cell and one per state.
  // Real cells halve the products.
  const double n2 = double(ns) * ns;
  if (!job.p_real.empty()) ++state.times.rods_real;
  state.times.rod_flops += double(nv) * (CSDS_MAX > 1 ? CSDS_MAX - 1 : 0) *
                           (n2 * (job.p_real.empty() ? 8.0 : 4.0) + ns * 4.0);
}

void GlobalModel::compute_prepared_rods() {
  if (!state.rod_jobs) return;
  const std::int32_t nv = count_of(NB_VALUES_RODS);
  std::vector<std::pair<int, int>> work_items;  // (job, batch)
  work_items.reserve(state.rod_jobs->total_batches);
  for (std::size_t jb = 0; jb < state.rod_jobs->jobs.size(); ++jb)
    for (int bi = 0; bi < state.rod_jobs->jobs[jb].nbatch; ++bi)
      work_items.emplace_back(int(jb), int(bi));
  const int n_items = int(work_items.size());
  // Share of the run's time spent on rods, from this machine's typical rates, so the
  // progress bar moves evenly across both stages.
  {
    const double rods = state.times.rod_flops / 2.5e10;
    const double powder = (DISTRIB_CSD_AB ? 13.0 : 1.0) * count_of(NB_RODS) *
                          count_of(NB_VALUES_POW) * 200.0 * 0.9e-9;
    state.progress_rod_share = rods + powder > 0 ? rods / (rods + powder) : 0.5;
  }
  const double rod_share = state.progress_rod_share;
  const int threads = state.thread_count();
  state.times.threads = threads;
  while (int(state.rod_work.size()) < threads) state.rod_work.push_back(std::make_unique<RodWork>());
  parallel_for(threads, n_items, [&](int it, int slot) {
    const RodJob& job = state.rod_jobs->jobs[std::size_t(work_items[std::size_t(it)].first)];
    const int bi = work_items[std::size_t(it)].second;
    RodBatch b;
    for (int lane = 0; lane < kRodLanes; ++lane) {
      // The last batch is padded with the rod's last point.
      const std::int32_t j = std::min(bi * kRodLanes + lane, nv - 1);
      b.zed[lane] = j * STEP_Z + START_Z;
      const std::int32_t src = job.src.empty() ? kSelf : job.src[std::size_t(j)];
      const std::int32_t p = src == kSelf ? j : src;
      b.sf_valid[lane] = p != kNone;
      if (p >= 0) {
        b.sf_h[lane] = job.in.h;
        b.sf_k[lane] = job.in.k;
        b.sf_zed[lane] = p * STEP_Z + START_Z;
        b.sf_ess[lane] = std::sqrt(b.sf_zed[lane] * b.sf_zed[lane] + job.inplane);
      } else {
        b.sf_h[lane] = job.carried_h;
        b.sf_k[lane] = job.carried_k;
        b.sf_zed[lane] = job.carried_zed;
        b.sf_ess[lane] = job.carried_ess;
      }
    }
    rod_batch(job.in, b, *state.rod_work[std::size_t(slot)]);
    RealTable1& out = INT_ROD[std::size_t(job.rod)];
    for (int lane = 0; lane < kRodLanes; ++lane) {
      const std::int32_t j = bi * kRodLanes + lane;
      if (j < nv) out[std::size_t(j)] = b.out[lane];
    }
    if (slot == 0) progress(rod_share * (it + 1) / n_items);
  });
  for (const RodJob& job : state.rod_jobs->jobs)
    if (job.same_as >= 0)
      INT_ROD[std::size_t(job.rod)] = INT_ROD[std::size_t(state.rod_jobs->jobs[std::size_t(job.same_as)].rod)];
  state.rod_jobs.reset();
}

bool GlobalModel::integrate_powder_fast(const double* radii, const double* freq, int nb_radii,
                                        double s_zero_min) {
  const std::int32_t nr = count_of(NB_RODS);
  const std::int32_t np = count_of(NB_VALUES_POW);
  // Models the plain routine refuses part-way (a zero step along the rods, a powder
  // range past 2/lambda) go through it, so the refusal comes where it would.
  if (nr > 0) {
    if (STEP_Z == 0.0) return false;
    for (std::int32_t i = 0; i < np; ++i) {
      const double S = i * STEP_POW_S + START_POW_S;
      if (S > 0.0 && LAMBDA * S * 0.5 > 1.0) return false;
    }
  }
  std::vector<PowderRod> rods;
  rods.reserve(std::size_t(nb_radii) * std::size_t(nr));
  for (int k = 0; k < nb_radii; ++k)
    for (std::int32_t L = 0; L < nr; ++L) rods.push_back(powder_rod_geometry(radii[k], L, s_zero_min));
  // Rods with the same geometry and intensities bit for bit (rods of the model's symmetry,
  // where the cell's angle leaves their in-plane distances equal) share their sums.
  const std::size_t nv = std::size_t(count_of(NB_VALUES_RODS));
  for (int k = 0; k < nb_radii; ++k)
    for (std::int32_t L = 1; L < nr; ++L) {
      PowderRod& g = rods[std::size_t(k) * std::size_t(nr) + std::size_t(L)];
      for (std::int32_t e = 0; e < L && g.same_as < 0; ++e) {
        const PowderRod& f = rods[std::size_t(k) * std::size_t(nr) + std::size_t(e)];
        const double a[] = {g.s_zero, g.radius, g.radius_cube, g.x_max, g.sigm};
        const double b[] = {f.s_zero, f.radius, f.radius_cube, f.x_max, f.sigm};
        if (f.same_as < 0 && std::memcmp(a, b, sizeof a) == 0 &&
            (g.rod == f.rod || std::memcmp(g.rod, f.rod, nv * sizeof(double)) == 0))
          g.same_as = e;
      }
      if (k == 0 && g.same_as >= 0) ++state.times.powder_rods_shared;
    }
  // Rods computed for themselves with one geometry form rings of at most kRingRods.
  for (int k = 0; k < nb_radii; ++k) {
    PowderRod* cls = rods.data() + std::size_t(k) * std::size_t(nr);
    for (std::int32_t L = 0; L < nr; ++L) {
      PowderRod& leader = cls[L];
      if (leader.same_as >= 0 || leader.in_ring) continue;
      const double a[] = {leader.s_zero, leader.radius, leader.x_max};
      PowderRod* last = &leader;
      int members = 1;
      for (std::int32_t e = L + 1; e < nr && members < kRingRods; ++e) {
        PowderRod& g = cls[e];
        const double b[] = {g.s_zero, g.radius, g.x_max};
        if (g.same_as >= 0 || g.in_ring || std::memcmp(a, b, sizeof a) != 0) continue;
        g.in_ring = true;
        last->next_in_ring = e;
        last = &g;
        ++members;
      }
    }
  }

  PowderKernelInput in;
  in.nb_rods = nr;
  in.nb_values_rods = NB_VALUES_RODS;
  in.start_z = START_Z;
  in.step_z = STEP_Z;
  in.tur3 = TUR3.data();
  in.nb_tur3 = int(TUR3.size());
  in.step_tur3 = STEP_TUR3;
  in.orien = ORIEN.data();
  in.nb_orien = int(ORIEN.size());
  {
    // Angles fold into [0, 90] degrees, so the nodes read are those up to one past 90.
    const double reach = std::floor((PI / 2.0) / STEP_PHI) + 2.0;
    const std::size_t used = reach < double(ORIEN.size()) ? std::size_t(reach) : ORIEN.size();
    in.orien_flat = used > 0 && std::all_of(ORIEN.begin(), ORIEN.begin() + std::ptrdiff_t(used),
                                            [&](double v) { return v == ORIEN[0]; });
  }
  in.step_phi = STEP_PHI;
  in.distrib = DISTRIB_CSD_AB;
  in.nb_radii = nb_radii;
  in.freq = freq;
  in.rods = rods.data();
  in.area_unit = AREA_UNIT;
  in.lambda = LAMBDA;

  const double rod_share = state.progress_rod_share;
  // Pattern points in chunks of 16: each point's sum keeps its order whoever computes it.
  constexpr int kChunk = 16;
  const int n_chunks = (np + kChunk - 1) / kChunk;
  const int threads = state.thread_count();
  state.times.threads = threads;
  std::vector<std::vector<double>> rod_sums(std::size_t(threads), std::vector<double>(std::size_t(nr) * 8));
  parallel_for(threads, n_chunks, [&](int c, int slot) {
    const std::int32_t end = std::min<std::int32_t>(np, (c + 1) * kChunk);
    double* sums = rod_sums[std::size_t(slot)].data();
    for (std::int32_t i = c * kChunk; i < end; ++i)
      POWDER_INT[std::size_t(i)] = powder_point(in, i * STEP_POW_S + START_POW_S, sums);
    if (slot == 0) progress(rod_share + (1.0 - rod_share) * end / np);
  });
  state.times.powder_samples += double(np) * nb_radii * nr * 200.0;
  return true;
}

}  // namespace zerulan
