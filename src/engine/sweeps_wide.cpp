// The sweeps' update y += x a compiled for x86-64 processors with 256-bit vectors (AVX2,
// without fused multiply-add, so that its bits are those of the generic loop): four
// entries a vector instead of two.  Only addScaled in sweeps.cpp calls it, and only after
// the processor said it has AVX2.  The standard headers come first, so that nothing they
// define inline is compiled for the wider target.
#include <cstring>

#include "sweeps.h"
#include "widekernel.h"

#if DORNELT_WIDE_KERNEL
# pragma GCC target("avx2")
# include "fpcontract.h"  // always the last include

namespace dornelt {

void addScaledWide(double *y, const double *x, double a, int m) noexcept {
  typedef double Quad __attribute__((vector_size(32)));
  const Quad av = {a, a, a, a};
  int r = 0;
  for (; r + 8 <= m; r += 8) {
    Quad y0, y1, x0, x1;
    std::memcpy(&y0, y + r, sizeof y0);
    std::memcpy(&y1, y + r + 4, sizeof y1);
    std::memcpy(&x0, x + r, sizeof x0);
    std::memcpy(&x1, x + r + 4, sizeof x1);
    y0 += x0 * av;
    y1 += x1 * av;
    std::memcpy(y + r, &y0, sizeof y0);
    std::memcpy(y + r + 4, &y1, sizeof y1);
  }
  for (; r < m; ++r) y[r] += x[r] * a;
}

}  // namespace dornelt
#else
# include "fpcontract.h"  // always the last include
#endif
