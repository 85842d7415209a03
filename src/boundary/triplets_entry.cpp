// The .Call entry of the upper triangle's entries of a dense square matrix: the nonzeros
// of a double matrix, the TRUE entries of a logical one, as 1-based row and column
// indices (and the values of a double matrix), column by column; with `either`, the pairs
// i < j whose entry [i, j] or [j, i] is kept (the pattern of a matrix read unordered).  The sparse form of a
// fit is built from them with no dense temporary: two passes over M, one to count and
// one to fill the vectors allocated between them.
#include <cstddef>
#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

#include "boundary.h"
#include "entries.h"

namespace {

// Whether M[i, j] is kept: a nonzero number (NaN included), or TRUE.
inline bool kept(SEXP M, std::size_t at) {
  return TYPEOF(M) == REALSXP ? REAL(M)[at] != 0.0 : LOGICAL(M)[at] == TRUE;
}

}  // namespace

extern "C" SEXP dorneltUpperEntries(SEXP M, SEXP diagonal, SEXP either) {
  // Phase 1.
  if ((TYPEOF(M) != REALSXP && TYPEOF(M) != LGLSXP) || !Rf_isMatrix(M) ||
      Rf_nrows(M) != Rf_ncols(M))
    Rf_error("dorneltUpperEntries: 'M' must be a square double or logical matrix");
  if (TYPEOF(diagonal) != LGLSXP || Rf_xlength(diagonal) != 1 || LOGICAL(diagonal)[0] == NA_LOGICAL)
    Rf_error("dorneltUpperEntries: 'diagonal' must be TRUE or FALSE");
  if (TYPEOF(either) != LGLSXP || Rf_xlength(either) != 1 || LOGICAL(either)[0] == NA_LOGICAL)
    Rf_error("dorneltUpperEntries: 'either' must be TRUE or FALSE");
  const bool mirror = LOGICAL(either)[0] != 0;
  const int n = Rf_nrows(M);
  const int last = LOGICAL(diagonal)[0] ? 0 : 1;  // rows i <= j - last
  const bool values = TYPEOF(M) == REALSXP;
  R_xlen_t count = 0;
  for (int j = 0; j < n; ++j) {
    const std::size_t col = static_cast<std::size_t>(j) * n;
    for (int i = 0; i <= j - last; ++i)
      count += kept(M, col + i) || (mirror && kept(M, i * static_cast<std::size_t>(n) + j));
  }
  SEXP iOut = Rf_protect(Rf_allocVector(INTSXP, count));
  SEXP jOut = Rf_protect(Rf_allocVector(INTSXP, count));
  SEXP xOut = Rf_protect(values ? Rf_allocVector(REALSXP, count) : R_NilValue);
  // Phase 2.
  R_xlen_t k = 0;
  for (int j = 0; j < n; ++j) {
    const std::size_t col = static_cast<std::size_t>(j) * n;
    for (int i = 0; i <= j - last; ++i) {
      if (!kept(M, col + i) && !(mirror && kept(M, i * static_cast<std::size_t>(n) + j)))
        continue;
      INTEGER(iOut)[k] = i + 1;
      INTEGER(jOut)[k] = j + 1;
      if (values) REAL(xOut)[k] = REAL(M)[col + i];
      ++k;
    }
  }
  // Phase 3.
  dornelt::ResultList ans(values ? 3 : 2);
  ans.set("i", iOut);
  ans.set("j", jOut);
  if (values) ans.set("x", xOut);
  Rf_unprotect(5);
  return ans.get();
}
