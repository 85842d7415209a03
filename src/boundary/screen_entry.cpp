// The .Call entries of the argument checks' asymmetry and of the screening's components
// (src/toolkit/screening.cpp), in the three phases of boundary.h.
#include <cstddef>
#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

#include "boundary.h"
#include "dornelt.h"
#include "entries.h"

// Both entries check their arguments, allocate the R result, then let one native pass write
// straight into it; a failure comes back as a flag and becomes an R error only after the pass has
// ended.
extern "C" SEXP dorneltAsymmetry(SEXP M) {
  if (TYPEOF(M) != REALSXP || !Rf_isMatrix(M) || Rf_nrows(M) != Rf_ncols(M))
    Rf_error("dorneltAsymmetry: 'M' must be a square double matrix");
  SEXP ans = Rf_protect(Rf_allocVector(REALSXP, 1));
  bool ok = true;
  try {
    REAL(ans)[0] = matrix_asymmetry(REAL(M), Rf_nrows(M));
  } catch (...) {
    ok = false;
  }
  // Raised outside the catch block because Rf_error jumps past C++ cleanup, which would leave the
  // caught exception unreleased; R restores the protect stack itself.
  if (!ok) Rf_error("dorneltAsymmetry: the native pass failed");
  Rf_unprotect(1);
  return ans;
}

extern "C" SEXP dorneltComponents(SEXP S, SEXP rho) {
  if (TYPEOF(S) != REALSXP || !Rf_isMatrix(S) || Rf_nrows(S) != Rf_ncols(S))
    Rf_error("dorneltComponents: 'S' must be a square double matrix");
  const int n = Rf_nrows(S);
  if (TYPEOF(rho) != REALSXP) Rf_error("dorneltComponents: 'rho' must be double");
  // Length is tested before shape, so a 1-by-1 matrix counts as a number for S of any order.
  const bool scalar = Rf_xlength(rho) == 1;
  if (!scalar && (!Rf_isMatrix(rho) || Rf_nrows(rho) != n || Rf_ncols(rho) != n))
    Rf_error("dorneltComponents: 'rho' must be a number or a matrix of order %d", n);
  SEXP comp = Rf_protect(Rf_allocVector(INTSXP, n));
  // dorneltEstimate runs this same pass when its comp is NULL.
  const bool ok = dornelt::componentsPhase(REAL(S), scalar ? nullptr : REAL(rho), REAL(rho)[0], n,
                                  INTEGER(comp));
  if (!ok) Rf_error("dorneltComponents: the native pass failed (no memory)");
  Rf_unprotect(1);
  return comp;
}
