// sweeps_kernel.h - the sweeps' loops over the entries of a column on vectors of doubles
// (Vec: GCC's vector extension, or double): the lasso's update y += x a and the product
// v = W[:, A] b, each entry by the operations of the plain loop, so with its bits, where
// GCC at -O2 leaves a loop of unknown length scalar.
// sweeps.cpp takes two doubles a vector, sweeps_wide.cpp (compiled for AVX2) four, and
// no other: each vector type is compiled for one target only.
#ifndef DORNELT_SWEEPS_KERNEL_H
#define DORNELT_SWEEPS_KERNEL_H

#include <cstddef>
#include <cstring>

// No multiply-add in the kernels, wherever this header is included: productKernel's
// entries must round as Sweeper::productAt's.
#include "fpcontract.h"

namespace dornelt {

// y[0 .. m) += x[0 .. m) * a; y and x do not overlap.
template <class Vec>
inline void addScaledKernel(double *y, const double *x, double a, int m) {
  const int width = static_cast<int>(sizeof(Vec) / sizeof(double));
  int r = 0;
  for (; r + 2 * width <= m; r += 2 * width) {
    Vec y0, y1, x0, x1;
    std::memcpy(&y0, y + r, sizeof y0);
    std::memcpy(&y1, y + r + width, sizeof y1);
    std::memcpy(&x0, x + r, sizeof x0);
    std::memcpy(&x1, x + r + width, sizeof x1);
    y0 += x0 * a;
    y1 += x1 * a;
    std::memcpy(y + r, &y0, sizeof y0);
    std::memcpy(y + r + width, &y1, sizeof y1);
  }
  for (; r < m; ++r) y[r] += x[r] * a;
}

// Loads and stores of a vector at p.
template <class Vec> inline Vec loadVec(const double *p) {
  Vec x;
  std::memcpy(&x, p, sizeof x);
  return x;
}
template <class Vec> inline void storeVec(double *p, const Vec &x) {
  std::memcpy(p, &x, sizeof x);
}

// v[lo .. hi) = W[:, idx[nz[c]]] b[nz[c]] summed over c < k, W of order n, in the
// grouping of the sweeps' product: the first column alone (k odd) or the first two, then
// four at a time as (w0 b0 + w1 b1) + (w2 b2 + w3 b3), then two; each group one pass
// over v, each entry by the operations as written.
template <class Vec>
inline void productKernel(double *v, const double *W, int n, const int *idx, const int *nz,
                          const double *b, int k, int lo, int hi) {
  const int width = static_cast<int>(sizeof(Vec) / sizeof(double));
  auto col = [&](int c) { return W + static_cast<std::ptrdiff_t>(idx[nz[c]]) * n; };
  int c = 0;
  if (k % 2 == 1) {
    const double *w0 = col(0);
    const double b0 = b[nz[0]];
    int i = lo;
    for (; i + width <= hi; i += width) storeVec(v + i, loadVec<Vec>(w0 + i) * b0);
    for (; i < hi; ++i) v[i] = w0[i] * b0;
    c = 1;
  } else if (k == 0) {
    for (int i = lo; i < hi; ++i) v[i] = 0.0;
  } else {
    const double *w0 = col(0), *w1 = col(1);
    const double b0 = b[nz[0]], b1 = b[nz[1]];
    int i = lo;
    for (; i + width <= hi; i += width)
      storeVec(v + i, loadVec<Vec>(w0 + i) * b0 + loadVec<Vec>(w1 + i) * b1);
    for (; i < hi; ++i) v[i] = w0[i] * b0 + w1[i] * b1;
    c = 2;
  }
  for (; c + 4 <= k; c += 4) {
    const double *w0 = col(c), *w1 = col(c + 1), *w2 = col(c + 2), *w3 = col(c + 3);
    const double b0 = b[nz[c]], b1 = b[nz[c + 1]], b2 = b[nz[c + 2]], b3 = b[nz[c + 3]];
    int i = lo;
    for (; i + width <= hi; i += width)
      storeVec(v + i, loadVec<Vec>(v + i) +
                          ((loadVec<Vec>(w0 + i) * b0 + loadVec<Vec>(w1 + i) * b1) +
                           (loadVec<Vec>(w2 + i) * b2 + loadVec<Vec>(w3 + i) * b3)));
    for (; i < hi; ++i) v[i] += (w0[i] * b0 + w1[i] * b1) + (w2[i] * b2 + w3[i] * b3);
  }
  for (; c < k; c += 2) {
    const double *w0 = col(c), *w1 = col(c + 1);
    const double b0 = b[nz[c]], b1 = b[nz[c + 1]];
    int i = lo;
    for (; i + width <= hi; i += width)
      storeVec(v + i,
               loadVec<Vec>(v + i) + (loadVec<Vec>(w0 + i) * b0 + loadVec<Vec>(w1 + i) * b1));
    for (; i < hi; ++i) v[i] += w0[i] * b0 + w1[i] * b1;
  }
}

}  // namespace dornelt

#endif
