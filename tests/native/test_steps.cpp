// The barrier's one-dimensional steps against minimisers found by bisection in long
// double, and the Newton off-diagonal step against the closed-form cubic rule.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "steps.h"

namespace {

using LD = long double;
const double kEps = std::numeric_limits<double>::epsilon();

// Bisection on a derivative that rises across the open interval (lo, hi): the point where
// it changes sign, to the resolution of long double.
template <class Derivative>
LD bisect(LD lo, LD hi, Derivative d) {
  for (int it = 0; it < 400 && lo < hi; ++it) {
    const LD mid = lo + (hi - lo) / 2;
    if (mid <= lo || mid >= hi) break;
    (d(mid) > 0 ? hi : lo) = mid;
  }
  return lo + (hi - lo) / 2;
}

// phi(u) = -log g(u) - 2 mu log(w^2 - u^2), g(u) = g0 - (u - u0)(2v + a(u - u0)).
struct OffDiag {
  double u0, g0, v, a, w, mu;
  LD g(LD u) const { const LD du = u - u0; return g0 - du * (2 * (LD)v + a * du); }
  LD phi(LD u) const {
    const LD box = std::isinf(w) ? 0 : std::log((w - u) * (w + u));
    return -std::log(g(u)) - 2 * (LD)mu * box;
  }
  // The domain: inside the box and where g > 0 (between the roots of g).
  LD lo() const {
    const LD r = std::sqrt((LD)v * v + (LD)a * g0);
    return std::max<LD>(-w, u0 - ((LD)g0 / (r - v)));  // u0 + (-v - r) / a
  }
  LD hi() const {
    const LD r = std::sqrt((LD)v * v + (LD)a * g0);
    return std::min<LD>(w, u0 + ((LD)g0 / (r + v)));  // u0 + (-v + r) / a
  }
  LD minimiser() const {
    if (std::isinf(w)) return u0 - (LD)v / a;
    return bisect(lo(), hi(), [this](LD u) {
      const LD du = u - u0;
      return 2 * ((LD)v + a * du) / g(u) + 4 * (LD)mu * u / ((w - u) * (w + u));
    });
  }
  bool inside(double u) const {  // as the barrier evaluates it
    const double du = u - u0;
    return g0 - du * (2.0 * v + a * du) > 0.0 && w - u > 0.0 && w + u > 0.0;
  }
};

// The distance from u to the nearer end of the domain: the length scale of phi there.
LD edgeDistance(const OffDiag &c, LD u) {
  if (std::isinf(c.w)) return std::fabs(u) + std::sqrt((LD)c.g0 / c.a);
  return std::min(u - c.lo(), c.hi() - u);
}

TEST(OffDiagonalStep, MatchesTheMinimiserAndTheCubicRule) {
  // resolves: the closed-form rule finds the minimiser too; at a width of 1e-12 with
  // the minimiser far from u0 its cubic's coefficients lose it, and the rule keeps u0.
  struct Case { const char *name; OffDiag c; bool resolves = true; };
  const double nearEdge = 0.5 * (1.0 - 1e-9);
  const Case cases[] = {
      {"centred, mu 1e-2", {0.0, 1.0, 0.3, 1.0, 0.5, 1e-2}},
      {"mu 1", {0.0, 1.0, 0.3, 1.0, 0.5, 1.0}},
      {"mu 1e-6", {0.1, 1.0, 0.3, 1.0, 0.5, 1e-6}},
      {"mu 1e-14: the box binds", {0.0, 1.0, 0.3, 1.0, 0.5, 1e-14}},
      {"width 1e-12, mu 1e-3", {0.0, 1.0, 0.3, 1.0, 1e-12, 1e-3}},
      {"width 1e-12, mu 1e-14", {5e-13, 1.0, -0.3, 1.0, 1e-12, 1e-14}, false},
      {"width 1e-12, start near the edge", {-1e-12 * (1.0 - 1e-6), 1.0, 0.3, 1.0, 1e-12, 1e-8},
       false},
      {"start near the far edge", {nearEdge, 1.0, 0.3, 1.0, 0.5, 1e-6}},
      {"start near the edge it is pushed to", {-nearEdge, 1.0, 0.3, 1.0, 0.5, 1e-6}},
      {"the Schur complement binds", {0.1, 1e-3, 1e-3, 1e3, 0.5, 1e-2}},
      {"the Schur complement binds, mu 1e-14", {0.1, 1e-3, 1e-3, 1e3, 0.5, 1e-14}},
      {"the Schur complement binds, start near its end", {0.1, 1e-9, 1e-1, 1e3, 0.5, 1e-4}},
      {"already stationary", {0.0, 1.0, 0.0, 1.0, 0.5, 1e-2}},
      {"strong curvature, tiny g0", {0.0, 1e-8, 1e-4, 1e8, 1.0, 1e-10}},
      {"free entry", {0.2, 1.0, 0.3, 2.0, std::numeric_limits<double>::infinity(), 1e-2}},
  };
  for (const Case &t : cases) {
    SCOPED_TRACE(t.name);
    const OffDiag &c = t.c;
    const LD best = c.minimiser();
    const LD scale = edgeDistance(c, best);
    for (double still : {1e-8, 1e-12, 1e-16}) {
      SCOPED_TRACE(still);
      const double u = dornelt::offDiagonalStep(c.u0, c.g0, c.v, c.a, c.w, c.mu, still,
                                                std::sqrt(still), std::cbrt(still));
      ASSERT_TRUE(c.inside(u)) << u;
      EXPECT_LE(c.phi(u), c.phi(c.u0) + 4 * kEps * (1 + std::fabs(c.phi(c.u0))));
      // A step below `still` of the scale may be left out; the rest is rounding.
      const LD allowed = 2 * still * scale + 16 * kEps * (std::fabs(best) + scale);
      EXPECT_LE(std::fabs(u - best), allowed) << "u " << u << ", minimiser " << (double)best;
    }
    if (std::isinf(c.w)) continue;
    const double rule = dornelt::cubicRuleStep(c.u0, c.g0, c.v, c.a, c.w, c.mu);
    ASSERT_TRUE(c.inside(rule)) << rule;
    EXPECT_LE(c.phi(rule), c.phi(c.u0) + 4 * kEps * (1 + std::fabs(c.phi(c.u0))));
    if (t.resolves)
      EXPECT_LE(std::fabs(rule - best), 1e-6 * scale + 16 * kEps * std::fabs(best))
          << "rule " << rule << ", minimiser " << (double)best;
    else
      EXPECT_EQ(rule, c.u0);
  }
}

// psi(u) = -log(g0 + u - u0) - mu log(w^2 - u^2).
struct Diag {
  double u0, g0, w, mu;
  LD psi(LD u) const { return -std::log(g0 + (u - u0)) - mu * std::log((w - u) * (w + u)); }
  LD lo() const { return std::max<LD>(-w, (LD)u0 - g0); }
  LD minimiser() const {
    return bisect(lo(), w, [this](LD u) {
      return -1 / (g0 + (u - u0)) + 2 * (LD)mu * u / ((w - u) * (w + u));
    });
  }
};

TEST(DiagonalStep, MatchesTheMinimiser) {
  struct Case { const char *name; Diag c; };
  const Case cases[] = {
      {"centred", {0.05, 1.0, 0.1, 1e-2}},
      {"mu 1", {0.0, 1.0, 0.1, 1.0}},
      {"mu 1e-14: the box binds", {0.0, 1.0, 0.1, 1e-14}},
      {"width 1e-12", {0.0, 1.0, 1e-12, 1e-3}},
      {"width 1e-12, mu 1e-14", {-5e-13, 1.0, 1e-12, 1e-14}},
      {"start near the upper edge", {0.1 * (1.0 - 1e-9), 1.0, 0.1, 1e-6}},
      {"start near the lower edge", {-0.1 * (1.0 - 1e-9), 1.0, 0.1, 1e-6}},
      {"the Schur complement binds", {0.0, 1e-6, 0.1, 1e-2}},
      {"the Schur complement binds, mu 1e-14", {0.05, 1e-9, 0.1, 1e-14}},
      {"large g0", {0.0, 1e6, 0.1, 1e-8}},
  };
  for (const Case &t : cases) {
    SCOPED_TRACE(t.name);
    const Diag &c = t.c;
    const LD best = c.minimiser();
    const LD scale = std::min(best - c.lo(), c.w - best);
    const double u = dornelt::diagonalStep(c.u0, c.g0, c.w, c.mu);
    ASSERT_TRUE(c.g0 + (u - c.u0) > 0.0 && c.w - u > 0.0 && c.w + u > 0.0) << u;
    EXPECT_LE(c.psi(u), c.psi(c.u0) + 4 * kEps * (1 + std::fabs(c.psi(c.u0))));
    EXPECT_LE(std::fabs(u - best), 1e-9 * scale + 16 * kEps * std::fabs(best))
        << "u " << u << ", minimiser " << (double)best;
  }
}

// Where mu w is below the spacing of the doubles at w the minimiser rounds onto the box
// edge; the step must not take the other root (at the Schur complement's end, psi ~ 36).
TEST(DiagonalStep, MinimiserBelowTheSpacingAtTheEdgeKeepsU0) {
  const Diag c{7.628378729421587e-18, 1.0000000000000566, 1.0000000000000566,
               8.05155838935058e-17};
  const double u = dornelt::diagonalStep(c.u0, c.g0, c.w, c.mu);
  EXPECT_LE(c.psi(u), c.psi(c.u0));
  EXPECT_TRUE(c.g0 + (u - c.u0) > 0.0 && c.w - u > 0.0 && c.w + u > 0.0) << u;
}

}  // namespace
