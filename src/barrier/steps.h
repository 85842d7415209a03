// steps.h - the one-dimensional steps of the barrier's column subproblem, in offset
// coordinates u = U_ij - S_ij (the box is |u| < w).  Internal to the package.
//
// Off the diagonal the stationary point of phi is the root in the domain of the cubic
//   P(u) = g'(u) (w^2 - u^2) - 4 mu u g(u):
// phi'(u) = -P(u) / (g(u) (w^2 - u^2)), so P falls from + to - across the domain and has
// exactly one root there.  Halley's method from the current value finds it, kept inside
// a bracket that every evaluation narrows: a few multiplications where Cardano's formula
// costs a cube root, an arc cosine and cosines.  When it does not settle, the solver's
// closed-form rule (rootsofCubic and minucdobj) decides.  The step is inline: it runs
// n times per pass over a column.
#ifndef DORNELT_STEPS_H
#define DORNELT_STEPS_H

#include <cmath>

namespace dornelt {

// The closed-form rule for the off-diagonal step (arguments as offDiagonalStep's).
double cubicRuleStep(double u0, double g0, double v, double a, double w, double mu) noexcept;

// Minimiser of psi(u) = -log(g0 + u - u0) - mu log(w^2 - u^2) for the diagonal entry;
// u0 when no acceptable root exists.
double diagonalStep(double u0, double g0, double w, double mu) noexcept;

// Minimiser over its domain of phi(u) = -log g(u) - 2 mu log(w^2 - u^2), where
// g(u) = g0 - (u - u0) (2 v + a (u - u0)), a > 0, is the Schur complement of the column
// as a function of the one entry.  u0 (|u0| < w, g0 > 0) is the current value, returned
// as it is when the first step is below `still` of the length scale on which phi changes
// (the distance to the nearest end of the domain).  The steps are Halley's on the cubic,
// whose error cubes at each step: once a step is below cbrt(still) of that scale it is
// the last (`cubic` is cbrt(still)).  Where Halley's step would be more than twice
// Newton's, Newton's is taken, whose error squares: it is the last once below
// sqrt(still) of the scale (`quadratic`).
// A step left out or short by `still` of its scale costs about `still` of the gap in
// relative terms, so the caller sets it from the gap it aims at.
//
// P is a cubic, so its value and derivatives anywhere follow from its Taylor coefficients
// at u0 in h = u - u0; that keeps the Schur complement, which only guards the domain and
// sets the scale, off the chain from one step to the next.  Always inline, so that it is
// compiled for the target of the column kernel that calls it.
#if defined(__GNUC__)
# define DORNELT_STEP_INLINE inline __attribute__((always_inline))
#else
# define DORNELT_STEP_INLINE inline
#endif
DORNELT_STEP_INLINE double offDiagonalStep(double u0, double g0, double v, double a,
                                           double w, double mu, double still,
                                           double quadratic, double cubic) noexcept {
  const double kStill = still, kQuadratic = quadratic, kCubic = cubic;
  const double kResolution = 8.9e-16;  // 4 eps: steps below 4 eps w are rounding
  const int kIterations = 60;
  // An entry of an infinite box has no barrier: the Schur complement's own maximiser,
  // unless it overflows.
  if (std::isinf(w)) {
    const double free = a > 0.0 ? u0 - v / a : u0;
    return std::isfinite(free) ? free : u0;
  }
  // P(u0 + h) = p0 + p1 h + p2 h^2 / 2 + p3 h^3.
  const double twoMu1 = 1.0 + 2.0 * mu, fourMu = 4.0 * mu;
  const double gp0 = -2.0 * v, box0 = (w - u0) * (w + u0);
  const double p0 = gp0 * box0 - fourMu * u0 * g0;
  const double p1 = -2.0 * a * box0 - 2.0 * u0 * gp0 * twoMu1 - fourMu * g0;
  const double p2 = 8.0 * a * u0 * (1.0 + mu) - 2.0 * gp0 * (1.0 + fourMu);
  const double p3 = 2.0 * a * twoMu1;
  const double p2h = 0.5 * p2, p3x3 = 3.0 * p3, p3x6 = 6.0 * p3;
  double lo = -w, hi = w;  // open bracket of the root
  double u = u0, inside = u0;
  double p = p0, dp = p1, ddp = p2;  // P, P', P'' at u
  for (int it = 0; it < kIterations; ++it) {
    const double h = u - u0;
    const double g = g0 - h * (2.0 * v + a * h);
    const double gp = -2.0 * (v + a * h);
    const double wm = w - u, wp = w + u;
    if (!(g > 0.0 && wm > 0.0 && wp > 0.0)) {
      // Outside the domain, which is an interval around u0: the root is between.
      if (u > u0) hi = u; else lo = u;
      u = 0.5 * (u + inside);
      continue;
    }
    if (it > 0) {
      p = p0 + h * (p1 + h * (p2h + h * p3));
      dp = p1 + h * (p2 + h * p3x3);
      ddp = p2 + h * p3x6;
    }
    inside = u;
    if (p > 0.0) lo = u;
    else if (p < 0.0) hi = u;
    else return u;
    // Halley: u - P P' / (P'^2 - P P'' / 2), or Newton's u - P P' / P'^2 where that
    // would be more than twice as long.
    const double dp2 = dp * dp;
    double den = dp2 - 0.5 * p * ddp;
    const bool halley = den >= 0.5 * dp2;
    if (!halley) den = dp2;
    double next = u - (p * dp) / den;
    // A step that rounds to nothing leaves u at the root to rounding; the bracket test
    // would take it for a step out of the bracket and bisect away from the root.
    if (next == u) return u;
    bool bisected = false;
    if (!(next > lo && next < hi)) {
      next = 0.5 * (lo + hi);
      bisected = true;
    }
    // The scale min(wm, wp, g / |g'|), compared without a division.
    const double step = std::fabs(next - u);
    const double edge = wm < wp ? wm : wp;
    const double gpa = std::fabs(gp);
    if (it == 0 && step <= kStill * edge && step * gpa <= kStill * g) return u0;
    const double last = halley && !bisected ? kCubic : kQuadratic;
    if ((step <= last * edge && step * gpa <= last * g) || step <= kResolution * w) {
      const double dn = next - u0;
      const double gn = g0 - dn * (2.0 * v + a * dn);
      return gn > 0.0 && w - next > 0.0 && w + next > 0.0 ? next : u;
    }
    u = next;
  }
  return cubicRuleStep(u0, g0, v, a, w, mu);
}

}  // namespace dornelt

#endif
