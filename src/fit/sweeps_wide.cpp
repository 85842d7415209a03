// The sweeps' update y += x a and product v = W[:, A] b (sweeps_kernel.h) compiled for
// x86-64 processors with 256-bit vectors (AVX2, without fused multiply-add, so that their
// bits are those of the generic loops): four entries a vector instead of two.  Only
// addScaled and productRows in sweeps.cpp call them, and only after the processor said
// it has AVX2.  The standard headers come first, so that nothing they define inline is
// compiled for the wider target.
#include <cstddef>
#include <cstring>

#include "sweeps.h"
#include "widekernel.h"

#if DORNELT_WIDE_KERNEL
# pragma GCC target("avx2")
# include "sweeps_kernel.h"
# include "fpcontract.h"  // always the last include

namespace dornelt {

void addScaledWide(double *y, const double *x, double a, int m) noexcept {
  typedef double Quad __attribute__((vector_size(32)));
  addScaledKernel<Quad>(y, x, a, m);
}

void productWide(double *v, const double *W, int n, const int *idx, const int *nz,
                 const double *b, int k, int lo, int hi) noexcept {
  typedef double Quad __attribute__((vector_size(32)));
  productKernel<Quad>(v, W, n, idx, nz, b, k, lo, hi);
}

}  // namespace dornelt
#else
# include "fpcontract.h"  // always the last include
#endif
