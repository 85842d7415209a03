// The .Call entries of the data's matrix (src/data/data.h): S of chosen columns, the
// screen of the pairs over a threshold and S at given pairs, from prepared observations
// z, in the three phases of boundary.h.
#include <climits>
#include <cmath>
#include <cstddef>
#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

#include "boundary.h"
#include "data.h"
#include "entries.h"
#include "scratch.h"

namespace {

// z: a finite double matrix of at least one row and one column, N by p.
void readData(const char *entry, SEXP z, int *N, int *p) {
  if (TYPEOF(z) != REALSXP || !Rf_isMatrix(z)) Rf_error("%s: 'z' must be a double matrix", entry);
  *N = Rf_nrows(z);
  *p = Rf_ncols(z);
  if (*N < 1 || *p < 1) Rf_error("%s: 'z' must have at least one row and one column", entry);
  const double *v = REAL(z);
  const R_xlen_t k = Rf_xlength(z);
  for (R_xlen_t e = 0; e < k; ++e)
    if (!std::isfinite(v[e])) Rf_error("%s: 'z' must be finite (no NA, NaN or Inf)", entry);
}

int readThreads(const char *entry, SEXP threads) {
  if (TYPEOF(threads) != INTSXP || Rf_xlength(threads) != 1 || INTEGER(threads)[0] < 1)
    Rf_error("%s: 'threads' must be one positive integer", entry);
  const int t = INTEGER(threads)[0];
  return t > dornelt::kMaxThreads ? dornelt::kMaxThreads : t;
}

bool readFlag(const char *entry, SEXP flag, const char *name) {
  if (TYPEOF(flag) != LGLSXP || Rf_xlength(flag) != 1 || LOGICAL(flag)[0] == NA_LOGICAL)
    Rf_error("%s: '%s' must be TRUE or FALSE", entry, name);
  return LOGICAL(flag)[0] != 0;
}

// Columns of z as R gives them (an integer vector, from 1) as a new integer vector from 0;
// not protected.
SEXP readColumns(const char *entry, SEXP v, int p, const char *name) {
  if (TYPEOF(v) != INTSXP) Rf_error("%s: '%s' must be an integer vector", entry, name);
  const R_xlen_t k = Rf_xlength(v);
  SEXP out = Rf_protect(Rf_allocVector(INTSXP, k));
  const int *in = INTEGER(v);
  int *o = INTEGER(out);
  for (R_xlen_t e = 0; e < k; ++e) {
    if (in[e] == NA_INTEGER || in[e] < 1 || in[e] > p)
      Rf_error("%s: '%s' must hold column numbers from 1 to %d", entry, name, p);
    o[e] = in[e] - 1;
  }
  Rf_unprotect(1);
  return out;
}

// The phases 2: the work inside a try (nothing in it throws; the try keeps an unexpected
// exception from unwinding through R's frames).
bool gramPhase(const double *z, int N, int p, const int *cols, int m, bool unit, double *S,
               int threads) noexcept {
  try {
    return dornelt::dataGram(z, N, p, cols, m, unit, S, threads);
  } catch (...) {
    return false;
  }
}

bool screenPhase(const double *z, int N, int p, double threshold, dornelt::DataPairs *found,
                 int threads) noexcept {
  try {
    return dornelt::dataScreen(z, N, p, threshold, found, threads);
  } catch (...) {
    return false;
  }
}

bool pairsPhase(const double *z, int N, int p, const int *i, const int *j, std::size_t k,
                bool unit, double *out, int threads) noexcept {
  try {
    dornelt::dataPairs(z, N, p, i, j, k, unit, out, threads);
    return true;
  } catch (...) {
    return false;
  }
}

// The screen's pairs as list(i, j, value), i and j from 1; not protected.
SEXP copyPairs(void *data) {
  const dornelt::DataPairs *found = static_cast<const dornelt::DataPairs *>(data);
  const R_xlen_t k = static_cast<R_xlen_t>(found->count);
  dornelt::ResultList out(3);
  SEXP i = Rf_allocVector(INTSXP, k);
  out.set("i", i);
  SEXP j = Rf_allocVector(INTSXP, k);
  out.set("j", j);
  SEXP value = Rf_allocVector(REALSXP, k);
  out.set("value", value);
  int *pi = INTEGER(i), *pj = INTEGER(j);
  double *pv = REAL(value);
  for (R_xlen_t e = 0; e < k; ++e) {
    const dornelt::DataPair &pair = found->pairs[e];
    pi[e] = pair.i + 1;
    pj[e] = pair.j + 1;
    pv[e] = pair.value;
  }
  Rf_unprotect(2);
  return out.get();
}

void freePairsOnJump(void *data, Rboolean jump) {
  if (jump) {
    dornelt::DataPairs *found = static_cast<dornelt::DataPairs *>(data);
    dornelt::scratchFree(found->pairs);
    found->pairs = nullptr;
  }
}

}  // namespace

extern "C" SEXP dorneltDataGram(SEXP z, SEXP columns, SEXP unit, SEXP threads) {
  const char *entry = "dorneltDataGram";
  int N = 0, p = 0;
  readData(entry, z, &N, &p);
  const bool unitDiagonal = readFlag(entry, unit, "unit");
  const int t = readThreads(entry, threads);
  SEXP cols = columns == R_NilValue ? R_NilValue : readColumns(entry, columns, p, "columns");
  Rf_protect(cols);
  const R_xlen_t m = cols == R_NilValue ? p : Rf_xlength(cols);
  if (m > INT_MAX) Rf_error("%s: %ld columns are too many for a matrix", entry, static_cast<long>(m));
  SEXP S = Rf_protect(Rf_allocMatrix(REALSXP, static_cast<int>(m), static_cast<int>(m)));

  // Phase 2.
  const bool ok = gramPhase(REAL(z), N, p, cols == R_NilValue ? nullptr : INTEGER(cols),
                            static_cast<int>(m), unitDiagonal, REAL(S), t);

  // Phase 3.
  if (!ok) Rf_error("%s: could not allocate the product's scratch (no memory)", entry);
  Rf_unprotect(2);
  return S;
}

extern "C" SEXP dorneltDataScreen(SEXP z, SEXP threshold, SEXP threads) {
  const char *entry = "dorneltDataScreen";
  int N = 0, p = 0;
  readData(entry, z, &N, &p);
  if (TYPEOF(threshold) != REALSXP || Rf_xlength(threshold) != 1 || std::isnan(REAL(threshold)[0]))
    Rf_error("%s: 'threshold' must be one number", entry);
  const double bound = REAL(threshold)[0];
  const int t = readThreads(entry, threads);

  // Phase 2.
  dornelt::DataPairs found{nullptr, 0};
  const bool ok = screenPhase(REAL(z), N, p, bound, &found, t);

  // Phase 3.  The pairs are copied into R vectors; should an allocation jump, they are
  // freed on the way out.
  if (!ok) Rf_error("%s: could not allocate the screen's scratch (no memory)", entry);
  SEXP token = Rf_protect(R_MakeUnwindCont());
  SEXP out = Rf_protect(R_UnwindProtect(copyPairs, &found, freePairsOnJump, &found, token));
  dornelt::scratchFree(found.pairs);
  Rf_unprotect(2);
  return out;
}

extern "C" SEXP dorneltDataPairs(SEXP z, SEXP i, SEXP j, SEXP unit, SEXP threads) {
  const char *entry = "dorneltDataPairs";
  int N = 0, p = 0;
  readData(entry, z, &N, &p);
  if (Rf_xlength(i) != Rf_xlength(j)) Rf_error("%s: 'i' and 'j' must have one length", entry);
  const bool unitDiagonal = readFlag(entry, unit, "unit");
  const int t = readThreads(entry, threads);
  SEXP rows = Rf_protect(readColumns(entry, i, p, "i"));
  SEXP cols = Rf_protect(readColumns(entry, j, p, "j"));
  const R_xlen_t k = Rf_xlength(rows);
  SEXP out = Rf_protect(Rf_allocVector(REALSXP, k));

  // Phase 2.
  const bool ok = pairsPhase(REAL(z), N, p, INTEGER(rows), INTEGER(cols),
                             static_cast<std::size_t>(k), unitDiagonal, REAL(out), t);

  // Phase 3.
  if (!ok) Rf_error("%s: the pairs' pass failed", entry);
  Rf_unprotect(3);
  return out;
}
