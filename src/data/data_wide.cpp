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

namespace dornelt {
namespace {

struct WideOps {
  typedef __m256d type;
  static const int lanes = 4;
  static type load(const double *p) noexcept { return _mm256_loadu_pd(p); }
  static void store(double *p, type v) noexcept { _mm256_storeu_pd(p, v); }
  static type zero() noexcept { return _mm256_setzero_pd(); }
  static type broadcast(const double *p) noexcept { return _mm256_broadcast_sd(p); }
  static type add(type a, type b, type c) noexcept { return _mm256_fmadd_pd(a, b, c); }
  static type subtract(type a, type b, type c) noexcept { return _mm256_fnmadd_pd(a, b, c); }
};

}  // namespace
}  // namespace dornelt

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
