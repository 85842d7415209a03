// dense.h - dense symmetric positive definite factor and inverse for the engine.
#ifndef DORNELT_DENSE_H
#define DORNELT_DENSE_H

#include <cstddef>

namespace dornelt {
// The lower Cholesky factor of the symmetric n-by-n A in its lower triangle; false when
// A is not numerically positive definite.  *logdet = log det A.
bool spdFactor(double *A, int n, double *logdet) noexcept;
// A's inverse in place, both triangles, from the factor that spdFactor left in A.
bool spdInverseFromFactor(double *A, int n, double *work) noexcept;
// The inverse of A in place, both triangles (factor, then inverse).
bool spdInverse(double *A, int n, double *logdet, double *work) noexcept;
std::size_t spdInverseWork(int n) noexcept;
}  // namespace dornelt

#endif
