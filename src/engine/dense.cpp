// The dense factor and inverse: the generic compilation of their body, and the choice,
// made once per process, of the wide one where the processor has it.
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "dense.h"
#include "vectorize.h"  // after the standard headers, before the body

namespace dornelt {
namespace {

// The baseline's tile: 4 by 4 accumulators, eight 128-bit registers, which leaves room
// for the operands in the sixteen that x86-64 has.
struct Tile {
  static const int rows = 4, cols = 4;
  template <bool add>
  static void product(int depth, const double *a, const double *b, std::ptrdiff_t bStep,
                      std::ptrdiff_t bLd, double *c, std::ptrdiff_t ldc,
                      bool keep) noexcept {
    double acc[cols][rows];
    DORNELT_DENSE_UNROLL for (int j = 0; j < cols; ++j)
      DORNELT_DENSE_UNROLL for (int i = 0; i < rows; ++i)
        acc[j][i] = keep ? c[i + j * ldc] : 0.0;
    for (int l = 0; l < depth; ++l) {
      DORNELT_DENSE_UNROLL for (int j = 0; j < cols; ++j) {
        const double bj = b[j * bLd];
        DORNELT_DENSE_UNROLL for (int i = 0; i < rows; ++i)
          acc[j][i] = add ? acc[j][i] + a[i] * bj : acc[j][i] - a[i] * bj;
      }
      a += rows;
      b += bStep;
    }
    DORNELT_DENSE_UNROLL for (int j = 0; j < cols; ++j)
      DORNELT_DENSE_UNROLL for (int i = 0; i < rows; ++i) c[i + j * ldc] = acc[j][i];
  }
};

}  // namespace
}  // namespace dornelt

#include "dense_kernel.h"

namespace dornelt {

std::size_t spdWork(int n) noexcept {
  if (n <= 0) return 8;
  const std::size_t depth = static_cast<std::size_t>(minInt(kDepth, n));
  const std::size_t rows = static_cast<std::size_t>(minInt(kPanelRows, n + kMaxTile - 1));
  const std::size_t cols = static_cast<std::size_t>(minInt(kPanelCols, n + kMaxTile - 1));
  return depth * (rows + cols) + 8;  // 8: room to align the start to 64 bytes
}

bool spdFactorGeneric(double *A, int n, double *logdet, double *work) noexcept {
  return spdFactorKernel<Tile>(A, n, logdet, work);
}

bool spdInverseGeneric(double *A, int n, double *logdet, double *work) noexcept {
  return spdInverseKernel<Tile>(A, n, logdet, work);
}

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

bool spdFactor(double *A, int n, double *logdet, double *work) noexcept {
#if DORNELT_WIDE_KERNEL
  if (denseWideKernel()) return spdFactorWide(A, n, logdet, work);
#endif
  return spdFactorKernel<Tile>(A, n, logdet, work);
}

bool spdInverse(double *A, int n, double *logdet, double *work) noexcept {
#if DORNELT_WIDE_KERNEL
  if (denseWideKernel()) return spdInverseWide(A, n, logdet, work);
#endif
  return spdInverseKernel<Tile>(A, n, logdet, work);
}

}  // namespace dornelt
