// The dense factor and inverse: the generic compilation of their body, the choice, made
// once per process, of the wide one where the processor has it, and the threads both
// share their steps on.
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dense.h"
#include "threads.h"
#include "vectorize.h"  // after the standard headers, before the body
#include "dense_tile.h"
#include "dense_ops.h"

namespace dornelt {
namespace {

// The baseline's tile: 4 by 6 accumulators, held in twelve 128-bit vectors of two
// doubles (x86-64's SSE2, ARM's NEON) where the compiler has vector types, which leaves
// room for the operands in the sixteen registers that x86-64 has; plain doubles
// elsewhere.
#if defined(__GNUC__)
using Tile = VectorTile<PairOps>;
#else
struct Tile {
  static const int rows = 4, cols = 6;
  template <bool add>
  static void product(int depth, const double *a, const double *b, std::ptrdiff_t bStep,
                      std::ptrdiff_t bLd, double *c, std::ptrdiff_t ldc,
                      bool keep) noexcept {
    double acc[cols][rows];
    for (int j = 0; j < cols; ++j)
      for (int i = 0; i < rows; ++i) acc[j][i] = keep ? c[i + j * ldc] : 0.0;
    for (int l = 0; l < depth; ++l) {
      for (int j = 0; j < cols; ++j) {
        const double bj = b[j * bLd];
        for (int i = 0; i < rows; ++i)
          acc[j][i] = add ? acc[j][i] + a[i] * bj : acc[j][i] - a[i] * bj;
      }
      a += rows;
      b += bStep;
    }
    for (int j = 0; j < cols; ++j)
      for (int i = 0; i < rows; ++i) c[i + j * ldc] = acc[j][i];
  }
};
#endif

}  // namespace
}  // namespace dornelt

#include "dense_kernel.h"

namespace dornelt {

std::size_t spdWork(int n, int threads) noexcept {
  if (threads < 1) threads = 1;
  if (threads > kMaxThreads) threads = kMaxThreads;
  std::size_t each = 8;
  if (n > 0) {
    const std::size_t depth = static_cast<std::size_t>(minInt(kDepth, n));
    const std::size_t rows = static_cast<std::size_t>(minInt(kPanelRows, n + kMaxTile - 1));
    const std::size_t cols = static_cast<std::size_t>(minInt(kPanelCols, n + kMaxTile - 1));
    each = depth * (rows + cols) + 8;  // 8: room to align the start to 64 bytes
  }
  return static_cast<std::size_t>(threads) * each;
}

bool spdFactorGeneric(double *A, int n, double *logdet, double *work, int threads) noexcept {
  return spdFactorKernel<Tile>(A, n, logdet, work, threads);
}

bool spdInverseGeneric(double *A, int n, double *logdet, double *work, int threads) noexcept {
  return spdInverseKernel<Tile>(A, n, logdet, work, threads);
}

void spdInverseFromFactorGeneric(double *A, int n, double *work, int threads) noexcept {
  spdInverseFromFactorKernel<Tile>(A, n, work, threads);
}

// The processor's AVX2 and FMA, asked once per process (the same test as the barrier's
// column exchange makes).
bool denseWideKernel() noexcept {
#if DORNELT_WIDE_KERNEL
  static const bool available = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  }();
  return available;
#else
  return false;
#endif
}

bool spdFactor(double *A, int n, double *logdet, double *work, int threads) noexcept {
#if DORNELT_WIDE_KERNEL
  if (denseWideKernel()) return spdFactorWide(A, n, logdet, work, threads);
#endif
  return spdFactorKernel<Tile>(A, n, logdet, work, threads);
}

void spdInverseFromFactor(double *A, int n, double *work, int threads) noexcept {
#if DORNELT_WIDE_KERNEL
  if (denseWideKernel()) {
    spdInverseFromFactorWide(A, n, work, threads);
    return;
  }
#endif
  spdInverseFromFactorKernel<Tile>(A, n, work, threads);
}

bool spdInverse(double *A, int n, double *logdet, double *work, int threads) noexcept {
#if DORNELT_WIDE_KERNEL
  if (denseWideKernel()) return spdInverseWide(A, n, logdet, work, threads);
#endif
  return spdInverseKernel<Tile>(A, n, logdet, work, threads);
}

}  // namespace dornelt
