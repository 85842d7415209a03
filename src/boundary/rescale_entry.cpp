// The .Call entry of the rescaling D M D (R/dornelt.R, scaleSymmetric): the result is
// allocated first, the loop runs with no R call, and M's dimnames are carried over.
#include <cstddef>
#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

#include "dornelt.h"
#include "entries.h"

extern "C" SEXP dorneltRescale(SEXP M, SEXP d) {
  if (TYPEOF(M) != REALSXP || !Rf_isMatrix(M) || Rf_nrows(M) != Rf_ncols(M))
    Rf_error("dorneltRescale: 'M' must be a square double matrix");
  const int n = Rf_nrows(M);
  if (TYPEOF(d) != REALSXP || Rf_xlength(d) != n)
    Rf_error("dorneltRescale: 'd' must be a double vector of length %d", n);
  SEXP out = Rf_protect(Rf_allocMatrix(REALSXP, n, n));
  real_symrescale(REAL(M), REAL(d), n, REAL(out));
  SEXP names = Rf_getAttrib(M, R_DimNamesSymbol);
  if (names != R_NilValue) Rf_setAttrib(out, R_DimNamesSymbol, names);
  Rf_unprotect(1);
  return out;
}
