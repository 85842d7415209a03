// The .Call entry of the certificate, dorneltCertify(S, rho, U, X, zero): the list of
// certifyFit (R/certificate.R).  R work and C++ work never overlap: the arguments are
// checked first; the certificate (src/certificate/certify.cpp) then runs in a noexcept
// phase that holds all of its scratch and frees it before it returns; when it asks for a
// precision other than X, or for the masks (once its last work copy is gone), they are
// allocated in R with nothing held, and the certificate resumes from its report; the
// list is formed last.
// A failure of the certificate (no scratch, a negative gap) is raised as an R error once
// it has returned.
#include <cmath>
#include <cstddef>
#include <cstdio>
#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

#include "certificate.h"
#include "dornelt.h"
#include "entries.h"

namespace {

const char *kEntry = "dorneltCertify";

int squareOrder(SEXP M, const char *name) {
  if (TYPEOF(M) != REALSXP || !Rf_isMatrix(M) || Rf_nrows(M) != Rf_ncols(M))
    Rf_error("%s: '%s' must be a square double matrix", kEntry, name);
  return Rf_nrows(M);
}

void sameOrder(SEXP M, int n, const char *name) {
  if (squareOrder(M, name) != n) Rf_error("%s: '%s' must be of order %d like 'S'", kEntry, name, n);
}

// rho a number or a matrix of order n; zero NULL or a logical matrix of order n, no NA.
dornelt::CertProblem readProblem(SEXP S, SEXP rho, SEXP U, SEXP X, SEXP zero) {
  const int n = squareOrder(S, "S");
  sameOrder(U, n, "U");
  sameOrder(X, n, "X");
  dornelt::CertProblem p{REAL(S), REAL(U), REAL(X), nullptr, 0.0, nullptr, n};
  if (TYPEOF(rho) != REALSXP) Rf_error("%s: 'rho' must be double", kEntry);
  if (Rf_xlength(rho) == 1) {
    p.rhoScalar = REAL(rho)[0];
  } else {
    sameOrder(rho, n, "rho");
    p.rho = REAL(rho);
  }
  if (zero != R_NilValue) {
    if (TYPEOF(zero) != LGLSXP || !Rf_isMatrix(zero) || Rf_nrows(zero) != n ||
        Rf_ncols(zero) != n)
      Rf_error("%s: 'zero' must be NULL or a logical matrix of order %d", kEntry, n);
    const int *z = LOGICAL(zero);
    const std::ptrdiff_t nn = static_cast<std::ptrdiff_t>(n) * n;
    for (std::ptrdiff_t e = 0; e < nn; ++e)
      if (z[e] == NA_LOGICAL) Rf_error("%s: 'zero' must not contain NA", kEntry);
    p.zero = z;
  }
  return p;
}

SEXP namedMatrix(SEXPTYPE type, int n, SEXP names) {
  SEXP m = Rf_protect(Rf_allocMatrix(type, n, n));
  if (names != R_NilValue) Rf_setAttrib(m, R_DimNamesSymbol, names);
  Rf_unprotect(1);
  return m;
}

// The C++ phase: no R call inside, nothing held after it.
dornelt::CertStatus runCertificate(const dornelt::CertProblem &problem,
                                   const dornelt::CertOutputs &outputs,
                                   dornelt::CertReport *report) noexcept {
  return dornelt::certify(problem, outputs, *report);
}

SEXP noteText(const dornelt::CertNote &note) {
  char text[200];
  switch (note.issue) {
    case dornelt::CertIssue::outsideBox:
      std::snprintf(text, sizeof text, "U lies outside the box abs(U - S) <= rho (by %.3g)", note.a);
      break;
    case dornelt::CertIssue::uNotDefinite:
      std::snprintf(text, sizeof text, "U is not positive definite");
      break;
    case dornelt::CertIssue::xNotDefinite:
      std::snprintf(text, sizeof text, "X is not positive definite");
      break;
    case dornelt::CertIssue::notInverse:
      std::snprintf(text, sizeof text, "X is not the inverse of U (max |XU - I| = %.3g, scale %.3g)",
                    note.a, note.b);
      break;
    case dornelt::CertIssue::heldNotDefinite:
      std::snprintf(text, sizeof text,
                    "the precision with the entries held at zero is not positive definite");
      break;
    case dornelt::CertIssue::sparseNotDefinite:
      std::snprintf(text, sizeof text,
                    "zeroing the entries off the support left the precision not positive "
                    "definite; the dense X is returned");
      break;
  }
  return Rf_mkChar(text);
}

// NA (as R writes a missing log determinant) for NaN.
double orNA(double v) { return std::isnan(v) ? NA_REAL : v; }

}  // namespace

extern "C" SEXP dorneltCertify(SEXP S, SEXP rho, SEXP U, SEXP X, SEXP zero) {
  // Phase 1: the arguments, and the scale, which is always returned.
  const dornelt::CertProblem problem = readProblem(S, rho, U, X, zero);
  const int n = problem.n;
  SEXP names = Rf_getAttrib(S, R_DimNamesSymbol);
  SEXP scaling = Rf_protect(Rf_allocVector(REALSXP, n));
  SEXP precision = R_NilValue, support = R_NilValue, undecided = R_NilValue;
  int protectedCount = 1;
  dornelt::CertOutputs outputs{nullptr, nullptr, nullptr, REAL(scaling)};
  dornelt::CertReport report = dornelt::certReport();

  // Phase 2, resumed with the precision buffer when the keep changes X, and with the
  // masks at the end.
  dornelt::CertStatus status = runCertificate(problem, outputs, &report);
  if (status == dornelt::CertStatus::needPrecision) {
    precision = Rf_protect(namedMatrix(REALSXP, n, names));
    ++protectedCount;
    outputs.precision = REAL(precision);
    status = runCertificate(problem, outputs, &report);
  }
  if (status == dornelt::CertStatus::needMasks) {
    support = Rf_protect(namedMatrix(LGLSXP, n, names));
    undecided = Rf_protect(namedMatrix(LGLSXP, n, names));
    protectedCount += 2;
    outputs.support = LOGICAL(support);
    outputs.undecided = LOGICAL(undecided);
    status = runCertificate(problem, outputs, &report);
  }
  if (status == dornelt::CertStatus::noMemory)
    Rf_error("%s: could not allocate the certificate's scratch (order %d)", kEntry, n);
  if (status == dornelt::CertStatus::negativeGap)
    Rf_error("certifyFit: the duality gap %.6g is negative beyond its rounding bound %.3g; "
             "the objective or the dual value is wrong", report.negativeRaw, report.negativeTau);
  if (status != dornelt::CertStatus::done) Rf_error("%s: the certificate did not finish", kEntry);

  // Phase 3: the list.  A precision that is X is X itself, with the dimnames of S (a copy
  // only when X has other dimnames).
  if (report.precisionIsX) {
    if (R_compute_identical(Rf_getAttrib(X, R_DimNamesSymbol), names, 16)) {
      precision = X;
    } else {
      precision = Rf_protect(Rf_duplicate(X));
      ++protectedCount;
      Rf_setAttrib(precision, R_DimNamesSymbol, names);
    }
  }
  SEXP problems = Rf_protect(Rf_allocVector(STRSXP, report.noteCount));
  ++protectedCount;
  for (int k = 0; k < report.noteCount; ++k) SET_STRING_ELT(problems, k, noteText(report.notes[k]));

  const char *labels[] = {"precision", "support", "undecided", "provenZero", "provenNonzero",
                          "undecidedPairs", "objective", "dual", "gap", "absGap", "delta",
                          "nonzeroBound", "deltaGap", "deltaKkt", "radius", "scaling",
                          "valid", "problem"};
  const int count = static_cast<int>(sizeof labels / sizeof labels[0]);
  SEXP ans = Rf_protect(Rf_allocVector(VECSXP, count));
  SEXP ansNames = Rf_protect(Rf_allocVector(STRSXP, count));
  protectedCount += 2;
  for (int k = 0; k < count; ++k) SET_STRING_ELT(ansNames, k, Rf_mkChar(labels[k]));
  Rf_setAttrib(ans, R_NamesSymbol, ansNames);
  SET_VECTOR_ELT(ans, 0, precision);
  SET_VECTOR_ELT(ans, 1, support);
  SET_VECTOR_ELT(ans, 2, undecided);
  SET_VECTOR_ELT(ans, 3, Rf_ScalarInteger(static_cast<int>(report.provenZero)));
  SET_VECTOR_ELT(ans, 4, Rf_ScalarInteger(static_cast<int>(report.provenNonzero)));
  SET_VECTOR_ELT(ans, 5, Rf_ScalarInteger(static_cast<int>(report.undecidedPairs)));
  SET_VECTOR_ELT(ans, 6, Rf_ScalarReal(orNA(report.objective)));
  SET_VECTOR_ELT(ans, 7, Rf_ScalarReal(orNA(report.dual)));
  SET_VECTOR_ELT(ans, 8, Rf_ScalarReal(report.gap));
  SET_VECTOR_ELT(ans, 9, Rf_ScalarReal(report.absGap));
  SET_VECTOR_ELT(ans, 10, Rf_ScalarReal(report.radii.delta));
  SET_VECTOR_ELT(ans, 11, Rf_ScalarReal(report.radii.bound));
  SET_VECTOR_ELT(ans, 12, Rf_ScalarReal(report.radii.deltaGap));
  SET_VECTOR_ELT(ans, 13, Rf_ScalarReal(report.radii.deltaKkt));
  SET_VECTOR_ELT(ans, 14, Rf_mkString(report.byConditions ? "conditions" : "gap"));
  SET_VECTOR_ELT(ans, 15, scaling);
  SET_VECTOR_ELT(ans, 16, Rf_ScalarLogical(report.valid ? TRUE : FALSE));
  SET_VECTOR_ELT(ans, 17, problems);
  Rf_unprotect(protectedCount);
  return ans;
}
