// The barrier from a start that the caller gives (givenstart.h).
#include <cmath>
#include <cstddef>

#include "cbuffer.h"
#include "givenstart.h"
#include "rounds.h"
#include "fpcontract.h"  // always the last include

namespace dornelt {

// The start must lie inside every box (on it for a width of 0).  A start that comes back
// from a fit has its active entries within rounding of the bound: S + D rounds D by up to
// an ulp of S_ij, which for a small width is far more than the slack the fit left.  Such
// entries are moved strictly inside, by the rounding of U_ij; a start outside by more is
// refused.
bool pullInside(const double *S, double *U, const Widths &w, int n) noexcept {
  const double eps = 2.220446049250313e-16;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const std::ptrdiff_t at = i + static_cast<std::ptrdiff_t>(j) * n;
      const double sij = w.data(S, i, j);
      const double wij = w.at(i, j), d = U[at] - sij;
      if (std::isinf(wij)) {
        if (!std::isfinite(U[at])) return false;
        continue;
      }
      if (wij == 0.0) {
        if (d != 0.0) return false;
        continue;
      }
      const double margin = 4.0 * eps * (std::fabs(sij) + wij);
      if (!(std::fabs(d) <= wij + margin)) return false;  // also NaN
      if (std::fabs(d) < wij - margin) continue;
      // Inside by the margin, or halfway to the centre when the width is below it.
      double inside = wij > 2.0 * margin ? wij - margin : 0.5 * wij;
      for (;;) {
        const double u = sij + std::copysign(inside, d);
        if (std::fabs(u - sij) < wij) {
          U[at] = u;
          break;
        }
        inside *= 0.5;
      }
    }
  return true;
}

GivenStart barrierFromStart(const double *S, const Widths &w, double *U, double *X, int n,
                            const BarrierSettings &settings, double *trace,
                            bool (*interrupted)(), BarrierReport *report) noexcept {
  CBuffer<double> scratch = zeroed<double>(5 * n);
  CBuffer<int> order = zeroed<int>(n);
  if (!scratch || !order) return GivenStart::noMemory;
  if (!pullInside(S, U, w, n)) return GivenStart::outsideBox;
  if (!runBarrierFrom(S, w, U, X, n, settings, scratch.get(), order.get(), trace, interrupted,
                      report))
    return GivenStart::notPositiveDefinite;
  return GivenStart::ran;
}

}  // namespace dornelt
