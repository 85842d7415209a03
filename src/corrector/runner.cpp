#include <climits>
#include <cmath>
#include <limits>

#include "cbuffer.h"
#include "dornelt.h"
#include "runner.h"
#include "fpcontract.h"  // always the last include

namespace dornelt {

int columnCount(int n, double colFraction) noexcept {
  const double f = std::floor(static_cast<double>(n) * colFraction);
  // Converting NaN or a value outside the int range to int is undefined.
  if (std::isnan(f)) return 0;
  if (f > static_cast<double>(n)) return n;
  if (f < static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(f);
}

RunStatus runCorrector(const double *S, double *U, double *X, int n, double rho,
                       double mu, double tol, double colFraction, double gapScale,
                       ColumnUpdate update, double *gap) noexcept {
  *gap = std::numeric_limits<double>::quiet_NaN();
  // One key more than modsort fills.
  CBuffer<double> keys = zeroed<double>(n + 1);
  CBuffer<int> colOrder = zeroed<int>(n);
  if (!keys || !colOrder) return RunStatus::outOfMemory;  // freed on the way out

  cmpvec = keys.get();
  bool scratchFailed = false;
  *gap = sweepColumns(S, U, rho, mu, tol, colOrder.get(), columnCount(n, colFraction), n,
                      X, gapScale, kCorrectorSweeps, update, &scratchFailed);
  colOrder.reset();  // colOrder first, then the key buffer
  keys.reset();
  cmpvec = nullptr;
  return scratchFailed ? RunStatus::outOfMemory : RunStatus::ok;
}

}  // namespace dornelt
