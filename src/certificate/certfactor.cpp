// The certificate's factorisations on their own (certfactor.h), for the callers that
// need a log determinant or the extreme eigenvalues without a whole certificate.  R's
// chol() and eigen() would each leave one or more n-by-n results and copies to the
// garbage collector, which then add to the peak; here the one work copy is released
// before the call returns.
#include <cmath>
#include <cstddef>
#include <limits>

#include "certfactor.h"
#include "certificate.h"
#include "dense.h"
#include "dornelt.h"
#include "scratch.h"
#include "fpcontract.h"  // always the last include

namespace dornelt {

bool factorSummary(const double *M, const double *scale, int n, const CertBlocks *blocks,
                   FactorTask task, double *out) noexcept {
  const int m = blocks != nullptr ? cert_largestblock(blocks) : n;  // order of the work copy
  const std::size_t nn = static_cast<std::size_t>(m) * static_cast<std::size_t>(m);
  const int lwork = 3 * m > 1 ? 3 * m : 1;
  // The matrix in a block of its own, no larger than an n-by-n R matrix, so that the
  // allocator can place it in the hole a freed one left; the eigenvalues' work array and
  // values in a small second block.
  double *A = static_cast<double *>(scratchMalloc((nn + 1) * sizeof(double)));
  double *work = nullptr;
  if (A != nullptr && task == FactorTask::extremes) {
    work = static_cast<double *>(
        scratchMalloc((static_cast<std::size_t>(lwork) + n + 1) * sizeof(double)));
    if (work == nullptr) {
      scratchFree(A);
      A = nullptr;
    }
  }
  if (A == nullptr) return false;
  double *values = work != nullptr ? work + lwork : nullptr;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  if (task == FactorTask::logDet && scale == nullptr) {
    // The log determinant by the certificate's own factor (cert_factorlogdet), the same
    // bits as the certificate takes.
    double *fw = static_cast<double *>(scratchMalloc(spdWork(m) * sizeof(double)));
    if (fw == nullptr) {
      scratchFree(A);
      return false;
    }
    out[0] = cert_factorlogdet(M, n, blocks, A, fw, 1);
    scratchFree(fw);
    scratchFree(A);
    return true;
  }
  if (blocks != nullptr) {
    if (task == FactorTask::logDet) {
      out[0] = cert_blocklogdet(M, scale, n, blocks, A);
    } else {
      double ext[2];
      const int info = cert_blockextremes(M, scale, n, blocks, A, work, lwork, values, ext);
      out[0] = info == 0 ? ext[0] : nan;
      out[1] = info == 0 ? ext[1] : nan;
    }
    scratchFree(work);
    scratchFree(A);
    return true;
  }
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const std::size_t at = i + static_cast<std::size_t>(j) * n;
      A[at] = scale != nullptr ? M[at] * (scale[i] * scale[j]) : M[at];
    }
  if (task == FactorTask::logDet) {
    out[0] = n > 0 ? real_spdlogdet(A, n) : 0.0;
  } else if (n == 0) {
    out[0] = out[1] = nan;
  } else {
    const int info = real_symextremes(A, n, work, lwork, values);
    out[0] = info == 0 ? values[0] : nan;
    out[1] = info == 0 ? values[n - 1] : nan;
  }
  scratchFree(work);
  scratchFree(A);
  return true;
}

}  // namespace dornelt
