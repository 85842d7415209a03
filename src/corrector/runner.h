// runner.h - the C++ half of a corrector call: everything between reading the R
// arguments and building the R result.  No R header here; nothing in it calls R.
#ifndef DORNELT_RUNNER_H
#define DORNELT_RUNNER_H

#include "../solver/exchange.h"

namespace dornelt {

// Sweeps per corrector call.
const int kCorrectorSweeps = 5;

enum class RunStatus { ok, outOfMemory };

// floor(n * colFraction) as an int: the product in double precision, floored, then
// truncated; NaN gives 0, anything above n gives n, anything below INT_MIN gives INT_MIN.
int columnCount(int n, double colFraction) noexcept;

// Takes the key buffer behind cmpvec and colOrder, runs kCorrectorSweeps sweeps of the
// given subproblem on U and X (n by n, overwritten) and stores the last gap in *gap.
// Everything it takes is released before it returns, and cmpvec is null again.  On
// outOfMemory U and X are untouched and *gap is NaN.
RunStatus runCorrector(const double *S, double *U, double *X, int n, double rho,
                       double mu, double tol, double colFraction, double gapScale,
                       ColumnUpdate update, double *gap) noexcept;

}  // namespace dornelt

#endif
