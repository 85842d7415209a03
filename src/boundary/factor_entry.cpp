// The .Call entry of the factorisations that the starts and the tests take on their own
// (the certificate takes its own in certify.cpp): a log determinant by Cholesky and the
// extreme eigenvalues, each on one work copy of the matrix, taken from the scratch
// allocator and freed before the call returns: R's chol() and eigen() would each leave
// one or more n-by-n results and copies to the garbage collector, which then add to the
// peak.  A block-diagonal matrix is factored block by block, in a copy of the largest.
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <limits>
#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

#include "cert_blocks_arg.h"
#include "scratch.h"
#include "certificate.h"
#include "dense.h"
#include "dornelt.h"
#include "entries.h"

extern "C" SEXP dorneltFactor(SEXP M, SEXP scale, SEXP what, SEXP blocks) {
  if (TYPEOF(M) != REALSXP || !Rf_isMatrix(M) || Rf_nrows(M) != Rf_ncols(M))
    Rf_error("dorneltFactor: 'M' must be a square double matrix");
  const int n = Rf_nrows(M);
  if (TYPEOF(scale) != REALSXP || (Rf_xlength(scale) != 1 && Rf_xlength(scale) != n))
    Rf_error("dorneltFactor: 'scale' must be a double vector of length 1 or %d", n);
  if (TYPEOF(what) != INTSXP || Rf_xlength(what) != 1 ||
      (INTEGER(what)[0] != 0 && INTEGER(what)[0] != 1))
    Rf_error("dorneltFactor: 'what' must be 0L or 1L");
  const int task = INTEGER(what)[0];
  CertBlocks parts{nullptr, nullptr, 0};
  const bool byBlock = dornelt::certBlocksArg(blocks, n, "dorneltFactor", &parts);
  const int m = byBlock ? cert_largestblock(&parts) : n;  // order of the work copy
  SEXP ans = Rf_protect(Rf_allocVector(REALSXP, task == 0 ? 1 : 2));
  const std::size_t nn = static_cast<std::size_t>(m) * static_cast<std::size_t>(m);
  const int lwork = 3 * m > 1 ? 3 * m : 1;
  // The matrix in a block of its own, no larger than an n-by-n R matrix, so that the
  // allocator can place it in the hole a freed one left; the eigenvalues' work array and
  // values in a small second block.
  double *A = static_cast<double *>(dornelt::scratchMalloc((nn + 1) * sizeof(double)));
  double *work = nullptr;
  if (A != nullptr && task == 1) {
    work = static_cast<double *>(
        dornelt::scratchMalloc((static_cast<std::size_t>(lwork) + n + 1) * sizeof(double)));
    if (work == nullptr) {
      dornelt::scratchFree(A);
      A = nullptr;
    }
  }
  if (A == nullptr) {
    Rf_unprotect(1);
    Rf_error("dorneltFactor: could not allocate a work copy of order %d", n);
  }
  double *values = work != nullptr ? work + lwork : nullptr;
  // No R call below until the blocks are freed.
  const double *src = REAL(M), *d = REAL(scale);
  const bool scaled = Rf_xlength(scale) == n;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  if (task == 0 && !scaled) {
    // The log determinant by the certificate's own factor (cert_factorlogdet), the same
    // bits as the certificate takes.
    double *fw = static_cast<double *>(dornelt::scratchMalloc(dornelt::spdWork(m) * sizeof(double)));
    if (fw == nullptr) {
      dornelt::scratchFree(A);
      Rf_unprotect(1);
      Rf_error("dorneltFactor: could not allocate a work copy of order %d", n);
    }
    REAL(ans)[0] = cert_factorlogdet(src, n, byBlock ? &parts : nullptr, A, fw, 1);
    dornelt::scratchFree(fw);
    dornelt::scratchFree(A);
    Rf_unprotect(1);
    return ans;
  }
  if (byBlock) {
    const double *dv = scaled ? d : nullptr;
    if (task == 0) {
      REAL(ans)[0] = cert_blocklogdet(src, dv, n, &parts, A);
    } else {
      double ext[2];
      const int info = cert_blockextremes(src, dv, n, &parts, A, work, lwork, values, ext);
      REAL(ans)[0] = info == 0 ? ext[0] : nan;
      REAL(ans)[1] = info == 0 ? ext[1] : nan;
    }
    dornelt::scratchFree(work);
    dornelt::scratchFree(A);
    Rf_unprotect(1);
    return ans;
  }
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const std::size_t at = i + static_cast<std::size_t>(j) * n;
      A[at] = scaled ? src[at] * (d[i] * d[j]) : src[at];
    }
  if (task == 0) {
    REAL(ans)[0] = n > 0 ? real_spdlogdet(A, n) : 0.0;
  } else if (n == 0) {
    REAL(ans)[0] = REAL(ans)[1] = nan;
  } else {
    const int info = real_symextremes(A, n, work, lwork, values);
    REAL(ans)[0] = info == 0 ? values[0] : nan;
    REAL(ans)[1] = info == 0 ? values[n - 1] : nan;
  }
  dornelt::scratchFree(work);
  dornelt::scratchFree(A);
  Rf_unprotect(1);
  return ans;
}
