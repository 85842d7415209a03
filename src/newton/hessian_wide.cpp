// The Newton steps' Hessian product compiled for x86-64 processors with AVX2 and FMA: its
// streams over pieces of the columns of W run in 256-bit registers.  Only newton.cpp
// calls it, and only after the processor said it has both.  The standard and fit
// headers come first, so that nothing they define inline is compiled for the wider
// target.
#include <algorithm>
#include <cstddef>

#include "widekernel.h"  // DORNELT_WIDE_KERNEL

#if DORNELT_WIDE_KERNEL
# include "vectorize.h"
# pragma GCC target("avx2,fma")
# include "hessian_kernel.h"

namespace dornelt {

void hessianProductWide(const double *W, int n, const int *colStart,
                        const int *colRow, const int *colPair, const double *d, double *y,
                        double *work, int rows, int first, int stride) noexcept {
  hessianProductKernel(W, n, colStart, colRow, colPair, d, y, work, rows, first, stride);
}

}  // namespace dornelt
#endif
