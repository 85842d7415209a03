// The .Call entry of the certificate, dorneltCertify(S, rho, U, X, zero, keepX, threads,
// factor, maskForm): the list
// of certifyFit (R/testdoors.R), in the phases of boundary.h: the arguments are
// checked first; the certificate (src/certificate/certify.cpp) then runs in a noexcept
// phase that holds all of its scratch and frees it before it returns; when it asks for a
// precision other than X, or for the masks (once its last work copy is gone), they are
// allocated in R with nothing held, and the certificate resumes from its report; the
// list is formed last.  In the pairs form the masks' pairs are counted before they are
// asked for, so that their lists are allocated at their length.
// A failure of the certificate (no scratch, a negative gap) is raised as an R error once
// it has returned.
#include <cmath>
#include <cstddef>
#include <cstdio>
#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

#include "boundary.h"
#include "certificate.h"
#include "dornelt.h"
#include "entries.h"

namespace {

const char *kEntry = "dorneltCertify";

// rho a number or a matrix of order n; zero NULL or a logical matrix of order n, no NA.
dornelt::CertProblem readCertProblem(SEXP S, SEXP rho, SEXP U, SEXP X, SEXP zero) {
  const int n = dornelt::squareOrder(kEntry, S, "S");
  dornelt::sameOrder(kEntry, U, n, "U");
  dornelt::sameOrder(kEntry, X, n, "X");
  dornelt::CertProblem p{REAL(S), REAL(U), REAL(X), nullptr, 0.0, nullptr, n};
  dornelt::readRho(kEntry, rho, n, &p.rho, &p.rhoScalar);
  p.zero = dornelt::readZero(kEntry, zero, n);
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

// A list of pairs (i, j), rows of an integer matrix with those column names.
SEXP pairMatrix(double rows) {
  SEXP m = Rf_protect(Rf_allocMatrix(INTSXP, static_cast<int>(rows), 2));
  SEXP dimnames = Rf_protect(Rf_allocVector(VECSXP, 2));
  SEXP columns = Rf_protect(Rf_allocVector(STRSXP, 2));
  SET_STRING_ELT(columns, 0, Rf_mkChar("i"));
  SET_STRING_ELT(columns, 1, Rf_mkChar("j"));
  SET_VECTOR_ELT(dimnames, 1, columns);
  Rf_setAttrib(m, R_DimNamesSymbol, dimnames);
  Rf_unprotect(3);
  return m;
}

// The pairs' variables from 1, as R numbers them.
void fromOne(SEXP pairs) {
  int *v = INTEGER(pairs);
  const R_xlen_t count = Rf_xlength(pairs);
  for (R_xlen_t k = 0; k < count; ++k) v[k] += 1;
}

// NA (as R writes a missing log determinant) for NaN.
double orNA(double v) { return std::isnan(v) ? NA_REAL : v; }

}  // namespace

SEXP dornelt::certificateList(SEXP S, SEXP rho, SEXP U, SEXP X, SEXP zero, bool keepX,
                              int threads, int factor, int maskForm) {
  // Phase 1: the arguments, and the scale, which is always returned.
  dornelt::CertProblem problem = readCertProblem(S, rho, U, X, zero);
  problem.keepX = keepX;
  problem.threads = threads;
  problem.factor = static_cast<dornelt::CertFactor>(factor);
  const int n = problem.n;
  SEXP names = Rf_getAttrib(S, R_DimNamesSymbol);
  SEXP scaling = Rf_protect(Rf_allocVector(REALSXP, n));
  SEXP columns = Rf_protect(Rf_allocVector(REALSXP, n));
  SEXP precision = R_NilValue, support = R_NilValue, undecided = R_NilValue;
  int protectedCount = 2;
  dornelt::CertOutputs outputs{nullptr, nullptr, nullptr, REAL(scaling), REAL(columns)};
  const bool pairs = maskForm == static_cast<int>(dornelt::CertMaskForm::pairs);
  if (pairs) {
    SEXP pairCounts = Rf_protect(Rf_allocVector(INTSXP, 2 * static_cast<R_xlen_t>(n)));
    ++protectedCount;
    outputs.maskForm = dornelt::CertMaskForm::pairs;
    outputs.pairCounts = INTEGER(pairCounts);
  }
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
    support = Rf_protect(pairs ? pairMatrix(report.supportListed) : namedMatrix(LGLSXP, n, names));
    undecided = Rf_protect(pairs ? pairMatrix(report.undecidedListed)
                                 : namedMatrix(LGLSXP, n, names));
    protectedCount += 2;
    outputs.support = pairs ? INTEGER(support) : LOGICAL(support);
    outputs.undecided = pairs ? INTEGER(undecided) : LOGICAL(undecided);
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
  if (pairs) {
    fromOne(support);
    fromOne(undecided);
  }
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

  dornelt::ResultList ans(22);
  protectedCount += 2;
  ans.set("precision", precision);
  ans.set("support", support);
  ans.set("undecided", undecided);
  ans.set("provenZero", Rf_ScalarInteger(static_cast<int>(report.provenZero)));
  ans.set("provenNonzero", Rf_ScalarInteger(static_cast<int>(report.provenNonzero)));
  ans.set("undecidedPairs", Rf_ScalarInteger(static_cast<int>(report.undecidedPairs)));
  ans.set("objective", Rf_ScalarReal(orNA(report.objective)));
  ans.set("dual", Rf_ScalarReal(orNA(report.dual)));
  ans.set("gap", Rf_ScalarReal(report.gap));
  ans.set("absGap", Rf_ScalarReal(report.absGap));
  ans.set("delta", Rf_ScalarReal(report.radii.delta));
  ans.set("nonzeroBound", Rf_ScalarReal(report.radii.bound));
  ans.set("nonzeroCross", Rf_ScalarReal(report.radii.cross));
  ans.set("nonzeroResidual", Rf_ScalarReal(report.radii.residual));
  ans.set("nonzeroColumns", columns);
  ans.set("deltaGap", Rf_ScalarReal(report.radii.deltaGap));
  ans.set("deltaKkt", Rf_ScalarReal(report.radii.deltaKkt));
  ans.set("radius", Rf_mkString(report.byConditions ? "conditions" : "gap"));
  ans.set("scaling", scaling);
  ans.set("valid", Rf_ScalarLogical(report.valid ? TRUE : FALSE));
  ans.set("problem", problems);
  ans.set("factor", Rf_mkString(report.pair.sparseFactor ? "sparse" : "dense"));
  Rf_unprotect(protectedCount);
  return ans.get();
}

// factor: 0 the automatic choice, 1 the dense factor of U, 2 the sparse factor of X
// wherever the pair admits it (dornelt::CertFactor); maskForm: the setting's 0 (masks) or
// 1 (pairs), dornelt::CertMaskForm.
extern "C" SEXP dorneltCertify(SEXP S, SEXP rho, SEXP U, SEXP X, SEXP zero, SEXP keepX,
                               SEXP threads, SEXP factor, SEXP maskForm) {
  if (TYPEOF(keepX) != LGLSXP || Rf_xlength(keepX) != 1 || LOGICAL(keepX)[0] == NA_LOGICAL)
    Rf_error("%s: 'keepX' must be TRUE or FALSE", kEntry);
  if (TYPEOF(threads) != INTSXP || Rf_xlength(threads) != 1 || INTEGER(threads)[0] < 1 ||
      INTEGER(threads)[0] > 64)
    Rf_error("%s: 'threads' must be an integer in 1 .. 64", kEntry);
  if (TYPEOF(factor) != INTSXP || Rf_xlength(factor) != 1 || INTEGER(factor)[0] < 0 ||
      INTEGER(factor)[0] > 2)
    Rf_error("%s: 'factor' must be 0L, 1L or 2L", kEntry);
  const dornelt::SettingRow &form = dornelt::settingRow(dornelt::Setting::maskForm);
  if (TYPEOF(maskForm) != INTSXP || Rf_xlength(maskForm) != 1 ||
      !(INTEGER(maskForm)[0] >= form.lower && INTEGER(maskForm)[0] <= form.upper))
    Rf_error("%s: 'maskForm' must be 0L or 1L", kEntry);
  return dornelt::certificateList(S, rho, U, X, zero, LOGICAL(keepX)[0] != 0,
                                  INTEGER(threads)[0], INTEGER(factor)[0], INTEGER(maskForm)[0]);
}
