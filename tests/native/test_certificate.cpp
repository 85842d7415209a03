// The certificate's in-place factor of the sparse precision, its blocks and the
// screening's components: what the R tests cannot see (the matrix restored bit for bit,
// a failed factorisation undone as well, components in the order of their first
// variable, the blocks' passes against those of the whole).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "certificate.h"
#include "dornelt.h"
#include "test_support.h"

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

namespace {

// Entries in [-1, 1) from a fixed 64-bit LCG: the same on every platform.
struct Lcg {
  std::uint64_t state;
  explicit Lcg(std::uint64_t seed) : state(seed) {}
  double next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) * 0x1p-52 - 1.0;
  }
};

// A column-major m-by-cols matrix with leading dimension ld, filled below row m with
// NaN: an entry read from the padding turns its product into NaN.
std::vector<double> padded(int m, int cols, int ld, Lcg &rng) {
  std::vector<double> M(static_cast<std::size_t>(ld) * cols,
                        std::numeric_limits<double>::quiet_NaN());
  for (int j = 0; j < cols; ++j)
    for (int i = 0; i < m; ++i) M[i + static_cast<std::size_t>(j) * ld] = rng.next();
  return M;
}

struct ProductShape {
  int m, w, lda, ldb, lde;
};
// Orders around the row panels (8, 4, single rows) and the inner chunk of 256, widths
// around the blocks of 4 columns, leading dimensions above the order.
const ProductShape kProductShapes[] = {
    {1, 1, 1, 1, 1},    {1, 5, 3, 2, 4},      {3, 1, 3, 3, 3},     {5, 4, 7, 5, 6},
    {8, 4, 8, 8, 8},    {12, 3, 12, 12, 12},  {15, 9, 17, 16, 15}, {29, 6, 29, 31, 30},
    {64, 64, 64, 64, 64}, {256, 7, 256, 256, 256}, {261, 13, 263, 262, 261},
};

// E, of leading dimension lde, starts as NaN in its m rows (it is written, never read)
// and as a marker below them (never touched).
const double kMarker = 12345.0;
std::vector<double> productOutput(const ProductShape &s) {
  std::vector<double> E(static_cast<std::size_t>(s.lde) * s.w, kMarker);
  for (int j = 0; j < s.w; ++j)
    for (int i = 0; i < s.m; ++i)
      E[i + static_cast<std::size_t>(j) * s.lde] = std::numeric_limits<double>::quiet_NaN();
  return E;
}

}  // namespace

TEST(MatrixProduct, MatchesAnExtendedPrecisionTripleLoop) {
  const double eps = std::numeric_limits<double>::epsilon();
  std::uint64_t seed = 1;
  for (const ProductShape &s : kProductShapes) {
    SCOPED_TRACE(::testing::Message() << "m " << s.m << ", w " << s.w);
    Lcg rng(seed++);
    const std::vector<double> A = padded(s.m, s.m, s.lda, rng);
    const std::vector<double> B = padded(s.m, s.w, s.ldb, rng);
    std::vector<double> E = productOutput(s);
    real_matprod(s.m, s.w, A.data(), s.lda, B.data(), s.ldb, E.data(), s.lde);
    for (int j = 0; j < s.w; ++j) {
      for (int i = 0; i < s.m; ++i) {
        long double sum = 0.0L, abs = 0.0L;
        for (int l = 0; l < s.m; ++l) {
          const long double t =
              static_cast<long double>(A[i + static_cast<std::size_t>(l) * s.lda]) *
              B[l + static_cast<std::size_t>(j) * s.ldb];
          sum += t;
          abs += std::fabs(t);
        }
        // A sum of m rounded products in some order is off by at most m eps / 2 of the
        // sum of their magnitudes; one term lost or counted twice is far outside that.
        const double e = E[i + static_cast<std::size_t>(j) * s.lde];
        EXPECT_LE(std::fabs(static_cast<long double>(e) - sum), s.m * eps / 2 * abs)
            << "entry (" << i << ", " << j << ") " << e << " against "
            << static_cast<double>(sum);
      }
      for (int i = s.m; i < s.lde; ++i)
        EXPECT_EQ(E[i + static_cast<std::size_t>(j) * s.lde], kMarker) << i << ", " << j;
    }
  }
}

// Both compilations sum each entry in the same order without fused multiply-adds, so
// where the processor runs both they give the same bits.
TEST(MatrixProduct, CompilationsAgreeBitForBit) {
  {
    const double a = 1.0, b = 1.0;
    double e = 0.0;
    if (!real_matprodwide(1, 1, &a, 1, &b, 1, &e, 1))
      GTEST_SKIP() << "this processor runs the generic compilation only";
  }
  std::uint64_t seed = 100;
  for (const ProductShape &s : kProductShapes) {
    SCOPED_TRACE(::testing::Message() << "m " << s.m << ", w " << s.w);
    Lcg rng(seed++);
    const std::vector<double> A = padded(s.m, s.m, s.lda, rng);
    const std::vector<double> B = padded(s.m, s.w, s.ldb, rng);
    std::vector<double> generic = productOutput(s), wide = generic, chosen = generic;
    real_matprodgeneric(s.m, s.w, A.data(), s.lda, B.data(), s.ldb, generic.data(), s.lde);
    ASSERT_EQ(real_matprodwide(s.m, s.w, A.data(), s.lda, B.data(), s.ldb, wide.data(),
                               s.lde), 1);
    real_matprod(s.m, s.w, A.data(), s.lda, B.data(), s.ldb, chosen.data(), s.lde);
    for (std::size_t e = 0; e < generic.size(); ++e) {
      EXPECT_EQ(bitsOf(wide[e]), bitsOf(generic[e])) << e;
      EXPECT_EQ(bitsOf(chosen[e]), bitsOf(wide[e])) << e;
    }
  }
}

// The residual over several bands of columns and past an inner chunk, of the whole and
// by blocks (two interleaved blocks, one wider than a band), against max |XU - I| and
// the scaled Frobenius sum formed in extended precision.
TEST(CertificateResidual, SeveralBandsMatchAnExtendedPrecisionResidual) {
  const int n = 261;
  std::vector<int> blockOf(n);
  for (int i = 0; i < n; ++i) blockOf[i] = i % 4 == 1 ? 1 : 0;  // 196 and 65 variables
  Lcg rng(7);
  std::vector<double> U(n * n, 0.0), X(n * n, 0.0), dd(n);
  for (int j = 0; j < n; ++j) {
    dd[j] = std::ldexp(1.0, j % 5 - 2);
    for (int i = 0; i <= j; ++i) {
      if (blockOf[i] != blockOf[j]) continue;
      U[i + j * n] = U[j + i * n] = (i == j ? n : 0.0) + rng.next();
      X[i + j * n] = X[j + i * n] = (i == j ? 1.0 / n : 0.0) + 1e-3 * rng.next();
    }
  }
  long double worst = 0.0L, frob2 = 0.0L;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      long double e = i == j ? -1.0L : 0.0L;
      for (int l = 0; l < n; ++l)
        e += static_cast<long double>(X[i + l * n]) * U[l + j * n];
      worst = std::max(worst, std::fabs(e));
      const long double t = e * dd[j] / dd[i];
      frob2 += t * t;
    }
  std::vector<int> order(n), starts(n + 1), scratch(2 * n);
  const int count = cert_blocks(U.data(), X.data(), n, order.data(), starts.data(),
                                scratch.data());
  ASSERT_EQ(count, 2);
  const CertBlocks blocks{order.data(), starts.data(), count};
  for (const CertBlocks *b : {static_cast<const CertBlocks *>(nullptr), &blocks}) {
    SCOPED_TRACE(b == nullptr ? "whole" : "by blocks");
    std::vector<double> work(cert_residualwork(n, b)), out(4);
    cert_residual(U.data(), X.data(), dd.data(), n, b, work.data(), out.data());
    EXPECT_NEAR(out[0], static_cast<double>(worst), 1e-13 * static_cast<double>(worst));
    EXPECT_NEAR(out[1], static_cast<double>(frob2), 1e-13 * static_cast<double>(frob2));
  }
}

namespace {

// The residual from the nonzeros of X: its nine numbers against long double sums over the
// whole matrices, for a sparse X (the nonzeros' path) and a dense one (the blocked
// product's), and the same bits on every thread count.
TEST(CertificateResidual, FromTheNonzerosAgreesWithTheWholeProductOnEveryThreadCount) {
  const int n = 70;
  Lcg rng(11);
  for (const bool dense : {false, true}) {
    SCOPED_TRACE(dense ? "dense X" : "sparse X");
    std::vector<double> U(n * n, 0.0), X(n * n, 0.0), dd(n);
    for (int j = 0; j < n; ++j) {
      dd[j] = std::ldexp(1.0, j % 5 - 2);
      for (int i = 0; i <= j; ++i) {
        U[i + j * n] = U[j + i * n] = (i == j ? n : 0.0) + rng.next();
        if (dense || i == j || i + 1 == j || (i * 7 + j) % 23 == 0)
          X[i + j * n] = X[j + i * n] = (i == j ? 1.0 / n : 0.0) + 1e-3 * rng.next();
      }
    }
    long double worst = 0.0L, frob2 = 0.0L, trace = 0.0L, absXU = 0.0L;
    long double n1Xs = 0.0L, n1Us = 0.0L, nnz = 0.0L;
    for (int j = 0; j < n; ++j) {
      long double cx = 0.0L, cu = 0.0L;
      for (int i = 0; i < n; ++i) {
        long double e = i == j ? -1.0L : 0.0L;
        for (int l = 0; l < n; ++l) e += static_cast<long double>(X[i + l * n]) * U[l + j * n];
        worst = std::max(worst, std::fabs(e));
        const long double t = e * dd[j] / dd[i];
        frob2 += t * t;
        if (i == j) trace += e;
        absXU += std::fabs(static_cast<long double>(X[j + i * n]) * U[i + j * n]);
        cx += std::fabs(X[i + j * n]) / (static_cast<long double>(dd[i]) * dd[j]);
        cu += std::fabs(U[i + j * n]) * (static_cast<long double>(dd[i]) * dd[j]);
        nnz += X[i + j * n] != 0.0 ? 1.0L : 0.0L;
      }
      n1Xs = std::max(n1Xs, cx);
      n1Us = std::max(n1Us, cu);
    }
    std::vector<double> one(9);
    ASSERT_EQ(cert_sparseresidual(U.data(), X.data(), dd.data(), n, 1, one.data()), 1);
    const long double want[9] = {worst, frob2, 0.0L, 0.0L, trace, absXU, n1Xs, n1Us, nnz};
    for (int k : {0, 1, 4, 5, 6, 7, 8}) {
      SCOPED_TRACE(k);
      const double w = static_cast<double>(want[k]);
      EXPECT_NEAR(one[k], w, 1e-12 * std::fabs(w) + (k == 4 ? 1e-17 : 0.0));
    }
    std::vector<double> work(cert_residualwork(n, nullptr)), dense4(4);
    cert_residual(U.data(), X.data(), dd.data(), n, nullptr, work.data(), dense4.data());
    EXPECT_EQ(one[2], dense4[2]);
    EXPECT_EQ(one[3], dense4[3]);
    for (int threads : {2, 3, 4, 7}) {
      std::vector<double> many(9);
      ASSERT_EQ(cert_sparseresidual(U.data(), X.data(), dd.data(), n, threads, many.data()), 1);
      for (int k = 0; k < 9; ++k)
        EXPECT_EQ(std::memcmp(&many[k], &one[k], sizeof(double)), 0) << threads << " " << k;
    }
  }
}

}  // namespace
