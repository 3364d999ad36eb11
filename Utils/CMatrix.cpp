// TCMATRIX storage and the identity, product and trace routines.
#include "CMatrix.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <utility>

namespace zerulan {

namespace {
std::int32_t storage_count(std::int32_t count) { return count < 0 ? 0 : count + 1; }
}  // namespace

TCMATRIX::TCMATRIX(std::int32_t RC, std::int32_t CC) {
  SETROWCOUNT(RC);
  SETCOLCOUNT(CC);
}

void TCMATRIX::SETROWCOUNT(std::int32_t RC) {
  rows_ = storage_count(RC);
  CELLS.resize(std::size_t(rows_) * std::size_t(width_), ZEROC);
}

void TCMATRIX::SETCOLCOUNT(std::int32_t CC) {
  const std::int32_t width = storage_count(CC);
  if (width == width_) return;
  std::vector<TCPLX> cells(std::size_t(rows_) * std::size_t(width), ZEROC);
  const std::int32_t keep = std::min(width, width_);
  for (std::int32_t r = 0; r < rows_; ++r)
    std::copy_n(CELLS.begin() + std::ptrdiff_t(r) * width_, keep,
                cells.begin() + std::ptrdiff_t(r) * width);
  CELLS.swap(cells);
  width_ = width;
}

void TCMATRIX::ZEROSC(std::int32_t RC, std::int32_t CC) {
  SETROWCOUNT(RC);
  SETCOLCOUNT(CC);
  for (std::int32_t i = 1; i <= RC; ++i)
    for (std::int32_t j = 1; j <= CC; ++j) (*this)[i][j] = ZEROC;
}

void TCMATRIX::reset(std::int32_t RC, std::int32_t CC) {
  const std::int32_t rows = storage_count(RC);
  const std::int32_t width = storage_count(CC);
  rows_ = rows;
  width_ = width;
  CELLS.assign(std::size_t(rows) * std::size_t(width), ZEROC);
}

void TCMATRIX::swap(TCMATRIX& other) noexcept {
  CELLS.swap(other.CELLS);
  std::swap(rows_, other.rows_);
  std::swap(width_, other.width_);
}

TCMATRIX ZEROSC(std::int32_t RC, std::int32_t CC) {
  TCMATRIX m(RC, CC);
  m.ZEROSC(RC, CC);
  return m;
}

void UNIT_MATRIX_CMPX(std::int32_t MAT_SIZE, CplxTable2& UNIT_MATRIX_CPLX) {
  for (std::int32_t I = 0; I < MAT_SIZE; ++I)
    for (std::int32_t J = 0; J < MAT_SIZE; ++J)
      UNIT_MATRIX_CPLX[I][J] = TCPLX{I == J ? 1.0 : 0.0, 0.0};
}

void MULT_MATRIX_CMPX(std::int32_t SIZE, const TCMATRIX& MAT1, const TCMATRIX& MAT2,
                      TCMATRIX& MATR) {
  assert(&MATR != &MAT1 && &MATR != &MAT2);
  for (std::int32_t I = 0; I < SIZE; ++I) {
    const TCPLX* row1 = MAT1[I];
    TCPLX* out = MATR[I];
    for (std::int32_t J = 0; J < SIZE; ++J) {
      // Summing in a local gives the same roundings as summing in the cell.
      TCPLX sum = ZEROC;
      for (std::int32_t K = 0; K < SIZE; ++K) sum = ADDC(sum, MULC(row1[K], MAT2[K][J]));
      out[J] = sum;
    }
  }
}

double RE_TRACE(const TCMATRIX& MAT, std::int32_t MAT_SIZE) {
  double trace = 0.0;
  for (std::int32_t I = 0; I < MAT_SIZE; ++I) trace += MAT[I][I].RE;
  return trace;
}

}  // namespace zerulan
