// Numerical stress for whole corrector runs: ill-conditioned and singular S, rho and mu
// over many orders of magnitude, starts close to the box boundary.  From a finite start
// strictly inside the box with U positive definite, every run must return finite U and
// X, X and U positive definite (their Cholesky factorisations succeed), and U symmetric and
// strictly inside the box |U_ij - S_ij| < rho.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "dornelt.h"
#include "runner.h"
#include "solver_problems.h"

namespace {

const double kInf = std::numeric_limits<double>::infinity();

// Q diag(lambda) Q' with lambda from 1 down to 1/cond, geometrically; Q orthogonal from
// Gram-Schmidt on a seeded Gaussian matrix.
std::vector<double> spectrumMatrix(int n, double cond, unsigned seed) {
  std::mt19937 gen(seed);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::vector<double> Q(n * n);
  for (double &q : Q) q = normal(gen);
  for (int j = 0; j < n; ++j) {
    for (int pass = 0; pass < 2; ++pass)  // twice, for orthogonality to rounding
      for (int l = 0; l < j; ++l) {
        double d = 0.0;
        for (int i = 0; i < n; ++i) d += Q[i + l * n] * Q[i + j * n];
        for (int i = 0; i < n; ++i) Q[i + j * n] -= d * Q[i + l * n];
      }
    double norm = 0.0;
    for (int i = 0; i < n; ++i) norm += Q[i + j * n] * Q[i + j * n];
    for (int i = 0; i < n; ++i) Q[i + j * n] /= std::sqrt(norm);
  }
  std::vector<double> S(n * n, 0.0);
  for (int l = 0; l < n; ++l) {
    const double lambda = n > 1 ? std::pow(cond, -static_cast<double>(l) / (n - 1)) : 1.0;
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) S[i + j * n] += lambda * Q[i + l * n] * Q[j + l * n];
  }
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < j; ++i) S[i + j * n] = S[j + i * n];
  return S;
}

// The sample covariance of `draws` Gaussian draws: singular when draws < n.
std::vector<double> sampleCovariance(int n, int draws, unsigned seed) {
  std::mt19937 gen(seed);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::vector<double> Z(static_cast<size_t>(draws) * n);
  for (double &z : Z) z = normal(gen);
  std::vector<double> S(n * n);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i <= j; ++i) {
      double s = 0.0;
      for (int t = 0; t < draws; ++t) s += Z[t + i * draws] * Z[t + j * draws];
      S[i + j * n] = S[j + i * n] = s / draws;
    }
  return S;
}

enum class Start {
  centre,  // U = S + (rho / 2) I
  edge,    // U = S + rho (1 - 1e-9) I: every diagonal entry next to its upper bound
  corner   // U = S + rho (1 - 1e-9) ((1 - 1e-3) v v' + 1e-3 I), v of signs: every entry
           // within 0.1 % of rho from its bound
};

bool choleskySucceeds(const std::vector<double> &A, int n) {
  std::vector<double> L(n * n, 0.0);
  for (int j = 0; j < n; ++j) {
    double d = A[j + j * n];
    for (int l = 0; l < j; ++l) d -= L[j + l * n] * L[j + l * n];
    if (!(d > 0.0)) return false;
    L[j + j * n] = std::sqrt(d);
    for (int i = j + 1; i < n; ++i) {
      double s = A[i + j * n];
      for (int l = 0; l < j; ++l) s -= L[i + l * n] * L[j + l * n];
      L[i + j * n] = s / L[j + j * n];
    }
  }
  return true;
}

struct Case {
  const char *name;
  int n;
  double cond;  // > 0: the spectrum matrix; otherwise a sample covariance of `draws`
  int draws;
  double rho;
  Start start;
  double muFirst, muLast;  // mu falls by 100 from call to call
};

// The cases with rho 1e-8 against a singular or nearly singular S take the condition
// number of U to about 1e9 and beyond; there the subproblem's Schur complement is mostly
// rounding error, and only the exchange's determinant test keeps U positive definite.
const Case kCases[] = {
    {"baseline", 8, 1e2, 0, 0.1, Start::centre, 1.0, 1e-12},
    {"cond 1e6", 8, 1e6, 0, 0.1, Start::centre, 1.0, 1e-12},
    {"cond 1e12", 8, 1e12, 0, 0.1, Start::centre, 1.0, 1e-12},
    {"cond 1e12, rho 1e-8", 8, 1e12, 0, 1e-8, Start::centre, 1.0, 1e-12},
    {"cond 1e12, rho 1e-8, corner", 8, 1e12, 0, 1e-8, Start::corner, 1.0, 1e-12},
    {"rho 1e-8", 8, 1e2, 0, 1e-8, Start::centre, 1.0, 1e-12},
    {"rho 1e3", 8, 1e6, 0, 1e3, Start::centre, 1.0, 1e-12},
    {"rho 1e6", 8, 1e2, 0, 1e6, Start::corner, 1.0, 1e-12},
    {"p > samples", 8, 0, 4, 0.1, Start::centre, 1.0, 1e-12},
    {"p > samples, 2 draws, rho 1e-8", 8, 0, 2, 1e-8, Start::centre, 1.0, 1e-12},
    {"p > samples, corner", 8, 0, 3, 1e-2, Start::corner, 1.0, 1e-12},
    {"edge, cond 1e6", 8, 1e6, 0, 0.1, Start::edge, 1.0, 1e-12},
    {"edge, p > samples, rho 1e-8", 8, 0, 3, 1e-8, Start::edge, 1.0, 1e-12},
    {"mu 1e-12 at once, corner", 8, 1e6, 0, 0.1, Start::corner, 1e-12, 1e-12},
    {"n 30, p > samples, corner", 30, 0, 10, 0.05, Start::corner, 1.0, 1e-12},
    {"n 30, cond 1e12, edge", 30, 1e12, 0, 0.01, Start::edge, 1.0, 1e-12},
};

// S and the start (U0, X0 = the symmetrised inverse of U0) of a case.
struct Start0 {
  std::vector<double> S, U0, X0;
};
Start0 startOf(const Case &c, unsigned seed) {
  const int n = c.n;
  Start0 st;
  st.S = c.cond > 0 ? spectrumMatrix(n, c.cond, seed) : sampleCovariance(n, c.draws, seed);
  const std::vector<double> &S = st.S;
  std::vector<double> &U0 = st.U0;
  U0.resize(n * n);
  std::mt19937 gen(seed);
  std::vector<double> v(n);
  for (double &x : v) x = (gen() & 1u) ? 1.0 : -1.0;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const double unit = i == j ? 1.0 : 0.0;
      double e = 0.0;
      switch (c.start) {
        case Start::centre: e = 0.5 * c.rho * unit; break;
        case Start::edge: e = c.rho * (1.0 - 1e-9) * unit; break;
        case Start::corner:
          e = c.rho * (1.0 - 1e-9) * ((1.0 - 1e-3) * v[i] * v[j] + 1e-3 * unit);
          break;
      }
      U0[i + j * n] = S[i + j * n] + e;
    }
  const std::vector<double> inv = inverseOf(U0, n);
  st.X0.resize(n * n);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) st.X0[i + j * n] = (inv[i + j * n] + inv[j + i * n]) / 2;
  return st;
}

// A barrier loop of corrector runs on the case, both subproblem variants.
void runCase(const Case &c, unsigned seed) {
  const dornelt::ColumnUpdate updates[] = {cdIndexUpdate, cdIndexUpdateInc};
  {
    const int n = c.n;
    const Start0 st = startOf(c, seed);
    const std::vector<double> &S = st.S, &U0 = st.U0, &X0 = st.X0;
    // The start itself must satisfy what the runs are asked to keep.
    bool startInside = choleskySucceeds(U0, n) && choleskySucceeds(X0, n);
    for (int t = 0; t < n * n; ++t) startInside = startInside && std::fabs(U0[t] - S[t]) < c.rho;
    ASSERT_TRUE(startInside) << c.name;

    for (int variant = 0; variant < 2; ++variant) {
      std::vector<double> U = U0, X = X0;
      int call = 0;
      for (double mu = c.muFirst; mu >= c.muLast * 0.999; mu /= 100.0, ++call) {
        SCOPED_TRACE(::testing::Message() << c.name << (variant ? ", incremental" : ", exact")
                                          << ", call " << call << ", mu " << mu);
        double gap = 0.0;
        const dornelt::RunStatus status = dornelt::runCorrector(
            S.data(), U.data(), X.data(), n, c.rho, mu, -kInf, 1.0, 1.0, updates[variant],
            &gap);
        ASSERT_EQ(status, dornelt::RunStatus::ok);
        int nonFinite = 0, outside = 0, asymmetric = 0;
        double worst = 0.0;
        for (int j = 0; j < n; ++j)
          for (int i = 0; i < n; ++i) {
            const int t = i + j * n;
            nonFinite += !std::isfinite(U[t]) || !std::isfinite(X[t]);
            const double dist = std::fabs(U[t] - S[t]);
            outside += !(dist < c.rho);
            worst = std::max(worst, dist / c.rho);
            asymmetric += U[t] != U[j + i * n] || X[t] != X[j + i * n];
          }
        ASSERT_EQ(nonFinite, 0);
        EXPECT_EQ(outside, 0) << "largest |U - S| / rho = " << worst;
        EXPECT_EQ(asymmetric, 0);
        EXPECT_TRUE(choleskySucceeds(X, n)) << "X not positive definite";
        EXPECT_TRUE(choleskySucceeds(U, n)) << "U not positive definite";
        EXPECT_TRUE(std::isfinite(gap));
      }
    }
  }
}

TEST(NumericalStress, RunsStayFiniteDefiniteAndInsideTheBox) {
  unsigned seed = 900u;
  for (const Case &c : kCases) runCase(c, ++seed);
}

// Whether the last call of `moving` changed the column.
bool columnMoved = false;
void moving(const double *redInv, const double *sCol, double sDiag, double mu, double rho,
            const double *uCol, double uDiag, double *newCol, double *newDiag, int m,
            double tol) {
  cdIndexUpdate(redInv, sCol, sDiag, mu, rho, uCol, uDiag, newCol, newDiag, m, tol);
  columnMoved = *newDiag != uDiag;
  for (int i = 0; i < m; ++i) columnMoved = columnMoved || newCol[i] != uCol[i];
}

// Prescribed answers: the diagonal lowered by twice the Schur complement (so that the
// new one is its negative and det U changes sign), a NaN entry, an infinite diagonal;
// and, to be exchanged, the diagonal lowered to leave 1e-6 of the Schur complement, a
// determinant factor far above the rounding error of a well-conditioned X.
int prescribed = 0;
double schur = 0.0;  // U_kk - u' A^-1 u of the column at hand, 1 / X_kk
void badColumn(const double *, const double *, double, double, double, const double *uCol,
               double uDiag, double *newCol, double *newDiag, int m, double) {
  for (int i = 0; i < m; ++i) newCol[i] = uCol[i];
  *newDiag = uDiag;
  switch (prescribed) {
    case 0: *newDiag = uDiag - 2.0 * schur; break;
    case 1: newCol[m / 2] = std::numeric_limits<double>::quiet_NaN(); break;
    case 2: *newDiag = kInf; break;
    case 3: *newDiag = uDiag - (1.0 - 1e-6) * schur; break;
  }
}

// Where the new column would make U indefinite, or is not finite, the exchange keeps the
// column: U and X come back bit for bit.  First on prescribed columns, then on the first
// exchange of the corner case with cond 1e12 and rho 1e-8, whose subproblem moves the
// column of its own accord (U's true Schur complement there is about 2e-11).
TEST(NumericalStress, ExchangeKeepsAColumnThatWouldMakeUIndefinite) {
  struct Scratch {
    explicit Scratch(int n)
        : v(4 * n + (n - 1) * (n - 1) + 3 * (n - 1) + 1) {}
    dornelt::ExchangeScratch view(int n) {
      double *p = v.data();
      const int m = n - 1;
      return {p, p + n, p + 2 * n, p + 3 * n, p + 4 * n, p + 4 * n + m * m,
              p + 4 * n + m * m + m, p + 4 * n + m * m + 2 * m, p + 4 * n + m * m + 3 * m};
    }
    std::vector<double> v;
  };
  auto sameBits = [](const std::vector<double> &a, const std::vector<double> &b) {
    return a.size() == b.size() &&
           std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
  };
  {
    const Problem p = randomProblem(6, 77u);
    const int n = p.n, k = 2;
    schur = 1.0 / p.X[k + k * n];
    for (prescribed = 0; prescribed < 4; ++prescribed) {
      SCOPED_TRACE(::testing::Message() << "prescribed column " << prescribed);
      const bool kept = prescribed < 3;
      Scratch w(n);
      std::vector<double> U = p.U, X = p.X;
      dornelt::exchangeColumn(k, p.S.data(), U.data(), X.data(), n, p.rho, 1e-2, -kInf,
                              w.view(n), badColumn);
      EXPECT_EQ(sameBits(U, p.U), kept);
      EXPECT_EQ(sameBits(X, p.X), kept);
      if (!kept) {
        EXPECT_EQ(U[k + k * n], p.U[k + k * n] - (1.0 - 1e-6) * schur);
        EXPECT_TRUE(choleskySucceeds(X, n));
      }
    }
  }
  {
    const Case &c = kCases[4];
    ASSERT_STREQ(c.name, "cond 1e12, rho 1e-8, corner");
    const Start0 st = startOf(c, 905u);
    const int n = c.n, k = 5;
    Scratch w(n);
    std::vector<double> U = st.U0, X = st.X0;
    columnMoved = false;
    dornelt::exchangeColumn(k, st.S.data(), U.data(), X.data(), n, c.rho, 1.0, -kInf,
                            w.view(n), moving);
    EXPECT_TRUE(columnMoved);
    EXPECT_TRUE(sameBits(U, st.U0));
    EXPECT_TRUE(sameBits(X, st.X0));
  }
}

}  // namespace
