// Barrier objectives of one column: the guarded logarithm, the primal value F and the
// dual value of the column gap.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dornelt.h"
#include "test_support.h"

namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(Mlog, NonPositiveArgumentsAreMinusInfinity) {
  struct Case { double x, expected; };
  const Case cases[] = {{0.0, -kInf},  {-0.0, -kInf}, {-1e-300, -kInf}, {-kInf, -kInf},
                        {1.0, +0.0},   {kNaN, kNaN},  {kInf, kInf},     {M_E, std::log(M_E)},
                        {5e-324, std::log(5e-324)}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_TRUE(sameDouble(mlog(c.x), c.expected));
  }
}

// m = 0: mu = rho = 1, sDiag = 0.5, z = 1, schur = 1.  The vectors are never read.
TEST(BarrierObjectives, OrderZeroUsesOnlyTheScalarTerms) {
  const double primal = bcdPrimal(1.0, 0.5, 1.5, nullptr, nullptr, 1.0, 0);
  const double dual = bcdDual(0.5, 1.5, nullptr, nullptr, 1.0, 1.0, nullptr, 0.5, 0);
  EXPECT_NEAR(primal, std::log(4.0 / 3.0), 1e-15);
  EXPECT_NEAR(dual, std::log(16.0 / 9.0) - 1.0 / 3.0, 1e-15);
  // The same scalars with an off-diagonal part: each entry adds its own terms only.
  const double up[] = {0.25}, low[] = {1.75};
  EXPECT_NEAR(bcdPrimal(1.0, 0.5, 1.5, up, low, 1.0, 1) - primal,
              -2.0 * (std::log(0.25) + std::log(1.75)), 1e-14);
}

// Against the multiplier form of the dual value, written independently of the order of
// evaluation: lu = mu/du, ll = mu/dl, a_i = 2mu/up_i, b_i = 2mu/low_i.
TEST(BarrierObjectives, DualMatchesItsMultiplierForm) {
  const double mu = 0.3, rho = 0.7, sDiag = 1.1, z = 1.5;
  const double du = (sDiag + rho) - z, dl = (rho - sDiag) + z;
  const double s[] = {0.2, -0.5, 0.05}, y[] = {0.6, -0.9, -0.3};
  double up[3], low[3];
  for (int i = 0; i < 3; ++i) {
    up[i] = (rho - y[i]) + s[i];
    low[i] = (y[i] + rho) - s[i];
  }
  const double lu = mu / du, ll = mu / dl;
  double expected = 1.0 + std::log(lu - ll) - (rho + sDiag) * lu - (rho - sDiag) * ll +
                    mu * (1.0 + std::log(lu / mu)) + mu * (1.0 + std::log(ll / mu));
  for (int i = 0; i < 3; ++i) {
    const double a = 2 * mu / up[i], b = 2 * mu / low[i];
    expected += 2 * mu * (1.0 + std::log(a / (2 * mu))) + 2 * mu * (1.0 + std::log(b / (2 * mu))) -
                (s[i] + rho) * a - (rho - s[i]) * b;
  }
  EXPECT_NEAR(bcdDual(du, dl, up, low, mu, rho, s, sDiag, 3), expected, 1e-13);
  // And F with the diagonal bounds at weight mu, the off-diagonal ones at 2 mu.
  double primal = -std::log(0.8) - mu * (std::log(du) + std::log(dl));
  for (int i = 0; i < 3; ++i) primal -= 2 * mu * (std::log(up[i]) + std::log(low[i]));
  EXPECT_NEAR(bcdPrimal(0.8, du, dl, up, low, mu, 3), primal, 1e-13);
}

TEST(BarrierObjectives, NaNAndInfinityRules) {
  const double up[] = {0.5, 0.25}, low[] = {1.5, 1.75}, s[] = {0.1, -0.2};
  // mu = 0: F is -log(schur) on positive slacks, and the dual value is NaN.
  EXPECT_TRUE(sameDouble(bcdPrimal(2.0, 0.5, 1.5, up, low, 0.0, 2), -std::log(2.0)));
  EXPECT_TRUE(std::isnan(bcdDual(0.5, 1.5, up, low, 0.0, 1.0, s, 0.5, 2)));
  // mu = 0 with a slack that is not positive: 0 * (-inf) is NaN.
  const double zeroSlack[] = {0.0, 1.0};
  EXPECT_TRUE(std::isnan(bcdPrimal(2.0, 0.5, 1.5, zeroSlack, low, 0.0, 2)));
  // Equal diagonal slacks: lu - ll = 0, so the dual value is minus infinity; so it is
  // with the diagonal entry below sDiag (diagUpSlack > diagLowSlack).
  EXPECT_TRUE(sameDouble(bcdDual(1.0, 1.0, up, low, 0.5, 1.0, s, 0.5, 2), -kInf));
  EXPECT_TRUE(sameDouble(bcdDual(1.5, 0.5, up, low, 0.5, 1.0, s, 0.5, 2), -kInf));
  // A schur complement that is not positive makes F plus infinity.
  EXPECT_TRUE(sameDouble(bcdPrimal(0.0, 0.5, 1.5, up, low, 0.5, 2), kInf));
  EXPECT_TRUE(sameDouble(bcdPrimal(-3.0, 0.5, 1.5, up, low, 0.5, 2), kInf));
  // One negative off-diagonal slack: the dual value is NaN, F is plus infinity.
  const double negUp[] = {0.5, -0.25}, negLow[] = {-1e-9, 1.75};
  EXPECT_TRUE(std::isnan(bcdDual(0.5, 1.5, negUp, low, 0.5, 1.0, s, 0.5, 2)));
  EXPECT_TRUE(std::isnan(bcdDual(0.5, 1.5, up, negLow, 0.5, 1.0, s, 0.5, 2)));
  EXPECT_TRUE(sameDouble(bcdPrimal(2.0, 0.5, 1.5, negUp, low, 0.5, 2), kInf));
  EXPECT_TRUE(sameDouble(bcdPrimal(2.0, 0.5, 1.5, up, negLow, 0.5, 2), kInf));
  // A zero off-diagonal slack makes two of its dual terms infinite with opposite signs
  // (-c/0 and -log(0) 2mu): their sum is NaN, so the column gap is NaN as well.
  EXPECT_TRUE(std::isnan(bcdDual(0.5, 1.5, zeroSlack, low, 0.5, 1.0, s, 0.5, 2)));
}

}  // namespace
