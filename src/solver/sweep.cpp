// Sweep driver.  The relative duality gap of the pair (U, X = inverse of U) is
//   relGap = ((<S, X> + (-n)) + rho * sum|X_ij|) / gapScale,
// and column j's share of the unnormalised gap on the diagonal, ((S_jj + rho) - U_jj) *
// X_jj, is its key: each sweep exchanges the ncols columns with the largest keys, in
// descending key order, and then measures the gap again.
#include <limits>

#include "cbuffer.h"
#include "dornelt.h"
#include "exchange.h"
#include "fpcontract.h"  // always the last include

namespace dornelt {

namespace {

// Grouped exactly as written: the order of the additions is part of the result.
double relativeGap(const double *S, const double *X, double rho, int n, double gapScale) {
  const int nn = n * n;
  const double dot = cblasR_ddot(nn, S, 1, X, 1);
  const double asum = cblasR_dasum(nn, X, 1);
  return ((dot + static_cast<double>(-n)) + asum * rho) / gapScale;
}

}  // namespace

double sweepColumns(const double *S, double *U, double rho, double mu, double tol,
                    int *colOrder, int ncols, int n, double *X, double gapScale,
                    int maxSweeps, ColumnUpdate update, bool *scratchFailed) noexcept {
  if (scratchFailed) *scratchFailed = false;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  if (n < 0) return nan;
  if (ncols > n) ncols = n;  // k comes from colOrder[0 .. ncols-1] unchecked
  const int m = n - 1;
  const int redCount = m > 0 ? m * m : 0;  // zeroed takes counts <= 0 as empty

  // All scratch at entry, none inside the sweeps; freed in reverse order on every path.
  CBuffer<double> colKey = zeroed<double>(n), colDelta = zeroed<double>(n),
                  rowDelta = zeroed<double>(n), redInv = zeroed<double>(redCount),
                  sCol = zeroed<double>(m), uCol = zeroed<double>(m),
                  newCol = zeroed<double>(m), newDiag = zeroed<double>(1),
                  workVec = zeroed<double>(n), pivotRow = zeroed<double>(n);
  if (!colKey || !colDelta || !rowDelta || !redInv || !sCol || !uCol || !newCol ||
      !newDiag || !workVec || !pivotRow) {
    if (scratchFailed) *scratchFailed = true;
    return nan;
  }
  const ExchangeScratch w = {colDelta.get(), rowDelta.get(), workVec.get(),
                             pivotRow.get(), redInv.get(),   sCol.get(),
                             uCol.get(),     newCol.get(),   newDiag.get()};

  double gap = relativeGap(S, X, rho, n, gapScale);
  // !(gap > tol) rather than gap <= tol, so that a NaN gap also stops the sweeps.
  if (!(gap > tol) || maxSweeps <= 0) return gap;

  double *key = colKey.get();
  int sweeps = 0;
  do {
    ++sweeps;
    // Every key of a sweep comes from the state before its first exchange.
    for (int j = 0; j < n; ++j) {
      const int jj = j + j * n;
      key[j] = ((S[jj] + rho) - U[jj]) * X[jj];
      colOrder[j] = j;
    }
    modsort(key, colOrder, n);
    for (int c = 0; c < ncols; ++c)
      exchangeColumn(colOrder[c], S, U, X, n, rho, mu, tol, w, update);
    gap = relativeGap(S, X, rho, n, gapScale);
  } while (gap > tol && sweeps < maxSweeps);
  return gap;
}

}  // namespace dornelt

double coordDescent(const double *S, double *U, double rho, double mu, double tol,
                    int *colOrder, int ncols, int n, double *X, double gapScale,
                    int maxSweeps) {
  return dornelt::sweepColumns(S, U, rho, mu, tol, colOrder, ncols, n, X, gapScale,
                               maxSweeps, cdIndexUpdate, nullptr);
}

double coordDescentInc(const double *S, double *U, double rho, double mu, double tol,
                       int *colOrder, int ncols, int n, double *X, double gapScale,
                       int maxSweeps) {
  return dornelt::sweepColumns(S, U, rho, mu, tol, colOrder, ncols, n, X, gapScale,
                               maxSweeps, cdIndexUpdateInc, nullptr);
}
