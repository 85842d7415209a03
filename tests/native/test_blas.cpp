// The BLAS adapters: argument forwarding (order, strides, leading dimensions,
// transposition codes) and the summation order of the two own-loop reductions.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "dornelt.h"
#include "test_support.h"

namespace {
const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(BlasAdapters, DataMoversForwardSizesStridesAndScalars) {
  const double x[] = {1.0, 2.0, 3.0};
  double y[] = {kNaN, kNaN, kNaN, kNaN, kNaN};
  cblasR_dcopy(3, x, 1, y, 2);
  const double copied[] = {1.0, kNaN, 2.0, kNaN, 3.0};
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(sameDouble(y[i], copied[i])) << i;

  const double ax[] = {1.0, -7.0, 3.0};
  double ay[] = {10.0, 20.0};
  cblasR_daxpy(2, 2.0, ax, 2, ay, 1);  // alpha, then x with stride 2
  EXPECT_EQ(ay[0], 12.0);
  EXPECT_EQ(ay[1], 26.0);

  double sx[] = {1.0, 5.0, 2.0};
  cblasR_dscal(2, -3.0, sx, 2);
  EXPECT_EQ(sx[0], -3.0);
  EXPECT_EQ(sx[1], 5.0);
  EXPECT_EQ(sx[2], -6.0);
}

// A = [[1, 2, 3], [4, 5, 6]] (2 by 3, by rows), stored with a leading dimension of 3:
// the third row is padding that a wrong lda would read.
const double kA23[] = {1.0, 4.0, 1e300, 2.0, 5.0, 1e300, 3.0, 6.0, 1e300};

TEST(BlasAdapters, DgemvTransposesForEveryCodeButNoTrans) {
  struct Case { int order, trans; };
  const Case cases[] = {{102, 111}, {101, 111}, {0, 111},
                        {102, 112}, {101, 112}, {102, 113}, {102, 0}, {102, -111}};
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << "order " << c.order << ", trans " << c.trans);
    if (c.trans == 111) {
      const double x[] = {1.0, 10.0, 100.0};
      double y[] = {1.0, 2.0};
      // y <- 2 A x + 3 y, A x = (321, 654)
      cblasR_dgemv(c.order, c.trans, 2, 3, 2.0, kA23, 3, x, 1, 3.0, y, 1);
      EXPECT_EQ(y[0], 645.0);
      EXPECT_EQ(y[1], 1314.0);
    } else {
      const double x[] = {1.0, 10.0};
      double y[] = {1.0, 2.0, 3.0};
      // y <- 2 A^T x + 3 y, A^T x = (41, 52, 63)
      cblasR_dgemv(c.order, c.trans, 2, 3, 2.0, kA23, 3, x, 1, 3.0, y, 1);
      EXPECT_EQ(y[0], 85.0);
      EXPECT_EQ(y[1], 110.0);
      EXPECT_EQ(y[2], 135.0);
    }
  }
}

TEST(BlasAdapters, DgemvHonoursVectorStrides) {
  const double x[] = {1.0, kNaN, 10.0, kNaN, 100.0};
  double y[] = {0.0, -1.0, 0.0};
  cblasR_dgemv(102, 111, 2, 3, 1.0, kA23, 3, x, 2, 0.0, y, 2);
  EXPECT_EQ(y[0], 321.0);
  EXPECT_EQ(y[1], -1.0);
  EXPECT_EQ(y[2], 654.0);
}

TEST(BlasAdapters, DgemmTransposesEachOperandByItsCode) {
  // op(A) is m by k, op(B) k by n; stored A is m by k ('N') or k by m ('T'), with a
  // leading dimension one larger than its rows.  Integer entries: every product exact.
  const int m = 2, n = 3, k = 4;
  struct Case { int order, transA, transB; };
  const Case cases[] = {{102, 111, 111}, {102, 112, 111}, {102, 111, 112},
                        {101, 112, 112}, {102, 0, 111},   {101, 111, 111}};
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << "order " << c.order << ", transA " << c.transA
                                      << ", transB " << c.transB);
    const bool ta = c.transA != 111, tb = c.transB != 111;
    const int rowsA = ta ? k : m, colsA = ta ? m : k, lda = rowsA + 1;
    const int rowsB = tb ? n : k, colsB = tb ? k : n, ldb = rowsB + 1;
    const int ldc = m + 1;
    std::vector<double> A(lda * colsA, 1e300), B(ldb * colsB, 1e300);
    for (int j = 0; j < colsA; ++j)
      for (int i = 0; i < rowsA; ++i) A[i + j * lda] = (i + 1) + 10 * (j + 1) * (j % 2 ? -1 : 1);
    for (int j = 0; j < colsB; ++j)
      for (int i = 0; i < rowsB; ++i) B[i + j * ldb] = 3 * i - 2 * j + (i == 0 ? 7 : 0);
    std::vector<double> C(ldc * n, -1.0), expected(ldc * n, -1.0);
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < m; ++i) {
        C[i + j * ldc] = i - j;
        double s = 0.0;
        for (int l = 0; l < k; ++l) {
          const double a = ta ? A[l + i * lda] : A[i + l * lda];
          const double b = tb ? B[j + l * ldb] : B[l + j * ldb];
          s += a * b;
        }
        expected[i + j * ldc] = 2.0 * s + 3.0 * (i - j);
      }
    cblasR_dgemm(c.order, c.transA, c.transB, m, n, k, 2.0, A.data(), lda, B.data(), ldb,
                 3.0, C.data(), ldc);
    for (int i = 0; i < ldc * n; ++i) EXPECT_EQ(C[i], expected[i]) << "element " << i;
  }
}

TEST(BlasAdapters, DdotSumsInIndexOrderWithBlasStrides) {
  struct Case {
    const char *what;
    int n;
    std::vector<double> x;
    int incx;
    std::vector<double> y;
    int incy;
    double expected;
  };
  const Case cases[] = {
      {"unit strides", 3, {1, 2, 3}, 1, {10, 100, 1000}, 1, 3210.0},
      {"x stride 2", 3, {1, kNaN, 2, kNaN, 3}, 2, {10, 100, 1000}, 1, 3210.0},
      {"y stride 3", 2, {1, 2}, 1, {10, kNaN, kNaN, 100}, 3, 210.0},
      // a negative stride walks the vector from its far end
      {"x stride -1", 3, {1, 2, 3}, -1, {10, 100, 1000}, 1, 1230.0},
      {"strides -2 and -1", 3, {1, kNaN, 2, kNaN, 3}, -2, {10, 100, 1000}, -1, 3210.0},
      {"x stride 0", 3, {2}, 0, {1, 2, 3}, 1, 12.0},
      // (1e16 + -1e16) + 1 = 1; any other order loses the 1
      {"index order", 3, {1e16, -1e16, 1}, 1, {1, 1, 1}, 1, 1.0},
      {"accumulator starts at +0", 1, {-0.0}, 1, {1}, 1, +0.0},
      {"NaN propagates", 2, {1, kNaN}, 1, {1, 1}, 1, kNaN},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(sameDouble(cblasR_ddot(c.n, c.x.data(), c.incx, c.y.data(), c.incy), c.expected));
  }
  // n <= 0 reads nothing: null vectors would fault.
  EXPECT_EQ(bitsOf(cblasR_ddot(0, nullptr, 1, nullptr, 1)), bitsOf(+0.0));
  EXPECT_EQ(bitsOf(cblasR_ddot(-2, nullptr, -1, nullptr, 1)), bitsOf(+0.0));
}

TEST(BlasAdapters, DasumSumsMagnitudesWithBlasStrides) {
  struct Case {
    const char *what;
    int n;
    std::vector<double> x;
    int incx;
    double expected;
  };
  const Case cases[] = {
      {"unit stride", 3, {-1, 2, -3}, 1, 6.0},
      {"stride 2", 3, {-1, kNaN, 2, kNaN, -3}, 2, 6.0},
      {"NaN element", 3, {-1, kNaN, -3}, 1, kNaN},
      // 1e16 + 1 rounds back to 1e16 twice; (1 + 1) + 1e16 would not
      {"index order", 3, {1e16, 1, -1}, 1, 1e16},
      {"negative zero", 2, {-0.0, -0.0}, 1, +0.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(sameDouble(cblasR_dasum(c.n, c.x.data(), c.incx), c.expected));
  }
  // Like BLAS, a stride of zero or less and n <= 0 read nothing and give +0.
  EXPECT_EQ(bitsOf(cblasR_dasum(3, nullptr, -1)), bitsOf(+0.0));
  EXPECT_EQ(bitsOf(cblasR_dasum(3, nullptr, 0)), bitsOf(+0.0));
  EXPECT_EQ(bitsOf(cblasR_dasum(0, nullptr, 1)), bitsOf(+0.0));
  EXPECT_EQ(bitsOf(cblasR_dasum(-1, nullptr, 1)), bitsOf(+0.0));
}

}  // namespace
