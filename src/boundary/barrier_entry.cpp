// The .Call entry of the barrier, dorneltBarrier(S, U, rho, control, scale): the fit of
// the problem D S D with widths D rho D (D = diag(scale), or the identity for NULL), U
// given and returned for that problem.  In the three phases of boundary.h:
//   1. check the arguments, allocate the results and the trace, copy U;
//   2. inside a try: the scratch, the start pulled inside the box, and the fit from it
//      (runBarrierFrom);
//   3. errors for a start that is unusable, or the result list.
// On an interrupt, or once maxSeconds have passed, the fit returns what it has.
#include <cmath>
#include <climits>
#include <cstddef>
#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

#include "rounds.h"
#include "boundary.h"
#include "cbuffer.h"
#include "dornelt.h"
#include "entries.h"

namespace {

enum EntryStatus { kRan = 0, kNotPositiveDefinite = 1, kOutsideBox = 2, kFailed = 3 };

// The start must lie inside every box (on it for a width of 0).  A start that comes back
// from a fit has its active entries within rounding of the bound: S + D rounds D by up to
// an ulp of S_ij, which for a small width is far more than the slack the fit left.  Such
// entries are moved strictly inside, by the rounding of U_ij; a start outside by more is
// refused.
bool pullInside(const double *S, double *U, const dornelt::Widths &w, int n) {
  const double eps = 2.220446049250313e-16;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const std::ptrdiff_t at = i + static_cast<std::ptrdiff_t>(j) * n;
      const double sij = w.data(S, i, j);
      const double wij = w.at(i, j), d = U[at] - sij;
      if (std::isinf(wij)) {
        if (!std::isfinite(U[at])) return false;
        continue;
      }
      if (wij == 0.0) {
        if (d != 0.0) return false;
        continue;
      }
      const double margin = 4.0 * eps * (std::fabs(sij) + wij);
      if (!(std::fabs(d) <= wij + margin)) return false;  // also NaN
      if (std::fabs(d) < wij - margin) continue;
      // Inside by the margin, or halfway to the centre when the width is below it.
      double inside = wij > 2.0 * margin ? wij - margin : 0.5 * wij;
      for (;;) {
        const double u = sij + std::copysign(inside, d);
        if (std::fabs(u - sij) < wij) {
          U[at] = u;
          break;
        }
        inside *= 0.5;
      }
    }
  return true;
}

struct Run {
  EntryStatus status;
  dornelt::BarrierReport report;
};

Run runFit(const double *S, const dornelt::Widths &w, double *U, double *X, int n,
           const dornelt::BarrierSettings &settings, double maxSeconds, double *trace) noexcept {
  Run run{kFailed, dornelt::BarrierReport{}};
  try {
    dornelt::CBuffer<double> scratch = dornelt::zeroed<double>(5 * n);
    dornelt::CBuffer<int> order = dornelt::zeroed<int>(n);
    if (!scratch || !order) return run;
    if (!pullInside(S, U, w, n)) {
      run.status = kOutsideBox;
      return run;
    }
    dornelt::startClock(maxSeconds);
    if (!dornelt::runBarrierFrom(S, w, U, X, n, settings, scratch.get(), order.get(), trace,
                                dornelt::stopRequested, &run.report)) {
      run.status = kNotPositiveDefinite;
      return run;
    }
    run.report.status = dornelt::stopCause(run.report.status);
    run.status = kRan;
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
