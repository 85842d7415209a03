// The .Call entries of two of the certificate's passes on their own: its sums over a pair
// (cert_pairstats) and the residual of X as the inverse of U (cert_residual), for the R
// code that needs them without a whole certificate (the corrector's check of its start
// X, and the tests of the radii).  Each checks its arguments and allocates its results
// in R first, runs the pass with its scratch taken from the scratch allocator in a
// noexcept phase, and raises any failure once that has returned.
#include <cmath>
#include <cstddef>
#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

#include "boundary.h"
#include "cbuffer.h"
#include "cert_blocks_arg.h"
#include "certificate.h"
#include "dornelt.h"
#include "entries.h"

namespace {

void doubleVector(SEXP v, int n, const char *entry, const char *name) {
  if (TYPEOF(v) != REALSXP || Rf_xlength(v) != n)
    Rf_error("%s: '%s' must be a double vector of length %d", entry, name, n);
}

// rho a number or a matrix of order n; zero NULL or a logical matrix of order n.
CertPair pairOf(SEXP S, SEXP rho, SEXP U, SEXP X, SEXP zero, const char *entry) {
  const int n = dornelt::squareOrder(entry, S, "S");
  dornelt::sameOrder(entry, U, n, "U");
  CertPair c{REAL(S), REAL(U), nullptr, nullptr, 0.0, nullptr, n, 1};
  if (X != R_NilValue) {
    dornelt::sameOrder(entry, X, n, "X");
    c.X = REAL(X);
  }
  dornelt::readRho(entry, rho, n, &c.rho, &c.rhoScalar);  // a number, as certifyFit passes it
  c.forced = dornelt::readZero(entry, zero, n);
  return c;
}

// The residual's pass with its band of work from the scratch allocator; false when that
// cannot be had.
bool residualPhase(const double *U, const double *X, const double *dd, int n,
                   const CertBlocks *plan, double *out) noexcept {
  dornelt::CBuffer<double> work(static_cast<double *>(
      dornelt::scratchMalloc(cert_residualwork(n, plan) * sizeof(double))));
  if (!work) return false;
  cert_residual(U, X, dd, n, plan, work.get(), out);
  return true;
}

}  // namespace

extern "C" SEXP dorneltCertStats(SEXP S, SEXP rho, SEXP U, SEXP X, SEXP zero, SEXP dU,
                                 SEXP dd, SEXP top) {
  const char *entry = "dorneltCertStats";
  const CertPair c = pairOf(S, rho, U, X, zero, entry);
  if (c.X == nullptr) Rf_error("%s: 'X' must be a square double matrix", entry);
  doubleVector(dU, c.n, entry, "dU");
  doubleVector(dd, c.n, entry, "dd");
  doubleVector(top, c.n, entry, "top");
  SEXP ans = Rf_protect(Rf_allocVector(REALSXP, 5));
  cert_pairstats(&c, REAL(dU), REAL(dd), REAL(top), REAL(ans));  // no scratch, no R call
  Rf_unprotect(1);
  return ans;
}

extern "C" SEXP dorneltResidual(SEXP U, SEXP X, SEXP dd, SEXP blocks) {
  const char *entry = "dorneltResidual";
  const int n = dornelt::squareOrder(entry, U, "U");
  if (dornelt::squareOrder(entry, X, "X") != n) Rf_error("%s: 'X' must be of order %d like 'U'", entry, n);
  doubleVector(dd, n, entry, "dd");
  CertBlocks parts{nullptr, nullptr, 0};
  const CertBlocks *plan = dornelt::certBlocksArg(blocks, n, entry, &parts) ? &parts : nullptr;
  // Without blocks the certificate's own pass from the nonzeros of X, with its nine
  // numbers; with them the banded dense pass, with four.
  SEXP ans = Rf_protect(Rf_allocVector(REALSXP, plan != nullptr ? 4 : 9));
  const bool ok = plan != nullptr ? residualPhase(REAL(U), REAL(X), REAL(dd), n, plan, REAL(ans))
                                  : cert_sparseresidual(REAL(U), REAL(X), REAL(dd), n, 1, REAL(ans)) != 0;
  if (!ok) Rf_error("%s: could not allocate the residual's work (order %d)", entry, n);
  Rf_unprotect(1);
  return ans;
}
