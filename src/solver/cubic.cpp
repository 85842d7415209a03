// Closed-form coordinate steps: the real roots of a cubic and the choice among
// candidate stationary points by the coordinate objective.
//
// rootsofCubic normalises x^3 + e2 x^2 + e1 x + e0 and uses Cardano's formula with
//   Q = (3 e1 - e2^2) / 9,  H = (9 e1 e2 - 27 e0 - 2 e2^3) / 54,  disc = Q^3 + H^2:
// one real root when disc > 0, a simple and a double root when disc == 0 exactly, and
// otherwise three real roots by Viete's form 2 sqrt(-Q) cos((theta + 2 pi k) / 3) - e2/3,
// theta = acos(H / sqrt(-Q^3)).  The leading coefficient is not tested for zero: the
// quotients are then infinite or NaN and all three slots come back NaN.
#include <cmath>

#include "coordobj.h"
#include "dornelt.h"
#include "fpcontract.h"  // always the last include

namespace dornelt {

double offDiagObjective(double t, double quadA, double quadB, double quadC, double mu,
                        double center, double rho) noexcept {
  const double logSchur = mlog((quadA * t) * t + t * quadB + quadC);
  const double logLow = mlog((t + rho) - center);
  const double logUp = mlog((rho - t) + center);
  return ((-logSchur) - logLow * (mu + mu)) - logUp * (mu + mu);
}

double diagObjective(double w, double q, double center, double mu, double rho) noexcept {
  const double logSchur = mlog(w - q);
  const double logLow = mlog((rho + w) - center);
  const double logUp = mlog((rho - w) + center);
  return ((-logSchur) - logLow * mu) - logUp * mu;
}

}  // namespace dornelt

int rootsofCubic(double a3, double a2, double a1, double a0, double *roots) {
  const double e2 = a2 / a3, e1 = a1 / a3, e0 = a0 / a3;
  const double q = ((3.0 * e1 - e2 * e2) / 3.0) / 3.0;
  const double p = std::pow(e2, 3.0);
  const double h = (((9.0 * e1) * e2 - 27.0 * e0 - (p + p)) / 27.0) * 0.5;
  const double q3 = std::pow(q, 3.0);
  const double disc = q3 + h * h;
  const double shift = e2 / 3.0;
  if (disc > 0.0) {
    const double root = std::sqrt(disc);
    const double k = std::cbrt(h + root) + std::cbrt(h - root);
    roots[0] = k - shift;
    return 1;
  }
  if (disc == 0.0) {  // exact: -0 counts, a disc rounded off zero does not
    const double root = std::sqrt(disc);
    const double k = std::cbrt(h + root) + std::cbrt(h - root);
    roots[0] = k - shift;         // the simple root
    roots[1] = -shift - 0.5 * k;  // the double root, written once
    return 2;
  }
  // disc < 0 or NaN.  In exact arithmetic Q < 0 and |H| <= sqrt(-Q^3) here; a ratio
  // rounded past 1 in magnitude gives NaN roots, which the caller must reject.
  const double theta = std::acos(h / std::sqrt(-q3));
  const double kappa = std::sqrt(-q) + std::sqrt(-q);
  roots[0] = kappa * std::cos(theta / 3.0) - shift;                         // largest
  roots[1] = kappa * std::cos((6.283185307179586 + theta) / 3.0) - shift;   // smallest
  roots[2] = kappa * std::cos((12.566370614359172 + theta) / 3.0) - shift;  // middle
  return 3;
}

// Slot order decides ties (the lower slot wins) and a NaN objective hands each
// comparison to the later slot.  One candidate is returned unexamined.
double minucdobj(const double *roots, int count, double quadA, double quadB, double quadC,
                 double mu, double center, double rho) {
  if (count == 1) return roots[0];
  const double phi0 = dornelt::offDiagObjective(roots[0], quadA, quadB, quadC, mu, center, rho);
  const double phi1 = dornelt::offDiagObjective(roots[1], quadA, quadB, quadC, mu, center, rho);
  const int best = (phi1 < phi0 || std::isnan(phi0) || std::isnan(phi1)) ? 1 : 0;
  if (count == 2) return roots[best];
  const double phiBest = best == 1 ? phi1 : phi0;
  const double phi2 = dornelt::offDiagObjective(roots[2], quadA, quadB, quadC, mu, center, rho);
  if (phi2 < phiBest || std::isnan(phi2) || std::isnan(phiBest)) return roots[2];
  return roots[best];
}

// w1 unless psi(w2) is strictly smaller; !(psi1 <= psi2) also sends a NaN to w2.
double minwcdobj(double w1, double w2, double q, double center, double mu, double rho) {
  const double psi1 = dornelt::diagObjective(w1, q, center, mu, rho);
  const double psi2 = dornelt::diagObjective(w2, q, center, mu, rho);
  return psi1 <= psi2 ? w1 : w2;
}
