// The column subproblem, exact and incremental: the gap test, one Gauss-Seidel pass of
// closed-form coordinate steps and the diagonal step, and the guards that keep NaN and
// points outside the barrier's domain out of the column.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "dornelt.h"
#include "solver_problems.h"
#include "test_support.h"

namespace {

const double kInf = std::numeric_limits<double>::infinity();

using Update = void (*)(const double *, const double *, double, double, double,
                        const double *, double, double *, double *, int, double);
struct Variant { const char *name; Update update; };
const Variant kVariants[] = {{"exact", cdIndexUpdate}, {"incremental", cdIndexUpdateInc}};

// One column subproblem: A = redInv (order m), s = sCol, u = uCol.
struct Column {
  int m;
  std::vector<double> A, s, u;
  double sDiag, uDiag, mu, rho;
};

struct Result {
  std::vector<double> y;
  double z;
};

Result run(Update update, const Column &c, double tol) {
  Result r{std::vector<double>(c.m, -777.0), -777.0};
  update(c.m ? c.A.data() : nullptr, c.m ? c.s.data() : nullptr, c.sDiag, c.mu, c.rho,
         c.m ? c.u.data() : nullptr, c.uDiag, c.m ? r.y.data() : nullptr, &r.z, c.m, tol);
  return r;
}

bool unchanged(const Column &c, const Result &r) {
  for (int i = 0; i < c.m; ++i)
    if (bitsOf(r.y[i]) != bitsOf(c.u[i])) return false;
  return bitsOf(r.z) == bitsOf(c.uDiag);
}

// A seeded feasible column: A the inverse of a well-conditioned SPD matrix, the full U
// positive definite (z - u'Au >= 0.5) and strictly inside its box around S.
Column randomColumn(unsigned seed, int m, double mu = 0.05, double rho = 0.3) {
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::vector<double> B(m * m), R(m * m, 0.0);
  for (double &b : B) b = unit(gen);
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < m; ++j) {
      double sum = 0.0;
      for (int k = 0; k < m; ++k) sum += B[i + k * m] * B[j + k * m];
      R[i + j * m] = sum / m + (i == j ? 1.0 : 0.0);
    }
  Column c{m, inverseOf(R, m), std::vector<double>(m), std::vector<double>(m), 0, 0, mu, rho};
  double form = 0.0;
  for (int i = 0; i < m; ++i) c.u[i] = 0.4 * unit(gen);
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < m; ++j) form += c.u[i] * c.A[i + j * m] * c.u[j];
  c.uDiag = form + 0.5 + 0.5 * (unit(gen) + 1.0);
  for (int i = 0; i < m; ++i) c.s[i] = c.u[i] + 0.9 * rho * unit(gen);
  c.sDiag = c.uDiag + 0.9 * rho * unit(gen);
  return c;
}

double quadForm(const Column &c, const std::vector<double> &y) {
  if (c.m == 0) return 0.0;
  std::vector<double> Ay(c.m);
  cblasR_dgemv(102, 111, c.m, c.m, 1.0, c.A.data(), c.m, y.data(), 1, 0.0, Ay.data(), 1);
  return cblasR_ddot(c.m, y.data(), 1, Ay.data(), 1);
}

// The column barrier objective F at (y, z), with slacks taken from y.
double objective(const Column &c, const std::vector<double> &y, double z) {
  std::vector<double> up(c.m + 1), low(c.m + 1);
  for (int i = 0; i < c.m; ++i) {
    up[i] = (c.rho - y[i]) + c.s[i];
    low[i] = (y[i] + c.rho) - c.s[i];
  }
  return bcdPrimal(z - quadForm(c, y), (c.sDiag + c.rho) - z, (c.rho - c.sDiag) + z,
                   up.data(), low.data(), c.mu, c.m);
}

// The column gap at the starting point, evaluated as the subproblem does.
double startingGap(const Column &c) {
  std::vector<double> up(c.m + 1), low(c.m + 1);
  for (int i = 0; i < c.m; ++i) {
    up[i] = (c.rho - c.u[i]) + c.s[i];
    low[i] = (c.u[i] + c.rho) - c.s[i];
  }
  const double z = c.uDiag;
  const double primal = bcdPrimal(z - quadForm(c, c.u), (c.sDiag + c.rho) - z,
                                  (c.rho - c.sDiag) + z, up.data(), low.data(), c.mu, c.m);
  const double dual = bcdDual((c.sDiag + c.rho) - z, (c.rho - c.sDiag) + z, up.data(),
                              low.data(), c.mu, c.rho, c.s.data(), c.sDiag, c.m);
  return primal - dual;
}

// dF/dy_i at (y, z) as {value, sum of the magnitudes of its terms}:
// 2 (A[:, i]'y) / (z - y'Ay) + 2mu / (rho - y_i + s_i) - 2mu / (y_i + rho - s_i).
std::pair<double, double> offDiagSlope(const Column &c, const std::vector<double> &y, double z,
                                       int i) {
  double r = 0.0;
  for (int j = 0; j < c.m; ++j) r += c.A[j + i * c.m] * y[j];
  const double t1 = 2.0 * r / (z - quadForm(c, y));
  const double t2 = 2.0 * c.mu / ((c.rho - y[i]) + c.s[i]);
  const double t3 = -2.0 * c.mu / ((y[i] + c.rho) - c.s[i]);
  return {t1 + t2 + t3, std::fabs(t1) + std::fabs(t2) + std::fabs(t3)};
}

// dF/dz = -1/(z - q) + mu/(sDiag + rho - z) - mu/(rho - sDiag + z), likewise.
std::pair<double, double> diagSlope(const Column &c, const std::vector<double> &y, double z) {
  const double t1 = -1.0 / (z - quadForm(c, y));
  const double t2 = c.mu / ((c.sDiag + c.rho) - z);
  const double t3 = -c.mu / ((c.rho - c.sDiag) + z);
  return {t1 + t2 + t3, std::fabs(t1) + std::fabs(t2) + std::fabs(t3)};
}

bool stationary(std::pair<double, double> slope) {
  return std::fabs(slope.first) <= 1e-7 * slope.second;
}

TEST(ColumnSubproblem, GapNotAboveTolReturnsTheStartingColumn) {
  Column atTol = randomColumn(11, 4);
  const double gap = startingGap(atTol);
  ASSERT_TRUE(std::isfinite(gap));
  // An entry of S far below zero with the entry of U above it: its dual terms
  // -(s + rho) a - (rho - s) b add |s| (a - b) > 0, about 440 here, while F is small.
  const Column negative{1, {1e-6}, {-1000.0}, {-999.85}, 1.85, 2.0, 0.05, 0.3};
  ASSERT_LT(startingGap(negative), 0.0);
  Column noBarrier = randomColumn(13, 4);
  noBarrier.mu = 0.0;  // the dual value is NaN

  struct Case { const char *name; const Column *column; double tol; bool moves; };
  const Case cases[] = {
      {"gap equal to tol", &atTol, gap, false},
      {"gap one ulp above tol", &atTol, std::nextafter(gap, -kInf), true},
      {"negative gap, tol 0", &negative, 0.0, false},
      {"negative gap, tol below it", &negative, -kInf, true},
      {"mu = 0, tol -inf", &noBarrier, -kInf, false},
  };
  for (const Variant &v : kVariants)
    for (const Case &c : cases) {
      SCOPED_TRACE(::testing::Message() << v.name << ": " << c.name);
      EXPECT_EQ(unchanged(*c.column, run(v.update, *c.column, c.tol)), !c.moves);
    }
}

// Coordinate 0 is stationary given the old y_1, coordinate 1 given the new y_0 (not
// the old one), and the diagonal given the new off-diagonal part.  Along the pass the
// diagonal entry is still uDiag.
TEST(ColumnSubproblem, OneGaussSeidelPassThenTheDiagonal) {
  for (unsigned seed : {21u, 22u, 23u}) {
    const Column c = randomColumn(seed, 2, 0.05, 0.5);
    for (const Variant &v : kVariants) {
      SCOPED_TRACE(::testing::Message() << v.name << ", seed " << seed);
      const Result r = run(v.update, c, -kInf);
      const std::vector<double> afterFirst = {r.y[0], c.u[1]};
      const std::vector<double> jacobi = {c.u[0], r.y[1]};
      EXPECT_TRUE(stationary(offDiagSlope(c, afterFirst, c.uDiag, 0)));
      EXPECT_TRUE(stationary(offDiagSlope(c, r.y, c.uDiag, 1)));
      const auto stale = offDiagSlope(c, jacobi, c.uDiag, 1);
      EXPECT_GT(std::fabs(stale.first), 1e-3 * stale.second);
      EXPECT_TRUE(stationary(diagSlope(c, r.y, r.z)));
    }
  }
}

TEST(ColumnSubproblem, ObjectiveDoesNotIncreaseOnRandomFeasibleColumns) {
  for (int m : {1, 2, 3, 7, 20})
    for (unsigned seed = 1; seed <= 6; ++seed) {
      const Column c = randomColumn(100 * m + seed, m);
      const double before = objective(c, c.u, c.uDiag);
      ASSERT_TRUE(std::isfinite(before));
      for (const Variant &v : kVariants) {
        SCOPED_TRACE(::testing::Message() << v.name << ", m " << m << ", seed " << seed);
        const Result r = run(v.update, c, -kInf);
        const double after = objective(c, r.y, r.z);
        EXPECT_TRUE(std::isfinite(after));
        EXPECT_LE(after, before + 1e-12 * std::fabs(before));
        EXPECT_LT(after, before);  // every column here is improvable
        EXPECT_TRUE(stationary(offDiagSlope(c, r.y, c.uDiag, m - 1)));
        EXPECT_TRUE(stationary(diagSlope(c, r.y, r.z)));
      }
    }
}

// Ill-scaled (diagonal near 1e5, box half-width 4.6e-4, mu 5.9e-12): after the pass the
// diagonal quadratic's discriminant b^2 - 4ac rounds below zero (it is
// mu^2 (q - sDiag)^2 + (1 + 2mu) rho^2 > 0 in exact arithmetic).
TEST(ColumnSubproblem, NegativeDiscriminantKeepsTheDiagonal) {
  const Column c{1, {0.7608333899915406}, {0.40537165779722373}, {0.40526217145358762},
                 99311.28037754049, 99311.280461723596, 5.8901818167739078e-12,
                 0.00045615686368950461};
  const Result r = run(cdIndexUpdate, c, -kInf);
  const double q = quadForm(c, r.y), mu = c.mu;
  const double a = 1.0 + (mu + mu);
  const double b = ((c.sDiag * mu + q * mu) + c.sDiag) * (-2.0);
  const double cc = (c.sDiag * c.sDiag + ((mu + mu) * q) * c.sDiag) - c.rho * c.rho;
  ASSERT_LT(b * b - (4.0 * a) * cc, 0.0);  // the fixture does what it is here for
  EXPECT_NE(r.y[0], c.u[0]);
  EXPECT_TRUE(sameDouble(r.z, c.uDiag));
}

// A zero diagonal entry of A makes the cubic's leading coefficient 0, its roots NaN and
// the chooser's value NaN: that coordinate keeps its value, the others still move.
TEST(ColumnSubproblem, NaNChoiceKeepsTheCoordinate) {
  const Column c{2, {0.0, 0.1, 0.1, 1.0}, {0.15, 0.1}, {0.1, 0.2}, 1.1, 1.0, 0.1, 0.3};
  for (const Variant &v : kVariants) {
    SCOPED_TRACE(v.name);
    const Result r = run(v.update, c, -kInf);
    EXPECT_TRUE(sameDouble(r.y[0], c.u[0]));
    EXPECT_NE(r.y[1], c.u[1]);
    EXPECT_TRUE(std::isfinite(objective(c, r.y, r.z)));
    EXPECT_NE(r.z, c.uDiag);
  }
}

// Ill-scaled columns on which the chooser's value lies outside the barrier's domain
// (cancellation in the cubic's coefficients; the one-root case and the three-root
// case, off the diagonal; and on the diagonal of an order-0 problem), with this libm.
// The step keeps the current value instead; what is asserted is that the column stays
// feasible, which holds whatever the math library's rounding.
TEST(ColumnSubproblem, StepNeverLeavesTheDomain) {
  // {A, s, mu, rho, y, z}; sDiag = z makes the dual value -inf and the gap +inf.
  struct OffDiag { double A, s, mu, rho, y, z; };
  const OffDiag offDiag[] = {
      {0.55302506555655595, -9118.6919205285303, 4.9327762141121701e-05,
       3.0666180004688723e-07, -9118.6919204449187, 45984366.422036543},
      {1.2765713100728409, -5.387624058511312, 3.7489787733092479e-07,
       7.3243597419547781e-09, -5.3876240587450823, 37.054388195044957}};
  for (const OffDiag &f : offDiag)
    for (const Variant &v : kVariants) {
      SCOPED_TRACE(::testing::Message() << v.name << ", s " << f.s);
      const Column c{1, {f.A}, {f.s}, {f.y}, f.z, f.z, f.mu, f.rho};
      ASSERT_TRUE(std::isfinite(objective(c, c.u, c.uDiag)));
      const Result r = run(v.update, c, 0.0);
      EXPECT_TRUE(std::isfinite(objective(c, r.y, r.z)));
    }
  // Order 0: {sDiag, mu, rho, z}.
  const Column diag{0, {}, {}, {}, 295207.86031025706, 295207.86027403112,
                    1.3558763206569414e-13, 0.00023579827985491995};
  ASSERT_TRUE(std::isfinite(objective(diag, {}, diag.uDiag)));
  for (const Variant &v : kVariants) {
    SCOPED_TRACE(v.name);
    const Result r = run(v.update, diag, -kInf);
    EXPECT_TRUE(std::isfinite(objective(diag, {}, r.z)));
  }
}

// n = 1: no product, q = 0, and only the diagonal step acts; no vector is read.
TEST(ColumnSubproblem, OrderZeroTakesTheDiagonalStepOnly) {
  const Column c{0, {}, {}, {}, 0.5, 1.2, 0.1, 1.0};
  const Result exact = run(cdIndexUpdate, c, 0.0);
  EXPECT_NE(exact.z, c.uDiag);
  EXPECT_TRUE(stationary(diagSlope(c, {}, exact.z)));
  EXPECT_TRUE(sameDouble(run(cdIndexUpdateInc, c, 0.0).z, exact.z));
}

// The incremental product agrees with the recomputed one to rounding.
TEST(ColumnSubproblem, IncrementalAgreesWithExact) {
  for (int m : {1, 2, 3, 10, 40})
    for (unsigned seed = 1; seed <= 4; ++seed) {
      SCOPED_TRACE(::testing::Message() << "m " << m << ", seed " << seed);
      const Column c = randomColumn(1000 * m + seed, m);
      const Result exact = run(cdIndexUpdate, c, -kInf);
      const Result inc = run(cdIndexUpdateInc, c, -kInf);
      double scale = 0.0, diff = 0.0;
      for (int i = 0; i < m; ++i) {
        scale = std::max(scale, std::fabs(exact.y[i]));
        diff = std::max(diff, std::fabs(inc.y[i] - exact.y[i]));
      }
      EXPECT_FALSE(unchanged(c, exact));
      EXPECT_LE(diff, 1e-10 * scale);
      EXPECT_LE(std::fabs(inc.z - exact.z), 1e-10 * std::fabs(exact.z));
    }
}

}  // namespace
