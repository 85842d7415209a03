// sparsechol.h - log det and inverse of a sparse symmetric matrix by a sparse Cholesky
// factor (Eigen's simplicial LL' with an approximate minimum degree ordering), for the
// certificate and for the pair of a fit stopped short.  Internal to the package.
//
// The factor is the library's, not ours.  Eigen allocates with operator new and may
// throw; everything it does runs inside sparseLogDet, which catches every exception and
// reports failure, so that none crosses.  Its memory is not the scratch allocator's: the
// fault-injection build cannot fail it, and a caller must treat any failure (failed) as
// "no sparse factor" and take its dense path instead.
#ifndef DORNELT_SPARSECHOL_H
#define DORNELT_SPARSECHOL_H

namespace dornelt {

enum class SparseCholStatus : int {
  done,          // logdet and the counts are set
  notDefinite,   // a pivot of the numeric factor is not positive: not numerically positive definite
  tooMuchFill,   // the symbolic analysis found more work than the budget; no numeric factor
  failed         // the library failed (memory, or anything else it threw)
};

struct SparseChol {
  double logdet;    // log det A = 2 sum log L_kk
  int rowCount;     // the most nonzeros in a row of L (the diagonal included)
  double nnzL;      // nonzeros of L (the diagonal included), from the symbolic analysis
  double flops;     // sum_j c_j^2 over the column counts c_j of L: the numeric factor's work
};

// The factor of the symmetric A (dense, column-major, order n; its lower triangle's
// nonzeros are read) after a symbolic analysis whose work (SparseChol::flops) must not
// exceed flopBudget (Inf for no limit).  out is filled as far as the status says: the
// counts from tooMuchFill on.
SparseCholStatus sparseLogDet(const double *A, int n, double flopBudget,
                              SparseChol *out) noexcept;

// sparseLogDet, and with done the inverse of A (dense, column-major, order n; exactly
// symmetric, each entry below the diagonal of the ordered matrix written at both of its
// places) in `inverse`, which may be A itself (null: sparseLogDet).  The budget is on the factor's work and
// the solves' together (SparseChol::flops counts both): 4 flops for each entry of L and
// each column of the inverse that takes it, sum_c 4 c_c (c + 1) in the elimination order.
SparseCholStatus sparseInverse(const double *A, int n, double flopBudget, double *inverse,
                               SparseChol *out) noexcept;

}  // namespace dornelt

#endif
