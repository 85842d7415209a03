// The column subproblem: one column (y, z) of U re-optimised with every other column
// fixed, by one cyclic pass of exact coordinate minimisation of
//   F(y, z) = -log(z - y'Ay) - mu [log(sDiag + rho - z) + log(rho - sDiag + z)]
//             - 2 mu sum_i [log(rho - y_i + s_i) + log(y_i + rho - s_i)],
// A the inverse of U without row and column k, then one step on the diagonal entry z.
//
// Along coordinate i, z - y'Ay = g(t) = d t^2 + L t + T with d = -A_ii,
// L = -2 sum_{j != i} A_ji y_j and T = z - q - d t0^2 - t0 L; multiplying phi'(t) by
// g(t) (rho^2 - (t - s_i)^2) gives a cubic whose real roots hold the stationary points.
// Along z, psi'(w) times (w - q)(rho^2 - (w - sDiag)^2) is the quadratic
// a w^2 + B w + C below.  The update runs only when the column gap F - dual > tol.
//
// Two ways of forming q = y'Ay share all the rest: the exact variant recomputes the
// product A*y for every coordinate (O(m^2) each, O(m^3) a column); the incremental one
// forms w = A*y once and, after coordinate i moves by delta, adds delta * A[:, i], so a
// column costs O(m^2).  r = A[:, i]'y is the same dot product in both.
#include <cmath>

#include "cbuffer.h"
#include "coordobj.h"
#include "dornelt.h"
#include "fpcontract.h"  // always the last include

namespace {

const int kColMajor = 102;
const int kNoTrans = 111;

// work <- A*y, then y'(A*y).  Order 0 requests no product: a BLAS rejects a leading
// dimension of 0, and the empty form is +0.0.
double productAndForm(const double *A, const double *y, double *work, int m) noexcept {
  if (m > 0)
    cblasR_dgemv(kColMajor, kNoTrans, m, m, 1.0, A, m, y, 1, 0.0, work, 1);
  return cblasR_ddot(m, y, 1, work, 1);
}

// q <- y.w and r <- y.a, each as cblasR_ddot forms it (one accumulator from +0.0, index
// order); one loop carries both sums so that their additions overlap.
void formAndColumnDot(const double *y, const double *w, const double *a, int m, double *q,
                      double *r) noexcept {
  double sq = 0.0, sr = 0.0;
  for (int j = 0; j < m; ++j) {
    const double yj = y[j];
    sq = sq + yj * w[j];
    sr = sr + yj * a[j];
  }
  *q = sq;
  *r = sr;
}

// A step keeps what its chooser returns unless that is NaN or leaves the barrier's
// domain: objective +inf (or NaN) where the current value's objective is finite.  The
// objective of the current value is needed only in the second case.
bool offDiagAcceptable(double chosen, double t0, double quadA, double quadB, double quadC,
                       double mu, double center, double rho) noexcept {
  using dornelt::offDiagObjective;
  if (std::isnan(chosen)) return false;
  if (offDiagObjective(chosen, quadA, quadB, quadC, mu, center, rho) < HUGE_VAL) return true;
  if (std::isfinite(offDiagObjective(t0, quadA, quadB, quadC, mu, center, rho))) return false;
  // The current value is outside the domain too (rounding in redInv can make g(t0) <= 0):
  // a move is still never out of the coordinate's box.
  return (chosen + rho) - center > 0.0 && (rho - chosen) + center > 0.0;
}

bool diagAcceptable(double chosen, double current, double q, double center, double mu,
                    double rho) noexcept {
  using dornelt::diagObjective;
  if (std::isnan(chosen)) return false;
  if (diagObjective(chosen, q, center, mu, rho) < HUGE_VAL) return true;
  if (std::isfinite(diagObjective(current, q, center, mu, rho))) return false;
  return (rho + chosen) - center > 0.0 && (rho - chosen) + center > 0.0;
}

template <bool kIncremental>
void updateColumn(const double *redInv, const double *sCol, double sDiag, double mu,
                  double rho, const double *uCol, double uDiag, double *newCol,
                  double *newDiag, int m, double tol) noexcept {
  using dornelt::CBuffer;
  using dornelt::zeroed;
  CBuffer<double> work = zeroed<double>(m);  // A*y; in the exact pass also column i of A
  CBuffer<double> upSlack = zeroed<double>(m), lowSlack = zeroed<double>(m);
  cblasR_dcopy(m, uCol, 1, newCol, 1);
  *newDiag = uDiag;
  if (!work || !upSlack || !lowSlack) return;  // the outputs are the starting column
  double *y = newCol;
  double *w = work.get();

  // Column gap at the starting point; the slacks serve only here.
  const double q0 = productAndForm(redInv, y, w, m);
  const double z0 = *newDiag;
  for (int i = 0; i < m; ++i) {
    upSlack[i] = (rho - y[i]) + sCol[i];
    lowSlack[i] = (y[i] + rho) - sCol[i];
  }
  const double primal = bcdPrimal(z0 - q0, (sDiag + rho) - z0, (rho - sDiag) + z0,
                                  upSlack.get(), lowSlack.get(), mu, m);
  const double dual = bcdDual((sDiag + rho) - z0, (rho - sDiag) + z0, upSlack.get(),
                              lowSlack.get(), mu, rho, sCol, sDiag, m);
  // Strictly above tol; a NaN gap (mu = 0, a negative slack) makes no update.
  if (!(primal - dual > tol)) return;

  // One Gauss-Seidel pass: y already holds the new values of coordinates 0 .. i-1.
  // From the gap test on, w = A*y (the incremental pass keeps it so).
  double roots[3];
  const double fourMu = 4.0 * mu;
  for (int i = 0; i < m; ++i) {
    const double *colA = redInv + i * m;
    double q, r;
    if (kIncremental) {
      formAndColumnDot(y, w, colA, m, &q, &r);  // w must stay A*y
    } else {
      q = productAndForm(redInv, y, w, m);
      cblasR_dcopy(m, colA, 1, w, 1);
      r = cblasR_ddot(m, y, 1, w, 1);
    }
    const double d = -colA[i];
    const double t0 = y[i];
    const double z = *newDiag;  // still uDiag: the diagonal step comes after the pass
    const double s = sCol[i];
    const double lin = (r + d * t0) * (-2.0);  // -2 sum_{j != i} A_ji y_j
    const double cst = ((z - q) - (d * t0) * t0) - t0 * lin;
    const double c3 = fourMu * d + (d + d);
    const double c2 = ((-4.0 * d) * s + lin) - s * (fourMu * d) + lin * fourMu;
    const double c1 = fourMu * cst + ((-2.0 * rho) * rho * d + (s * (d + d)) * s
                                      - (s + s) * lin - s * (lin * fourMu));
    const double c0 = ((-lin) * rho) * rho + (lin * s) * s - (s * fourMu) * cst;
    const int count = rootsofCubic(c3, c2, c1, c0, roots);
    const double chosen = minucdobj(roots, count, d, lin, cst, mu, s, rho);
    if (!offDiagAcceptable(chosen, t0, d, lin, cst, mu, s, rho)) continue;
    y[i] = chosen;
    const double delta = chosen - t0;
    if (kIncremental && delta != 0.0) cblasR_daxpy(m, delta, colA, 1, w, 1);
  }

  // Diagonal step with the final y; z keeps uDiag when the quadratic has no real root.
  const double q = kIncremental ? cblasR_ddot(m, y, 1, w, 1) : productAndForm(redInv, y, w, m);
  const double a = 1.0 + (mu + mu);
  const double b = ((sDiag * mu + q * mu) + sDiag) * (-2.0);
  const double c = (sDiag * sDiag + ((mu + mu) * q) * sDiag) - rho * rho;
  const double disc = b * b - (4.0 * a) * c;
  if (!(disc >= 0.0)) return;
  const double root = std::sqrt(disc);
  const double z1 = (root - b) / (a + a);
  const double z2 = (-b - root) / (a + a);
  const double chosen = minwcdobj(z1, z2, q, sDiag, mu, rho);
  if (diagAcceptable(chosen, *newDiag, q, sDiag, mu, rho)) *newDiag = chosen;
}

}  // namespace

void cdIndexUpdate(const double *redInv, const double *sCol, double sDiag, double mu,
                   double rho, const double *uCol, double uDiag, double *newCol,
                   double *newDiag, int m, double tol) {
  updateColumn<false>(redInv, sCol, sDiag, mu, rho, uCol, uDiag, newCol, newDiag, m, tol);
}

void cdIndexUpdateInc(const double *redInv, const double *sCol, double sDiag, double mu,
                      double rho, const double *uCol, double uDiag, double *newCol,
                      double *newDiag, int m, double tol) {
  updateColumn<true>(redInv, sCol, sDiag, mu, rho, uCol, uDiag, newCol, newDiag, m, tol);
}
