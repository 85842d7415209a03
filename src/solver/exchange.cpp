// Column exchange: row and column k of U are replaced by the solution of the column
// subproblem while X stays the inverse of U, without any factorisation.
//
// Phase A.  With c = e_k - U[:,k] (c_k = 1 - U_kk) and r = c with r_k = 0, the matrix
// U + c e_k^T + e_k r^T keeps U's reduced block, has e_k as its column and row k, and
// so its inverse is (inverse of the reduced block) (+) 1.  Two Sherman-Morrison steps on
// X give it: first the column (workVec = X c / (1 + X[k,:] c)), then the row.
// Phase C.  With the differences d of the new column k, U + d e_k^T + e_k d'^T (d' = d
// with d'_k = 0) is the new U; two more Sherman-Morrison steps bring X along.
// Every scaling by 1/(1 + v.w) is a dot product, 1.0 added, the reciprocal, a dscal.
//
// The two denominators of phase C are det(U_new) / det(U) = denom1 * denom2, by the
// determinant lemma for each rank-one step, and since the reduced block is fixed this is
// also the factor by which the Schur complement U_kk - u' A^-1 u changes.  When U is
// nearly singular the subproblem's view of that complement, z - y' redInv y, is the
// difference of two large, nearly equal numbers and carries little or no correct digit,
// so its barrier cannot keep the new column positive definite; the same factor formed
// from X stays accurate.  So both denominators are formed before X is touched, and the
// column is exchanged only when denom1 * denom2 is above the inexactness of X in column
// k, max |v - e_k| for v the column k of the intermediate inverse of phase A (e_k when X
// is exact).  Otherwise, or when the product is NaN, the exchange leaves U and X as they
// are, as when the subproblem keeps the column.  A column that did not move is not
// tested: U stays as it is and X is only symmetrised.  Wherever X is accurate the
// residual is of the order of the rounding error and the test passes; the values are
// then those of the unguarded steps.
//
// Each entry of redInv and X gets exactly the operations, in exactly the grouping, of the
// step-by-step form above; what is arranged for speed is only which pass does them.  The
// vectors that the row step of phase A and the two steps of phase C need are formed
// first, so that every column of redInv, and every column of X, is finished in one pass
// while it is in cache; the dot products of that pass run four columns at a time, each
// with its own accumulator; and X is symmetrised in place, pair by pair.
#include "exchange.h"

#include <cmath>

#include "dornelt.h"
#include "fpcontract.h"  // always the last include

namespace dornelt {

namespace {

const int kColMajor = 102;
const int kNoTrans = 111;
const int kChains = 4;  // columns whose dot products are formed side by side

// v <- v / (1 + v.w) over n entries.
void scaleByPivot(double *v, const double *w, int n) {
  const double denom = 1.0 + cblasR_ddot(n, v, 1, w, 1);
  cblasR_dscal(n, 1.0 / denom, v, 1);
}

// max |v - e_k| over n entries; NaN when an entry is NaN.
double unitResidual(const double *v, int k, int n) {
  double worst = 0.0;
  for (int i = 0; i < n; ++i) {
    const double e = std::fabs(i == k ? v[i] - 1.0 : v[i]);
    if (!(e <= worst)) worst = e;  // a NaN entry sticks
  }
  return worst;
}

// workVec <- X * v, X of order n.
void timesX(const double *X, const double *v, double *workVec, int n) {
  cblasR_dgemv(kColMajor, kNoTrans, n, n, 1.0, X, n, v, 1, 0.0, workVec, 1);
}

// workVec <- row k of X.
void rowOf(const double *X, int k, int n, double *workVec) {
  for (int i = 0; i < n; ++i) workVec[i] = X[k + i * n];
}

// dst (m entries, reduced order) <- col without its entry k.
void dropEntry(const double *col, int k, int n, double *dst) {
  const int tail = n - 1 - k;
  cblasR_dcopy(k, col, 1, dst, 1);
  cblasR_dcopy(tail, col + k + 1, 1, dst + k, 1);
}

// sums[c] <- x . y[c] over len entries, c < kChains.  Each sum is cblasR_ddot's: one
// accumulator from +0.0, the terms in index order, every product rounded before it is
// added.  The chains are interleaved only so that their additions overlap.
void dotChains(int len, const double *x, const double *const *y, double *sums) {
  const double *y0 = y[0], *y1 = y[1], *y2 = y[2], *y3 = y[3];
  double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
  for (int i = 0; i < len; ++i) {
    const double xi = x[i];
    s0 = s0 + xi * y0[i];
    s1 = s1 + xi * y1[i];
    s2 = s2 + xi * y2[i];
    s3 = s3 + xi * y3[i];
  }
  sums[0] = s0;
  sums[1] = s1;
  sums[2] = s2;
  sums[3] = s3;
}

// X <- (X + X^T) / 2 in place: each pair i < j gets (X[i,j] + X[j,i]) * 0.5 in both
// entries (the same value either way round, addition being commutative), the diagonal
// (x + x) * 0.5, which overflows where 2x does.  Tiles of kTile by kTile keep the
// transposed reads in cache.
void symmetrizeInPlace(double *X, int n) {
  const int kTile = 32;
  for (int jb = 0; jb < n; jb += kTile) {
    const int je = jb + kTile < n ? jb + kTile : n;
    for (int ib = 0; ib <= jb; ib += kTile) {
      const int ie = ib + kTile < n ? ib + kTile : n;
      for (int j = jb; j < je; ++j) {
        double *xj = X + j * n;
        const int iEnd = ib == jb ? j : ie;  // the diagonal tile: strictly above only
        for (int i = ib; i < iEnd; ++i) {
          const double v = (xj[i] + X[j + i * n]) * 0.5;
          xj[i] = v;
          X[j + i * n] = v;
        }
      }
    }
  }
  for (int i = 0; i < n; ++i) {
    const int ii = i + i * n;
    X[ii] = (X[ii] + X[ii]) * 0.5;
  }
}

}  // namespace

void reduceInverse(int k, const double *U, const double *X, int n,
                   const ExchangeScratch &w) noexcept {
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

  // pivotRow is row k of the intermediate inverse, (1 - workVec[k]) * X[k,:].
  for (int l = 0; l < n; ++l) w.pivotRow[l] = (1.0 - workVec[k]) * X[k + l * n];
  scaleByPivot(rowDelta, w.pivotRow, n);

  // colDelta (free after the product) <- X[:,k] - X_kk * workVec, column k of the
  // intermediate inverse: e_k when X is exact, so the row step below corrects redInv
  // only by rounding error.
  double *unitCol = colDelta;
  cblasR_dcopy(n, workVec, 1, unitCol, 1);
  cblasR_dscal(n, -X[k + k * n], unitCol, 1);
  cblasR_daxpy(n, 1.0, X + k * n, 1, unitCol, 1);

  // Column l' of redInv is X[-k, l] - X[k,l] * workVec[-k] (the column step), then minus
  // (rowDelta[-k] . column) times unitCol[-k] (the row step).  Reduced index l' = l for
  // l < k, l - 1 for l > k.
  auto build = [&](int lr) {
    const int l = lr < k ? lr : lr + 1;
    const double xkl = X[k + l * n];
    double *col = w.redInv + lr * m;
    const double *xl = X + l * n;
    cblasR_dcopy(k, xl, 1, col, 1);
    cblasR_dcopy(tail, xl + k + 1, 1, col + k, 1);
    cblasR_daxpy(k, -xkl, workVec, 1, col, 1);
    cblasR_daxpy(tail, -xkl, workVec + k + 1, 1, col + k, 1);
  };
  auto correct = [&](double *col, double d1, double d2) {
    const double c = -(d1 + d2);
    cblasR_daxpy(k, c, unitCol, 1, col, 1);
    cblasR_daxpy(tail, c, unitCol + k + 1, 1, col + k, 1);
  };
  int lr = 0;
  for (; lr + kChains <= m; lr += kChains) {
    const double *lead[kChains], *trail[kChains];
    for (int c = 0; c < kChains; ++c) {
      build(lr + c);
      lead[c] = w.redInv + (lr + c) * m;
      trail[c] = lead[c] + k;
    }
    double d1[kChains], d2[kChains];
    dotChains(k, rowDelta, lead, d1);
    dotChains(tail, rowDelta + k + 1, trail, d2);
    for (int c = 0; c < kChains; ++c) correct(w.redInv + (lr + c) * m, d1[c], d2[c]);
  }
  for (; lr < m; ++lr) {
    build(lr);
    double *col = w.redInv + lr * m;
    correct(col, cblasR_ddot(k, rowDelta, 1, col, 1),
            cblasR_ddot(tail, rowDelta + k + 1, 1, col + k, 1));
  }
}

void exchangeColumn(int k, const double *S, double *U, double *X, int n, double rho,
                    double mu, double tol, const ExchangeScratch &w,
                    ColumnUpdate update) noexcept {
  double *uk = U + k * n;
  double *colDelta = w.colDelta, *rowDelta = w.rowDelta, *workVec = w.workVec;

  // Phase A; it leaves column k of the intermediate inverse in colDelta.
  reduceInverse(k, U, X, n, w);
  const double residual = unitResidual(colDelta, k, n);

  // Phase B.
  dropEntry(uk, k, n, w.uCol);
  dropEntry(S + k * n, k, n, w.sCol);
  update(w.redInv, w.sCol, S[k + k * n], mu, rho, w.uCol, uk[k], w.newCol, w.newDiag, n - 1,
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

  // The column step, X[:,j] -= X[k,j] * workVec with the old X[k,j], and the row step,
  // X[:,j] -= (rowDelta . X[:,j]) * X[:,k] with column j and column k as the column step
  // left them, touch column j alone once column k has had its column step.  So column k
  // goes first, formed in pivotRow (free in this phase) while X is still untouched; it
  // gives the second denominator, scales rowDelta and serves every row step, and then
  // each other column takes both steps in one pass.
  double *xk = X + k * n;
  double *newColK = w.pivotRow;
  cblasR_dcopy(n, xk, 1, newColK, 1);
  cblasR_daxpy(n, -xk[k], workVec, 1, newColK, 1);
  const double denom2 = 1.0 + cblasR_ddot(n, rowDelta, 1, newColK, 1);
  // Not (denom1 * denom2 > residual), so that a NaN product also keeps the column.
  if (moved && !(denom1 * denom2 > residual)) return;
  cblasR_dscal(n, 1.0 / denom2, rowDelta, 1);
  cblasR_dcopy(n, newColK, 1, xk, 1);
  cblasR_daxpy(n, -cblasR_ddot(n, rowDelta, 1, xk, 1), newColK, 1, xk, 1);

  int j = 0;
  int group[kChains];
  while (j < n) {
    int filled = 0;
    for (; j < n && filled < kChains; ++j)
      if (j != k) group[filled++] = j;
    if (filled == kChains) {
      const double *cols[kChains];
      for (int c = 0; c < kChains; ++c) {
        double *xj = X + group[c] * n;
        cblasR_daxpy(n, -xj[k], workVec, 1, xj, 1);
        cols[c] = xj;
      }
      double dots[kChains];
      dotChains(n, rowDelta, cols, dots);
      for (int c = 0; c < kChains; ++c)
        cblasR_daxpy(n, -dots[c], newColK, 1, X + group[c] * n, 1);
    } else {
      for (int c = 0; c < filled; ++c) {
        double *xj = X + group[c] * n;
        cblasR_daxpy(n, -xj[k], workVec, 1, xj, 1);
        cblasR_daxpy(n, -cblasR_ddot(n, rowDelta, 1, xj, 1), newColK, 1, xj, 1);
      }
    }
  }

  symmetrizeInPlace(X, n);

  // Phase D.
  for (int i = 0; i < n; ++i) {
    if (i == k) continue;
    const double v = w.newCol[i < k ? i : i - 1];
    uk[i] = v;
    U[k + i * n] = v;
  }
  uk[k] = *w.newDiag;
}

}  // namespace dornelt
