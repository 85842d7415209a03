// The certificate's in-place factor of the sparse precision, its blocks and the
// screening's components: what the R tests cannot see (the matrix restored bit for bit,
// a failed factorisation undone as well, components in the order of their first
// variable, the blocks' passes against those of the whole).
#include <gtest/gtest.h>

#include <algorithm>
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

namespace {

// A permuted block-diagonal pair of order 7: U couples 0-4 and 4-6, X (not U's inverse,
// only its pattern matters here) couples 2-5 only; 1 and 3 are alone.
struct BlockPair {
  static const int n = 7;
  std::vector<double> U, X;
  BlockPair() : U(n * n, 0.0), X(n * n, 0.0) {
    for (int i = 0; i < n; ++i) U[i + i * n] = X[i + i * n] = 2.0 + i;
    set(U, 0, 4, 0.5);
    set(U, 4, 6, -0.25);
    set(X, 2, 5, 0.125);
  }
  static void set(std::vector<double> &M, int i, int j, double v) {
    M[i + j * n] = M[j + i * n] = v;
  }
};

}  // namespace

TEST(CertificateBlocks, ReadOffTheZerosOfBothMatrices) {
  BlockPair p;
  const int n = BlockPair::n;
  std::vector<int> order(n, -1), starts(n + 1, -1), scratch(2 * n);
  const int count = cert_blocks(p.U.data(), p.X.data(), n, order.data(), starts.data(),
                                scratch.data());
  ASSERT_EQ(count, 4);
  // Numbered by their first variable, each in increasing order.
  EXPECT_EQ(order, (std::vector<int>{0, 4, 6, 1, 2, 5, 3}));
  EXPECT_EQ(std::vector<int>(starts.begin(), starts.begin() + count + 1),
            (std::vector<int>{0, 3, 4, 6, 7}));
  const CertBlocks blocks{order.data(), starts.data(), count};
  EXPECT_EQ(cert_largestblock(&blocks), 3);
  // One nonzero on one side of the diagonal joins two blocks.
  p.X[3 + 1 * n] = -0.0;  // a zero of either sign is no edge
  p.X[6 + 3 * n] = 1e-300;
  EXPECT_EQ(cert_blocks(p.U.data(), p.X.data(), n, order.data(), starts.data(),
                        scratch.data()), 3);
  EXPECT_EQ(order, (std::vector<int>{0, 3, 4, 6, 1, 2, 5}));
}

TEST(CertificateBlocks, FactorsAndResidualAreThoseOfTheWhole) {
  // U positive definite with the pattern of BlockPair, X its inverse by blocks.
  BlockPair p;
  const int n = BlockPair::n;
  std::fill(p.X.begin(), p.X.end(), 0.0);
  BlockPair::set(p.U, 2, 5, 0.75);
  std::vector<int> order(n), starts(n + 1), scratch(2 * n);
  const int count = cert_blocks(p.U.data(), p.X.data(), n, order.data(), starts.data(),
                                scratch.data());
  const CertBlocks blocks{order.data(), starts.data(), count};
  std::vector<double> whole = p.U;
  ASSERT_FALSE(std::isnan(real_spdinverse(whole.data(), n)));
  p.X = whole;  // exact zeros off the blocks, as the factor of a block-diagonal matrix leaves
  ASSERT_EQ(count, 4);
  const double scale[n] = {1, 0.5, 2, 4, 0.25, 1, 8};
  std::vector<double> copy(n * n), A(n * n), work(3 * n), values(n);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) copy[i + j * n] = p.U[i + j * n] * (scale[i] * scale[j]);
  std::vector<double> copy2 = copy;
  const double logdet = real_spdlogdet(copy.data(), n);
  EXPECT_NEAR(cert_blocklogdet(p.U.data(), scale, n, &blocks, A.data()), logdet, 1e-13);
  ASSERT_EQ(real_symextremes(copy2.data(), n, work.data(), 3 * n, values.data()), 0);
  const double smallest = values[0], largest = values[n - 1];
  double ext[2];
  ASSERT_EQ(cert_blockextremes(p.U.data(), scale, n, &blocks, A.data(), work.data(), 3 * n,
                               values.data(), ext), 0);
  EXPECT_NEAR(ext[0], smallest, 1e-13);
  EXPECT_NEAR(ext[1], largest, 1e-13 * largest);
  // The residual by blocks against the whole, with an error planted inside a block.
  p.X[5 + 2 * n] += 1e-3;
  std::vector<double> outWhole(4), outBlocks(4);
  std::vector<double> w1(cert_residualwork(n, nullptr)), w2(cert_residualwork(n, &blocks));
  cert_residual(p.U.data(), p.X.data(), scale, n, nullptr, w1.data(), outWhole.data());
  cert_residual(p.U.data(), p.X.data(), scale, n, &blocks, w2.data(), outBlocks.data());
  EXPECT_GT(outWhole[0], 1e-4);
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(outBlocks[k], outWhole[k], 1e-15 * (1 + outWhole[k])) << k;
}
