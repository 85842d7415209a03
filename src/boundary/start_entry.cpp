// The .Call entry of the cold start of the dual (R/starts.R, coldStart): the start is
// formed into a new matrix, its scratch from the scratch allocator.
#include <algorithm>
#include <cmath>

#include "boundary.h"
#include "entries.h"
#include "starts.h"

namespace {

const char *const kHowNames[] = {"diagonal", "fixed", "projections"};
const char *const kCauseNames[] = {"none", "zeroVariance", "widthsZero", "pair", "direction",
                                   "unknown"};

dornelt::ColdStartReport startPhase(const double *S, const dornelt::Widths &w, int n,
                                    double *U) noexcept {
  try {
    return dornelt::coldStart(S, w, n, U);
  } catch (...) {
    return dornelt::ColdStartReport{false, true, 0.0, 0.0, dornelt::StartHow::diagonal,
                                    dornelt::NoStartReason{}};
  }
}

}  // namespace

SEXP dornelt::noStartList(const NoStartReason &why) {
  const bool pair = why.cause == NoStartCause::pair;
  const int shown = std::min(why.count, kNoStartShown);
  SEXP variables = Rf_protect(Rf_allocVector(INTSXP, shown));
  for (int k = 0; k < shown; ++k) INTEGER(variables)[k] = why.variables[k] + 1;
  ResultList ans(9);
  ans.set("cause", Rf_mkString(kCauseNames[static_cast<int>(why.cause)]));
  ans.set("indefinite", Rf_ScalarLogical(why.indefinite));
  ans.set("smallest", Rf_ScalarReal(why.smallest));
  ans.set("i", Rf_ScalarInteger(pair ? why.i + 1 : NA_INTEGER));
  ans.set("j", Rf_ScalarInteger(pair ? why.j + 1 : NA_INTEGER));
  ans.set("excess", Rf_ScalarReal(pair ? why.excess : NA_REAL));
  ans.set("reach", Rf_ScalarReal(pair ? why.reach : NA_REAL));
  ans.set("count", Rf_ScalarInteger(why.count));
  ans.set("variables", variables);
  Rf_unprotect(3);  // variables and the list's two
  return ans.get();
}

// The start of the problem of S with widths rho (a number or a matrix, Inf where an entry
// is free), through the scale (NULL or n powers of 2): list(U, t, bound, how), or, when
// none could be formed, list(U = NULL, reason) with why none exists (noStartList).
extern "C" SEXP dorneltColdStart(SEXP S, SEXP rho, SEXP scale) {
  // Phase 1.
  const char *entry = "dorneltColdStart";
  const dornelt::Widths w = dornelt::readProblem(entry, S, rho, scale);
  const int n = w.n;
  SEXP U = Rf_protect(Rf_allocMatrix(REALSXP, n, n));
  // Phase 2.
  const dornelt::ColdStartReport rep = startPhase(REAL(S), w, n, REAL(U));
  // Phase 3.
  if (rep.failed) Rf_error("dorneltColdStart: the start failed (no memory)");
  if (!rep.ok) {
    SEXP reason = Rf_protect(dornelt::noStartList(rep.why));
    dornelt::ResultList none(2);
    none.set("U", R_NilValue);
    none.set("reason", reason);
    Rf_unprotect(4);  // U, reason and the list's two
    return none.get();
  }
  dornelt::ResultList ans(4);
  ans.set("U", U);
  ans.set("t", Rf_ScalarReal(rep.t));
  ans.set("bound", Rf_ScalarReal(rep.bound));
  ans.set("how", Rf_mkString(kHowNames[static_cast<int>(rep.how)]));
  Rf_unprotect(3);  // U and the list's two
  return ans.get();
}
