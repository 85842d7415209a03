// The line search of the Newton steps (search.h).
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "dense.h"
#include "search.h"
#include "vectorize.h"  // after the standard and fit headers

namespace dornelt {
namespace newton {

namespace {

const double kArmijo = 1e-4;
const int kBacktracks = 40;

// The first breakpoint: the length at which a nonzero pair's step reaches zero.
double firstBreak(const double *old, const double *delta, int n, int pairs) {
  double alphaBreak = HUGE_VAL;
  for (int k = 0; k < pairs; ++k) {
    const double o = old[n + k], d = delta[n + k];
    if (o != 0.0 && o * d < 0.0) alphaBreak = std::min(alphaBreak, -o / d);
  }
  return alphaBreak;
}

// X = old + alpha delta on E, a pair that would cross zero (or pass its breakpoint)
// clipped there.  Returns whether any pair was clipped.
bool trialPoint(const Pairs &E, const Membership &member, const double *old,
                const double *delta, double alpha, double *X) {
  const int n = E.n;
  bool clipped = false;
  for (int i = 0; i < n; ++i) X[at(i, i, n)] = old[i] + alpha * delta[i];
  for (int k = 0; k < E.count; ++k) {
    const int i = E.pi[k], j = E.pj[k];
    const unsigned char mk = member.get(i, j);
    const double o = old[n + k], d = delta[n + k];
    double x = o + alpha * d;
    // kPlus: X_ij >= 0 (W_ij - S_ij at +w_ij); kMinus: X_ij <= 0.
    if ((o != 0.0 && o * d < 0.0 && alpha >= -o / d) || (mk == kPlus && x < 0.0) ||
        (mk == kMinus && x > 0.0)) {
      clipped = true;
      x = 0.0;
    }
    X[at(i, j, n)] = X[at(j, i, n)] = x;
  }
  return clipped;
}

}  // namespace

double objectiveOf(const Problem &pb, const double *M, double logdet) {
  const int n = pb.n;
  double lin = 0.0;
  for (int j = 0; j < n; ++j) {
    const double *mj = M + at(0, j, n);
    for (int i = 0; i <= j; ++i) {
      const double x = mj[i];
      if (x == 0.0) continue;
      const double wij = pb.width(i, j);
      double t = pb.s(i, j) * x + (std::isinf(wij) ? 0.0 : wij * std::fabs(x));
      lin += i == j ? t : 2.0 * t;
    }
  }
  return -logdet + lin;
}

Step lineSearch(const Problem &pb, const Pairs &E, const Membership &member,
                const Direction &dir, double f, double logdetX, double *lastAlpha, double *X,
                double *W, double *old, double *work, int threads) {
  const int n = pb.n, pairs = E.count;
  const std::ptrdiff_t nn = static_cast<std::ptrdiff_t>(n) * n;
  const double lambda = dir.lambda, *delta = dir.delta;
  for (int i = 0; i < n; ++i) old[i] = X[at(i, i, n)];
  for (int k = 0; k < pairs; ++k) old[n + k] = X[at(E.pi[k], E.pj[k], n)];
  // The full step, halved until X stays positive definite and f falls enough: the damped
  // step 1 / (1 + lambda) is safe but, with lambda in the tens far from the optimum, a
  // dozen times shorter than the step that the line search accepts.
  // After a shortened step the next starts at twice its length, but near the optimum
  // (lambda below kJoinDecrement) at the full step: there it is due, and a start from a
  // step that a clip at zero cut to 1e-5 would double back for many steps (on an
  // ill-conditioned problem, at lengths whose change of f is below its rounding).
  double alpha = lambda < kJoinDecrement ? 1.0 : std::min(1.0, 2.0 * *lastAlpha);
  // A step clipped at the first breakpoint and beyond is not Newton's, and can fail the
  // test for every length past the breakpoint: a trial that fails beyond it is followed
  // by the breakpoint itself, where the pair stops at zero, and halving goes on from
  // there.  Halving alone leaves the pair short of zero, and the next step is cut the
  // same way.
  double alphaBreak = firstBreak(old, delta, n, pairs);
  double fNew = f, ldNew = 0.0;
  for (int bt = 0; bt < kBacktracks; ++bt) {
    const bool clipped = trialPoint(E, member, old, delta, alpha, X);
    for (std::ptrdiff_t e = 0; e < nn; ++e) W[e] = X[e];
    if (spdFactor(W, n, &ldNew, work, threads)) {
      fNew = objectiveOf(pb, X, ldNew);
      const double allowance = 64.0 * 2.220446049250313e-16 * (std::fabs(f) + n);
      // Near the optimum the full step, unclipped, is taken once X stays positive
      // definite: f is self-concordant, and from a decrement below 1/4 the full step
      // lowers it by about lambda^2 / 2 (a conjugate gradients' iterate delta has
      // delta' H delta = -g' delta = lambda^2 too), which near the floor is far below
      // f's rounding: the test would refuse the step on rounding noise alone.
      if ((alpha == 1.0 && !clipped && lambda < kJoinDecrement) ||
          fNew <= f + kArmijo * alpha * dir.slope + allowance) {
        *lastAlpha = alpha;
        // W from the accepted factor.
        spdInverseFromFactor(W, n, work, threads);
        return Step{true, fNew, ldNew};
      }
    }
    if (alphaBreak < alpha) {
      alpha = alphaBreak;
      alphaBreak = HUGE_VAL;
    } else {
      alpha *= 0.5;
    }
  }
  // X back to the last accepted point, and W its inverse again.
  for (int i = 0; i < n; ++i) X[at(i, i, n)] = old[i];
  for (int k = 0; k < pairs; ++k)
    X[at(E.pi[k], E.pj[k], n)] = X[at(E.pj[k], E.pi[k], n)] = old[n + k];
  for (std::ptrdiff_t e = 0; e < nn; ++e) W[e] = X[e];
  spdInverse(W, n, &logdetX, work, threads);
  return Step{false, f, logdetX};
}

}  // namespace newton
}  // namespace dornelt
