// sweeps_kernel.h - the sweeps' update y += x a on vectors of doubles (Vec: GCC's vector
// extension, or double), two vectors a step: each entry by the operations of the plain
// loop, so with its bits, where GCC at -O2 leaves a loop of unknown length scalar.
// sweeps.cpp takes two doubles a vector, sweeps_wide.cpp (compiled for AVX2) four, and
// no other: each vector type is compiled for one target only.
#ifndef DORNELT_SWEEPS_KERNEL_H
#define DORNELT_SWEEPS_KERNEL_H

#include <cstring>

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

}  // namespace dornelt

#endif
