// The dense product E = A B compiled for x86-64 processors with 256-bit vectors (AVX2,
// without fused multiply-add, so that its bits are those of the generic compilation):
// an 8-row panel of an accumulator column is two vector registers instead of four.
// Only real_matprodwide calls it, and only after the processor said it has AVX2.  The
// standard and library headers come first, so that nothing they define inline is
// compiled for the wider target.
#include <cstddef>

#include "matprod.h"

#if DORNELT_WIDE_MATPROD
# pragma GCC target("avx2")
# include "matprod_kernel.h"
# include "fpcontract.h"  // always the last include

namespace dornelt {

void matprodWide(int m, int w, const double *A, int lda, const double *B, int ldb,
                 double *E, int lde) noexcept {
  matprodKernel(m, w, A, lda, B, ldb, E, lde);
}

}  // namespace dornelt
#else
# include "fpcontract.h"  // always the last include
#endif
