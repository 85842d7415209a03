// search.h - the line search of the Newton steps (newton.h): the step along a direction on
// E, clipped at zero for a signed pair, backtracked until X stays positive definite and f
// falls enough.  Internal to the Newton steps.
#ifndef DORNELT_SEARCH_H
#define DORNELT_SEARCH_H

#include "active.h"

namespace dornelt {
namespace newton {

// f(M) = -logdet + sum_ij (S_ij M_ij + w_ij |M_ij|) from M's upper triangle, for a
// symmetric M whose log determinant is `logdet`.
double objectiveOf(const Problem &pb, const double *M, double logdet);

// A direction on E (n diagonal entries, then E's pairs) and its Newton decrement.
struct Direction {
  const double *delta;
  double lambda;
  double slope;  // <g, delta> = -lambda^2
};

// Where the line search left X.
struct Step {
  bool accepted;
  double f, logdetX;  // f(X) and log det X there
};

// The step from X along dir: its length from *lastAlpha (the last accepted length, which
// it updates), clipped at zero where a signed pair would cross it, halved (or cut to the
// first breakpoint) until X stays positive definite and f (at X, with log det X =
// logdetX) falls enough.  Accepted, X is the new point and W its inverse; refused, X is
// back where it was and W its inverse again.  old: room for n + |E| doubles, X's entries on
// E before the step on return; work: spdWork(n, threads).
Step lineSearch(const Problem &pb, const Pairs &E, const Membership &member,
                const Direction &dir, double f, double logdetX, double *lastAlpha, double *X,
                double *W, double *old, double *work, int threads);

}  // namespace newton
}  // namespace dornelt

#endif
