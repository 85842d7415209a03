// The diagonal step on arbitrary doubles: the quadratic a w^2 + B w + C whose roots are
// the stationary points of psi(w) = -log(w - q) - mu log(rho + w - c) - mu log(rho - w + c),
// formed as the column subproblem forms it, and minwcdobj choosing between its roots.
// Always: the choice is w1 or w2, bit for bit.  When the inputs are moderate (mu in
// [1e-12, 1], |q|, |c|, rho within [1e-6, 1e6]) and the domain q < w, |w - c| < rho is
// not too thin to hold the rounding of the roots, the chosen root lies inside it:
// psi has exactly one stationary point there, its minimiser.
#include <cmath>

#include "dornelt.h"
#include "fuzz_util.h"

namespace {
bool moderate(double v, double lo, double hi) {
  return std::isfinite(v) && (v == 0.0 || (std::fabs(v) >= lo && std::fabs(v) <= hi));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  ByteReader in{data, size};
  const double q = in.nextDouble(), center = in.nextDouble();
  const double mu = in.nextDouble(), rho = in.nextDouble();

  const double a = 1.0 + (mu + mu);
  const double b = ((center * mu + q * mu) + center) * (-2.0);
  const double c = (center * center + ((mu + mu) * q) * center) - rho * rho;
  const double disc = b * b - (4.0 * a) * c;
  if (!(disc >= 0.0)) return 0;
  const double root = std::sqrt(disc);
  const double w1 = (root - b) / (a + a), w2 = (-b - root) / (a + a);
  const double chosen = minwcdobj(w1, w2, q, center, mu, rho);
  FUZZ_CHECK(sameBits(chosen, w1) || sameBits(chosen, w2));

  if (!(mu >= 1e-12 && mu <= 1.0 && rho >= 1e-6 && rho <= 1e6)) return 0;
  if (!moderate(q, 1e-6, 1e6) || !moderate(center, 1e-6, 1e6)) return 0;
  const double lo = std::fmax(q, center - rho), hi = center + rho;
  const double scale = std::fabs(q) + std::fabs(center) + rho;
  // The minimiser lies about mu * (hi - lo) from an end of the domain: the margin must
  // exceed the rounding of the roots.
  if (!(hi - lo > 1e-6 * scale) || !(mu * (hi - lo) > 1e-8 * scale)) return 0;
  FUZZ_CHECK(chosen > q && chosen > center - rho && chosen < center + rho);
  return 0;
}
