// Test-only reference: the column exchange and the sweep loop written out step by step,
// one pass per step, with an n*n buffer for the symmetrisation, exactly as the library
// computed them before its passes were fused, with the library's guard on the product of
// the phase-C denominators.  The library must reproduce it bit for bit.
#ifndef DORNELT_REFERENCE_EXCHANGE_H
#define DORNELT_REFERENCE_EXCHANGE_H

#include <cmath>
#include <vector>

#include "dornelt.h"
#include "exchange.h"
#include "fpcontract.h"  // the reference must not be contracted either

namespace reference {

// The scratch of the step-by-step exchange, with its own symmetrisation buffer.
struct RefScratch {
  explicit RefScratch(int n)
      : colDeltaV(n), rowDeltaV(n), workVecV(n), pivotRowV(n),
        redInvV(n > 1 ? (n - 1) * (n - 1) : 1), sColV(n > 1 ? n - 1 : 1),
        uColV(n > 1 ? n - 1 : 1), newColV(n > 1 ? n - 1 : 1), newDiagV(1), symBufV(n * n),
        colDelta(colDeltaV.data()), rowDelta(rowDeltaV.data()), workVec(workVecV.data()),
        pivotRow(pivotRowV.data()), redInv(redInvV.data()), sCol(sColV.data()),
        uCol(uColV.data()), newCol(newColV.data()), newDiag(newDiagV.data()),
        symBuf(symBufV.data()) {}
  std::vector<double> colDeltaV, rowDeltaV, workVecV, pivotRowV, redInvV, sColV, uColV,
      newColV, newDiagV, symBufV;
  double *colDelta, *rowDelta, *workVec, *pivotRow, *redInv, *sCol, *uCol, *newCol,
      *newDiag, *symBuf;
};

namespace detail {

const int kColMajor = 102;
const int kNoTrans = 111;

// v <- v / (1 + v.w) over n entries.
inline void scaleByPivot(double *v, const double *w, int n) {
  const double denom = 1.0 + cblasR_ddot(n, v, 1, w, 1);
  cblasR_dscal(n, 1.0 / denom, v, 1);
}

// workVec <- X * v, X of order n.
inline void timesX(const double *X, const double *v, double *workVec, int n) {
  cblasR_dgemv(kColMajor, kNoTrans, n, n, 1.0, X, n, v, 1, 0.0, workVec, 1);
}

// workVec <- row k of X.
inline void rowOf(const double *X, int k, int n, double *workVec) {
  for (int i = 0; i < n; ++i) workVec[i] = X[k + i * n];
}

// dst (m entries, reduced order) <- col without its entry k.
inline void dropEntry(const double *col, int k, int n, double *dst) {
  const int tail = n - 1 - k;
  cblasR_dcopy(k, col, 1, dst, 1);
  cblasR_dcopy(tail, col + k + 1, 1, dst + k, 1);
}

}  // namespace detail
using namespace detail;

inline void reduceInverse(int k, const double *U, const double *X, int n,
                   const RefScratch &w) {
  const int m = n - 1;
  const int tail = n - 1 - k;  // entries below k; the leading part has k
  const double *uk = U + k * n;
  double *colDelta = w.colDelta, *rowDelta = w.rowDelta, *workVec = w.workVec;

  for (int i = 0; i < n; ++i) {
    colDelta[i] = -uk[i];
    rowDelta[i] = -uk[i];
  }
  colDelta[k] = 1.0 - uk[k];
  rowDelta[k] = 0.0;

  rowOf(X, k, n, workVec);
  scaleByPivot(colDelta, workVec, n);
  timesX(X, colDelta, workVec, n);

  // Column l' of redInv is X[-k, l] - X[k,l] * workVec[-k]; pivotRow is row k of the
  // intermediate inverse.  Reduced index l' = l for l < k, l - 1 for l > k.
  for (int l = 0; l < n; ++l) {
    const double xkl = X[k + l * n];
    if (l != k) {
      const int lr = l < k ? l : l - 1;
      double *col = w.redInv + lr * m;
      const double *xl = X + l * n;
      cblasR_dcopy(k, xl, 1, col, 1);
      cblasR_dcopy(tail, xl + k + 1, 1, col + k, 1);
      cblasR_daxpy(k, -xkl, workVec, 1, col, 1);
      cblasR_daxpy(tail, -xkl, workVec + k + 1, 1, col + k, 1);
    }
    w.pivotRow[l] = (1.0 - workVec[k]) * xkl;
  }

  scaleByPivot(rowDelta, w.pivotRow, n);

  // workVec <- X[:,k] - X_kk * workVec, column k of the intermediate inverse: e_k when X
  // is exact, so the row step below corrects redInv only by rounding error.
  cblasR_dscal(n, -X[k + k * n], workVec, 1);
  cblasR_daxpy(n, 1.0, X + k * n, 1, workVec, 1);

  for (int l = 0; l < n; ++l) {
    if (l == k) continue;
    const int lr = l < k ? l : l - 1;
    double *col = w.redInv + lr * m;
    const double d1 = cblasR_ddot(k, rowDelta, 1, col, 1);
    const double d2 = cblasR_ddot(tail, rowDelta + k + 1, 1, col + k, 1);
    const double c = -(d1 + d2);
    cblasR_daxpy(k, c, workVec, 1, col, 1);
    cblasR_daxpy(tail, c, workVec + k + 1, 1, col + k, 1);
  }
}

inline void exchangeColumn(int k, const double *S, double *U, double *X, int n, double rho,
                    double mu, double tol, const RefScratch &w,
                    dornelt::ColumnUpdate update) {
  const int m = n - 1;
  const int nn = n * n;
  double *uk = U + k * n;
  double *colDelta = w.colDelta, *rowDelta = w.rowDelta, *workVec = w.workVec;

  // Phase A; workVec is left holding column k of the intermediate inverse.
  reduceInverse(k, U, X, n, w);
  double residual = 0.0;  // max |workVec - e_k|, NaN sticking
  for (int i = 0; i < n; ++i) {
    const double e = std::fabs(i == k ? w.workVec[i] - 1.0 : w.workVec[i]);
    if (!(e <= residual)) residual = e;
  }

  // Phase B.
  dropEntry(uk, k, n, w.uCol);
  dropEntry(S + k * n, k, n, w.sCol);
  update(w.redInv, w.sCol, S[k + k * n], mu, rho, w.uCol, uk[k], w.newCol, w.newDiag, m,
         tol);

  // Phase C; U still holds the old column k, against which the differences are taken.
  bool moved = false;
  for (int i = 0; i < n; ++i) {
    if (i == k) continue;
    const int ir = i < k ? i : i - 1;
    const double d = w.newCol[ir] - uk[i];
    colDelta[i] = d;
    rowDelta[i] = d;
    moved = moved || d != 0.0;
  }
  colDelta[k] = *w.newDiag - uk[k];
  rowDelta[k] = 0.0;
  moved = moved || colDelta[k] != 0.0;  // NaN differences count as moves

  rowOf(X, k, n, workVec);
  const double denom1 = 1.0 + cblasR_ddot(n, colDelta, 1, workVec, 1);
  cblasR_dscal(n, 1.0 / denom1, colDelta, 1);
  timesX(X, colDelta, workVec, n);
  // The second denominator from column k as the next step will leave it, formed aside;
  // the exchange goes on only if denom1 * denom2 is above the residual of phase A.
  cblasR_dcopy(n, X + k * n, 1, w.pivotRow, 1);
  cblasR_daxpy(n, -X[k + k * n], workVec, 1, w.pivotRow, 1);
  const double denom2 = 1.0 + cblasR_ddot(n, rowDelta, 1, w.pivotRow, 1);
  if (moved && !(denom1 * denom2 > residual)) return;
  // X[k,j] is read just before column j changes: every column uses the old row k.
  for (int j = 0; j < n; ++j) cblasR_daxpy(n, -X[k + j * n], workVec, 1, X + j * n, 1);

  cblasR_dcopy(n, X + k * n, 1, workVec, 1);
  scaleByPivot(rowDelta, workVec, n);
  cblasR_dcopy(n, X + k * n, 1, workVec, 1);
  for (int j = 0; j < n; ++j) {
    double *xj = X + j * n;
    const double c = cblasR_ddot(n, rowDelta, 1, xj, 1);
    cblasR_daxpy(n, -c, workVec, 1, xj, 1);
  }

  symmetrize(X, w.symBuf, n);
  cblasR_dcopy(nn, w.symBuf, 1, X, 1);

  // Phase D.
  for (int i = 0; i < n; ++i) {
    if (i == k) continue;
    const double v = w.newCol[i < k ? i : i - 1];
    uk[i] = v;
    U[k + i * n] = v;
  }
  uk[k] = *w.newDiag;
}


// The sweep loop of coordDescent with the reference exchange.
inline double sweeps(const double *S, double *U, double rho, double mu, double tol,
                     int *colOrder, int ncols, int n, double *X, double gapScale,
                     int maxSweeps, dornelt::ColumnUpdate update) {
  RefScratch w(n);
  std::vector<double> key(n);
  auto relativeGap = [&] {
    const int nn = n * n;
    const double dot = cblasR_ddot(nn, S, 1, X, 1);
    const double asum = cblasR_dasum(nn, X, 1);
    return ((dot + static_cast<double>(-n)) + asum * rho) / gapScale;
  };
  double gap = relativeGap();
  if (!(gap > tol) || maxSweeps <= 0) return gap;
  int count = 0;
  do {
    ++count;
    for (int j = 0; j < n; ++j) {
      const int jj = j + j * n;
      key[j] = ((S[jj] + rho) - U[jj]) * X[jj];
      colOrder[j] = j;
    }
    modsort(key.data(), colOrder, n);
    for (int c = 0; c < ncols; ++c)
      exchangeColumn(colOrder[c], S, U, X, n, rho, mu, tol, w, update);
    gap = relativeGap();
  } while (gap > tol && count < maxSweeps);
  return gap;
}

}  // namespace reference

#endif
