// Complex numbers and complex matrices of the rod calculation.
#include <gtest/gtest.h>

#include <cmath>

#include "CMatrix.h"

namespace zerulan {
namespace {

void expect_cplx(TCPLX z, double re, double im) {
  EXPECT_EQ(z.RE, re);
  EXPECT_EQ(z.IM, im);
}

TEST(Complex, FourOperations) {
  expect_cplx(MULC({1, 2}, {3, 4}), -5, 10);
  expect_cplx(PMULC(2, {1.5, -1}), 3, -2);
  expect_cplx(ADDC({1, 2}, {3, 4}), 4, 6);
  expect_cplx(CONJC({1, 2}), 1, -2);
}

TEST(Complex, ConjugateOfRealFlipsTheSignOfZero) {
  const TCPLX c = CONJC({3.0, 0.0});
  EXPECT_EQ(c.IM, 0.0);
  EXPECT_TRUE(std::signbit(c.IM));
  EXPECT_FALSE(std::signbit(CONJC({3.0, -0.0}).IM));
}

TEST(Matrix, ZeroscHasBothIndexRangesAndZeroCells) {
  const TCMATRIX m = ZEROSC(3, 3);
  EXPECT_EQ(m.GETROWCOUNT(), 3);
  EXPECT_EQ(m.GETCOLCOUNT(), 3);
  for (int i = 0; i <= 3; ++i)
    for (int j = 0; j <= 3; ++j) {
      SCOPED_TRACE(testing::Message() << i << "," << j);
      expect_cplx(m[i][j], 0, 0);
    }
}

TEST(Matrix, ResizingKeepsTheOverlapAndZeroesNewCells) {
  TCMATRIX m(2, 2);
  m[1][2] = {7, 8};
  m[2][1] = {5, 6};
  m.SETCOLCOUNT(4);
  EXPECT_EQ(m.GETCOLCOUNT(), 4);
  expect_cplx(m[1][2], 7, 8);
  expect_cplx(m[2][1], 5, 6);
  expect_cplx(m[1][4], 0, 0);
  m.SETROWCOUNT(3);
  EXPECT_EQ(m.GETROWCOUNT(), 3);
  expect_cplx(m[1][2], 7, 8);
  expect_cplx(m[3][4], 0, 0);
  m.SETCOLCOUNT(1);
  expect_cplx(m[2][1], 5, 6);
}

TEST(Matrix, ZeroscMethodClearsOnlyTheOneBasedCells) {
  TCMATRIX m(2, 2);
  m[0][0] = {1, 1};
  m[1][1] = {2, 2};
  m[2][2] = {3, 3};
  m.ZEROSC(2, 2);
  expect_cplx(m[0][0], 1, 1);
  expect_cplx(m[1][1], 0, 0);
  expect_cplx(m[2][2], 0, 0);
}

TEST(Matrix, ResetGivesAFreshZeroMatrix) {
  TCMATRIX m(2, 2);
  m[0][0] = {1, 1};
  m[2][2] = {3, 3};
  m.reset(2, 2);
  for (int i = 0; i <= 2; ++i)
    for (int j = 0; j <= 2; ++j) expect_cplx(m[i][j], 0, 0);
  m.reset(4, 4);
  EXPECT_EQ(m.GETROWCOUNT(), 4);
  EXPECT_EQ(m.GETCOLCOUNT(), 4);
  expect_cplx(m[4][4], 0, 0);
}

TEST(Matrix, UnitMatrixIsTheIdentity) {
  CplxTable2 unit(3, std::vector<TCPLX>(3, TCPLX{9, 9}));
  UNIT_MATRIX_CMPX(3, unit);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) expect_cplx(unit[i][j], i == j ? 1.0 : 0.0, 0.0);
}

TEST(Matrix, ProductOfSizeZeroLeavesTheResultUntouched) {
  TCMATRIX a = ZEROSC(2, 2), b = ZEROSC(2, 2), r = ZEROSC(2, 2);
  a[0][0] = {1, 1};
  b[0][0] = {1, 1};
  r[0][0] = {4, 5};
  MULT_MATRIX_CMPX(0, a, b, r);
  expect_cplx(r[0][0], 4, 5);
}

TEST(Matrix, ProductWithTheIdentityCopies) {
  TCMATRIX unit = ZEROSC(3, 3), b = ZEROSC(3, 3), r = ZEROSC(3, 3);
  for (int i = 0; i < 3; ++i) {
    unit[i][i] = {1, 0};
    for (int j = 0; j < 3; ++j) b[i][j] = {i + 0.25 * j, j - 0.5 * i};
  }
  r[3][3] = {7, 7};
  MULT_MATRIX_CMPX(3, unit, b, r);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) expect_cplx(r[i][j], b[i][j].RE, b[i][j].IM);
  expect_cplx(r[3][3], 7, 7);  // row and column 3 lie outside the product
}

TEST(Matrix, ProductOfTwoByTwoByHand) {
  TCMATRIX a = ZEROSC(2, 2), b = ZEROSC(2, 2), r = ZEROSC(2, 2);
  a[0][0] = {1, 1};
  a[0][1] = {0, 2};
  a[1][0] = {3, 0};
  a[1][1] = {1, -1};
  b[0][0] = {2, 0};
  b[0][1] = {1, 1};
  b[1][0] = {0, 1};
  b[1][1] = {-1, 0};
  MULT_MATRIX_CMPX(2, a, b, r);
  // (1+i)2 + (2i)(i) = 2+2i-2 = 2i ; (1+i)(1+i) + (2i)(-1) = 2i-2i = 0
  // 3*2 + (1-i)(i) = 6+i+1 = 7+i ; 3(1+i) + (1-i)(-1) = 3+3i-1+i = 2+4i
  expect_cplx(r[0][0], 0, 2);
  expect_cplx(r[0][1], 0, 0);
  expect_cplx(r[1][0], 7, 1);
  expect_cplx(r[1][1], 2, 4);
}

TEST(Matrix, TraceTakesRealPartsUpToTheGivenSize) {
  TCMATRIX m = ZEROSC(3, 3);
  m[0][0] = {1, 5};
  m[1][1] = {2, -5};
  m[2][2] = {100, 0};
  EXPECT_EQ(RE_TRACE(m, 2), 3.0);
  EXPECT_EQ(RE_TRACE(m, 3), 103.0);
  EXPECT_EQ(RE_TRACE(m, 0), 0.0);
}

}  // namespace
}  // namespace zerulan
