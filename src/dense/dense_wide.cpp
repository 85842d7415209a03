// The dense factor and inverse compiled for x86-64 processors with 256-bit vectors and
// fused multiply-add (AVX2 and FMA): a tile of 8 by 6 accumulators in twelve of the
// sixteen vector registers, each step two loads of A's strip, six broadcasts of B's and
// twelve fused multiply-adds.  Only spdFactor and spdInverse call it, and only after the
// processor said it has both.  The standard and fit headers, and the intrinsics' own
// (which compile each intrinsic for its target), come first, so that nothing they define
// inline is compiled for the wider target.
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "dense.h"
#include "threads.h"

#if DORNELT_WIDE_KERNEL
# include <immintrin.h>

# include "vectorize.h"
# pragma GCC target("avx2,fma")

# include "dense_tile.h"  // compiled for the wider target
# include "dense_wideops.h"

namespace dornelt {
namespace {

using Tile = VectorTile<WideOps>;

}  // namespace
}  // namespace dornelt

# include "dense_kernel.h"

namespace dornelt {

bool spdFactorWide(double *A, int n, double *logdet, double *work, int threads) noexcept {
  return spdFactorKernel<Tile>(A, n, logdet, work, threads);
}

void spdInverseFromFactorWide(double *A, int n, double *work, int threads) noexcept {
  spdInverseFromFactorKernel<Tile>(A, n, work, threads);
}

bool spdInverseWide(double *A, int n, double *logdet, double *work, int threads) noexcept {
  return spdInverseKernel<Tile>(A, n, logdet, work, threads);
}

}  // namespace dornelt
#endif
