// Problems for the barrier's tests in its own coordinates: S, the widths W, the offsets
// D = U - S, X = U^-1 and log det U, with checks computed independently of the barrier.
#ifndef DORNELT_BARRIER_PROBLEMS_H
#define DORNELT_BARRIER_PROBLEMS_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "dornelt.h"
#include "rounds.h"
#include "solver_problems.h"
#include "test_support.h"

const double kInf = std::numeric_limits<double>::infinity();
const double kEps = std::numeric_limits<double>::epsilon();

struct BarrierProblem {
  int n;
  std::vector<double> S, W, D, X;  // W: the widths as a matrix, always
  double logdet;
  bool scalar;  // hand the barrier W as the one number W[0]
  dornelt::Widths widths() const {
    return scalar ? dornelt::Widths{nullptr, W[0], n} : dornelt::Widths{W.data(), 0.0, n};
  }
  std::vector<double> U() const {
    std::vector<double> u(S);
    for (size_t e = 0; e < u.size(); ++e) u[e] += D[e];
    return u;
  }
};

// Log determinant by the test's own Cholesky factorisation; NaN when not definite.
inline double choleskyLogdet(std::vector<double> A, int n) {
  double logdet = 0.0;
  for (int j = 0; j < n; ++j) {
    double d = A[j + j * n];
    for (int t = 0; t < j; ++t) d -= A[j + t * n] * A[j + t * n];
    if (!(d > 0.0)) return std::numeric_limits<double>::quiet_NaN();
    const double l = std::sqrt(d);
    A[j + j * n] = l;
    logdet += 2.0 * std::log(l);
    for (int i = j + 1; i < n; ++i) {
      double s = A[i + j * n];
      for (int t = 0; t < j; ++t) s -= A[i + t * n] * A[j + t * n];
      A[i + j * n] = s / l;
    }
  }
  return logdet;
}

// X = U^-1 as the .Call entry forms it (Cholesky, both triangles), log det U with it.
inline void invertStart(BarrierProblem &p) {
  p.X = p.U();
  p.logdet = real_spdinverse(p.X.data(), p.n);
}

// randomProblem's S and U with every width rho; `pattern` then sets some widths (and
// resets their offsets): 'z' zero off-diagonal pairs, 'd' zero diagonal entries,
// 'f' free (infinite) off-diagonal pairs, 'v' widths varying over a factor of 100.
inline BarrierProblem barrierProblem(int n, unsigned seed, double rho, const char *pattern = "",
                                   bool scalar = false) {
  const Problem base = randomProblem(n, seed, rho);
  BarrierProblem p{n, base.S, std::vector<double>(n * n, rho), std::vector<double>(n * n), {},
                  0.0, scalar};
  for (int e = 0; e < n * n; ++e) p.D[e] = base.U[e] - base.S[e];
  for (const char *c = pattern; *c; ++c)
    for (int j = 0; j < n; ++j)
      for (int i = 0; i <= j; ++i) {
        const int ij = i + j * n, ji = j + i * n;
        const bool pick = (i * 7 + j * 3 + seed) % 5 == 0;
        if (*c == 'z' && i != j && pick) {
          p.W[ij] = p.W[ji] = 0.0;
          p.D[ij] = p.D[ji] = 0.0;
        } else if (*c == 'd' && i == j && j % 3 == 1) {
          p.W[ij] = 0.0;
          p.D[ij] = 0.0;
        } else if (*c == 'f' && i != j && (i + 2 * j + seed) % 7 == 0 && p.W[ij] > 0.0) {
          p.W[ij] = p.W[ji] = kInf;
        } else if (*c == 'v' && p.W[ij] > 0.0 && std::isfinite(p.W[ij])) {
          const double f = std::pow(10.0, ((i + j + seed) % 5) / 2.0 - 1.0);  // 0.1 to 10
          p.W[ij] = p.W[ji] = f * rho;
          // keep the start well inside the narrower boxes
          if (f < 1.0) p.D[ij] = p.D[ji] = f * p.D[ij];
        }
      }
  invertStart(p);
  return p;
}

// The tolerance of a consistent pair at U's condition number (inverseResidual is in
// solver_problems.h).

inline double pairTolerance(const std::vector<double> &U, const std::vector<double> &X, int n) {
  return 256.0 * n * kEps * infNorm(U, n) * infNorm(X, n);
}

inline bool exactlySymmetric(const std::vector<double> &A, int n) {
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < j; ++i)
      if (std::memcmp(&A[i + j * n], &A[j + i * n], sizeof(double)) != 0) return false;
  return true;
}

// X the inverse of S + D to rounding, both exactly symmetric, D inside the box (exactly
// 0 where the width is 0) and the tracked log det U equal to a Cholesky's.
inline void expectConsistent(const BarrierProblem &p, double logdetTracked) {
  const int n = p.n;
  const std::vector<double> U = p.U();
  EXPECT_LE(inverseResidual(U, p.X, n), pairTolerance(U, p.X, n));
  EXPECT_TRUE(exactlySymmetric(p.X, n)) << "X";
  EXPECT_TRUE(exactlySymmetric(p.D, n)) << "D";
  for (int e = 0; e < n * n; ++e) {
    if (p.W[e] == 0.0)
      ASSERT_EQ(bitsOf(p.D[e]), bitsOf(0.0)) << "a width-0 entry moved, at " << e;
    else
      ASSERT_LT(std::fabs(p.D[e]), p.W[e]) << "outside the box at " << e;
  }
  const double chol = choleskyLogdet(U, n);
  EXPECT_NEAR(logdetTracked, chol, 1e-10 * (1.0 + std::fabs(chol)));
}

// The gap as the barrier defines it, summed here: sum_ij w_ij |X_ij| - D_ij X_ij, and for
// a free entry the second-order cost of zeroing X_ij, X_ij^2 (U_ii U_jj + U_ij^2) / 2.
inline double dualityGap(const BarrierProblem &p) {
  const int n = p.n;
  const std::vector<double> U = p.U();
  double gap = 0.0;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const int e = i + j * n;
      if (std::isinf(p.W[e]))
        gap += 0.5 * p.X[e] * p.X[e] * (U[i + i * n] * U[j + j * n] + U[e] * U[e]);
      else
        gap += p.W[e] * std::fabs(p.X[e]) - p.D[e] * p.X[e];
    }
  return gap;
}

// The barrier objective that the exchanges descend: -log det U - mu sum_ij log(w^2 - D^2)
// over the boxed entries.
inline double barrierObjective(const BarrierProblem &p, double logdetU, double mu) {
  double f = -logdetU;
  for (int e = 0; e < p.n * p.n; ++e)
    if (p.W[e] > 0.0 && std::isfinite(p.W[e]))
      f -= mu * std::log((p.W[e] - p.D[e]) * (p.W[e] + p.D[e]));
  return f;
}

#endif
