// The LAPACK adapters: a linear system and an inverse of non-symmetric matrices, the
// inputs they must leave alone, and the sizes at which they must not call LAPACK.
#include <gtest/gtest.h>

#include <vector>

#include "dornelt.h"
#include "test_support.h"

namespace {

TEST(LapackAdapters, LinearSystemSolvesAndKeepsTheRightHandSide) {
  struct Case {
    const char *what;
    int n;
    std::vector<double> A;  // column-major
    std::vector<double> b, x;
    double firstPivot;  // A[0] after the factorisation: the largest |A_i0|
  };
  const Case cases[] = {
      {"diagonal", 2, {2, 0, 0, 4}, {2, 4}, {1, 1}, 2.0},
      // [[0, 1, 2], [1, 0, 3], [4, -3, 8]] by rows: a zero pivot, so rows must swap
      {"needs pivoting, non-symmetric", 3, {0, 1, 4, 1, 0, -3, 2, 3, 8}, {8, 10, 22}, {1, 2, 3}, 4.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<double> A = c.A, b = c.b, x(c.n, -99.0);
    real_lineareq(A.data(), b.data(), c.n, x.data());
    EXPECT_EQ(b, c.b);
    for (int i = 0; i < c.n; ++i) EXPECT_NEAR(x[i], c.x[i], 1e-14) << i;
    EXPECT_EQ(A[0], c.firstPivot);  // A now holds its LU factors
  }
}

TEST(LapackAdapters, InverseOfNonSymmetricMatrixLeavesItUnchanged) {
  // [[4, 7], [2, 6]] by rows; its inverse is [[0.6, -0.7], [-0.2, 0.4]].
  const std::vector<double> A0 = {4, 2, 7, 6};
  std::vector<double> A = A0, Ainv(4, -99.0);
  real_inverse(A.data(), 2, Ainv.data());
  EXPECT_EQ(A, A0);
  const double expected[] = {0.6, -0.2, -0.7, 0.4};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(Ainv[i], expected[i], 1e-15) << i;

  // A 3 by 3 check through the product: Ainv * A is the identity.
  const std::vector<double> B = {2, 1, 0, -1, 3, 2, 4, 0, 5};
  std::vector<double> Binv(9, -99.0);
  real_inverse(B.data(), 3, Binv.data());
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double s = 0.0;
      for (int l = 0; l < 3; ++l) s += Binv[i + l * 3] * B[l + j * 3];
      EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-14) << i << ", " << j;
    }
}

TEST(LapackAdapters, SingularMatricesReturnNormally) {
  // LAPACK reports the zero pivot in a status nobody reads; the output keeps what
  // LAPACK left: here the factors of the zero matrix, which are zero.
  std::vector<double> Z(4, 0.0), Zinv(4, -99.0);
  real_inverse(Z.data(), 2, Zinv.data());
  for (double v : Zinv) EXPECT_EQ(v, 0.0);

  std::vector<double> S = {1, 2, 2, 4}, b = {1, 1}, x(2, -99.0);
  real_lineareq(S.data(), b.data(), 2, x.data());
  EXPECT_EQ(S[0], 2.0);  // the pivot row went first
}

TEST(LapackAdapters, EmptyOrNegativeOrderWritesNothing) {
  for (int n : {0, -3}) {
    SCOPED_TRACE(n);
    double A[] = {5.0}, b[] = {7.0}, out[] = {-99.0};
    real_lineareq(A, b, n, out);
    EXPECT_EQ(A[0], 5.0);
    EXPECT_EQ(out[0], -99.0);
    real_inverse(A, n, out);
    EXPECT_EQ(out[0], -99.0);
  }
}

}  // namespace
