// Log-determinant and inverse of a symmetric positive definite matrix by its Cholesky
// factor (LAPACK dpotrf and dpotri), in place, and the eigenvalues of a symmetric one.
#include <cmath>
#include <limits>

#include <R_ext/Lapack.h>

#include "dornelt.h"
#include "fpcontract.h"  // always the last include

#ifndef FCONE
# define FCONE
#endif

double real_spdlogdet(double *A, int n) {
  if (n <= 0) return 0.0;
  const char lower = 'L';
  const int nn = n, ld = n;
  int info = 0;
  F77_CALL(dpotrf)(&lower, &nn, A, &ld, &info FCONE);
  if (info != 0) return std::numeric_limits<double>::quiet_NaN();
  double logdet = 0.0;
  for (int i = 0; i < n; ++i) logdet += std::log(A[i + static_cast<long>(i) * n]);
  return logdet + logdet;
}

int real_symextremes(double *A, int n, double *work, int lwork, double *values) {
  if (n <= 0) return -1;
  const char novectors = 'N', lower = 'L';
  const int nn = n, ld = n;
  int info = 0;
  F77_CALL(dsyev)(&novectors, &lower, &nn, A, &ld, values, work, &lwork, &info FCONE FCONE);
  return info;
}

double real_spdinverse(double *A, int n) {
  if (n <= 0) return 0.0;
  const double logdet = real_spdlogdet(A, n);  // A now holds the factor
  if (!std::isfinite(logdet)) return std::numeric_limits<double>::quiet_NaN();
  const char lower = 'L';
  const int nn = n, ld = n;
  int info = 0;
  F77_CALL(dpotri)(&lower, &nn, A, &ld, &info FCONE);
  if (info != 0) return std::numeric_limits<double>::quiet_NaN();
  // dpotri fills the lower triangle; mirror it so that A is exactly symmetric.
  for (int j = 0; j < n; ++j)
    for (int i = j + 1; i < n; ++i)
      A[j + static_cast<long>(i) * n] = A[i + static_cast<long>(j) * n];
  return logdet;
}

