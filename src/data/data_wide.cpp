// The data's matrix (data.h) compiled for x86-64 processors with 256-bit vectors and fused
// multiply-add (AVX2 and FMA), on the dense kernels' wide tile: each term of a sum is one
// fused multiply-add.  Only data.cpp's three call it, and only after the processor said
// it has both.  The standard and package headers, and the intrinsics' own, come first, so
// that nothing they define inline is compiled for the wider target.
#include <cmath>
#include <cstddef>
#include <cstring>
#include <utility>

#include "cbuffer.h"
#include "data.h"
#include "dense.h"
#include "threads.h"

#if DORNELT_WIDE_KERNEL
# include <immintrin.h>

# include "vectorize.h"
# pragma GCC target("avx2,fma")

# include "dense_tile.h"  // compiled for the wider target

# include "dense_wideops.h"

# include "dense_kernel.h"
# include "data_kernel.h"

namespace dornelt {

bool dataGramWide(const double *z, int N, int p, const int *cols, int m, bool unitDiagonal,
                  double *S, int threads) noexcept {
  return gramKernel<WideOps>(z, N, p, cols, m, unitDiagonal, S, threads);
}

bool dataScreenWide(const double *z, int N, int p, double threshold, DataPairs *found,
                    int threads) noexcept {
  return screenKernel<WideOps>(z, N, p, threshold, found, threads);
}

void dataPairsWide(const double *z, int N, int p, const int *i, const int *j, std::size_t k,
                   bool unitDiagonal, double *out, int threads) noexcept {
  pairsKernel<WideOps>(z, N, p, i, j, k, unitDiagonal, out, threads);
}

}  // namespace dornelt
#endif
