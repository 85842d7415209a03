// The .Call entries of the certificate's entrywise passes (src/toolkit/certstats.cpp,
// certsupport.cpp, certkkt.cpp).  Each checks its arguments and allocates its results
// and scratch in R first, runs the C++ pass inside a try with no R call, and fills the R
// results last, so that neither an R error nor a C++ exception crosses the other's
// frames.
#include <cmath>
#include <cstddef>
#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

#include "cert_blocks_arg.h"
#include "dornelt.h"
#include "entries.h"

namespace {

int squareOrder(SEXP M, const char *entry, const char *name) {
  if (TYPEOF(M) != REALSXP || !Rf_isMatrix(M) || Rf_nrows(M) != Rf_ncols(M))
    Rf_error("%s: '%s' must be a square double matrix", entry, name);
  return Rf_nrows(M);
}

void sameOrder(SEXP M, int n, const char *entry, const char *name) {
  if (squareOrder(M, entry, name) != n)
    Rf_error("%s: '%s' must be of order %d like 'S'", entry, name, n);
}

void doubleVector(SEXP v, int n, const char *entry, const char *name) {
  if (TYPEOF(v) != REALSXP || Rf_xlength(v) != n)
    Rf_error("%s: '%s' must be a double vector of length %d", entry, name, n);
}

// rho a number or a matrix of order n; zero NULL or a logical matrix of order n.
CertPair pairOf(SEXP S, SEXP rho, SEXP U, SEXP X, SEXP zero, const char *entry) {
  const int n = squareOrder(S, entry, "S");
  sameOrder(U, n, entry, "U");
  CertPair c{REAL(S), REAL(U), nullptr, nullptr, 0.0, nullptr, n};
  if (X != R_NilValue) {
    sameOrder(X, n, entry, "X");
    c.X = REAL(X);
  }
  if (TYPEOF(rho) != REALSXP) Rf_error("%s: 'rho' must be double", entry);
  if (Rf_xlength(rho) == 1) {  // a number, as R/certificate.R reads it
    c.rhoScalar = REAL(rho)[0];
  } else {
    sameOrder(rho, n, entry, "rho");
    c.rho = REAL(rho);
  }
  if (zero != R_NilValue) {
    if (TYPEOF(zero) != LGLSXP || !Rf_isMatrix(zero) || Rf_nrows(zero) != n ||
        Rf_ncols(zero) != n)
      Rf_error("%s: 'zero' must be NULL or a logical matrix of order %d", entry, n);
    const int *z = LOGICAL(zero);
    const std::ptrdiff_t nn = static_cast<std::ptrdiff_t>(n) * n;
    for (std::ptrdiff_t e = 0; e < nn; ++e)
      if (z[e] == NA_LOGICAL) Rf_error("%s: 'zero' must not contain NA", entry);
    c.forced = z;
  }
  return c;
}

SEXP namedMatrix(SEXPTYPE type, int n, SEXP names) {
  SEXP m = Rf_protect(Rf_allocMatrix(type, n, n));
  if (names != R_NilValue) Rf_setAttrib(m, R_DimNamesSymbol, names);
  Rf_unprotect(1);
  return m;
}

void failed(const char *entry) { Rf_error("%s: the native pass failed", entry); }

// Runs a native pass; false when it threw.  The caller raises the R error, outside.
template <typename Pass>
bool guarded(Pass pass) noexcept {
  try {
    pass();
    return true;
  } catch (...) {
    return false;
  }
}

// The pair and the vectors and radii of a support decision.
CertPair decisionOf(SEXP S, SEXP rho, SEXP U, SEXP X, SEXP zero, SEXP d, SEXP dd,
                    const char *entry) {
  const CertPair c = pairOf(S, rho, U, X, zero, entry);
  if (c.X == nullptr) Rf_error("%s: 'X' must be a square double matrix", entry);
  doubleVector(d, c.n, entry, "d");
  doubleVector(dd, c.n, entry, "dd");
  return c;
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
  const bool ran = guarded([&] {
    cert_pairstats(&c, REAL(dU), REAL(dd), REAL(top), REAL(ans));
  });
  if (!ran) failed(entry);
  Rf_unprotect(1);
  return ans;
}

extern "C" SEXP dorneltCertPrimal(SEXP S, SEXP rho, SEXP P, SEXP U) {
  const char *entry = "dorneltCertPrimal";
  const CertPair c = pairOf(S, rho, U, R_NilValue, R_NilValue, entry);
  sameOrder(P, c.n, entry, "P");
  SEXP ans = Rf_protect(Rf_allocVector(REALSXP, 4));
  double *dP = reinterpret_cast<double *>(R_alloc(c.n > 0 ? c.n : 1, sizeof(double)));
  if (!guarded([&] { cert_primalterms(&c, REAL(P), dP, REAL(ans)); })) failed(entry);
  Rf_unprotect(1);
  return ans;
}

extern "C" SEXP dorneltResidual(SEXP U, SEXP X, SEXP dd, SEXP blocks) {
  const char *entry = "dorneltResidual";
  const int n = squareOrder(U, entry, "U");
  if (squareOrder(X, entry, "X") != n) Rf_error("%s: 'X' must be of order %d like 'U'", entry, n);
  doubleVector(dd, n, entry, "dd");
  CertBlocks parts{nullptr, nullptr, 0};
  const CertBlocks *plan = dornelt::certBlocksArg(blocks, n, entry, &parts) ? &parts : nullptr;
  SEXP ans = Rf_protect(Rf_allocVector(REALSXP, 4));
  double *work =
      reinterpret_cast<double *>(R_alloc(cert_residualwork(n, plan), sizeof(double)));
  const bool ran = guarded([&] {
    cert_residual(REAL(U), REAL(X), REAL(dd), n, plan, work, REAL(ans));
  });
  if (!ran) failed(entry);
  Rf_unprotect(1);
  return ans;
}

extern "C" SEXP dorneltCertDecide(SEXP S, SEXP rho, SEXP U, SEXP X, SEXP zero, SEXP d,
                                  SEXP dd, SEXP radii, SEXP names) {
  const char *entry = "dorneltCertDecide";
  const CertPair c = decisionOf(S, rho, U, X, zero, d, dd, entry);
  doubleVector(radii, 2, entry, "radii");
  SEXP keep = Rf_protect(namedMatrix(LGLSXP, c.n, names));
  SEXP undecided = Rf_protect(namedMatrix(LGLSXP, c.n, names));
  SEXP counts = Rf_protect(Rf_allocVector(REALSXP, 3));
  SEXP ans = Rf_protect(Rf_allocVector(VECSXP, 3));
  SEXP labels = Rf_protect(Rf_allocVector(STRSXP, 3));
  SEXP countNames = Rf_protect(Rf_allocVector(STRSXP, 3));
  const bool ran = guarded([&] {
    cert_decide(&c, REAL(d), REAL(dd), REAL(radii)[0], REAL(radii)[1], LOGICAL(keep),
                LOGICAL(undecided), REAL(counts));
  });
  if (!ran) failed(entry);
  const char *countLabels[] = {"zero", "nonzero", "undecided"};
  for (int k = 0; k < 3; ++k) SET_STRING_ELT(countNames, k, Rf_mkChar(countLabels[k]));
  Rf_setAttrib(counts, R_NamesSymbol, countNames);
  SET_VECTOR_ELT(ans, 0, keep);
  SET_VECTOR_ELT(ans, 1, undecided);
  SET_VECTOR_ELT(ans, 2, counts);
  SET_STRING_ELT(labels, 0, Rf_mkChar("keep"));
  SET_STRING_ELT(labels, 1, Rf_mkChar("undecided"));
  SET_STRING_ELT(labels, 2, Rf_mkChar("counts"));
  Rf_setAttrib(ans, R_NamesSymbol, labels);
  Rf_unprotect(6);
  return ans;
}

extern "C" SEXP dorneltCertChanged(SEXP S, SEXP rho, SEXP U, SEXP X, SEXP zero, SEXP d,
                                   SEXP dd, SEXP before, SEXP after) {
  const char *entry = "dorneltCertChanged";
  const CertPair c = decisionOf(S, rho, U, X, zero, d, dd, entry);
  doubleVector(before, 2, entry, "before");
  doubleVector(after, 2, entry, "after");
  SEXP ans = Rf_protect(Rf_allocVector(REALSXP, 1));
  const bool ran = guarded([&] {
    REAL(ans)[0] = cert_keepchanges(&c, REAL(d), REAL(dd), REAL(before), REAL(after));
  });
  if (!ran) failed(entry);
  Rf_unprotect(1);
  return ans;
}

extern "C" SEXP dorneltCertKeep(SEXP S, SEXP rho, SEXP U, SEXP X, SEXP zero, SEXP d,
                                SEXP dd, SEXP radii, SEXP names, SEXP blocks) {
  const char *entry = "dorneltCertKeep";
  const CertPair c = decisionOf(S, rho, U, X, zero, d, dd, entry);
  const int n = c.n;
  doubleVector(radii, 2, entry, "radii");
  CertBlocks parts{nullptr, nullptr, 0};
  // The precision keeps a subset of X's entries: blocks of the pair are blocks of it.
  const bool byBlock = dornelt::certBlocksArg(blocks, n, entry, &parts);
  SEXP P = Rf_protect(namedMatrix(REALSXP, n, names));
  SEXP ans = Rf_protect(Rf_allocVector(VECSXP, 2));
  SEXP labels = Rf_protect(Rf_allocVector(STRSXP, 2));
  SEXP logdet = Rf_protect(Rf_allocVector(REALSXP, 1));
  double *diagonal = reinterpret_cast<double *>(R_alloc(n > 0 ? n : 1, sizeof(double)));
  REAL(logdet)[0] = NA_REAL;
  int status = 0;  // 0 done, 1 failed, 2 factor a copy (by blocks, or P not symmetric)
  try {
    cert_keepsparse(&c, REAL(d), REAL(dd), REAL(radii)[0], REAL(radii)[1], REAL(P));
    if (byBlock) {
      status = 2;  // block by block, in a copy of the largest
    } else if (cert_symmetric(REAL(P), n)) {
      const double v = cert_logdetkeep(REAL(P), n, diagonal);
      if (!std::isnan(v)) REAL(logdet)[0] = v;
    } else {
      status = 2;
    }
  } catch (...) {
    status = 1;
  }
  if (status == 1) failed(entry);
  if (status == 2) {
    // An asymmetric keep (a `zero` that is not symmetric) cannot be undone from the
    // upper triangle: the factor is taken on a work copy.
    SEXP one = Rf_protect(Rf_ScalarReal(1.0));
    SEXP task = Rf_protect(Rf_ScalarInteger(0));
    const double v = REAL(dorneltFactor(P, one, task, byBlock ? blocks : R_NilValue))[0];
    if (!std::isnan(v)) REAL(logdet)[0] = v;
    Rf_unprotect(2);
  }
  SET_VECTOR_ELT(ans, 0, P);
  SET_VECTOR_ELT(ans, 1, logdet);
  SET_STRING_ELT(labels, 0, Rf_mkChar("precision"));
  SET_STRING_ELT(labels, 1, Rf_mkChar("logdet"));
  Rf_setAttrib(ans, R_NamesSymbol, labels);
  Rf_unprotect(4);
  return ans;
}

extern "C" SEXP dorneltCertConditions(SEXP S, SEXP rho, SEXP U, SEXP X, SEXP zero,
                                      SEXP dd, SEXP ulps) {
  const char *entry = "dorneltCertConditions";
  const CertPair c = pairOf(S, rho, U, X, zero, entry);
  if (c.X == nullptr) Rf_error("%s: 'X' must be a square double matrix", entry);
  doubleVector(dd, c.n, entry, "dd");
  doubleVector(ulps, 1, entry, "ulps");
  SEXP ans = Rf_protect(Rf_allocVector(REALSXP, 5));
  SEXP labels = Rf_protect(Rf_allocVector(STRSXP, 5));
  double *root = reinterpret_cast<double *>(R_alloc(c.n > 0 ? c.n : 1, sizeof(double)));
  const bool ran =
      guarded([&] { cert_optimality(&c, REAL(dd), REAL(ulps)[0], root, REAL(ans)); });
  if (!ran) failed(entry);
  const char *names[] = {"holds", "frobenius", "max", "off", "asymmetric"};
  for (int k = 0; k < 5; ++k) SET_STRING_ELT(labels, k, Rf_mkChar(names[k]));
  Rf_setAttrib(ans, R_NamesSymbol, labels);
  Rf_unprotect(2);
  return ans;
}

extern "C" SEXP dorneltCertBlocks(SEXP U, SEXP X) {
  const char *entry = "dorneltCertBlocks";
  const int n = squareOrder(U, entry, "U");
  if (squareOrder(X, entry, "X") != n) Rf_error("%s: 'X' must be of order %d like 'U'", entry, n);
  int *order = reinterpret_cast<int *>(R_alloc(n > 0 ? n : 1, sizeof(int)));
  int *starts = reinterpret_cast<int *>(R_alloc(n + 1, sizeof(int)));
  int *scratch = reinterpret_cast<int *>(R_alloc(n > 0 ? 2 * n : 1, sizeof(int)));
  int count = 0;
  if (!guarded([&] { count = cert_blocks(REAL(U), REAL(X), n, order, starts, scratch); }))
    failed(entry);
  SEXP ans = Rf_protect(Rf_allocVector(INTSXP, static_cast<R_xlen_t>(count) + 2 + n));
  int *out = INTEGER(ans);
  out[0] = count;
  for (int b = 0; b <= count; ++b) out[1 + b] = starts[b];
  for (int i = 0; i < n; ++i) out[count + 2 + i] = order[i];
  Rf_unprotect(1);
  return ans;
}
