// Dense factor and inverse by LAPACK's dpotrf and dpotri.
#include <cmath>
#include <cstddef>

#include <R_ext/Lapack.h>

#include "dense.h"

namespace dornelt {

bool spdFactor(double *A, int n, double *logdet) noexcept {
  int info = 0;
  F77_CALL(dpotrf)("L", &n, A, &n, &info FCONE);
  if (info != 0) return false;
  double s = 0.0;
  for (int i = 0; i < n; ++i) {
    const double d = A[i + static_cast<std::ptrdiff_t>(i) * n];
    if (!(d > 0.0) || !std::isfinite(d)) return false;
    s += std::log(d);
  }
  *logdet = 2.0 * s;
  return true;
}

bool spdInverseFromFactor(double *A, int n, double *) noexcept {
  int info = 0;
  F77_CALL(dpotri)("L", &n, A, &n, &info FCONE);
  if (info != 0) return false;
  for (int j = 0; j < n; ++j)
    for (int i = j + 1; i < n; ++i)
      A[j + static_cast<std::ptrdiff_t>(i) * n] = A[i + static_cast<std::ptrdiff_t>(j) * n];
  return true;
}

bool spdInverse(double *A, int n, double *logdet, double *work) noexcept {
  return spdFactor(A, n, logdet) && spdInverseFromFactor(A, n, work);
}

std::size_t spdInverseWork(int n) noexcept { return static_cast<std::size_t>(n > 0 ? n : 1); }

}  // namespace dornelt
