// newtonstart.h - the start of Newton's method on an active set when the caller gives
// one, or none: X as given, or the cold diagonal start.  Internal to the package.
#ifndef DORNELT_NEWTONSTART_H
#define DORNELT_NEWTONSTART_H

#include "newton.h"
#include "widths.h"

namespace dornelt {

// X (n by n) <- the start X0 as given, or, when X0 is null, the cold start: the diagonal
// precision 1 / (S_ii + w_ii) of the problem solved (through w's scale), optimal among
// diagonal matrices.
void newtonStart(const double *S, const Widths &w, const double *X0, int n, double *X) noexcept;

// newtonStart into X, then runNewton from it (U, W, settings, trace and interrupted as
// runNewton takes them).
NewtonReport runNewtonFrom(const double *S, const Widths &w, const double *X0, const double *U,
                           double *X, double *W, int n, const NewtonSettings &settings,
                           double *trace, bool (*interrupted)()) noexcept;

}  // namespace dornelt

#endif
