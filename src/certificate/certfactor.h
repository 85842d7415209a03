// certfactor.h - the certificate's factorisations of a matrix on their own: a log
// determinant by Cholesky and the extreme eigenvalues, each on one work copy taken from
// the scratch allocator and freed before the call returns.  Plain C++: no R header.
#ifndef DORNELT_CERTFACTOR_H
#define DORNELT_CERTFACTOR_H

#include "certificate.h"

namespace dornelt {

// What factorSummary gives: log det of the matrix, or its extreme eigenvalues.
enum class FactorTask : int { logDet = 0, extremes = 1 };

// Of M' = D M D (M of order n; D = diag(scale), or the identity when scale is null):
// logDet writes out[0] = log det M' (NaN when M' is not positive definite); extremes
// writes out[0..1] = the smallest and the largest eigenvalue of M' (NaN when LAPACK
// fails, or for n = 0).  With blocks (null for none) M is taken as block-diagonal: the
// results are those of its blocks, and the work copy holds the largest.  Unscaled, the
// log determinant is the certificate's own (cert_factorlogdet), to the bit.  Returns
// false, with out untouched, when the scratch cannot be had.
bool factorSummary(const double *M, const double *scale, int n, const CertBlocks *blocks,
                   FactorTask task, double *out) noexcept;

}  // namespace dornelt

#endif
