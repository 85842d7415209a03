// The barrier's column exchange: the generic compilation of its body, and the choice,
// made once per process, of the wide one where the processor has it.
#include <cmath>
#include <cstddef>

#include "dense.h"
#include "rounds.h"
#include "steps.h"
#include "vectorize.h"  // after the standard headers, before the body
#include "column_kernel.h"

namespace dornelt {

bool exchangeColumnGeneric(int k, const double *S, const Widths &w, double *D, double *X,
                           int n, double mu, double still, int passes, double *xdiag,
                           double *work, double *logdetU) noexcept {
  return exchangeColumnKernel(k, S, w, D, X, n, mu, still, passes, xdiag, work, logdetU);
}

// The same processor test as the dense kernel's (AVX2 and FMA), asked once per process.
bool wideColumnKernel() noexcept { return denseWideKernel(); }

bool exchangeColumnFused(int k, const double *S, const Widths &w, double *D, double *X,
                         int n, double mu, double still, int passes, double *xdiag,
                         double *work, double *logdetU) noexcept {
#if DORNELT_WIDE_KERNEL
  if (wideColumnKernel())
    return exchangeColumnWide(k, S, w, D, X, n, mu, still, passes, xdiag, work, logdetU);
#endif
  return exchangeColumnKernel(k, S, w, D, X, n, mu, still, passes, xdiag, work, logdetU);
}

}  // namespace dornelt
