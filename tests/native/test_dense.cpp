// The dense factor and inverse of the barrier's Newton steps: the blocked product they
// are built on against a plain sum over shapes that cross every block edge, the factor's
// backward error and log determinant against long double, the inverse's residual against
// LAPACK's, the two compilations, what is refused, what is left alone, and the bits from
// run to run.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <limits>
#include <random>
#include <vector>

#include "dense.h"
#include "dornelt.h"
#include "test_support.h"

namespace dornelt {
namespace {

// Plain register tiles for the test of the blocked product: the shapes of the two
// compilations' tiles, without their vectors.
template <int R, int C>
struct PlainTile {
  static const int rows = R, cols = C;
  template <bool add>
  static void product(int depth, const double *a, const double *b, std::ptrdiff_t bStep,
                      std::ptrdiff_t bLd, double *c, std::ptrdiff_t ldc,
                      bool keep) noexcept {
    for (int j = 0; j < C; ++j)
      for (int i = 0; i < R; ++i) {
        double s = keep ? c[i + j * ldc] : 0.0;
        for (int l = 0; l < depth; ++l)
          s += (add ? 1.0 : -1.0) * (a[l * R + i] * b[l * bStep + j * bLd]);
        c[i + j * ldc] = s;
      }
  }
};

}  // namespace
}  // namespace dornelt

#include "dense_kernel.h"

namespace {

using dornelt::Layout;
using Index = std::ptrdiff_t;
const double kEps = DBL_EPSILON;
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

using DenseKernel = bool (*)(double *, int, double *, double *, int) noexcept;
using FromFactorKernel = void (*)(double *, int, double *, int) noexcept;
struct Compilation {
  const char *name;
  DenseKernel factor, inverse;
  FromFactorKernel fromFactor;
};
// The compilations this processor runs: the generic one, and the wide one where it has
// AVX2 and FMA.
std::vector<Compilation> compilations() {
  std::vector<Compilation> c{
      {"generic", dornelt::spdFactorGeneric, dornelt::spdInverseGeneric,
       dornelt::spdInverseFromFactorGeneric}};
#if DORNELT_WIDE_KERNEL
  if (dornelt::denseWideKernel())
    c.push_back({"wide", dornelt::spdFactorWide, dornelt::spdInverseWide,
                 dornelt::spdInverseFromFactorWide});
#endif
  return c;
}

double &at(std::vector<double> &A, int n, int i, int j) {
  return A[i + static_cast<std::size_t>(j) * n];
}
double at(const std::vector<double> &A, int n, int i, int j) {
  return A[i + static_cast<std::size_t>(j) * n];
}

// Symmetric positive definite test matrices, both triangles filled.
enum class Kind {
  covariance,   // a sample covariance of n + 5 draws plus 0.5 I: well conditioned
  graded,       // rho^|i-j| with rho = 0.999, rows and columns scaled by 10^(+-4)
  nearSingular  // a sample covariance of n + 5 draws plus 1e-7 I
};
const Kind kKinds[] = {Kind::covariance, Kind::graded, Kind::nearSingular};
const char *kindName(Kind k) {
  return k == Kind::covariance ? "covariance"
         : k == Kind::graded   ? "graded"
                               : "near singular";
}

std::vector<double> spdMatrix(int n, Kind kind, unsigned seed) {
  std::vector<double> A(static_cast<std::size_t>(n) * n);
  if (kind == Kind::graded) {
    std::vector<double> d(n);
    for (int i = 0; i < n; ++i) d[i] = std::pow(10.0, 4.0 * std::sin(1.7 * i + seed));
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i)
        at(A, n, i, j) = d[i] * d[j] * std::pow(0.999, std::abs(i - j));
    return A;
  }
  std::mt19937_64 gen(seed);
  std::normal_distribution<double> z;
  const int k = n + 5;
  std::vector<double> B(static_cast<std::size_t>(n) * k);
  for (double &v : B) v = z(gen);
  for (int l = 0; l < k; ++l) {
    const double *b = B.data() + static_cast<std::size_t>(l) * n;
    for (int j = 0; j < n; ++j)
      for (int i = j; i < n; ++i) at(A, n, i, j) += b[i] * b[j];
  }
  const double ridge = kind == Kind::covariance ? 0.5 : 1e-7;
  for (int j = 0; j < n; ++j) {
    for (int i = j; i < n; ++i) at(A, n, i, j) /= k;
    at(A, n, j, j) += ridge;
    for (int i = j + 1; i < n; ++i) at(A, n, j, i) = at(A, n, i, j);
  }
  return A;
}

// The lower Cholesky factor and log determinant of A in long double.
struct LongFactor {
  std::vector<long double> L;
  long double logdet;
};
LongFactor longFactor(const std::vector<double> &A, int n) {
  LongFactor f{std::vector<long double>(A.begin(), A.end()), 0.0L};
  auto L = [&](int i, int j) -> long double & {
    return f.L[i + static_cast<std::size_t>(j) * n];
  };
  for (int j = 0; j < n; ++j) {
    for (int l = 0; l < j; ++l)
      for (int i = j; i < n; ++i) L(i, j) -= L(i, l) * L(j, l);
    const long double d = std::sqrt(L(j, j));
    f.logdet += 2.0L * std::log(d);
    L(j, j) = d;
    for (int i = j + 1; i < n; ++i) L(i, j) /= d;
  }
  return f;
}

// The largest |(L L' - A)_ij| / (|L| |L|')_ij over the lower triangle, L from F's lower
// triangle: Cholesky in any order of summation keeps it below (n + 1) eps.
double factorBackwardError(const std::vector<double> &A, const std::vector<double> &F,
                           int n) {
  double worst = 0.0;
  for (int j = 0; j < n; ++j)
    for (int i = j; i < n; ++i) {
      long double s = -static_cast<long double>(at(A, n, i, j)), scale = 0.0L;
      for (int l = 0; l <= j; ++l) {
        const long double p = static_cast<long double>(at(F, n, i, l)) * at(F, n, j, l);
        s += p;
        scale += std::fabs(p);
      }
      worst = std::fmax(worst, static_cast<double>(std::fabs(s) / scale));
    }
  return worst;
}

// The residual of an inverse on the scale of its terms, the largest
// |(A W - I)_ij| / (|A| |W| + I)_ij, summed in long double: unlike the largest
// |(A W - I)_ij| it does not change when rows and columns of A are scaled.
double inverseResidual(const std::vector<double> &A, const std::vector<double> &W, int n) {
  double worst = 0.0;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      long double s = i == j ? -1.0L : 0.0L, scale = i == j ? 1.0L : 0.0L;
      for (int l = 0; l < n; ++l) {
        const long double p = static_cast<long double>(at(A, n, i, l)) * at(W, n, l, j);
        s += p;
        scale += std::fabs(p);
      }
      worst = std::fmax(worst, static_cast<double>(std::fabs(s) / scale));
    }
  return worst;
}

const int kSizes[] = {1, 2, 3, 7, 8, 9, 16, 17, 31, 32, 33, 63, 64, 65, 97, 200, 257};

// The blocked product with the wide (8 by 6) or the narrow (4 by 6) tile, adding to C
// or overwriting it.
auto tileProduct(int tile, bool add) {
  using Wide = dornelt::PlainTile<8, 6>;
  using Narrow = dornelt::PlainTile<4, 6>;
  return tile == 0 ? (add ? dornelt::product<Wide, true> : dornelt::product<Wide, false>)
                   : (add ? dornelt::product<Narrow, true> : dornelt::product<Narrow, false>);
}

TEST(DenseProduct, MatchesAPlainSumAcrossBlockEdges) {
  // C <- (keep ? C : 0) +- op(A) op(B) through the packed blocks, against the plain sum:
  // shapes past the panel's rows (96) and columns (1536), past the depth (256), edges
  // of every tile size, both signs, and the lower triangle alone (the strict upper
  // untouched).
  struct Case {
    int m, n, k;
    Layout a, b;
    bool add, keep, lower;
  };
  const Case cases[] = {
      {1, 1, 1, Layout::plain, Layout::plain, false, false, false},
      {7, 5, 3, Layout::plain, Layout::transposed, true, true, false},
      {97, 13, 257, Layout::transposed, Layout::plain, false, true, false},
      {200, 31, 600, Layout::plain, Layout::transposed, true, false, false},
      {9, 1601, 2, Layout::transposed, Layout::transposed, false, true, false},
      {21, 300, 300, Layout::transposed, Layout::plain, true, true, false},
      {1, 1, 3, Layout::plain, Layout::transposed, false, true, true},
      {203, 203, 261, Layout::plain, Layout::transposed, false, true, true},
      {99, 99, 520, Layout::transposed, Layout::plain, true, true, true},
      {1603, 1603, 2, Layout::plain, Layout::plain, true, false, true},
  };
  std::mt19937_64 gen(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.m << " by " << c.n << " by " << c.k << ", layouts "
                 << static_cast<int>(c.a) << static_cast<int>(c.b)
                 << (c.add ? ", add" : ", subtract") << (c.keep ? ", keep" : "")
                 << (c.lower ? ", lower" : ""));
    // op(A)(i, l) and op(B)(l, c) from storage of the stated layout, leading dimension
    // larger than the operand, so that a wrong stride reads other numbers.
    const int ldA = (c.a == Layout::plain ? c.m : c.k) + 3;
    const int ldB = (c.b == Layout::transposed ? c.n : c.k) + 2;
    const int ldC = c.m + 1;
    std::vector<double> A(static_cast<std::size_t>(ldA) *
                          (c.a == Layout::plain ? c.k : c.m));
    std::vector<double> B(static_cast<std::size_t>(ldB) *
                          (c.b == Layout::transposed ? c.k : c.n));
    std::vector<double> C0(static_cast<std::size_t>(ldC) * c.n);
    for (double &v : A) v = u(gen);
    for (double &v : B) v = u(gen);
    for (double &v : C0) v = u(gen);
    auto opA = [&](int i, int l) {
      return c.a == Layout::plain ? A[i + static_cast<Index>(l) * ldA]
                                  : A[l + static_cast<Index>(i) * ldA];
    };
    auto opB = [&](int l, int j) {
      return c.b == Layout::plain ? B[l + static_cast<Index>(j) * ldB]
                                  : B[j + static_cast<Index>(l) * ldB];
    };

    for (int tile = 0; tile < 2; ++tile) {
      SCOPED_TRACE(tile == 0 ? "tile 8 by 6" : "tile 4 by 6");
      std::vector<double> C = C0;
      std::vector<double> work(dornelt::spdWork(std::max({c.m, c.n, c.k})));
      const dornelt::Operand a{A.data(), ldA, c.a}, b{B.data(), ldB, c.b};
      auto product = tileProduct(tile, c.add);
      product(c.m, c.n, c.k, a, b, C.data(), ldC, c.keep, c.lower, work.data());
      int wrong = 0;
      for (int j = 0; j < c.n && wrong < 5; ++j)
        for (int i = 0; i < ldC && wrong < 5; ++i) {
          const double got = C[i + static_cast<Index>(j) * ldC],
                       was = C0[i + static_cast<Index>(j) * ldC];
          if (i >= c.m || (c.lower && i < j)) {  // outside C or above its diagonal
            if (bitsOf(got) != bitsOf(was))
              ++wrong, ADD_FAILURE() << "wrote " << i << ", " << j;
            continue;
          }
          long double s = c.keep ? was : 0.0, scale = std::fabs(s);
          for (int l = 0; l < c.k; ++l) {
            const long double p = static_cast<long double>(opA(i, l)) * opB(l, j);
            s += c.add ? p : -p;
            scale += std::fabs(static_cast<long double>(opA(i, l)) * opB(l, j));
          }
          if (!(std::fabs(got - s) <= 2.0 * (c.k + 1) * kEps * scale))
            ++wrong, ADD_FAILURE() << i << ", " << j << ": " << got << " against "
                                   << static_cast<double>(s);
        }
    }
  }
}

TEST(DenseProduct, InPlaceWhenCIsTheSecondOperand) {
  // X <- -T X and X <- T' X with X both op(B) and C, T triangular: the diagonal blocks of
  // the triangular multiplies.  Depths up to one chunk (256); widths past a block of
  // 1536 columns and with narrower last strips.
  struct Case {
    int m, w;
    Layout t;
    bool add;
  };
  const Case cases[] = {{1, 1, Layout::lower, false},
                        {5, 7, Layout::lowerTransposed, true},
                        {32, 1601, Layout::lower, false},
                        {97, 40, Layout::lowerTransposed, true},
                        {256, 13, Layout::lower, true}};
  std::mt19937_64 gen(11);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.m << " by " << c.w);
    const int ldT = c.m + 2, ldX = c.m + 1;
    std::vector<double> T(static_cast<std::size_t>(ldT) * c.m),
        X0(static_cast<std::size_t>(ldX) * c.w);
    for (double &v : T)
      v = u(gen);  // the triangle's other side too, which must not be read
    for (double &v : X0) v = u(gen);
    auto op = [&](int i, int l) {  // the triangular operand
      if (c.t == Layout::lower) return l <= i ? T[i + static_cast<Index>(l) * ldT] : 0.0;
      return l >= i ? T[l + static_cast<Index>(i) * ldT] : 0.0;
    };
    for (int tile = 0; tile < 2; ++tile) {
      std::vector<double> X = X0, work(dornelt::spdWork(std::max(c.m, c.w)));
      auto product = tileProduct(tile, c.add);
      product(c.m, c.w, c.m, {T.data(), ldT, c.t}, {X.data(), ldX, Layout::plain}, X.data(),
              ldX, false, false, work.data());
      for (int j = 0; j < c.w; ++j) {
        ASSERT_EQ(bitsOf(X[c.m + static_cast<Index>(j) * ldX]),
                  bitsOf(X0[c.m + static_cast<Index>(j) * ldX]));  // the row past C
        for (int i = 0; i < c.m; ++i) {
          long double s = 0.0L, scale = 0.0L;
          for (int l = 0; l < c.m; ++l) {
            const long double p =
                static_cast<long double>(op(i, l)) * X0[l + static_cast<Index>(j) * ldX];
            s += c.add ? p : -p;
            scale += std::fabs(p);
          }
          ASSERT_LE(std::fabs(X[i + static_cast<Index>(j) * ldX] - s),
                    2.0 * (c.m + 1) * kEps * scale)
              << (tile == 0 ? "tile 8 by 6, " : "tile 4 by 6, ") << i << ", " << j;
        }
      }
    }
  }
}

TEST(DenseFactor, BackwardErrorAndLogDetAgainstLongDouble) {
  for (const Compilation &comp : compilations())
    for (Kind kind : kKinds)
      for (int n : kSizes) {
        SCOPED_TRACE(testing::Message()
                     << comp.name << ", " << kindName(kind) << ", n = " << n);
        const std::vector<double> A = spdMatrix(n, kind, n);
        std::vector<double> F = A, work(dornelt::spdWork(n));
        double logdet = kNaN;
        ASSERT_TRUE(comp.factor(F.data(), n, &logdet, work.data(), 1));
        EXPECT_LE(factorBackwardError(A, F, n), (n + 2) * kEps);
        const LongFactor ref = longFactor(A, n);
        // A log determinant is as good as its pivots, each to a few units of its own
        // rounding times the condition of its Schur complement.
        const double tol = kind == Kind::nearSingular ? 1e-6 : 1e-10;
        EXPECT_NEAR(logdet, static_cast<double>(ref.logdet),
                    tol * std::fmax(1.0, std::fabs(logdet)));
        // The factor itself, to its condition: exact for a well-conditioned matrix.
        if (kind == Kind::covariance) {
          for (int j = 0; j < n; ++j)
            for (int i = j; i < n; ++i) {
              const long double r = ref.L[i + static_cast<std::size_t>(j) * n];
              ASSERT_NEAR(at(F, n, i, j), static_cast<double>(r), 64 * n * kEps)
                  << i << ", " << j;
            }
        }
      }
}

TEST(DenseInverse, ResidualAsSmallAsLapacksAndExactlySymmetric) {
  std::vector<int> sizes(std::begin(kSizes), std::end(kSizes));
  sizes.push_back(600);  // every product deeper than one chunk of 256
  for (Kind kind : kKinds)
    for (int n : sizes) {
      const std::vector<double> A = spdMatrix(n, kind, n + 1);
      std::vector<double> R = A;
      ASSERT_TRUE(std::isfinite(real_spdinverse(R.data(), n)));
      const double lapack = inverseResidual(A, R, n);
      for (const Compilation &comp : compilations()) {
        SCOPED_TRACE(testing::Message()
                     << comp.name << ", " << kindName(kind) << ", n = " << n);
        std::vector<double> W = A, F = A, work(dornelt::spdWork(n));
        double logdet = kNaN, factorLogdet = kNaN;
        ASSERT_TRUE(comp.inverse(W.data(), n, &logdet, work.data(), 1));
        ASSERT_TRUE(comp.factor(F.data(), n, &factorLogdet, work.data(), 1));
        EXPECT_EQ(bitsOf(logdet), bitsOf(factorLogdet));
        for (int j = 0; j < n; ++j)
          for (int i = j + 1; i < n; ++i)
            ASSERT_EQ(bitsOf(at(W, n, i, j)), bitsOf(at(W, n, j, i))) << i << ", " << j;
        const double ours = inverseResidual(A, W, n);
        // Within a small factor of dpotri's (about 1 on average, at most 1.3 over 30
        // draws of each kind and order here), with a floor for the tiny orders whose
        // residual may be exactly 0.
        EXPECT_LE(ours, 2.0 * lapack + 2.0 * kEps) << "LAPACK's " << lapack;
      }
    }
}

TEST(DenseKernels, CompilationsAgreeToRounding) {
  const std::vector<Compilation> comps = compilations();
  if (comps.size() < 2) GTEST_SKIP() << "this processor runs the generic compilation only";
  for (int n : {9, 65, 257, 600}) {
    SCOPED_TRACE(n);
    const std::vector<double> A = spdMatrix(n, Kind::covariance, 3 * n);
    std::vector<double> work(dornelt::spdWork(n));
    std::vector<std::vector<double>> F(2, A), W(2, A);
    double fld[2], wld[2];
    for (int c = 0; c < 2; ++c) {
      ASSERT_TRUE(comps[c].factor(F[c].data(), n, &fld[c], work.data(), 1));
      ASSERT_TRUE(comps[c].inverse(W[c].data(), n, &wld[c], work.data(), 1));
    }
    EXPECT_NEAR(fld[0], fld[1], 16 * n * kEps * std::fabs(fld[0]));
    EXPECT_EQ(bitsOf(fld[1]), bitsOf(wld[1]));
    double scaleW = 0.0;
    for (double v : W[0]) scaleW = std::fmax(scaleW, std::fabs(v));
    for (int j = 0; j < n; ++j)
      for (int i = j; i < n; ++i) {
        ASSERT_NEAR(at(F[0], n, i, j), at(F[1], n, i, j), 16 * n * kEps) << i << ", " << j;
        ASSERT_NEAR(at(W[0], n, i, j), at(W[1], n, i, j), 64 * n * kEps * scaleW)
            << i << ", " << j;
      }
  }
}

TEST(DenseKernels, RefuseWhatIsNotPositiveDefinite) {
  // Each is refused by both entries of both compilations, the log determinant left as it
  // was: a pivot < 0 (the first, one in the middle of the recursion, the last), a pivot
  // exactly 0, the zero matrix, and NaN or infinite entries of the lower triangle.
  struct Case {
    const char *what;
    // The matrix, or empty for a well-conditioned one of order n.
    std::vector<double> given;
    int n;
    int i, j;  // entries (i, j) and (j, i) set to value, unless i < 0
    double value;
  };
  const Case cases[] = {
      {"indefinite", {1.0, 2.0, 2.0, 1.0}, 2, -1, -1, 0.0},
      {"last pivot exactly 0", {1.0, 1.0, 1.0, 1.0}, 2, -1, -1, 0.0},
      {"zero", std::vector<double>(9, 0.0), 3, -1, -1, 0.0},
      {"first pivot negative", {}, 65, 0, 0, -1.0},
      {"pivot 40 of 70 negative", {}, 70, 40, 40, -1e-3},
      {"last diagonal entry zero", {}, 100, 99, 99, 0.0},
      {"NaN below the diagonal", {}, 65, 50, 3, kNaN},
      {"NaN on the diagonal", {}, 257, 200, 200, kNaN},
      {"infinite diagonal", {}, 33, 32, 32, kInf},
      {"infinite below the diagonal", {}, 97, 96, 1, kInf},
      {"minus infinity below the diagonal", {}, 9, 4, 2, -kInf},
  };
  for (const Compilation &comp : compilations())
    for (const Case &c : cases) {
      SCOPED_TRACE(testing::Message() << comp.name << ", " << c.what);
      const int n = c.n;
      std::vector<double> A = c.given.empty() ? spdMatrix(n, Kind::covariance, n) : c.given;
      if (c.i >= 0) at(A, n, c.i, c.j) = at(A, n, c.j, c.i) = c.value;
      std::vector<double> work(dornelt::spdWork(n));
      for (DenseKernel kernel : {comp.factor, comp.inverse}) {
        std::vector<double> B = A;
        double logdet = -42.0;
        EXPECT_FALSE(kernel(B.data(), n, &logdet, work.data(), 1));
        EXPECT_EQ(logdet, -42.0);
      }
    }
}

TEST(DenseKernels, ReadOnlyTheLowerTriangle) {
  // The factor leaves the strict upper triangle bit for bit; the inverse of a matrix
  // whose strict upper triangle is NaN is that of the symmetric one.
  for (const Compilation &comp : compilations())
    for (int n : {1, 2, 9, 33, 65, 200, 257}) {
      SCOPED_TRACE(testing::Message() << comp.name << ", n = " << n);
      const std::vector<double> A = spdMatrix(n, Kind::covariance, n + 2);
      std::vector<double> marked = A;
      for (int j = 0; j < n; ++j)
        for (int i = 0; i < j;
             ++i)  // NaN in row 0; elsewhere numbers that an update would change
          at(marked, n, i, j) = i == 0 ? kNaN : 3.0 + 0.25 * i - 0.125 * j;
      std::vector<double> F = marked, work(dornelt::spdWork(n));
      double logdet;
      ASSERT_TRUE(comp.factor(F.data(), n, &logdet, work.data(), 1));
      for (int j = 0; j < n; ++j)
        for (int i = 0; i < j; ++i)
          ASSERT_EQ(bitsOf(at(F, n, i, j)), bitsOf(at(marked, n, i, j))) << i << ", " << j;

      std::vector<double> W = A, V = marked;
      double ld1, ld2;
      ASSERT_TRUE(comp.inverse(W.data(), n, &ld1, work.data(), 1));
      ASSERT_TRUE(comp.inverse(V.data(), n, &ld2, work.data(), 1));
      for (std::size_t e = 0; e < W.size(); ++e) ASSERT_EQ(bitsOf(W[e]), bitsOf(V[e])) << e;
    }
}

TEST(DenseKernels, SameBitsFromRunToRunWhateverTheScratch) {
  // Two runs, the second on a scratch offset by one double (not 64-byte aligned) and
  // filled with NaN, give the same bits; the entries give those of the compilation they
  // chose.
  const Compilation chosen = compilations().back();
  for (int n : {65, 257, 600}) {
    SCOPED_TRACE(n);
    const std::vector<double> A = spdMatrix(n, Kind::graded, n);
    std::vector<double> first(dornelt::spdWork(n)), second(dornelt::spdWork(n) + 1, kNaN);
    for (bool inverse : {false, true}) {
      std::vector<double> X = A, Y = A, Z = A;
      double lx, ly, lz;
      if (inverse) {
        ASSERT_TRUE(dornelt::spdInverse(X.data(), n, &lx, first.data()));
        ASSERT_TRUE(dornelt::spdInverse(Y.data(), n, &ly, second.data() + 1));
        ASSERT_TRUE(chosen.inverse(Z.data(), n, &lz, first.data(), 1));
      } else {
        ASSERT_TRUE(dornelt::spdFactor(X.data(), n, &lx, first.data()));
        ASSERT_TRUE(dornelt::spdFactor(Y.data(), n, &ly, second.data() + 1));
        ASSERT_TRUE(chosen.factor(Z.data(), n, &lz, first.data(), 1));
      }
      EXPECT_EQ(bitsOf(lx), bitsOf(ly));
      EXPECT_EQ(bitsOf(lx), bitsOf(lz));
      for (std::size_t e = 0; e < X.size(); ++e) {
        ASSERT_EQ(bitsOf(X[e]), bitsOf(Y[e])) << (inverse ? "inverse " : "factor ") << e;
        ASSERT_EQ(bitsOf(X[e]), bitsOf(Z[e])) << (inverse ? "inverse " : "factor ") << e;
      }
    }
  }
}

TEST(DenseKernels, InverseFromAFactorIsTheInverse) {
  // The Newton steps factors in its line search and inverts from the accepted factor: the same
  // bits as the inverse in one call.
  for (int n : {1, 9, 65, 257}) {
    SCOPED_TRACE(n);
    const std::vector<double> A = spdMatrix(n, Kind::graded, n);
    std::vector<double> work(dornelt::spdWork(n));
    std::vector<double> X = A, Y = A;
    double lx, ly;
    ASSERT_TRUE(dornelt::spdInverse(X.data(), n, &lx, work.data()));
    ASSERT_TRUE(dornelt::spdFactor(Y.data(), n, &ly, work.data()));
    dornelt::spdInverseFromFactor(Y.data(), n, work.data());
    EXPECT_EQ(bitsOf(lx), bitsOf(ly));
    for (std::size_t e = 0; e < X.size(); ++e) ASSERT_EQ(bitsOf(X[e]), bitsOf(Y[e])) << e;
  }
}

TEST(DenseKernels, StayInsideTheirScratch) {
  // spdWork(n) doubles at any 8-byte alignment are enough: the doubles after them keep
  // their bits.  Order 1540 takes the largest scratch (a block of 1536 columns).
  for (int n : {1, 2, 8, 97, 300, 1540}) {
    SCOPED_TRACE(n);
    const std::vector<double> A = spdMatrix(n, Kind::graded, n);
    const std::size_t size = dornelt::spdWork(n), guard = 64;
    for (int offset : {0, 1, 7}) {
      std::vector<double> work(offset + size + guard, -7.25);
      std::vector<double> W = A;
      double logdet;
      ASSERT_TRUE(dornelt::spdInverse(W.data(), n, &logdet, work.data() + offset));
      for (std::size_t e = offset + size; e < work.size(); ++e)
        ASSERT_EQ(work[e], -7.25) << e;
      for (int e = 0; e < offset; ++e) ASSERT_EQ(work[e], -7.25) << e;
    }
  }
}

TEST(DenseKernels, SameBitsOnEveryThreadCount) {
  // The factor, the inverse and the inverse from the factor on 2, 3 and 7 threads give
  // the bits of one thread, in each compilation and through the chosen entries, and stay
  // inside spdWork(n, threads) doubles (offset by one double, the rest guarded).  The
  // orders cross the blocks' edges; at 1100 the largest steps are shared out.
  const std::size_t guard = 64;
  for (int n : {65, 257, 600, 1100}) {
    const std::vector<double> A = spdMatrix(n, Kind::covariance, n + 3);
    std::vector<Compilation> comps = compilations();
    comps.push_back({"chosen", dornelt::spdFactor, dornelt::spdInverse,
                     dornelt::spdInverseFromFactor});
    for (const Compilation &comp : comps) {
      std::vector<double> F1, W1, V1;
      double ld1 = 0.0;
      for (int threads : {1, 2, 3, 7}) {
        SCOPED_TRACE(testing::Message()
                     << comp.name << ", n = " << n << ", " << threads << " threads");
        const std::size_t size = dornelt::spdWork(n, threads);
        std::vector<double> work(1 + size + guard, -7.25);
        double *w = work.data() + 1;
        std::vector<double> F = A, W = A;
        double ldF, ldW;
        ASSERT_TRUE(comp.factor(F.data(), n, &ldF, w, threads));
        ASSERT_TRUE(comp.inverse(W.data(), n, &ldW, w, threads));
        std::vector<double> V = F;
        comp.fromFactor(V.data(), n, w, threads);
        ASSERT_EQ(work[0], -7.25);
        for (std::size_t e = 1 + size; e < work.size(); ++e) ASSERT_EQ(work[e], -7.25) << e;
        ASSERT_EQ(bitsOf(ldF), bitsOf(ldW));
        if (threads == 1) {
          F1 = F, W1 = W, V1 = V, ld1 = ldF;
          continue;
        }
        EXPECT_EQ(bitsOf(ldF), bitsOf(ld1));
        for (std::size_t e = 0; e < A.size(); ++e) {
          ASSERT_EQ(bitsOf(F[e]), bitsOf(F1[e])) << "factor " << e;
          ASSERT_EQ(bitsOf(W[e]), bitsOf(W1[e])) << "inverse " << e;
          ASSERT_EQ(bitsOf(V[e]), bitsOf(V1[e])) << "inverse from the factor " << e;
        }
      }
      for (std::size_t e = 0; e < A.size(); ++e)
        ASSERT_EQ(bitsOf(W1[e]), bitsOf(V1[e])) << comp.name << ", n = " << n << ", " << e;
    }
  }
}

TEST(DenseKernels, EmptyAndNegativeOrders) {
  std::vector<double> work(dornelt::spdWork(0));
  double A[] = {5.0}, logdet = -1.0;
  for (const Compilation &comp : compilations())
    for (DenseKernel kernel : {comp.factor, comp.inverse}) {
      logdet = -1.0;
      EXPECT_TRUE(kernel(A, 0, &logdet, work.data(), 1));
      EXPECT_EQ(logdet, 0.0);
      logdet = -1.0;
      EXPECT_FALSE(kernel(A, -2, &logdet, work.data(), 1));
      EXPECT_EQ(logdet, -1.0);
      EXPECT_EQ(A[0], 5.0);
    }
}

}  // namespace
