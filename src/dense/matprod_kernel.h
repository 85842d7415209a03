// matprod_kernel.h - the body of the dense product E = A B, included once by each file
// that compiles it for a processor target (matprod.cpp, matprod_wide.cpp).  Everything
// here has internal linkage, so the two compilations never stand in for each other.
//
// A block of E, up to 8 rows by 4 columns, is held in accumulators over the whole inner
// loop: each column of A's row panel is read once for 4 columns of B, where a column at
// a time (reference dgemm) reads all of A once per column.  Every entry is still one sum
// from +0.0 over the inner index in order, each product rounded before it is added, so
// the two compilations give the same bits, those of reference dgemm built without fused
// multiply-add.
#ifndef DORNELT_MATPROD_KERNEL_H
#define DORNELT_MATPROD_KERNEL_H

#include <cstddef>

#include "fpcontract.h"  // always the last include

// The block loops below have constant trip counts, but GCC at -O2 unrolls none of them
// and then keeps the accumulators in memory: unrolled, they are registers.
#if defined(__GNUC__)
# define DORNELT_UNROLL _Pragma("GCC unroll 8")
#else
# define DORNELT_UNROLL
#endif

namespace dornelt {
namespace {

// Inner indices taken at a time: a chunk of B (kChunk rows of cert_residual's 64-column
// band, 128 KiB) stays in the cache while every row panel of A passes over it, and a
// panel's chunk (8 by kChunk) while it meets every column of B.  Without the chunks A
// comes from memory once per 4 columns as soon as it outgrows the cache (n = 1000: five
// times slower).
const int kChunk = 256;

// E[0..R-1, 0..C-1] <- A[0..R-1, 0..k-1] B[0..k-1, 0..C-1], plus E itself unless first:
// a sum carried over chunks through E keeps its order.  R and C are constants, so that
// the accumulators stay in registers and the row loop becomes vector operations.
template <int R, int C>
inline void productBlock(int k, const double *A, std::ptrdiff_t lda, const double *B,
                         std::ptrdiff_t ldb, double *E, std::ptrdiff_t lde, bool first) {
  double acc[C][R];
  if (first) {
    DORNELT_UNROLL for (int c = 0; c < C; ++c)
      DORNELT_UNROLL for (int i = 0; i < R; ++i) acc[c][i] = 0.0;
  } else {
    DORNELT_UNROLL for (int c = 0; c < C; ++c)
      DORNELT_UNROLL for (int i = 0; i < R; ++i) acc[c][i] = E[i + c * lde];
  }
  for (int l = 0; l < k; ++l) {
    const double *a = A + l * lda;
    DORNELT_UNROLL for (int c = 0; c < C; ++c) {
      const double b = B[l + c * ldb];
      DORNELT_UNROLL for (int i = 0; i < R; ++i) acc[c][i] = acc[c][i] + a[i] * b;
    }
  }
  DORNELT_UNROLL for (int c = 0; c < C; ++c)
    DORNELT_UNROLL for (int i = 0; i < R; ++i) E[i + c * lde] = acc[c][i];
}

// R rows of E over all w columns: blocks of 4 columns, then single ones.
template <int R>
inline void productRows(int w, int k, const double *A, std::ptrdiff_t lda, const double *B,
                        std::ptrdiff_t ldb, double *E, std::ptrdiff_t lde, bool first) {
  int j = 0;
  for (; j + 4 <= w; j += 4)
    productBlock<R, 4>(k, A, lda, B + j * ldb, ldb, E + j * lde, lde, first);
  for (; j < w; ++j)
    productBlock<R, 1>(k, A, lda, B + j * ldb, ldb, E + j * lde, lde, first);
}

// E (m by w) <- A (m by m) B (m by w), all column-major with the leading dimensions given.
// Rows go in panels of 8, then of 4, then one by one.
inline void matprodKernel(int m, int w, const double *A, int lda, const double *B, int ldb,
                          double *E, int lde) {
  const std::ptrdiff_t la = lda, lb = ldb, le = lde;
  for (int l0 = 0; l0 < m; l0 += kChunk) {
    const int k = m - l0 < kChunk ? m - l0 : kChunk;
    const bool first = l0 == 0;
    const double *Ak = A + l0 * la, *Bk = B + l0;
    int i = 0;
    for (; i + 8 <= m; i += 8) productRows<8>(w, k, Ak + i, la, Bk, lb, E + i, le, first);
    for (; i + 4 <= m; i += 4) productRows<4>(w, k, Ak + i, la, Bk, lb, E + i, le, first);
    for (; i < m; ++i) productRows<1>(w, k, Ak + i, la, Bk, lb, E + i, le, first);
  }
}

}  // namespace
}  // namespace dornelt

#endif
