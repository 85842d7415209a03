// The certificate's in-place factor of the sparse precision and the screening's
// components: what the R tests cannot see (the matrix restored bit for bit, a failed
// factorisation undone as well, components in the order of their first variable).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dornelt.h"

namespace {

TEST(CertificateFactor, InPlaceLogDetMatchesACopyAndRestoresTheMatrix) {
  struct Case {
    const char *what;
    int n;
    std::vector<double> A;  // column-major, symmetric
    bool definite;
  };
  const Case cases[] = {
      {"definite, with a negative zero", 3, {4, -0.0, 1, -0.0, 3, 0.5, 1, 0.5, 2}, true},
      {"indefinite: the factor stops part way", 3, {1, 2, 0, 2, 1, 0, 0, 0, 5}, false},
      {"order 1", 1, {2.5}, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<double> A = c.A, copy = c.A, diagonal(c.n, -99.0);
    ASSERT_EQ(cert_symmetric(A.data(), c.n), 1);
    const double inPlace = cert_logdetkeep(A.data(), c.n, diagonal.data());
    const double onCopy = real_spdlogdet(copy.data(), c.n);
    for (std::size_t e = 0; e < A.size(); ++e) {
      EXPECT_EQ(A[e], c.A[e]) << e;
      EXPECT_EQ(std::signbit(A[e]), std::signbit(c.A[e])) << e;
    }
    if (c.definite) {
      EXPECT_EQ(inPlace, onCopy);
    } else {
      EXPECT_TRUE(std::isnan(inPlace));
      EXPECT_TRUE(std::isnan(onCopy));
    }
  }
  // A -0 against a +0 is an asymmetry: the upper triangle would not restore it.
  const std::vector<double> signs = {1, 0.0, -0.0, 1};
  EXPECT_EQ(cert_symmetric(signs.data(), 2), 0);
}

TEST(Screening, ComponentsAreNumberedByTheirFirstVariable) {
  // Edges |S_ij| > 0.3: 0-3, 3-4 and 1-2; 5 alone.  With a matrix rho of 1 at (1, 2) that
  // edge goes and 2 is alone too.
  const int n = 6;
  std::vector<double> S(n * n, 0.1);
  for (int i = 0; i < n; ++i) S[i + i * n] = 1.0;
  auto edge = [&](int i, int j, double v) { S[i + j * n] = S[j + i * n] = v; };
  edge(0, 3, 0.5);
  edge(3, 4, -0.4);
  edge(1, 2, 0.35);
  std::vector<int> comp(n, -1), stack(n);
  EXPECT_EQ(screen_components(S.data(), nullptr, 0.3, n, comp.data(), stack.data()), 3);
  EXPECT_EQ(comp, (std::vector<int>{1, 2, 2, 1, 1, 3}));
  std::vector<double> rho(n * n, 0.3);
  rho[1 + 2 * n] = rho[2 + 1 * n] = 1.0;
  EXPECT_EQ(screen_components(S.data(), rho.data(), 0.0, n, comp.data(), stack.data()), 4);
  EXPECT_EQ(comp, (std::vector<int>{1, 2, 3, 1, 1, 4}));
  EXPECT_EQ(matrix_asymmetry(S.data(), n), 0.0);
  S[5 + 0 * n] = 0.25;
  EXPECT_EQ(matrix_asymmetry(S.data(), n), 0.25 - 0.1);
}

}  // namespace
