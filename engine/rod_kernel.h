// Batched rod intensity: eight points of one rod at a time, in structure-of-arrays form.
// The arithmetic of every lane is that of one point computed on its own, in the same
// order of operations, so batching and threading never change a result.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

namespace zerulan {

constexpr int kRodLanes = 8;

struct SfAtomType {
  double b;        // temperature factor
  int sf_offset;   // first scattering-factor value in RodKernelInput::sf_table
  int atom_begin;  // atoms [atom_begin, atom_end) in the atom arrays
  int atom_end;
};

// Everything a batch needs that stays fixed for one rod.
struct RodKernelInput {
  int n = 0;  // order of the stacking matrices
  int csds_max = 0;
  const double* coef = nullptr;  // coef[1 .. csds_max-1]
  const double* wi = nullptr;    // [n]
  double rt1 = 0;                // 1 - probability of a random translation

  // Structure factors: state s carries layer layer_of[s]; layer l owns the atom types
  // [type_begin[l], type_begin[l+1]).
  int n_layers = 0;
  const int* layer_of = nullptr;
  const int* type_begin = nullptr;
  const SfAtomType* types = nullptr;
  const double* sf_table = nullptr;
  double step_sf = 0;
  const double *ax = nullptr, *ay = nullptr, *az = nullptr, *aocc = nullptr;

  // Translations of the pair (i, j): [tr_begin[i*n+j], tr_begin[i*n+j+1]). Only the
  // factor e^{2 pi i zeta z} and the spread damping along z change along a rod, so each
  // translation t carries its constant part tc[t] = p e^{2 pi i (h x + k y)} (p the
  // probability times the rod's damping factors), the index tzi[t] of its height in
  // zs[0 .. n_z) and the index tgi[t] of its damping exponent in gs[0 .. n_g) (-1: none);
  // a point computes each distinct height and exponent once.
  const int* tr_begin = nullptr;
  const double *tc_re = nullptr, *tc_im = nullptr;
  const int *tzi = nullptr, *tgi = nullptr;
  int n_z = 0, n_g = 0;
  const double *zs = nullptr, *gs = nullptr;

  // Set where every translation leaving state i has one height and one damping
  // (row_z[i], row_g[i]; -1 for none): then Q = diag(d(zeta)) C with the rod's fixed
  // C[i][j] = rt1 sum tc over the pair, and Q itself is never formed.
  const double *c_re = nullptr, *c_im = nullptr;
  const int *row_z = nullptr, *row_g = nullptr;

  // Set, besides, where C = diag(a) P diag(b) with P real: every translation into state j
  // has one in-plane phase b[j], or every one leaving state i one phase a[i] (the other
  // factor is then 1). The products become real times complex, half the operations.
  const double* p_real = nullptr;
  const double *a_re = nullptr, *a_im = nullptr, *b_re = nullptr, *b_im = nullptr;

  double h = 0, k = 0;  // the rod
};

// One batch: the rod points (zed) and, per lane, the point whose structure factors it uses
// (a point beyond the scattering-factor table reuses an earlier point's).
struct RodBatch {
  double zed[kRodLanes];
  double sf_h[kRodLanes], sf_k[kRodLanes], sf_zed[kRodLanes], sf_ess[kRodLanes];
  bool sf_valid[kRodLanes];
  double out[kRodLanes];
};

// Scratch storage reused from batch to batch (one per thread).
class RodWork {
 public:
  RodWork() = default;
  RodWork(const RodWork&) = delete;
  RodWork& operator=(const RodWork&) = delete;
  ~RodWork() { std::free(ptr_); }
  // 64-byte aligned storage of at least `bytes`, kept between calls.
  void* reserve(std::size_t bytes) {
    if (bytes > size_) {
      std::free(ptr_);
      size_ = (bytes + 63) / 64 * 64;
      ptr_ = std::aligned_alloc(64, size_);
      if (!ptr_) throw std::bad_alloc();
    }
    return ptr_;
  }

 private:
  void* ptr_ = nullptr;
  std::size_t size_ = 0;
};

// Computes out[] for all lanes, on the widest vector unit the processor has; every unit
// gives the same bits.
void rod_batch(const RodKernelInput& in, RodBatch& batch, RodWork& work);

}  // namespace zerulan
