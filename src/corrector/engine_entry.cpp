// The .Call entry of the fit engine, dorneltFit(S, U, rho, control, scale): the fit of
// the problem D S D with widths D rho D (D = diag(scale), or the identity for NULL), U
// given and returned for that problem.  As for the corrector, R work and C++ work never
// overlap:
//   1. R only: check the arguments, allocate the results, the trace and the scratch
//      (R_alloc, released by R when the call returns), copy U;
//   2. C++ only, inside a try: X from U by its Cholesky factor, the offsets D = U - S,
//      the rounds, U = S + D again;
//   3. R only: errors for a start that is unusable, or the result list.
// A user interrupt is polled through R_ToplevelExec, so its long jump ends inside R's
// own context and never crosses the engine's frames; the fit then returns what it has.
#include <cmath>
#include <climits>
#include <cstddef>
#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

#include "../engine/engine.h"
#include "dornelt.h"

namespace {

enum EntryStatus { kRan = 0, kNotPositiveDefinite = 1, kOutsideBox = 2, kFailed = 3 };

const int kControlLength = 7;
const int kMaxRounds = 1000000;

void checkInterrupt(void *) { R_CheckUserInterrupt(); }
bool userInterrupted() { return R_ToplevelExec(checkInterrupt, nullptr) == FALSE; }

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

// f(i, j, offset) for every entry, column by column.
template <typename F>
void forEachEntry(int n, F f) {
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) f(i, j, i + static_cast<std::ptrdiff_t>(j) * n);
}

struct Run {
  EntryStatus status;
  dornelt::EngineReport report;
};

Run runFit(const double *S, const dornelt::Widths &w, double *U, double *X, int n,
           const dornelt::EngineSettings &settings, double *scratch, int *order,
           double *trace) noexcept {
  Run run{kFailed, dornelt::EngineReport{}};
  try {
    if (!pullInside(S, U, w, n)) {
      run.status = kOutsideBox;
      return run;
    }
    const std::ptrdiff_t nn = static_cast<std::ptrdiff_t>(n) * n;
    for (std::ptrdiff_t e = 0; e < nn; ++e) X[e] = U[e];
    const double logdetU = real_spdinverse(X, n);
    if (!std::isfinite(logdetU)) {
      run.status = kNotPositiveDefinite;
      return run;
    }
    forEachEntry(n, [&](int i, int j, std::ptrdiff_t e) { U[e] -= w.data(S, i, j); });
    run.report = dornelt::runEngine(S, w, U, X, n, logdetU, settings, scratch, order, trace,
                                    userInterrupted);
    forEachEntry(n, [&](int i, int j, std::ptrdiff_t e) { U[e] += w.data(S, i, j); });
    run.status = kRan;
  } catch (...) {
    run.status = kFailed;
  }
  return run;
}

SEXP doubleMatrix(SEXP x, const char *name, int n) {
  if (TYPEOF(x) != REALSXP || !Rf_isMatrix(x) || Rf_nrows(x) != n || Rf_ncols(x) != n)
    Rf_error("dorneltFit: '%s' must be a double matrix of order %d", name, n);
  return x;
}

SEXP element(const char *name, SEXP value, SEXP list, SEXP names, int at) {
  SET_VECTOR_ELT(list, at, value);
  SET_STRING_ELT(names, at, Rf_mkChar(name));
  return value;
}

}  // namespace

extern "C" SEXP dorneltFit(SEXP S, SEXP U, SEXP rho, SEXP control, SEXP scale) {
  // Phase 1.
  if (TYPEOF(S) != REALSXP || !Rf_isMatrix(S) || Rf_nrows(S) != Rf_ncols(S))
    Rf_error("dorneltFit: 'S' must be a square double matrix");
  const int n = Rf_nrows(S);
  if (n < 1 || static_cast<long long>(n) * n > INT_MAX)
    Rf_error("dorneltFit: the order of 'S' must be between 1 and 46340 (got %d)", n);
  doubleMatrix(U, "U", n);
  dornelt::Widths w{nullptr, 0.0, n};
  if (TYPEOF(rho) != REALSXP) Rf_error("dorneltFit: 'rho' must be double");
  if (Rf_xlength(rho) == 1) {
    w.scalar = REAL(rho)[0];
  } else {
    doubleMatrix(rho, "rho", n);
    w.matrix = REAL(rho);
  }
  if (scale != R_NilValue) {
    if (TYPEOF(scale) != REALSXP || Rf_xlength(scale) != n)
      Rf_error("dorneltFit: 'scale' must be NULL or a double vector of length %d", n);
    for (int i = 0; i < n; ++i)
      if (!(REAL(scale)[i] > 0.0) || !std::isfinite(REAL(scale)[i]))
        Rf_error("dorneltFit: 'scale' must be positive and finite");
    w.scale = REAL(scale);
  }
  if (TYPEOF(control) != REALSXP || Rf_xlength(control) != kControlLength)
    Rf_error("dorneltFit: 'control' must be a double vector of length %d", kControlLength);
  const double *c = REAL(control);
  // tol, absTol, maxRounds, passes, muDivisor, select, interruptSeconds
  if (std::isnan(c[0]) || std::isnan(c[1]) || !(c[2] >= 0 && c[2] <= kMaxRounds) ||
      !(c[3] >= 1 && c[3] <= 100) || !(c[4] > 0) || !(c[5] >= 0 && c[5] <= 1) || !(c[6] > 0))
    Rf_error("dorneltFit: 'control' is out of range");
  const dornelt::EngineSettings settings{c[0], c[1], static_cast<int>(c[2]),
                                         static_cast<int>(c[3]), c[4], c[5], c[6]};

  SEXP uOut = Rf_protect(Rf_allocMatrix(REALSXP, n, n));
  SEXP xOut = Rf_protect(Rf_allocMatrix(REALSXP, n, n));
  const int rows = settings.maxRounds + 1;
  SEXP trace = Rf_protect(Rf_allocMatrix(REALSXP, rows, dornelt::kTraceColumns));
  double *scratch = reinterpret_cast<double *>(R_alloc(static_cast<std::size_t>(5) * n, sizeof(double)));
  int *order = reinterpret_cast<int *>(R_alloc(n, sizeof(int)));
  const std::ptrdiff_t nn = static_cast<std::ptrdiff_t>(n) * n;
  const double *uIn = REAL(U);
  double *uData = REAL(uOut);
  for (std::ptrdiff_t e = 0; e < nn; ++e) uData[e] = uIn[e];

  // Phase 2.
  const Run run = runFit(REAL(S), w, uData, REAL(xOut), n, settings, scratch, order,
                         REAL(trace));

  // Phase 3.
  if (run.status == kOutsideBox)
    Rf_error("dorneltFit: the start 'U' is not strictly inside the box |U - S| < rho");
  if (run.status == kNotPositiveDefinite)
    Rf_error("dorneltFit: the start 'U' is not positive definite");
  if (run.status == kFailed) Rf_error("dorneltFit: the engine failed");
  const dornelt::EngineReport &r = run.report;
  SEXP traceOut = Rf_protect(Rf_allocMatrix(REALSXP, r.traceRows, dornelt::kTraceColumns));
  for (int col = 0; col < dornelt::kTraceColumns; ++col)
    for (int i = 0; i < r.traceRows; ++i)
      REAL(traceOut)[i + col * r.traceRows] = REAL(trace)[i + col * rows];
  const char *statusNames[] = {"converged", "maxCalls", "stalled", "interrupted"};
  SEXP ans = Rf_protect(Rf_allocVector(VECSXP, 10));
  SEXP names = Rf_protect(Rf_allocVector(STRSXP, 10));
  element("U", uOut, ans, names, 0);
  element("X", xOut, ans, names, 1);
  element("logdetU", Rf_ScalarReal(r.logdetU), ans, names, 2);
  element("status", Rf_mkString(statusNames[static_cast<int>(r.status)]), ans, names, 3);
  element("rounds", Rf_ScalarInteger(r.rounds), ans, names, 4);
  element("exchanges", Rf_ScalarReal(static_cast<double>(r.exchanges)), ans, names, 5);
  element("rejected", Rf_ScalarReal(static_cast<double>(r.rejected)), ans, names, 6);
  element("gap", Rf_ScalarReal(r.gap), ans, names, 7);
  element("relGap", Rf_ScalarReal(r.relGap), ans, names, 8);
  element("trace", traceOut, ans, names, 9);
  Rf_setAttrib(ans, R_NamesSymbol, names);
  Rf_unprotect(6);
  return ans;
}
