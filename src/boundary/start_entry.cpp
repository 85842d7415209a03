// The .Call entry of the cold start of the dual (R/starts.R, coldStart): the start is
// formed into a new matrix, its scratch from the scratch allocator.
#include <cmath>

#include "boundary.h"
#include "entries.h"
#include "starts.h"

namespace {

const char *const kHowNames[] = {"diagonal", "fixed", "projections"};

dornelt::ColdStartReport startPhase(const double *S, const dornelt::Widths &w, int n,
                                    double *U) noexcept {
  try {
    return dornelt::coldStart(S, w, n, U);
  } catch (...) {
    return dornelt::ColdStartReport{false, true, 0.0, 0.0, dornelt::StartHow::diagonal};
  }
}

}  // namespace

// The start of the problem of S with widths rho (a number or a matrix, Inf where an entry
// is free), through the scale (NULL or n powers of 2): list(U, t, bound, how), or NULL
// when none could be formed.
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
    Rf_unprotect(1);
    return R_NilValue;
  }
  dornelt::ResultList ans(4);
  ans.set("U", U);
  ans.set("t", Rf_ScalarReal(rep.t));
  ans.set("bound", Rf_ScalarReal(rep.bound));
  ans.set("how", Rf_mkString(kHowNames[static_cast<int>(rep.how)]));
  Rf_unprotect(3);  // U and the list's two
  return ans.get();
}
