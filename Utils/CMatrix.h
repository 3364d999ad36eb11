// TCMATRIX: the engine's square complex matrix, and the identity, product and trace
// routines of the rod calculation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "cplx.h"

namespace zerulan {

// A complex matrix created with RC rows and CC columns holds (RC + 1) x (CC + 1) cells,
// so both the 1-based range of its own operations and the 0-based range of the rod
// calculation are valid. The cells are one contiguous row-major block.
class TCMATRIX {
 public:
  TCMATRIX() = default;
  // CREATE: SETROWCOUNT(RC), then SETCOLCOUNT(CC); every cell is zero.
  TCMATRIX(std::int32_t RC, std::int32_t CC);

  // Storage rows become RC + 1; existing rows keep their cells. New rows get the
  // current width, zero-filled, so the storage stays rectangular.
  void SETROWCOUNT(std::int32_t RC);
  // Every storage row becomes CC + 1 cells; the overlap keeps its values, new cells are
  // zero.
  void SETCOLCOUNT(std::int32_t CC);
  std::int32_t GETROWCOUNT() const { return rows_ - 1; }
  std::int32_t GETCOLCOUNT() const { return width_ - 1; }
  // Resizes, then zeroes cells [1..RC][1..CC] (row 0 and column 0 keep their values).
  void ZEROSC(std::int32_t RC, std::int32_t CC);

  // The matrix a fresh CREATE(RC, CC) would give, reusing the storage when the size is
  // unchanged: every cell zero, no allocation.
  void reset(std::int32_t RC, std::int32_t CC);

  TCPLX* operator[](std::int32_t row) { return CELLS.data() + std::ptrdiff_t(row) * width_; }
  const TCPLX* operator[](std::int32_t row) const {
    return CELLS.data() + std::ptrdiff_t(row) * width_;
  }

  void swap(TCMATRIX& other) noexcept;

 private:
  std::vector<TCPLX> CELLS;
  std::int32_t rows_ = 0;   // storage rows
  std::int32_t width_ = 0;  // cells per storage row
};

// A new RC x CC zero matrix; the caller owns it.
TCMATRIX ZEROSC(std::int32_t RC, std::int32_t CC);

// The identity over MAT_SIZE x MAT_SIZE cells of a table indexed from 0.
using CplxTable2 = std::vector<std::vector<TCPLX>>;
void UNIT_MATRIX_CMPX(std::int32_t MAT_SIZE, CplxTable2& UNIT_MATRIX_CPLX);

// MATR = MAT1 x MAT2 over cells 0..SIZE-1. MATR must be a third matrix: every cell is
// summed in place from ZEROC in increasing K.
void MULT_MATRIX_CMPX(std::int32_t SIZE, const TCMATRIX& MAT1, const TCMATRIX& MAT2,
                      TCMATRIX& MATR);

// Sum of the real parts of MAT[I][I], I = 0..MAT_SIZE-1, in increasing I.
double RE_TRACE(const TCMATRIX& MAT, std::int32_t MAT_SIZE);

}  // namespace zerulan
