// The sparse Cholesky factor behind the certificate's sparse path (sparsechol.h): its log
// determinant against the dense factor's, the counts of its symbolic analysis, the budget
// that refuses fill, and a matrix that is not positive definite; the inverse from it
// (the covariance of a fit stopped short) against the dense inverse.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "dense.h"
#include "sparsechol.h"

namespace {

using dornelt::SparseChol;
using dornelt::SparseCholStatus;

// An arrow of width w on a chain: A_ii = 4, A_{i,i+1} = -1, and the first w variables
// joined to every other one by 0.01.
std::vector<double> arrowChain(int n, int w) {
  std::vector<double> A(static_cast<std::size_t>(n) * n, 0.0);
  for (int i = 0; i < n; ++i) {
    A[i + static_cast<std::size_t>(i) * n] = 4.0;
    if (i + 1 < n) A[i + 1 + static_cast<std::size_t>(i) * n] = A[i + static_cast<std::size_t>(i + 1) * n] = -1.0;
    for (int k = 0; k < w && k < i; ++k)
      A[i + static_cast<std::size_t>(k) * n] = A[k + static_cast<std::size_t>(i) * n] = 0.01;
  }
  return A;
}

double denseLogDet(std::vector<double> A, int n) {
  std::vector<double> work(dornelt::spdWork(n));
  double ld = std::numeric_limits<double>::quiet_NaN();
  if (!dornelt::spdFactor(A.data(), n, &ld, work.data())) return std::numeric_limits<double>::quiet_NaN();
  return ld;
}

TEST(SparseChol, LogDetAgreesWithTheDenseFactorAndCountsTheFill) {
  struct Case {
    const char *what;
    int n, arrow;
    double nnzL;  // of the factor with no fill; 0: not checked
  };
  const Case cases[] = {{"a chain", 500, 0, 2 * 500 - 1},
                        {"a chain with an arrow of 3", 300, 3, 0},
                        {"order 1", 1, 0, 1}};
  for (const Case &c : cases) {
    const std::vector<double> A = arrowChain(c.n, c.arrow);
    SparseChol f;
    ASSERT_EQ(dornelt::sparseLogDet(A.data(), c.n, std::numeric_limits<double>::infinity(), &f),
              SparseCholStatus::done) << c.what;
    const double dense = denseLogDet(A, c.n);
    EXPECT_NEAR(f.logdet, dense, 1e-12 * std::fabs(dense)) << c.what;
    if (c.nnzL > 0) {
      EXPECT_EQ(f.nnzL, c.nnzL) << c.what;
    }
    // A row of a chain's L holds the diagonal and at most its two neighbours; the arrow's
    // variables, ordered last, have rows of nearly n, and add no more than theirs.
    EXPECT_GE(f.rowCount, c.n > 1 ? 2 : 1) << c.what;
    if (c.arrow == 0) EXPECT_LE(f.rowCount, 3) << c.what;
    else EXPECT_GE(f.rowCount, c.n - c.arrow) << c.what;
    EXPECT_LE(f.nnzL, (2.0 + c.arrow) * c.n) << c.what;
    EXPECT_GE(f.flops, f.nnzL) << c.what;
  }
}

TEST(SparseChol, RefusesFillBeyondTheBudgetAndReportsAnIndefiniteMatrix) {
  const int n = 60;
  // Dense and diagonally dominant: L is full, n (n + 1) / 2 entries.
  std::vector<double> A(static_cast<std::size_t>(n) * n, 0.5);
  for (int i = 0; i < n; ++i) A[i + static_cast<std::size_t>(i) * n] = n;
  SparseChol f;
  EXPECT_EQ(dornelt::sparseLogDet(A.data(), n, 1000.0, &f), SparseCholStatus::tooMuchFill);
  EXPECT_EQ(f.nnzL, n * (n + 1) / 2.0);
  EXPECT_EQ(dornelt::sparseLogDet(A.data(), n, std::numeric_limits<double>::infinity(), &f),
            SparseCholStatus::done);
  EXPECT_NEAR(f.logdet, denseLogDet(A, n), 1e-12 * std::fabs(f.logdet));
  EXPECT_EQ(f.rowCount, n);
  // A chain with one negative pivot, and one with a NaN.
  std::vector<double> B = arrowChain(40, 0);
  B[17 + 17 * 40] = -1.0;
  EXPECT_EQ(dornelt::sparseLogDet(B.data(), 40, std::numeric_limits<double>::infinity(), &f),
            SparseCholStatus::notDefinite);
  B[17 + 17 * 40] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_NE(dornelt::sparseLogDet(B.data(), 40, std::numeric_limits<double>::infinity(), &f),
            SparseCholStatus::done);
  EXPECT_EQ(dornelt::sparseLogDet(B.data(), 0, 0.0, &f), SparseCholStatus::done);
  EXPECT_EQ(f.logdet, 0.0);
  EXPECT_EQ(dornelt::sparseLogDet(B.data(), -1, 0.0, &f), SparseCholStatus::failed);
}

TEST(SparseChol, InverseAgreesWithTheDenseInverseAndIsExactlySymmetric) {
  // The arrow's variables come first here and are ordered last by AMD: the inverse is
  // read back through the ordering.  In a separate buffer and in place.
  const double inf = std::numeric_limits<double>::infinity();
  for (int arrow : {0, 3})
    for (bool inPlace : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "arrow " << arrow << (inPlace ? ", in place" : ""));
      const int n = 200;
      const std::vector<double> A = arrowChain(n, arrow);
      std::vector<double> dense = A, work(dornelt::spdWork(n));
      double ld = 0.0;
      ASSERT_TRUE(dornelt::spdInverse(dense.data(), n, &ld, work.data()));
      std::vector<double> B = A, other(static_cast<std::size_t>(n) * n, -7.0);
      double *inverse = inPlace ? B.data() : other.data();
      SparseChol f;
      ASSERT_EQ(dornelt::sparseInverse(B.data(), n, inf, inverse, &f), SparseCholStatus::done);
      EXPECT_NEAR(f.logdet, ld, 1e-12 * std::fabs(ld));
      if (!inPlace) {
        EXPECT_EQ(B, A);
      }
      double worst = 0.0, scale = 0.0;
      for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
          const std::size_t ij = i + static_cast<std::size_t>(j) * n,
                            ji = j + static_cast<std::size_t>(i) * n;
          EXPECT_EQ(inverse[ij], inverse[ji]) << i << ", " << j;
          worst = std::max(worst, std::fabs(inverse[ij] - dense[ij]));
          scale = std::max(scale, std::fabs(dense[ij]));
        }
      EXPECT_LE(worst, 1e-13 * scale);
    }
}

TEST(SparseChol, InverseCountsItsSolvesInTheBudgetAndLeavesItsOutputOnRefusal) {
  const int n = 300;
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<double> A = arrowChain(n, 0);
  SparseChol f;
  ASSERT_EQ(dornelt::sparseLogDet(A.data(), n, inf, &f), SparseCholStatus::done);
  const double factorWork = f.flops;
  std::vector<double> out(static_cast<std::size_t>(n) * n, -7.0);
  // The solves: 4 flops for each entry of L and each column that takes it, about 4 n^2 on
  // a chain; a budget that the factor alone would meet refuses the inverse.
  EXPECT_EQ(dornelt::sparseInverse(A.data(), n, 2.0 * factorWork, out.data(), &f),
            SparseCholStatus::tooMuchFill);
  EXPECT_GT(f.flops, 4.0 * n * n);
  EXPECT_LT(f.flops, 9.0 * n * n);
  for (double v : out) ASSERT_EQ(v, -7.0);
  ASSERT_EQ(dornelt::sparseInverse(A.data(), n, f.flops, out.data(), &f), SparseCholStatus::done);
  std::vector<double> B = A;
  B[17 + 17 * static_cast<std::size_t>(n)] = -1.0;
  std::fill(out.begin(), out.end(), -7.0);
  EXPECT_EQ(dornelt::sparseInverse(B.data(), n, inf, out.data(), &f), SparseCholStatus::notDefinite);
  for (double v : out) ASSERT_EQ(v, -7.0);
}

}  // namespace
