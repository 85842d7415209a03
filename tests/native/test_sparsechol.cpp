// The sparse Cholesky factor behind the certificate's sparse path (sparsechol.h): its log
// determinant against the dense factor's, the counts of its symbolic analysis, the budget
// that refuses fill, and a matrix that is not positive definite.
#include <gtest/gtest.h>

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
    if (c.nnzL > 0) EXPECT_EQ(f.nnzL, c.nnzL) << c.what;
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

}  // namespace
