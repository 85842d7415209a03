// column_kernel.h - the body of the barrier's column exchange, included once by each file
// that compiles it for a processor target (column.cpp, column_wide.cpp).  Everything
// here has internal linkage, so the two compilations never stand in for each other.
//
// With a = X[-k, k] and A the inverse of U without row and column k,
//   A = X11 - a a' / X_kk,   A y = -a / X_kk,   z - y'Ay = 1 / X_kk,
// so A is never formed: its column i is X[-k, i] - a a_i / X_kk.  A running vector
// v = A y and the Schur complement g = z - y'Ay follow each coordinate move delta in
// O(n) and O(1): v += delta A[:, i], g -= delta (2 v_i + delta A_ii).  After the passes,
// with s the new Schur complement and b = -v / s, the block inverse gives
//   X11 <- X11 - a a' / X_kk + s b b',  X[-k, k] <- b,  X_kk <- 1 / s,
// written as X_ij - p_i p_j + r_i r_j with p = a sqrt(1/X_kk) and r = v / sqrt(s), the
// same operations for (i, j) and (j, i): X stays exactly symmetric.
#ifndef DORNELT_COLUMN_KERNEL_H
#define DORNELT_COLUMN_KERNEL_H

#include <cmath>
#include <cstddef>

#include "rounds.h"
#include "steps.h"

namespace dornelt {
namespace {

const double kEps = 2.220446049250313e-16;
// A new Schur complement must stand clear of its own rounding, which is of the order of
// the rounding unit times z and y'Ay.
const double kSchurMargin = 256.0 * kEps;
// Coordinate moves applied to A y together.
const int kBlock = 4;

inline double *column(double *M, int j, int n) {
  return M + static_cast<std::ptrdiff_t>(j) * n;
}

// The body of the exchange; each including file gives it its own name and target.
inline bool exchangeColumnKernel(int k, const double *S, const Widths &w, double *D,
                                 double *X, int n, double mu, double still, int passes,
                                 double *xdiag, double *work, double *logdetU) noexcept {
  const double quadratic = std::sqrt(still), cubic = std::cbrt(still);
  double *a = work;          // X[:, k] before the exchange
  double *v = work + n;      // A y
  double *y = work + 2 * n;  // the new offsets of column k
  const double *dk = column(D, k, n);
  const double *xk = column(X, k, n);
  const double xkk = xk[k];
  const double g0 = 1.0 / xkk;
  for (int i = 0; i < n; ++i) {
    a[i] = xk[i];
    v[i] = -xk[i] * g0;
    y[i] = dk[i];
  }
  v[k] = 0.0;

  // Moves are applied to v four at a time, in one pass over their four columns of X; a
  // coordinate read before its block is applied takes the pending moves' share of v_i
  // from the entries A_ip directly.
  double g = g0;
  const double wkk = w.at(k, k);
  int pending[kBlock];
  double moved[kBlock];
  int count = 0;
  auto flush = [&]() {
    double ca = 0.0;
    for (int b = 0; b < count; ++b) ca -= moved[b] * a[pending[b]];
    ca *= g0;
    if (count == kBlock) {
      const double *x0 = column(X, pending[0], n), *x1 = column(X, pending[1], n);
      const double *x2 = column(X, pending[2], n), *x3 = column(X, pending[3], n);
      const double d0 = moved[0], d1 = moved[1], d2 = moved[2], d3 = moved[3];
      for (int j = 0; j < n; ++j)
        v[j] += ((d0 * x0[j] + d1 * x1[j]) + (d2 * x2[j] + d3 * x3[j])) + ca * a[j];
    } else {
      for (int b = 0; b < count; ++b) {
        const double *xb = column(X, pending[b], n);
        const double db = moved[b];
        for (int j = 0; j < n; ++j) v[j] += db * xb[j];
      }
      for (int j = 0; j < n; ++j) v[j] += ca * a[j];
    }
    v[k] = 0.0;
    count = 0;
  };
  for (int pass = 0; pass < passes; ++pass) {
    for (int i = 0; i < n; ++i) {
      if (i == k) continue;
      const double wik = w.at(i, k);
      if (wik == 0.0) continue;  // fixed at S_ik
      const double aii = xdiag[i] - (a[i] * a[i]) * g0;
      double vi = v[i];
      for (int b = 0; b < count; ++b) {
        const int p = pending[b];
        vi += moved[b] * (X[i + static_cast<std::ptrdiff_t>(p) * n] - (a[i] * a[p]) * g0);
      }
      const double u0 = y[i];
      const double u =
          offDiagonalStep(u0, g, vi, aii, wik, mu, still, quadratic, cubic);
      const double delta = u - u0;
      if (delta == 0.0) continue;
      g -= delta * (2.0 * vi + delta * aii);
      y[i] = u;
      pending[count] = i;
      moved[count] = delta;
      if (++count == kBlock) flush();
    }
    flush();
    if (wkk > 0.0) {
      const double u0 = y[k];
      const double u = diagonalStep(u0, g, wkk, mu);
      g += u - u0;
      y[k] = u;
    }
  }

  // The column is kept unless its Schur complement is safely positive and finite.
  const double z = w.data(S, k, k) + y[k];
  if (!(g > kSchurMargin * (std::fabs(z) + std::fabs(z - g))) || !std::isfinite(g))
    return false;
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(y[i]) || !std::isfinite(v[i])) return false;

  const double sInv = 1.0 / g;
  const double pScale = std::sqrt(g0), rScale = std::sqrt(sInv);
  double *p = a;  // a is read for the last time here
  for (int i = 0; i < n; ++i) {
    p[i] *= pScale;
    v[i] *= rScale;
  }
  p[k] = 0.0;
  v[k] = 0.0;
  for (int j = 0; j < n; ++j) {
    double *xj = column(X, j, n);
    const double pj = p[j], rj = v[j];
    for (int i = 0; i < n; ++i) xj[i] = (xj[i] - p[i] * pj) + v[i] * rj;
  }
  // Row and column k: b = -v / s = -r / sqrt(s).
  double *xkNew = column(X, k, n);
  for (int i = 0; i < n; ++i) {
    const double b = -v[i] * rScale;
    xkNew[i] = b;
    X[k + static_cast<std::ptrdiff_t>(i) * n] = b;
  }
  xkNew[k] = sInv;
  for (int i = 0; i < n; ++i) xdiag[i] = X[i + static_cast<std::ptrdiff_t>(i) * n];

  double *dkNew = column(D, k, n);
  for (int i = 0; i < n; ++i) {
    dkNew[i] = y[i];
    D[k + static_cast<std::ptrdiff_t>(i) * n] = y[i];
  }
  *logdetU += std::log(g * xkk);
  return true;
}

}  // namespace
}  // namespace dornelt

#endif
