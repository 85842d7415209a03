// The eigendecomposition of a symmetric matrix (eigen.h).
#include "eigen.h"

#include <R_ext/Lapack.h>

#ifndef FCONE
# define FCONE
#endif

namespace dornelt {

int symmetricEigenWork(int n) noexcept { return n > 1 ? 3 * n - 1 : 1; }

bool symmetricEigen(double *A, int n, double *values, double *work) noexcept {
  if (n <= 0) return true;
  const char vectors = 'V', lower = 'L';
  const int nn = n, ld = n, lwork = symmetricEigenWork(n);
  int info = 0;
  F77_CALL(dsyev)(&vectors, &lower, &nn, A, &ld, values, work, &lwork, &info FCONE FCONE);
  return info == 0;
}

}  // namespace dornelt
