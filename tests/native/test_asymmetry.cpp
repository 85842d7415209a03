// The exact asymmetry of a matrix (the argument checks' max |M_ij - M_ji|), in tiles:
// every pair counted once whatever tile holds it, NaN answered as NaN.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "dornelt.h"
#include "test_support.h"

namespace {

// The pairs one by one, row against column.
double plainAsymmetry(const std::vector<double> &M, int n) {
  double worst = 0.0;
  for (int j = 0; j < n; ++j)
    for (int i = j + 1; i < n; ++i) worst = std::max(worst, std::fabs(M[i + j * n] - M[j + i * n]));
  return worst;
}

TEST(Asymmetry, IsTheLargestPairInEveryTile) {
  // Order 130: tiles of 64 meet at 64 and 128, the last one a strip of 2.  Each case one
  // asymmetric pair (i, j) beside smaller ones, next to the diagonal, across a boundary,
  // in the last strip, in the corner.
  const int n = 130;
  const struct { int i, j; } cases[] = {{1, 0}, {64, 63}, {63, 64}, {129, 0}, {0, 129},
                                        {129, 128}, {128, 65}, {100, 3}};
  std::vector<double> base(n * n, 0.5);
  EXPECT_EQ(matrix_asymmetry(base.data(), n), 0.0);
  for (int e = 0; e < n; ++e) base[e + (e * 37 + 11) % n * n] += 1e-9 * (1 + e % 5);
  const double small = plainAsymmetry(base, n);
  ASSERT_GT(small, 0.0);
  EXPECT_EQ(matrix_asymmetry(base.data(), n), small);
  for (const auto &c : cases) {
    SCOPED_TRACE(::testing::Message() << "(" << c.i << ", " << c.j << ")");
    std::vector<double> M = base;
    M[c.i + c.j * n] = -0.25;
    const double worst = plainAsymmetry(M, n);
    ASSERT_GT(worst, 0.5);
    EXPECT_EQ(matrix_asymmetry(M.data(), n), worst);
    M[c.i + c.j * n] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(std::isnan(matrix_asymmetry(M.data(), n)));
  }
}

}  // namespace
