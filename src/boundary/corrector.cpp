// The .Call entries.  A call runs in three phases so that neither an R error (a longjmp)
// nor a C++ exception ever crosses a live C++ object:
//   1. R only: check and coerce the arguments, allocate and protect the results, copy
//      Uk and Xk into them, take every data pointer;
//   2. C++ only (runCorrector, noexcept): the scratch, the key buffer behind cmpvec and
//      the sweeps; everything it takes is released before it returns a status;
//   3. R only: raise the error for a failed allocation, or build the result list.
#include <cmath>
#include <climits>
#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

#include "dornelt.h"
#include "runner.h"
#include "fpcontract.h"  // always the last include

namespace {

// Every argument is protected once (as given, or coerced to double), then the coerced
// dim of S, the two matrices, the gap and the names, and finally the list.
const int kProtected = 8 + 1 + 4 + 1;

bool isNumeric(SEXP x) {
  const int type = TYPEOF(x);
  return type == REALSXP || type == INTSXP || type == LGLSXP;
}

// x with double storage, protected; integer and logical storage are coerced as R's own
// arithmetic does (NA becomes NA_real_).
SEXP protectAsDouble(SEXP x) {
  return Rf_protect(TYPEOF(x) == REALSXP ? x : Rf_coerceVector(x, REALSXP));
}

SEXP matrixArg(const char *entry, const char *name, SEXP x, int count) {
  if (!isNumeric(x) || Rf_xlength(x) < static_cast<R_xlen_t>(count))
    Rf_error("%s: '%s' must be numeric with at least n*n = %d elements (got %s of length "
             "%lld)",
             entry, name, count, Rf_type2char(TYPEOF(x)),
             static_cast<long long>(Rf_xlength(x)));
  return protectAsDouble(x);
}

double settingArg(const char *entry, const char *name, SEXP x) {
  if (!isNumeric(x) || Rf_xlength(x) < 1)
    Rf_error("%s: '%s' must be a non-empty numeric vector (got %s of length %lld)", entry,
             name, Rf_type2char(TYPEOF(x)), static_cast<long long>(Rf_xlength(x)));
  return REAL(protectAsDouble(x))[0];
}

SEXP correct(const char *entry, dornelt::ColumnUpdate update, SEXP S, SEXP Uk, SEXP rho,
             SEXP mu, SEXP tol, SEXP colFraction, SEXP Xk, SEXP gapScale) {
  // Phase 1.  n from the first extent of S's dim attribute; both extents must agree.
  SEXP dim = Rf_getAttrib(S, R_DimSymbol);
  if (!isNumeric(S) || Rf_length(dim) != 2)
    Rf_error("%s: 'S' must be a numeric matrix (got %s%s)", entry,
             Rf_type2char(TYPEOF(S)), Rf_length(dim) == 2 ? "" : " without two extents");
  S = protectAsDouble(S);
  dim = Rf_protect(Rf_coerceVector(dim, INTSXP));
  const int n = INTEGER(dim)[0], n2 = INTEGER(dim)[1];
  if (n == NA_INTEGER || n2 == NA_INTEGER || n < 0 || n != n2)
    Rf_error("%s: 'S' must be a square matrix (got %d by %d)", entry, n, n2);
  if (static_cast<long long>(n) * n > INT_MAX)
    Rf_error("%s: 'S' is too large: n*n = %lld exceeds the int range", entry,
             static_cast<long long>(n) * n);
  const int nn = n * n;
  if (Rf_xlength(S) < static_cast<R_xlen_t>(nn))
    Rf_error("%s: 'S' has fewer than n*n = %d elements", entry, nn);

  Uk = matrixArg(entry, "Uk", Uk, nn);
  const double rhoValue = settingArg(entry, "rho", rho);
  const double muValue = settingArg(entry, "mu", mu);
  const double tolValue = settingArg(entry, "tol", tol);
  const double fractionValue = settingArg(entry, "colFraction", colFraction);
  Xk = matrixArg(entry, "Xk", Xk, nn);
  const double gapScaleValue = settingArg(entry, "gapScale", gapScale);

  SEXP u = Rf_protect(Rf_allocMatrix(REALSXP, n, n));
  SEXP x = Rf_protect(Rf_allocMatrix(REALSXP, n, n));
  SEXP relGap = Rf_protect(Rf_allocVector(REALSXP, 1));
  SEXP names = Rf_protect(Rf_allocVector(STRSXP, 3));
  SET_STRING_ELT(names, 0, Rf_mkChar("Uk"));
  SET_STRING_ELT(names, 1, Rf_mkChar("Xk"));
  SET_STRING_ELT(names, 2, Rf_mkChar("relGap"));

  // The argument objects are only read: the sweeps work on the new matrices.
  const double *sData = REAL(S);
  double *uData = REAL(u), *xData = REAL(x), *gapData = REAL(relGap);
  cblasR_dcopy(nn, REAL(Uk), 1, uData, 1);
  cblasR_dcopy(nn, REAL(Xk), 1, xData, 1);

  // Phase 2.
  const dornelt::RunStatus status =
      dornelt::runCorrector(sData, uData, xData, n, rhoValue, muValue, tolValue,
                            fractionValue, gapScaleValue, update, gapData);

  // Phase 3.
  if (status != dornelt::RunStatus::ok)
    Rf_error("%s: could not allocate the scratch memory for n = %d", entry, n);
  SEXP ans = Rf_protect(Rf_allocVector(VECSXP, 3));
  SET_VECTOR_ELT(ans, 0, u);
  SET_VECTOR_ELT(ans, 1, x);
  SET_VECTOR_ELT(ans, 2, relGap);
  Rf_setAttrib(ans, R_NamesSymbol, names);
  Rf_unprotect(kProtected);
  return ans;
}

}  // namespace

extern "C" SEXP bcdCorrector(SEXP S, SEXP Uk, SEXP rho, SEXP mu, SEXP tol,
                             SEXP colFraction, SEXP Xk, SEXP gapScale) {
  return correct("bcdCorrector", cdIndexUpdate, S, Uk, rho, mu, tol, colFraction, Xk,
                 gapScale);
}

extern "C" SEXP bcdCorrectorInc(SEXP S, SEXP Uk, SEXP rho, SEXP mu, SEXP tol,
                                SEXP colFraction, SEXP Xk, SEXP gapScale) {
  return correct("bcdCorrectorInc", cdIndexUpdateInc, S, Uk, rho, mu, tol, colFraction,
                 Xk, gapScale);
}
