// Sums, norms, index scans, the plane rotation, the symmetric part and the printer.
#include <gtest/gtest.h>

#include <cfloat>
#include <limits>
#include <string>
#include <vector>

#include "dornelt.h"
#include "test_support.h"

namespace {
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

TEST(Reductions, SumsUseOneAccumulatorFromPositiveZeroInIndexOrder) {
  struct Case {
    const char *what;
    std::vector<double> v;
    double sum, asum, norm2;
  };
  const Case cases[] = {
      {"small integers", {1, 2, 3}, 6.0, 6.0, std::sqrt(14.0)},
      {"negatives", {-1, -2}, -3.0, 3.0, std::sqrt(5.0)},
      {"3-4-5", {3, 4}, 7.0, 7.0, 5.0},
      // +0 + -0 + -0 is +0; an accumulator seeded with v[0] would give -0
      {"negative zeros", {-0.0, -0.0}, +0.0, +0.0, +0.0},
      // (1e16 + -1e16) + 1 = 1 in index order only; the squares 1e32 swallow the 1
      {"cancellation", {1e16, -1e16, 1}, 1.0, 2e16, std::sqrt(2e32)},
      // no scaling: the squares overflow and underflow
      {"overflow", {1e200, 1e200}, 2e200, 2e200, kInf},
      {"underflow", {1e-200, 1e-200}, 2e-200, 2e-200, 0.0},
      {"NaN", {1, kNaN}, kNaN, kNaN, kNaN},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const int n = static_cast<int>(c.v.size());
    EXPECT_TRUE(sameDouble(doubsum(c.v.data(), n), c.sum)) << doubsum(c.v.data(), n);
    EXPECT_TRUE(sameDouble(doubasum(c.v.data(), n), c.asum)) << doubasum(c.v.data(), n);
    EXPECT_TRUE(sameDouble(doubnorm2(c.v.data(), n), c.norm2)) << doubnorm2(c.v.data(), n);
  }
  // n <= 0 reads nothing and gives +0.
  for (int n : {0, -4}) {
    EXPECT_EQ(bitsOf(doubsum(nullptr, n)), bitsOf(+0.0));
    EXPECT_EQ(bitsOf(doubasum(nullptr, n)), bitsOf(+0.0));
    EXPECT_EQ(bitsOf(doubnorm2(nullptr, n)), bitsOf(+0.0));
    EXPECT_EQ(bitsOf(doubdot(nullptr, nullptr, n)), bitsOf(+0.0));
  }
}

TEST(Reductions, DoubdotTakesItsLengthLast) {
  struct Case { std::vector<double> x, y; double dot; };
  const Case cases[] = {
      {{1, 2, 3}, {10, 100, 1000}, 3210.0},
      {{1e16, -1e16, 1}, {1, 1, 1}, 1.0},
      {{-0.0}, {5}, +0.0},
      {{kInf, 1}, {0, 1}, kNaN},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.x));
    EXPECT_TRUE(sameDouble(doubdot(c.x.data(), c.y.data(), static_cast<int>(c.x.size())), c.dot));
  }
}

TEST(Reductions, MatrixNorms) {
  struct Case {
    const char *what;
    int n;
    std::vector<double> A;  // column-major
    double inf, frob;
  };
  const Case cases[] = {
      // [[1, -2], [3, 4]] by rows: row sums 3 and 7; column sums would give 6
      {"rows, not columns", 2, {1, 3, -2, 4}, 7.0, std::sqrt(30.0)},
      {"frobenius 5", 2, {1, 2, 2, 4}, 6.0, 5.0},
      // a NaN row sum never replaces the best, first or last
      {"NaN in the first row", 2, {kNaN, 1, 0, 1}, 2.0, kNaN},
      {"NaN in the last row", 2, {1, kNaN, 1, 0}, 2.0, kNaN},
      {"empty", 0, {}, +0.0, +0.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(sameDouble(infnorm(c.A.data(), c.n), c.inf)) << infnorm(c.A.data(), c.n);
    EXPECT_TRUE(sameDouble(frobnorm(c.A.data(), c.n), c.frob)) << frobnorm(c.A.data(), c.n);
  }
}

TEST(Reductions, IndexScansKeepTheFirstAndSkipNaN) {
  struct Case { std::vector<double> v; int max, absmax; };
  const Case cases[] = {
      {{1, 3, 3}, 1, 1},
      {{kNaN, 5}, 0, 0},  // v[0] NaN: nothing compares greater
      {{2, kNaN, 1}, 0, 0},
      {{1, 2, kNaN, 3}, 3, 3},
      {{-3, 2, 3}, 2, 0},
      {{1, -4, 4}, 2, 1},
      {{-0.0, +0.0}, 0, 0},
      {{}, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.v));
    const int n = static_cast<int>(c.v.size());
    EXPECT_EQ(idxmax(c.v.data(), n), c.max);
    EXPECT_EQ(idxabsmax(c.v.data(), n), c.absmax);
  }
  EXPECT_EQ(idxmax(nullptr, -1), 0);
  EXPECT_EQ(idxabsmax(nullptr, 0), 0);
}

TEST(Reductions, PlanerotRotatesOntoTheFirstAxis) {
  struct Case {
    double x0, x1;
    double G[4];  // column-major
    double y0, y1;
  };
  const Case cases[] = {
      {3, 4, {0.6, -0.8, 0.8, 0.6}, 5, +0.0},
      {0, 2, {0, -1, 1, 0}, 2, +0.0},
      {-0.0, 2, {-0.0, -1, 1, -0.0}, 2, +0.0},
      {-3, -4, {-0.6, 0.8, -0.8, -0.6}, 5, +0.0},
      // x1 == 0, of either sign: the identity, and x copied as it is
      {-2, +0.0, {1, 0, 0, 1}, -2, +0.0},
      {-2, -0.0, {1, 0, 0, 1}, -2, -0.0},
      {kNaN, -0.0, {1, 0, 0, 1}, kNaN, -0.0},
      // a NaN x1 is not zero: r is NaN and so is G
      {1, kNaN, {kNaN, kNaN, kNaN, kNaN}, kNaN, +0.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << "x = (" << c.x0 << ", " << c.x1 << ")");
    const double x[] = {c.x0, c.x1};
    double G[4], y[2];
    planerot(G, y, x);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(sameDouble(G[i], c.G[i])) << "G[" << i << "] " << G[i];
    EXPECT_TRUE(sameDouble(y[0], c.y0)) << y[0];
    EXPECT_TRUE(sameDouble(y[1], c.y1)) << y[1];
    // y may be x itself
    double xy[] = {c.x0, c.x1}, H[4];
    planerot(H, xy, xy);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(bitsOf(H[i]), bitsOf(G[i])) << "aliased, G[" << i << "]";
    EXPECT_TRUE(sameDouble(xy[0], c.y0));
    EXPECT_TRUE(sameDouble(xy[1], c.y1));
  }
}

TEST(Reductions, SymmetrizeAveragesMirroredPairs) {
  // [[1, 2], [4, 3]] by rows gives [[1, 3], [3, 3]]
  const double A[] = {1, 4, 2, 3};
  double B[] = {kNaN, kNaN, kNaN, kNaN};
  symmetrize(A, B, 2);
  const double expected[] = {1, 3, 3, 3};
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(sameDouble(B[i], expected[i])) << i;

  // The pair is summed before it is halved: DBL_MAX + DBL_MAX overflows, halving each
  // term first would give DBL_MAX.  Every element is written and mirrored pairs agree
  // bit for bit.
  const int n = 3;
  const double C[] = {0.1, DBL_MAX, -0.0, DBL_MAX, 1.0 / 3, 1e-310, 0.7, 2.0 / 7, -0.0};
  double D[9];
  for (int i = 0; i < 9; ++i) D[i] = 100.0 + i;
  symmetrize(C, D, n);
  EXPECT_EQ(D[1 + 0 * n], kInf);
  EXPECT_EQ(D[0 + 1 * n], kInf);
  for (int k = 0; k < n; ++k)
    for (int j = 0; j < n; ++j) EXPECT_EQ(bitsOf(D[j + k * n]), bitsOf(D[k + j * n])) << j << ", " << k;
  for (int i = 0; i < 9; ++i) EXPECT_NE(D[i], 100.0 + i) << i;

  symmetrize(nullptr, nullptr, 0);  // writes nothing, reads nothing
}

TEST(Reductions, DispmatPrintsRowsWithFourDecimalsAndSign) {
  struct Case {
    const char *what;
    std::vector<double> A;
    int m, n;
    const char *text;
  };
  const Case cases[] = {
      {"2 by 2", {1, 2, 3, 4}, 2, 2, "+1.0000 +3.0000 \n+2.0000 +4.0000 \n\n"},
      // leading dimension m: row 0 is A[0], A[2], A[4]
      {"2 by 3, signs", {1, -0.5, 0, 2.25, 3, -4.25}, 2, 3,
       "+1.0000 +0.0000 +3.0000 \n-0.5000 +2.2500 -4.2500 \n\n"},
      {"no rows", {}, 0, 3, "\n"},
      {"no columns", {}, 2, 0, "\n\n\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ::testing::internal::CaptureStdout();
    dispmat(c.A.data(), c.m, c.n);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), std::string(c.text));
  }
}

}  // namespace
