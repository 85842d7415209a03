// LAPACK adapters: one linear system by dgesv, one inverse by dgetrf + dgetri.  The
// status values of LAPACK are not examined: a singular matrix passes unnoticed and the
// output holds what LAPACK left in it.
#include <cstddef>
#include <limits>

#include <R_ext/Lapack.h>

#include "dornelt.h"
#include "scratch.h"
#include "fpcontract.h"  // always the last include

namespace {
// A failed work allocation leaves NaN in the output, so that it never looks like a result.
void fillNaN(double *out, int count) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (int i = 0; i < count; ++i) out[i] = nan;
}
}  // namespace

void real_lineareq(double *A, const double *b, int n, double *x) {
  // LAPACK rejects a leading dimension of 0 through its error handler.
  if (n <= 0) return;
  int *ipiv = static_cast<int *>(dornelt::scratchMalloc(static_cast<std::size_t>(n) * sizeof(int)));
  if (ipiv == nullptr) {
    fillNaN(x, n);
    return;
  }
  // dgesv overwrites its right-hand side with the solution: solve in x, b stays.
  cblasR_dcopy(n, b, 1, x, 1);
  const int nn = n, nrhs = 1, ld = n;
  int info = 0;
  F77_CALL(dgesv)(&nn, &nrhs, A, &ld, ipiv, x, &ld, &info);
  dornelt::scratchFree(ipiv);
}

void real_inverse(const double *A, int n, double *Ainv) {
  if (n <= 0) return;
  double *work =
      static_cast<double *>(dornelt::scratchMalloc(static_cast<std::size_t>(n) * sizeof(double)));
  int *ipiv = static_cast<int *>(dornelt::scratchMalloc(static_cast<std::size_t>(n) * sizeof(int)));
  if (ipiv == nullptr || work == nullptr) {
    dornelt::scratchFree(ipiv);
    dornelt::scratchFree(work);
    fillNaN(Ainv, n * n);
    return;
  }
  // Factor and invert a copy in Ainv, so that A is left unchanged.
  cblasR_dcopy(n * n, A, 1, Ainv, 1);
  const int nn = n, ld = n, lwork = n;
  int info = 0;
  F77_CALL(dgetrf)(&nn, &nn, Ainv, &ld, ipiv, &info);
  F77_CALL(dgetri)(&nn, Ainv, &ld, ipiv, work, &lwork, &info);
  dornelt::scratchFree(ipiv);
  dornelt::scratchFree(work);
}
