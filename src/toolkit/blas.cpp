// BLAS adapters with CBLAS argument lists.  The five data movers forward to the BLAS of
// the R installation; the two reductions are our own loops, so that their order of
// summation does not depend on which BLAS is linked.
#include <R_ext/BLAS.h>
#ifndef FCONE
# define FCONE
#endif

#include "dornelt.h"
#include "fpcontract.h"  // always the last include

namespace {
const int kNoTrans = 111;
char transChar(int code) { return code == kNoTrans ? 'N' : 'T'; }
// BLAS walks a negative stride from the far end of the vector.
int firstIndex(int n, int inc) { return inc < 0 ? (1 - n) * inc : 0; }
}  // namespace

void cblasR_dcopy(int n, const double *x, int incx, double *y, int incy) {
  const int nn = n, ix = incx, iy = incy;
  F77_CALL(dcopy)(&nn, x, &ix, y, &iy);
}

void cblasR_daxpy(int n, double alpha, const double *x, int incx, double *y, int incy) {
  const int nn = n, ix = incx, iy = incy;
  const double a = alpha;
  F77_CALL(daxpy)(&nn, &a, x, &ix, y, &iy);
}

void cblasR_dscal(int n, double alpha, double *x, int incx) {
  const int nn = n, ix = incx;
  const double a = alpha;
  F77_CALL(dscal)(&nn, &a, x, &ix);
}

void cblasR_dgemv(int order, int trans, int m, int n, double alpha, const double *A,
                  int lda, const double *x, int incx, double beta, double *y, int incy) {
  (void)order;  // always column-major
  const char t = transChar(trans);
  const int mm = m, nn = n, ld = lda, ix = incx, iy = incy;
  const double a = alpha, b = beta;
  F77_CALL(dgemv)(&t, &mm, &nn, &a, A, &ld, x, &ix, &b, y, &iy FCONE);
}

void cblasR_dgemm(int order, int transA, int transB, int m, int n, int k, double alpha,
                  const double *A, int lda, const double *B, int ldb, double beta,
                  double *C, int ldc) {
  (void)order;  // always column-major
  const char ta = transChar(transA), tb = transChar(transB);
  const int mm = m, nn = n, kk = k, la = lda, lb = ldb, lc = ldc;
  const double a = alpha, b = beta;
  F77_CALL(dgemm)(&ta, &tb, &mm, &nn, &kk, &a, A, &la, B, &lb, &b, C, &lc FCONE FCONE);
}

// One accumulator from +0.0, terms in index order, each product rounded before it is
// added.  Strides are honoured as BLAS does; with unit strides the order is unchanged.
double cblasR_ddot(int n, const double *x, int incx, const double *y, int incy) {
  double sum = 0.0;
  if (n <= 0) return sum;
  int ix = firstIndex(n, incx), iy = firstIndex(n, incy);
  for (int i = 0; i < n; ++i, ix += incx, iy += incy) sum = sum + x[ix] * y[iy];
  return sum;
}

// |v| as v >= 0 ? v : -v, so that a NaN element makes the sum NaN.  A stride of zero
// or less reads nothing, as BLAS does.
double cblasR_dasum(int n, const double *x, int incx) {
  double sum = 0.0;
  if (n <= 0 || incx <= 0) return sum;
  for (int i = 0, ix = 0; i < n; ++i, ix += incx) {
    const double v = x[ix];
    sum = sum + (v >= 0 ? v : -v);
  }
  return sum;
}
