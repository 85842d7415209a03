// The column exchange compiled for x86-64 processors with 256-bit vectors and fused
// multiply-add (AVX2 and FMA), which run its streams over columns of X about a third
// faster than the baseline's 128-bit ones.  Only exchangeColumnFused calls it, and only
// after the processor said it has both.  The standard and fit headers come first, so
// that nothing they define inline is compiled for the wider target.
#include <cmath>
#include <cstddef>

#include "rounds.h"
#include "steps.h"

#if DORNELT_WIDE_KERNEL
# include "vectorize.h"
# pragma GCC target("avx2,fma")
# include "column_kernel.h"

namespace dornelt {

bool exchangeColumnWide(int k, const double *S, const Widths &w, double *D, double *X,
                        int n, double mu, double still, int passes, double *xdiag,
                        double *work, double *logdetU) noexcept {
  return exchangeColumnKernel(k, S, w, D, X, n, mu, still, passes, xdiag, work, logdetU);
}

}  // namespace dornelt
#endif
