// The data's matrix (data.h): the generic compilation of its body, and the choice, made
// once per process with the dense kernels' (denseWideKernel()), of the wide one where the
// processor has it.
#include <cmath>
#include <cstddef>
#include <cstring>
#include <utility>

#include "cbuffer.h"
#include "data.h"
#include "dense.h"
#include "threads.h"
#include "vectorize.h"  // after the standard headers, before the body
#include "dense_tile.h"
#include "dense_ops.h"

#include "dense_kernel.h"
#include "data_kernel.h"

namespace dornelt {

bool dataGramGeneric(const double *z, int N, int p, const int *cols, int m,
                     bool unitDiagonal, double *S, int threads) noexcept {
  return gramKernel<PairOps>(z, N, p, cols, m, unitDiagonal, S, threads);
}

bool dataScreenGeneric(const double *z, int N, int p, double threshold, DataPairs *found,
                       int threads) noexcept {
  return screenKernel<PairOps>(z, N, p, threshold, found, threads);
}

void dataPairsGeneric(const double *z, int N, int p, const int *i, const int *j,
                      std::size_t k, bool unitDiagonal, double *out, int threads) noexcept {
  pairsKernel<PairOps>(z, N, p, i, j, k, unitDiagonal, out, threads);
}

bool dataGram(const double *z, int N, int p, const int *cols, int m, bool unitDiagonal,
              double *S, int threads) noexcept {
#if DORNELT_WIDE_KERNEL
  if (denseWideKernel()) return dataGramWide(z, N, p, cols, m, unitDiagonal, S, threads);
#endif
  return gramKernel<PairOps>(z, N, p, cols, m, unitDiagonal, S, threads);
}

bool dataScreen(const double *z, int N, int p, double threshold, DataPairs *found,
                int threads) noexcept {
#if DORNELT_WIDE_KERNEL
  if (denseWideKernel()) return dataScreenWide(z, N, p, threshold, found, threads);
#endif
  return screenKernel<PairOps>(z, N, p, threshold, found, threads);
}

void dataPairs(const double *z, int N, int p, const int *i, const int *j, std::size_t k,
               bool unitDiagonal, double *out, int threads) noexcept {
#if DORNELT_WIDE_KERNEL
  if (denseWideKernel()) {
    dataPairsWide(z, N, p, i, j, k, unitDiagonal, out, threads);
    return;
  }
#endif
  pairsKernel<PairOps>(z, N, p, i, j, k, unitDiagonal, out, threads);
}

}  // namespace dornelt
