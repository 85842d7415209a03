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

namespace dornelt {
namespace {

struct Tile {
  static const int rows = 8, cols = 6;
  template <bool add>
  static void product(int depth, const double *a, const double *b, std::ptrdiff_t bStep,
                      std::ptrdiff_t bLd, double *c, std::ptrdiff_t ldc,
                      bool keep) noexcept {
    __m256d acc[cols][2];
    DORNELT_DENSE_UNROLL for (int j = 0; j < cols; ++j) {
      acc[j][0] = keep ? _mm256_loadu_pd(c + j * ldc) : _mm256_setzero_pd();
      acc[j][1] = keep ? _mm256_loadu_pd(c + j * ldc + 4) : _mm256_setzero_pd();
    }
    for (int l = 0; l < depth; ++l) {
      const __m256d a0 = _mm256_loadu_pd(a), a1 = _mm256_loadu_pd(a + 4);
      DORNELT_DENSE_UNROLL for (int j = 0; j < cols; ++j) {
        const __m256d bj = _mm256_broadcast_sd(b + j * bLd);
        if (add) {
          acc[j][0] = _mm256_fmadd_pd(a0, bj, acc[j][0]);
          acc[j][1] = _mm256_fmadd_pd(a1, bj, acc[j][1]);
        } else {
          acc[j][0] = _mm256_fnmadd_pd(a0, bj, acc[j][0]);
          acc[j][1] = _mm256_fnmadd_pd(a1, bj, acc[j][1]);
        }
      }
      a += rows;
      b += bStep;
    }
    DORNELT_DENSE_UNROLL for (int j = 0; j < cols; ++j) {
      _mm256_storeu_pd(c + j * ldc, acc[j][0]);
      _mm256_storeu_pd(c + j * ldc + 4, acc[j][1]);
    }
  }
};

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
