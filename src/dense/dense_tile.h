// dense_tile.h - the register tile of the dense kernels (dense_kernel.h) on vectors: two
// vectors of rows by 6 columns of accumulators, each step two loads of A's strip, six
// broadcasts of B's and twelve multiply-adds.  The including file gives the vector's
// operations, in an unnamed namespace in dornelt (Ops: type, lanes, load, store, zero,
// broadcast, and add (c + a b) and subtract (c - a b)), before the include of
// dense_kernel.h that uses VectorTile<Ops> as its Tile.
#ifndef DORNELT_DENSE_TILE_H
#define DORNELT_DENSE_TILE_H

#include <cstddef>

#include "dense.h"  // DORNELT_DENSE_UNROLL

namespace dornelt {
namespace {

template <class Ops> struct VectorTile {
  static const int rows = 2 * Ops::lanes, cols = 6;
  template <bool add>
  static void product(int depth, const double *a, const double *b, std::ptrdiff_t bStep,
                      std::ptrdiff_t bLd, double *c, std::ptrdiff_t ldc,
                      bool keep) noexcept {
    typedef typename Ops::type Vector;
    const int lanes = Ops::lanes;
    Vector acc[cols][2];
    DORNELT_DENSE_UNROLL for (int j = 0; j < cols; ++j)
      DORNELT_DENSE_UNROLL for (int h = 0; h < 2; ++h)
        acc[j][h] = keep ? Ops::load(c + j * ldc + h * lanes) : Ops::zero();
    for (int l = 0; l < depth; ++l) {
      const Vector a0 = Ops::load(a), a1 = Ops::load(a + lanes);
      DORNELT_DENSE_UNROLL for (int j = 0; j < cols; ++j) {
        const Vector bj = Ops::broadcast(b + j * bLd);
        if (add) {
          acc[j][0] = Ops::add(a0, bj, acc[j][0]);
          acc[j][1] = Ops::add(a1, bj, acc[j][1]);
        } else {
          acc[j][0] = Ops::subtract(a0, bj, acc[j][0]);
          acc[j][1] = Ops::subtract(a1, bj, acc[j][1]);
        }
      }
      a += rows;
      b += bStep;
    }
    DORNELT_DENSE_UNROLL for (int j = 0; j < cols; ++j)
      DORNELT_DENSE_UNROLL for (int h = 0; h < 2; ++h)
        Ops::store(c + j * ldc + h * lanes, acc[j][h]);
  }
};

}  // namespace
}  // namespace dornelt

#endif
