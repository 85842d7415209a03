// The start of Newton's method on an active set (newtonstart.h).
#include <cstddef>

#include "newton.h"
#include "newtonstart.h"
#include "widths.h"
#include "fpcontract.h"  // always the last include: S_ii d_i^2 + w_ii is not fused

namespace dornelt {

void newtonStart(const double *S, const Widths &w, const double *X0, int n, double *X) noexcept {
  const std::ptrdiff_t nn = static_cast<std::ptrdiff_t>(n) * n;
  for (std::ptrdiff_t e = 0; e < nn; ++e) X[e] = X0 == nullptr ? 0.0 : X0[e];
  if (X0 == nullptr)
    for (int i = 0; i < n; ++i) X[i + static_cast<std::ptrdiff_t>(i) * n] = 1.0 / w.diagonalOptimum(S, i);
}

NewtonReport runNewtonFrom(const double *S, const Widths &w, const double *X0, const double *U,
                           double *X, double *W, int n, const NewtonSettings &settings,
                           double *trace, bool (*interrupted)()) noexcept {
  newtonStart(S, w, X0, n, X);
  return runNewton(S, w, U, X, W, n, settings, trace, interrupted);
}

}  // namespace dornelt
