// Barrier objectives of one column: the primal value F and the dual value that the
// column gap compares it with.
//
// For a column with off-diagonal part y (m entries), diagonal entry z, reduced inverse A
// and the matching column s and diagonal sDiag of S,
//   F = -log(z - y'Ay) - mu*[log(sDiag + rho - z) + log(rho - sDiag + z)]
//       - 2 mu * sum_i [log(rho - y_i + s_i) + log(y_i + rho - s_i)],
// the Schur complement term plus a log barrier of weight mu on the diagonal box and of
// weight 2 mu on each off-diagonal box (the entry appears twice in U).  Both functions
// take the column through its slacks; the dual value does not depend on A at all.
#include <cmath>
#include <limits>

#include "dornelt.h"
#include "fpcontract.h"  // always the last include

double mlog(double x) {
  // False for a NaN, which goes on to log and stays NaN; log(+inf) is +inf.
  if (0.0 >= x) return -std::numeric_limits<double>::infinity();
  return std::log(x);
}

double bcdPrimal(double schur, double diagUpSlack, double diagLowSlack,
                 const double *upSlack, const double *lowSlack, double mu, int m) {
  double value = (-mlog(schur) - mlog(diagUpSlack) * mu) - mlog(diagLowSlack) * mu;
  for (int i = 0; i < m; ++i)
    value = value - (mlog(lowSlack[i]) + mlog(upSlack[i])) * (mu + mu);
  return value;
}

// With the multipliers lu = mu/diagUpSlack, ll = mu/diagLowSlack of the diagonal bounds
// and a_i = 2mu/upSlack_i, b_i = 2mu/lowSlack_i of the off-diagonal ones:
//   1 + log(lu - ll) - (rho + sDiag) lu - (rho - sDiag) ll + mu (2 + log(lu/mu) + log(ll/mu))
//   + sum_i [2mu (2 + log(a_i/2mu) + log(b_i/2mu)) - (s_i + rho) a_i - (rho - s_i) b_i],
// the constants gathered into (2m + 1)(2 mu) + 1.  The off-diagonal logarithms are plain
// log: a negative slack makes the value NaN, which the gap test reads as "no update".
double bcdDual(double diagUpSlack, double diagLowSlack, const double *upSlack,
               const double *lowSlack, double mu, double rho, const double *sCol,
               double sDiag, int m) {
  const double lamUp = mu / diagUpSlack;
  const double lamLow = mu / diagLowSlack;
  const double twoMu = mu + mu;
  double value = static_cast<double>(2 * m + 1) * twoMu + 1.0;
  value = value + mlog(lamUp - lamLow);
  value = value - (rho + sDiag) * lamUp;
  value = value - (rho - sDiag) * lamLow;
  value = value + mlog(lamUp / mu) * mu;
  value = value + mlog(lamLow / mu) * mu;
  for (int i = 0; i < m; ++i) {
    value = value - ((sCol[i] + rho) * twoMu) / upSlack[i];
    value = value - ((rho - sCol[i]) * twoMu) / lowSlack[i];
    value = value - std::log(upSlack[i]) * twoMu;
    value = value - std::log(lowSlack[i]) * twoMu;
  }
  return value;
}
