// The barrier's coordinate steps that are not on its hot path: the closed-form rule that
// decides when Newton's method does not settle, and the diagonal step.
// It shares the solver's one-dimensional objectives (coordobj.h, on the include path), so
// that the barrier and the corrector evaluate the same expression.
#include <algorithm>
#include <cmath>

#include "coordobj.h"
#include "dornelt.h"
#include "steps.h"

namespace dornelt {

// The closed-form rule on the same cubic in offset coordinates (centre 0): with
// g(u) = d u^2 + L u + T, the stationary points are the real roots of
// 2d(1 + 2mu) u^3 + L(1 + 4mu) u^2 + (4 mu T - 2 d w^2) u - L w^2.
double cubicRuleStep(double u0, double g0, double v, double a, double w, double mu) noexcept {
  const double d = -a;
  const double lin = 2.0 * (a * u0 - v);
  const double cst = g0 + u0 * (2.0 * v - a * u0);
  const double fourMu = 4.0 * mu;
  double roots[3];
  const int count = rootsofCubic(fourMu * d + (d + d), lin + lin * fourMu,
                                 fourMu * cst - (2.0 * w) * w * d, (-lin) * w * w, roots);
  const double chosen = minucdobj(roots, count, d, lin, cst, mu, 0.0, w);
  const double phiNew = offDiagObjective(chosen, d, lin, cst, mu, 0.0, w);
  const double phiOld = offDiagObjective(u0, d, lin, cst, mu, 0.0, w);
  if (!(std::isfinite(phiNew) && phiNew <= phiOld)) return u0;
  // The expanded quadratic cancels where the Schur complement's domain is thin: the
  // choice must also be inside it as the column evaluates g.
  const double dn = chosen - u0;
  const double gn = g0 - dn * (2.0 * v + a * dn);
  return gn > 0.0 && w - chosen > 0.0 && w + chosen > 0.0 ? chosen : u0;
}

const double kEps = 2.220446049250313e-16;

double diagonalStep(double u0, double g0, double w, double mu) noexcept {
  // Stationary points: (1 + 2mu) u^2 + 2 mu c u - w^2 = 0, c = g0 - u0; the roots have
  // opposite signs and are formed without cancellation.
  const double c = g0 - u0;
  const double twoMu1 = 1.0 + 2.0 * mu;
  const double mc = mu * c;
  const double r = std::sqrt(mc * mc + twoMu1 * (w * w));
  const double plus = mc <= 0.0 ? (r - mc) / twoMu1 : (w * w) / (mc + r);
  const double minus = (-(w * w) / twoMu1) / plus;
  // minwcdobj compares psi(u) = -log(u - q) - mu log(w^2 - u^2) with q = u0 - g0.
  const double q = u0 - g0;
  const double chosen = minwcdobj(plus, minus, q, 0.0, mu, w);
  // Inside the domain also as the column updates its Schur complement, g0 + (u - u0).
  const bool inside = g0 + (chosen - u0) > 0.0 && w - chosen > 0.0 && w + chosen > 0.0;
  const double psiNew = diagObjective(chosen, q, 0.0, mu, w);
  if (!inside || !std::isfinite(psiNew)) return u0;
  // plus < w and, when it is the minimiser, minus > -w; when mu w is below the spacing
  // of the doubles at w that root rounds onto the edge and minwcdobj is left with the
  // other one, at the far end of the domain: then only a step that lowers psi is taken.
  const bool onEdge = !(w - plus > 0.0) || (!(w + minus > 0.0) && w + minus > -4.0 * kEps * w);
  return !onEdge || psiNew <= diagObjective(u0, q, 0.0, mu, w) ? chosen : u0;
}

}  // namespace dornelt
