// The .Call entry of the barrier, dorneltBarrier(S, U, rho, control, scale): the fit of
// the problem D S D with widths D rho D (D = diag(scale), or the identity for NULL), U
// given and returned for that problem.  In the three phases of boundary.h:
//   1. check the arguments, allocate the results and the trace, copy U;
//   2. inside a try, one call of the barrier floor (barrierFromStart): the scratch, the
//      start pulled inside the box, and the fit from it;
//   3. errors for a start that is unusable, or the result list.
// On an interrupt, or once maxSeconds have passed, the fit returns what it has.
#include <cmath>
#include <climits>
#include <cstddef>
#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

#include "boundary.h"
#include "dornelt.h"
#include "givenstart.h"
#include "rounds.h"
#include "entries.h"

namespace {

enum EntryStatus { kRan = 0, kNotPositiveDefinite = 1, kOutsideBox = 2, kFailed = 3 };

struct Run {
  EntryStatus status;
  dornelt::BarrierReport report;
};

// Phase 2: the barrier from the start U (src/barrier/givenstart.cpp), inside a try
// (nothing in it throws; the try keeps an unexpected exception from unwinding through R's
// frames).
Run runFit(const double *S, const dornelt::Widths &w, double *U, double *X, int n,
           const dornelt::BarrierSettings &settings, double maxSeconds, double *trace) noexcept {
  Run run{kFailed, dornelt::BarrierReport{}};
  try {
    dornelt::startClock(maxSeconds);
    switch (dornelt::barrierFromStart(S, w, U, X, n, settings, trace, dornelt::stopRequested,
                                      &run.report)) {
      case dornelt::GivenStart::ran:
        run.report.status = dornelt::stopCause(run.report.status);
        run.status = kRan;
        break;
      case dornelt::GivenStart::outsideBox:
        run.status = kOutsideBox;
        break;
      case dornelt::GivenStart::notPositiveDefinite:
        run.status = kNotPositiveDefinite;
        break;
      case dornelt::GivenStart::noMemory:
        run.status = kFailed;
        break;
    }
  } catch (...) {
    run.status = kFailed;
  }
  return run;
}

}  // namespace

extern "C" SEXP dorneltBarrier(SEXP S, SEXP U, SEXP rho, SEXP control, SEXP scale) {
  // Phase 1.
  const char *entry = "dorneltBarrier";
  const dornelt::Widths w = dornelt::readProblem(entry, S, rho, scale);
  const int n = w.n;
  dornelt::sameOrder(entry, U, n, "U");
  // The barrier's settings (BarrierSettings: barrierTol, barrierAbsTol, barrierRounds,
  // passes, muDivisor, select, interruptSeconds) and maxSeconds (Inf for no limit).
  using dornelt::setting;
  using dornelt::Setting;
  dornelt::readSettings(entry, control, dornelt::kBarrierEntry);
  dornelt::BarrierSettings settings;
  settings.tol = setting(entry, control, Setting::barrierTol);
  settings.absTol = setting(entry, control, Setting::barrierAbsTol);
  settings.maxRounds = static_cast<int>(setting(entry, control, Setting::barrierRounds));
  dornelt::readBarrierPart(entry, control, &settings);
  settings.interruptSeconds = setting(entry, control, Setting::interruptSeconds);
  const double maxSeconds = setting(entry, control, Setting::maxSeconds);

  SEXP uOut = Rf_protect(Rf_allocMatrix(REALSXP, n, n));
  SEXP xOut = Rf_protect(Rf_allocMatrix(REALSXP, n, n));
  const int rows = settings.maxRounds + 1;
  SEXP trace = Rf_protect(Rf_allocMatrix(REALSXP, rows, dornelt::kTraceColumns));
  const std::ptrdiff_t nn = static_cast<std::ptrdiff_t>(n) * n;
  const double *uIn = REAL(U);
  double *uData = REAL(uOut);
  for (std::ptrdiff_t e = 0; e < nn; ++e) uData[e] = uIn[e];

  // Phase 2.
  const Run run = runFit(REAL(S), w, uData, REAL(xOut), n, settings, maxSeconds, REAL(trace));

  // Phase 3.
  if (run.status == kOutsideBox)
    Rf_error("dorneltBarrier: the start 'U' is not strictly inside the box |U - S| < rho");
  if (run.status == kNotPositiveDefinite)
    Rf_error("dorneltBarrier: the start 'U' is not positive definite");
  if (run.status == kFailed) Rf_error("dorneltBarrier: the barrier failed (no memory)");
  const dornelt::BarrierReport &r = run.report;
  dornelt::ResultList ans(10);
  ans.set("U", uOut);
  ans.set("X", xOut);
  ans.set("logdetU", Rf_ScalarReal(r.logdetU));
  ans.set("status", Rf_mkString(dornelt::statusName(r.status)));
  ans.set("rounds", Rf_ScalarInteger(r.rounds));
  ans.set("exchanges", Rf_ScalarReal(static_cast<double>(r.exchanges)));
  ans.set("rejected", Rf_ScalarReal(static_cast<double>(r.rejected)));
  ans.set("gap", Rf_ScalarReal(r.gap));
  ans.set("relGap", Rf_ScalarReal(r.relGap));
  ans.set("trace", dornelt::traceMatrix(REAL(trace), r.traceRows, rows, dornelt::kTraceNames,
                                        dornelt::kTraceColumns));
  Rf_unprotect(5);
  return ans.get();
}
