/*
 * Turns the R arguments of a .Call entry into checked pointers and numbers, tells running native
 * work when to stop, and packs results into R objects. A failed check ends in Rf_error, which does
 * not return, so the code after it relies on what was tested. readSettings has to run before
 * setting, whose lookup takes the names of the list as already verified. startClock, stopRequested
 * and stopCause share one file-level clock state, so it describes a single fit at a time.
 */
#include <chrono>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "boundary.h"
#include "cbuffer.h"
#include "dornelt.h"
#include "entries.h"

namespace dornelt {

int squareOrder(const char *entry, SEXP M, const char *name) {
  if (TYPEOF(M) != REALSXP || !Rf_isMatrix(M) || Rf_nrows(M) != Rf_ncols(M))
    Rf_error("%s: '%s' must be a square double matrix", entry, name);
  return Rf_nrows(M);
}

namespace {

// Whether every entry of the double vector M is finite (allowInf: or +Inf).
bool entriesFinite(SEXP M, bool allowInf) {
  const double *m = REAL(M);
  const R_xlen_t k = Rf_xlength(M);
  for (R_xlen_t e = 0; e < k; ++e)
    if (!std::isfinite(m[e]) && !(allowInf && m[e] == HUGE_VAL)) return false;
  return true;
}

}  // namespace

void sameOrder(const char *entry, SEXP M, int n, const char *name) {
  if (squareOrder(entry, M, name) != n)
    Rf_error("%s: '%s' must be of order %d like 'S'", entry, name, n);
  // A NaN or an infinite entry would make every test of a loop on it false (Inf - Inf):
  // such a start or iterate is refused here rather than looped on.
  if (!entriesFinite(M, false)) Rf_error("%s: '%s' must be finite (no NA, NaN or Inf)", entry, name);
}

// A width of +Inf is a free entry; NaN and negative widths are refused.
void readRho(const char *entry, SEXP rho, int n, const double **matrix, double *scalar) {
  // The type test comes before REAL(rho) is read. Integer widths are refused, not converted.
  if (TYPEOF(rho) != REALSXP) Rf_error("%s: 'rho' must be double", entry);
  *matrix = nullptr;
  // A 1 x 1 matrix also has length 1 and takes this branch, so *matrix stays null and the width is
  // read from *scalar.
  if (Rf_xlength(rho) == 1) {
    *scalar = REAL(rho)[0];
  } else {
    if (squareOrder(entry, rho, "rho") != n)
      Rf_error("%s: 'rho' must be of order %d like 'S'", entry, n);
    *matrix = REAL(rho);
  }
  if (!entriesFinite(rho, true)) Rf_error("%s: 'rho' must not hold NA, NaN or -Inf", entry);
  const double *r = REAL(rho);
  // NaN has been refused above; here it would slip through, since NaN < 0.0 is false.
  for (R_xlen_t e = 0; e < Rf_xlength(rho); ++e)
    if (r[e] < 0.0) Rf_error("%s: 'rho' must be nonnegative", entry);
}

const int *readZero(const char *entry, SEXP zero, int n) {
  if (zero == R_NilValue) return nullptr;
  if (TYPEOF(zero) != LGLSXP || !Rf_isMatrix(zero) || Rf_nrows(zero) != n || Rf_ncols(zero) != n)
    Rf_error("%s: 'zero' must be NULL or a logical matrix of order %d", entry, n);
  const int *z = LOGICAL(zero);
  const std::ptrdiff_t nn = static_cast<std::ptrdiff_t>(n) * n;
  for (std::ptrdiff_t e = 0; e < nn; ++e)
    if (z[e] == NA_LOGICAL) Rf_error("%s: 'zero' must not contain NA", entry);
  // The pointer is into R's own vector, not a copy, so it holds only while `zero` stays reachable
  // for R.
  return z;
}

Widths readProblem(const char *entry, SEXP S, SEXP rho, SEXP scale) {
  const int n = squareOrder(entry, S, "S");
  // The product is formed in long long, as int would overflow before the comparison: 46340 squared
  // is 2147395600 and fits in an int, 46341 squared is 2147488281 and does not.
  if (n < 1 || static_cast<long long>(n) * n > INT_MAX)
    Rf_error("%s: the order of 'S' must be between 1 and 46340 (got %d)", entry, n);
  if (!entriesFinite(S, false)) Rf_error("%s: 'S' must be finite (no NA, NaN or Inf)", entry);
  Widths w{nullptr, 0.0, n};
  readRho(entry, rho, n, &w.matrix, &w.scalar);
  if (scale != R_NilValue) {
    if (TYPEOF(scale) != REALSXP || Rf_xlength(scale) != n)
      Rf_error("%s: 'scale' must be NULL or a double vector of length %d", entry, n);
    // Written as !(x > 0.0) so that NaN is refused together with zero and negative values.
    for (int i = 0; i < n; ++i)
      if (!(REAL(scale)[i] > 0.0) || !std::isfinite(REAL(scale)[i]))
        Rf_error("%s: 'scale' must be positive and finite", entry);
    w.scale = REAL(scale);
  }
  return w;
}

namespace {

// The element of `control` named `name`, or R_NilValue.
SEXP named(SEXP control, const char *name) {
  SEXP names = Rf_getAttrib(control, R_NamesSymbol);
  const R_xlen_t k = Rf_xlength(control);
  // The first match wins when a name is repeated. An element that is itself NULL looks the same as
  // an absent one, and setting() reports both as missing.
  for (R_xlen_t i = 0; i < k; ++i)
    if (std::strcmp(CHAR(STRING_ELT(names, i)), name) == 0) return VECTOR_ELT(control, i);
  return R_NilValue;
}

}  // namespace

// Only the names are judged here: an empty list with a names attribute passes, and an absent
// setting is found when setting() asks for it.
void readSettings(const char *entry, SEXP control, int entryBit) {
  SEXP names = Rf_getAttrib(control, R_NamesSymbol);
  if (TYPEOF(control) != VECSXP || TYPEOF(names) != STRSXP)
    Rf_error("%s: 'control' must be a named list", entry);
  for (R_xlen_t i = 0; i < Rf_xlength(control); ++i) {
    const char *given = CHAR(STRING_ELT(names, i));
    bool found = false;
    for (int k = 0; k < kSettingCount && !found; ++k)
      found = (kSettings[k].entries & entryBit) != 0 && std::strcmp(given, kSettings[k].name) == 0;
    if (!found) Rf_error("%s: unknown setting '%s'", entry, given);
  }
}

double setting(const char *entry, SEXP control, Setting s) {
  const SettingRow &row = settingRow(s);
  SEXP v = named(control, row.name);
  if (v == R_NilValue) Rf_error("%s: the setting '%s' is missing", entry, row.name);
  if ((TYPEOF(v) != REALSXP && TYPEOF(v) != INTSXP) || Rf_xlength(v) != 1)
    Rf_error("%s: the setting '%s' must be one number", entry, row.name);
  // NA_INTEGER is an ordinary int to C++, so it is turned into NAN, which fails the range test
  // below.
  const double x = TYPEOF(v) == REALSXP ? REAL(v)[0]
                   : INTEGER(v)[0] == NA_INTEGER ? NAN
                                                 : static_cast<double>(INTEGER(v)[0]);
  // The negated form refuses NaN, for which both comparisons are false. For an integral row 2.5 is
  // refused because floor gives 2.
  if (!(x >= row.lower && x <= row.upper) || (row.integral && x != std::floor(x)))
    Rf_error("%s: the setting '%s' = %g is out of range", entry, row.name, x);
  return x;
}

void readBarrierPart(const char *entry, SEXP control, BarrierSettings *s) {
  s->passes = static_cast<int>(setting(entry, control, Setting::passes));
  s->muDivisor = setting(entry, control, Setting::muDivisor);
  s->select = setting(entry, control, Setting::select);
}

namespace {

using Clock = std::chrono::steady_clock;
Clock::time_point clockStart;
double clockLimit = HUGE_VAL;
// The value converged stands for "nothing has asked to stop yet".
FitStatus clockCause = FitStatus::converged;

void checkInterrupt(void *) { R_CheckUserInterrupt(); }

}  // namespace

void startClock(double maxSeconds) {
  clockStart = Clock::now();
  clockLimit = maxSeconds;
  // Without this reset, a stop recorded in an earlier fit would end the next one at its first
  // poll.
  clockCause = FitStatus::converged;
}

bool stopRequested() {
  // The answer is latched: an interrupt is used up by the check that sees it, so later polls must
  // read the recorded cause.
  if (clockCause != FitStatus::converged) return true;
  // R_CheckUserInterrupt leaves by a long jump; R_ToplevelExec contains it and returns FALSE, so
  // the C++ frames of the caller are not jumped over.
  if (R_ToplevelExec(checkInterrupt, nullptr) == FALSE) {
    clockCause = FitStatus::interrupted;
    return true;
  }
  // An infinite limit skips the clock reading. A limit of 0 stops at the first poll.
  if (std::isfinite(clockLimit) &&
      std::chrono::duration<double>(Clock::now() - clockStart).count() >= clockLimit) {
    clockCause = FitStatus::maxSeconds;
    return true;
  }
  return false;
}

FitStatus stopCause(FitStatus reported) {
  // The fit reports interrupted for either kind of stop, and only the recorded cause tells a
  // timeout apart. Other statuses pass through unchanged.
  if (reported == FitStatus::interrupted && clockCause == FitStatus::maxSeconds)
    return FitStatus::maxSeconds;
  return reported;
}

ResultList::ResultList(int size) {
  // Both protections outlive the constructor, so the entry must count two more in its final
  // Rf_unprotect.
  list_ = Rf_protect(Rf_allocVector(VECSXP, size));
  names_ = Rf_protect(Rf_allocVector(STRSXP, size));
  Rf_setAttrib(list_, R_NamesSymbol, names_);
}

void ResultList::set(const char *name, SEXP value) {
  // The value is stored before Rf_mkChar allocates: callers pass fresh unprotected objects, which
  // a garbage collection could otherwise reclaim.
  SET_VECTOR_ELT(list_, at_, value);
  SET_STRING_ELT(names_, at_, Rf_mkChar(name));
  ++at_;
}

SEXP traceMatrix(const double *rows, long count, long ld, const char *const *columns,
                 int columnCount) {
  SEXP out = Rf_protect(Rf_allocMatrix(REALSXP, static_cast<int>(count), columnCount));
  // Drops the unused rows by moving from stride ld to stride count: with count 3 and ld 51, row 1
  // of column 1 goes from rows[52] to element 4.
  for (int col = 0; col < columnCount; ++col)
    for (long i = 0; i < count; ++i) REAL(out)[i + col * count] = rows[i + col * ld];
  SEXP colNames = Rf_protect(Rf_allocVector(STRSXP, columnCount));
  for (int col = 0; col < columnCount; ++col) SET_STRING_ELT(colNames, col, Rf_mkChar(columns[col]));
  SEXP dimnames = Rf_protect(Rf_allocVector(VECSXP, 2));
  // Element 0 stays NULL, so the matrix has no row names.
  SET_VECTOR_ELT(dimnames, 1, colNames);
  Rf_setAttrib(out, R_DimNamesSymbol, dimnames);
  Rf_unprotect(3);
  return out;
}

SEXP statusNames(const int *codes, int count) {
  SEXP out = Rf_protect(Rf_allocVector(STRSXP, count));
  // Each code indexes kStatusText directly, without a range check, so it must be a valid FitStatus
  // value.
  for (int i = 0; i < count; ++i)
    SET_STRING_ELT(out, i, Rf_mkChar(kStatusText[codes[i]].name));
  Rf_unprotect(1);
  return out;
}

bool componentsPhase(const double *S, const double *rho, double rhoScalar, int n,
                     int *comp) noexcept {
  // Exceptions become a false return, and the scratch is released on leaving the block, so the
  // caller can raise its R error with no C++ object alive here.
  try {
    CBuffer<int> stack = zeroed<int>(n);
    if (!stack) return false;
    screen_components(S, rho, rhoScalar, n, comp, stack.get());
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace dornelt
