// The barrier's coordinate steps on arbitrary doubles that meet their preconditions
// (|u0| < w, g0 > 0, a > 0, mu > 0, all finite; w may be infinite off the diagonal).
// Always: the result is finite and lies inside the domain as the barrier evaluates it (the
// box and a positive Schur complement).  When the inputs are moderate (0 or magnitudes in
// [1e-20, 1e20], as a problem scaled to a unit diagonal gives them), the objective is not
// raised beyond its rounding.  (Beyond that, e.g. v = 1e47 with a = mu = w = 5e25, Newton's
// method on the cubic may return a point above phi(u0), still inside the domain.)
#include <cfloat>
#include <cmath>
#include <initializer_list>

#include "fuzz_util.h"
#include "steps.h"

namespace {

using LD = long double;

bool finitePositive(double x) { return std::isfinite(x) && x > 0.0; }

bool moderate(double x) {
  return x == 0.0 || (std::fabs(x) >= 1e-20 && std::fabs(x) <= 1e20) || std::isinf(x);
}

// phi(u) = -log g(u) - 2 mu log(w^2 - u^2), g(u) = g0 - (u - u0)(2v + a(u - u0)), with the
// rounding of its evaluation in double: the terms of g and the logs.
struct OffDiag {
  double u0, g0, v, a, w, mu;
  LD phi(LD u) const {
    const LD du = u - u0, g = g0 - du * (2 * (LD)v + a * du);
    const LD box = std::isinf(w) ? 0 : std::log((w - u) * (w + u));
    return -std::log(g) - 2 * (LD)mu * box;
  }
  LD rounding(double u) const {
    const LD du = (LD)u - u0;
    const LD terms = g0 + std::fabs(du) * (2 * std::fabs((LD)v) + a * std::fabs(du));
    const LD g = g0 - du * (2 * (LD)v + a * du);
    LD r = 8 * (LD)DBL_EPSILON * terms / std::fabs(g);
    if (!std::isinf(w)) r += 8 * (LD)DBL_EPSILON * mu * w / std::fmin(w - std::fabs(u), w);
    return r + 8 * (LD)DBL_EPSILON * std::fabs(phi(u));
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  ByteReader in{data, size};
  const std::uint8_t mode = in.nextByte();
  const double u0 = in.nextDouble(), g0 = in.nextDouble(), v = in.nextDouble();
  const double a = in.nextDouble(), mu = in.nextDouble();
  double w = in.nextDouble();
  const double stillRaw = in.nextDouble();
  if (!finitePositive(g0) || !finitePositive(mu) || !std::isfinite(u0) || !std::isfinite(v))
    return 0;
  // `still` as the rounds set it: 1e-16 to 1e-8.
  const double still = std::isfinite(stillRaw) ? std::fmin(1e-8, std::fmax(1e-16, std::fabs(stillRaw))) : 1e-8;

  if (mode & 1) {
    // The diagonal step: psi(u) = -log(g0 + u - u0) - mu log(w^2 - u^2).
    if (!finitePositive(w) || !(std::fabs(u0) < w)) return 0;
    const double u = dornelt::diagonalStep(u0, g0, w, mu);
    FUZZ_CHECK(g0 + (u - u0) > 0.0 && w - u > 0.0 && w + u > 0.0);
    if (!moderate(u0) || !moderate(g0) || !moderate(w) || !moderate(mu)) return 0;
    auto psi = [&](LD t) {
      return -std::log(g0 + (t - u0)) - mu * std::log(((LD)w - t) * ((LD)w + t));
    };
    const LD slack = 8 * (LD)DBL_EPSILON *
                     (std::fabs(psi(u0)) + 1 + (g0 + std::fabs(u0) + std::fabs(u)) / (g0 + (u - u0)) +
                      mu * w / (w - std::fabs(u)));
    FUZZ_CHECK(psi(u) <= psi(u0) + slack);
    return 0;
  }

  if (mode & 2) w = HUGE_VAL;  // a free entry
  if (!(w > 0.0) || std::isnan(w) || !(std::fabs(u0) < w) || !finitePositive(a)) return 0;
  const OffDiag c{u0, g0, v, a, w, mu};
  const double u = dornelt::offDiagonalStep(u0, g0, v, a, w, mu, still, std::sqrt(still),
                                           std::cbrt(still));
  FUZZ_CHECK(std::isfinite(u));
  const double du = u - u0;
  // u0 itself is inside (g = g0) even where 2v overflows.
  FUZZ_CHECK(du == 0.0 || (g0 - du * (2.0 * v + a * du) > 0.0 && w - u > 0.0 && w + u > 0.0));
  for (double x : {u0, g0, v, a, w, mu})
    if (!moderate(x)) return 0;
  // A minimiser pressed against the Schur complement's end by a large mu may leave g(u)
  // below the rounding of its own evaluation: phi is then not resolved there.
  const LD dl = (LD)u - u0;
  const LD gl = g0 - dl * (2 * (LD)v + a * dl);
  const LD gTerms = g0 + std::fabs(dl) * (2 * std::fabs((LD)v) + a * std::fabs(dl));
  if (!(gl > 64 * (LD)DBL_EPSILON * gTerms)) return 0;
  FUZZ_CHECK(c.phi(u) <= c.phi(u0) + c.rounding(u) + c.rounding(u0));
  return 0;
}
