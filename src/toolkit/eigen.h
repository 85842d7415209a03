// eigen.h - the eigendecomposition of a symmetric matrix (LAPACK dsyev), for the starts'
// last resort.  Internal to the package.
#ifndef DORNELT_EIGEN_H
#define DORNELT_EIGEN_H

namespace dornelt {

// Doubles of work that symmetricEigen needs for order n.
int symmetricEigenWork(int n) noexcept;

// The eigenvalues of the symmetric A (n by n, lower triangle read) in ascending order
// into values, and the orthonormal eigenvectors in A's columns.  work: symmetricEigenWork(n)
// doubles.  Returns false when LAPACK does not converge (A then holds garbage).
bool symmetricEigen(double *A, int n, double *values, double *work) noexcept;

}  // namespace dornelt

#endif
