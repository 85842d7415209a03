// status.h - why a fit stopped: the one table of stops, shared by the barrier,
// the Newton steps and the blocks of a screened fit.  The boundary returns a stop's name;
// R prints its message (dorneltStatusTable gives R the table).  Internal to the package.
#ifndef DORNELT_STATUS_H
#define DORNELT_STATUS_H

namespace dornelt {

enum class FitStatus : int {
  converged = 0,    // at the requested gap, or at the rounding of the objective
  maxCalls = 1,     // the budget of Newton steps or barrier rounds ran out
  stalled = 2,      // the steps stopped getting closer before the gap was reached
  interrupted = 3,  // the user interrupted the fit
  maxSeconds = 4,   // the time the caller allowed ran out
  failed = 5,       // no memory for the scratch
  badStart = 6,     // a start that is not positive definite
  noStart = 7       // no dual matrix inside the box is positive definite (no solution)
};

// name: what the fit's `status` holds; brief: the stop in a fit's print; message: the
// cause, as a warning names it.
struct StatusText {
  const char *name;
  const char *brief;
  const char *message;
};

constexpr StatusText kStatusText[] = {
    {"converged", "converged", "the certified gap is at most tol"},
    {"maxCalls", "not converged, the budget (maxCalls) ran out",
     "the budget of sweeps, Newton steps (and barrier rounds) per block ran out; raise "
     "`maxCalls`"},
    {"stalled", "not converged, stalled at the rounding floor",
     "the gap stopped falling: neither Newton's steps nor the barrier got closer (an "
     "ill-conditioned problem; a larger rho helps)"},
    {"interrupted", "not converged, interrupted", "the fit was interrupted"},
    {"maxSeconds", "not converged, the time (maxSeconds) ran out",
     "the time allowed by `maxSeconds` ran out; raise it"},
    {"failed", "failed", "the native fit failed: no memory for its scratch"},
    {"badStart", "failed", "the start is not positive definite"},
    {"noStart", "failed",
     "no positive definite dual matrix could be formed inside the box: the problem may have "
     "no solution"}};

constexpr int kStatusCount = static_cast<int>(sizeof(kStatusText) / sizeof(kStatusText[0]));

constexpr const char *statusName(FitStatus s) noexcept {
  return kStatusText[static_cast<int>(s)].name;
}

}  // namespace dornelt

#endif
