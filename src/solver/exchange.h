// exchange.h - internal interfaces of the solver: the column exchange and the sweep loop
// that coordDescent and coordDescentInc share.  Not part of the exported library.
#ifndef DORNELT_EXCHANGE_H
#define DORNELT_EXCHANGE_H

namespace dornelt {

// The one-column subproblem: cdIndexUpdate or cdIndexUpdateInc.
using ColumnUpdate = void (*)(const double *redInv, const double *sCol, double sDiag,
                              double mu, double rho, const double *uCol, double uDiag,
                              double *newCol, double *newDiag, int m, double tol);

// Scratch of one exchange, owned by the sweep loop.  Lengths for order n, m = n - 1:
// colDelta, rowDelta, workVec, pivotRow: n; redInv: m*m; sCol, uCol, newCol: m;
// newDiag: 1.  X is symmetrised in place, so no n*n buffer besides redInv.
struct ExchangeScratch {
  double *colDelta;
  double *rowDelta;
  double *workVec;
  double *pivotRow;
  double *redInv;
  double *sCol;
  double *uCol;
  double *newCol;
  double *newDiag;
};

// Phase A: redInv <- inverse of U without row and column k, from X = inverse of U, by
// two rank-one steps.  Reads U and X only; colDelta, rowDelta, workVec and pivotRow
// serve as work space, and colDelta is left holding column k of the intermediate inverse
// (e_k when X is exactly U's inverse), which exchangeColumn reads.
void reduceInverse(int k, const double *U, const double *X, int n,
                   const ExchangeScratch &w) noexcept;

// Replaces row and column k of U by the solution of the column subproblem and keeps X
// the (symmetrised) inverse of U by two Sherman-Morrison steps.  0 <= k < n, n >= 1.
// A moved column whose determinant factor, as X gives it, is not above X's inexactness
// in column k (or is NaN) is not exchanged: U and X are left as they are.
void exchangeColumn(int k, const double *S, double *U, double *X, int n, double rho,
                    double mu, double tol, const ExchangeScratch &w,
                    ColumnUpdate update) noexcept;

// The sweeps of coordDescent with the subproblem as a parameter.  When scratchFailed is
// not null it tells a failed scratch allocation (NaN returned, U and X untouched) apart
// from a NaN gap.
double sweepColumns(const double *S, double *U, double rho, double mu, double tol,
                    int *colOrder, int ncols, int n, double *X, double gapScale,
                    int maxSweeps, ColumnUpdate update, bool *scratchFailed) noexcept;

}  // namespace dornelt

#endif
