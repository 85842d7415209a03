// The .Call entry of the factorisations that the tests and the benchmarks take on their
// own (the certificate takes its own in certify.cpp): a log determinant by Cholesky and
// the extreme eigenvalues of D M D (src/certificate/certfactor.cpp).  In the three phases
// of boundary.h: the arguments are checked and the result allocated; the factorisation
// runs with its one work copy from the scratch allocator, freed before it returns; a
// failed allocation is raised once it has.
#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

#include "cert_blocks_arg.h"
#include "certfactor.h"
#include "certificate.h"
#include "dornelt.h"
#include "entries.h"

extern "C" SEXP dorneltFactor(SEXP M, SEXP scale, SEXP what, SEXP blocks) {
  // Phase 1.
  if (TYPEOF(M) != REALSXP || !Rf_isMatrix(M) || Rf_nrows(M) != Rf_ncols(M))
    Rf_error("dorneltFactor: 'M' must be a square double matrix");
  const int n = Rf_nrows(M);
  if (TYPEOF(scale) != REALSXP || (Rf_xlength(scale) != 1 && Rf_xlength(scale) != n))
    Rf_error("dorneltFactor: 'scale' must be a double vector of length 1 or %d", n);
  if (TYPEOF(what) != INTSXP || Rf_xlength(what) != 1 ||
      (INTEGER(what)[0] != 0 && INTEGER(what)[0] != 1))
    Rf_error("dorneltFactor: 'what' must be 0L or 1L");
  const dornelt::FactorTask task = static_cast<dornelt::FactorTask>(INTEGER(what)[0]);
  CertBlocks parts{nullptr, nullptr, 0};
  const bool byBlock = dornelt::certBlocksArg(blocks, n, "dorneltFactor", &parts);
  // A scale of length 1 means D = I (for n = 1 it is the scale of the one variable).
  const double *d = Rf_xlength(scale) == n ? REAL(scale) : nullptr;
  SEXP ans = Rf_protect(Rf_allocVector(REALSXP, task == dornelt::FactorTask::logDet ? 1 : 2));

  // Phase 2.
  const bool ok =
      dornelt::factorSummary(REAL(M), d, n, byBlock ? &parts : nullptr, task, REAL(ans));

  // Phase 3.
  if (!ok) {
    Rf_unprotect(1);
    Rf_error("dorneltFactor: could not allocate a work copy of order %d", n);
  }
  Rf_unprotect(1);
  return ans;
}
