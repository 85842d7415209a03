// The .Call entries of the argument checks' asymmetry and of the screening's components
// (src/toolkit/screening.cpp), in the three phases of boundary.h.
#include <climits>
#include <cstddef>
#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

#include "boundary.h"
#include "dornelt.h"
#include "entries.h"
#include "scratch.h"
#include "cbuffer.h"
#include "screening.h"

// Checks R arguments, allocates the result as an R vector, and has the native passes write
// straight into it. Allocating first matters because an R allocation or Rf_error can leave by a
// long jump, which must not happen while native buffers are held. Failures inside a pass therefore
// come back as a flag, and the R error is raised once the pass has ended. The two component
// entries differ in their input: a matrix with its widths, or a list of index pairs.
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
  if (!ok) Rf_error("dorneltAsymmetry: the native pass failed");
  Rf_unprotect(1);
  return ans;
}

extern "C" SEXP dorneltComponents(SEXP S, SEXP rho) {
  if (TYPEOF(S) != REALSXP || !Rf_isMatrix(S) || Rf_nrows(S) != Rf_ncols(S))
    Rf_error("dorneltComponents: 'S' must be a square double matrix");
  const int n = Rf_nrows(S);
  if (TYPEOF(rho) != REALSXP) Rf_error("dorneltComponents: 'rho' must be double");
  // Length alone decides: a 1 by 1 matrix counts as a number whatever the order of S, and is
  // passed on by value with a null matrix pointer.
  const bool scalar = Rf_xlength(rho) == 1;
  if (!scalar && (!Rf_isMatrix(rho) || Rf_nrows(rho) != n || Rf_ncols(rho) != n))
    Rf_error("dorneltComponents: 'rho' must be a number or a matrix of order %d", n);
  SEXP comp = Rf_protect(Rf_allocVector(INTSXP, n));
  const bool ok = dornelt::componentsPhase(REAL(S), scalar ? nullptr : REAL(rho), REAL(rho)[0], n,
                                  INTEGER(comp));
  if (!ok) Rf_error("dorneltComponents: the native pass failed (no memory)");
  Rf_unprotect(1);
  return comp;
}

extern "C" SEXP dorneltPairComponents(SEXP n, SEXP i, SEXP j) {
  // Phase 1.
  if (TYPEOF(n) != INTSXP || Rf_xlength(n) != 1 || INTEGER(n)[0] < 0 || INTEGER(n)[0] == NA_INTEGER)
    Rf_error("dorneltPairComponents: 'n' must be a nonnegative integer");
  const int p = INTEGER(n)[0];
  if (TYPEOF(i) != INTSXP || TYPEOF(j) != INTSXP || Rf_xlength(i) != Rf_xlength(j))
    Rf_error("dorneltPairComponents: 'i' and 'j' must be integer vectors of one length");
  const R_xlen_t k = Rf_xlength(i);
  // The buffers below are sized by an int, so a long vector's length must be refused before the
  // casts.
  if (k > INT_MAX) Rf_error("dorneltPairComponents: at most %d pairs", INT_MAX);
  const int *ip = INTEGER(i), *jp = INTEGER(j);
  // With p = 5 the pair (5, 1) passes and becomes (4, 0) below, while a 6 is refused. When p is 0,
  // only empty vectors pass.
  for (R_xlen_t e = 0; e < k; ++e)
    if (ip[e] == NA_INTEGER || jp[e] == NA_INTEGER || ip[e] < 1 || jp[e] < 1 || ip[e] > p ||
        jp[e] > p)
      Rf_error("dorneltPairComponents: the pairs must be in 1 .. %d", p);
  SEXP comp = Rf_protect(Rf_allocVector(INTSXP, p));
  // Phase 2: the pairs from 0, and the union-find's parents, from the scratch allocator.
  bool ok = false;
  // The buffers' scope ends with the try, before the Rf_error below, whose jump would skip their
  // destructors.
  try {
    dornelt::CBuffer<int> from = dornelt::zeroed<int>(static_cast<int>(k));
    dornelt::CBuffer<int> to = dornelt::zeroed<int>(static_cast<int>(k));
    dornelt::CBuffer<int> parent = dornelt::zeroed<int>(p);
    // If a buffer is null, ok stays false and the unfilled comp is never returned.
    if (from && to && parent) {
      for (R_xlen_t e = 0; e < k; ++e) {
        from[e] = ip[e] - 1;
        to[e] = jp[e] - 1;
      }
      dornelt::pairComponents(p, from.get(), to.get(), static_cast<std::size_t>(k),
                              INTEGER(comp), parent.get());
      ok = true;
    }
  } catch (...) {
    ok = false;
  }
  // Phase 3.
  if (!ok) Rf_error("dorneltPairComponents: the native pass failed (no memory)");
  Rf_unprotect(1);
  return comp;
}
