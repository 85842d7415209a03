// status.h - why a fit stopped: the one table of stops, shared by the barrier,
// the Newton steps and the blocks of a screened fit.  The boundary returns a stop's name;
// R prints its message (dorneltStatusTable gives R the table).  Internal to the package.
#ifndef DORNELT_STATUS_H
#define DORNELT_STATUS_H

namespace dornelt {

enum class FitStatus : int {
  converged = 0,    // at the requested gap, or at the rounding of the objective
  maxCalls = 1,     // a budget ran out: the sweeps', the Newton steps' or the barrier's
  stalled = 2,      // the steps stopped getting closer before the gap was reached
  interrupted = 3,  // the user interrupted the fit
  maxSeconds = 4,   // the time the caller allowed ran out
  failed = 5,       // no memory for the scratch
  badStart = 6,     // a start that is not positive definite
  noStart = 7       // no dual matrix inside the box is positive definite (no solution)
};

// name: what the fit's `status` holds; brief: the stop in a fit's print; message: the
// cause, as a warning names it; rank: where the blocks of a fit that is not converged
// stopped for different reasons, the fit's stop is the one of the lowest rank among them
// (0: a stop that is never the fit's so).
struct StatusText {
  const char *name;
  const char *brief;
  const char *message;
  int rank;
};

constexpr StatusText kStatusText[] = {
    {"converged", "converged", "the certified gap is at most tol", 0},
    {"maxCalls", "not converged, the budget (maxCalls) ran out",
     "a block ran out of its budget: maxCalls column sweeps, then maxCalls Newton steps "
     "(or, where the steps stalled, the barrier fallback's own budget of rounds); raise "
     "`maxCalls`",
     3},
    {"stalled", "not converged, stalled at the rounding floor",
     "the gap stopped falling: neither Newton's steps nor the barrier got closer (an "
     "ill-conditioned problem; a larger rho helps)",
     4},
    {"interrupted", "not converged, interrupted", "the fit was interrupted", 1},
    {"maxSeconds", "not converged, the time (maxSeconds) ran out",
     "the time allowed by `maxSeconds` ran out; raise it", 2},
    {"failed", "failed", "the native fit failed: no memory for its scratch", 0},
    {"badStart", "failed", "the start is not positive definite", 0},
    {"noStart", "failed",
     "no positive definite dual matrix could be formed inside the box: the problem may have "
     "no solution",
     0}};

constexpr int kStatusCount = static_cast<int>(sizeof(kStatusText) / sizeof(kStatusText[0]));

constexpr const char *statusName(FitStatus s) noexcept {
  return kStatusText[static_cast<int>(s)].name;
}

}  // namespace dornelt

#endif
