// The tables of stops (status.h) and of settings (settings.h) for R, each from its one
// native table.
#include "boundary.h"
#include "entries.h"
#include "settings.h"

// dorneltStatusTable(): the table of stops, a list of three character vectors, name,
// brief and message, and the integer vector rank.
extern "C" SEXP dorneltStatusTable() {
  const int k = dornelt::kStatusCount;
  SEXP name = Rf_protect(Rf_allocVector(STRSXP, k));
  SEXP brief = Rf_protect(Rf_allocVector(STRSXP, k));
  SEXP message = Rf_protect(Rf_allocVector(STRSXP, k));
  SEXP rank = Rf_protect(Rf_allocVector(INTSXP, k));
  for (int i = 0; i < k; ++i) {
    SET_STRING_ELT(name, i, Rf_mkChar(dornelt::kStatusText[i].name));
    SET_STRING_ELT(brief, i, Rf_mkChar(dornelt::kStatusText[i].brief));
    SET_STRING_ELT(message, i, Rf_mkChar(dornelt::kStatusText[i].message));
    INTEGER(rank)[i] = dornelt::kStatusText[i].rank;
  }
  dornelt::ResultList ans(4);
  ans.set("name", name);
  ans.set("brief", brief);
  ans.set("message", message);
  ans.set("rank", rank);
  Rf_unprotect(6);
  return ans.get();
}

// dorneltSettingTable(): the table of settings, a list of its columns: name, default,
// lower, upper, integral, the logical newton, fit and barrier (read by dorneltNewton,
// dorneltFit, dorneltBarrier from their control lists; none for a fixed rule) and meaning.
extern "C" SEXP dorneltSettingTable() {
  const int k = dornelt::kSettingCount;
  const char *const columns[] = {"name",    "default", "lower",   "upper",  "integral",
                                 "newton",  "fit",     "barrier", "meaning"};
  const int bits[] = {dornelt::kNewtonEntry, dornelt::kFitEntry, dornelt::kBarrierEntry};
  dornelt::ResultList ans(9);
  SEXP col[9];
  for (int c = 0; c < 9; ++c) {
    const SEXPTYPE type = c == 0 || c == 8 ? STRSXP : c <= 3 ? REALSXP : LGLSXP;
    col[c] = Rf_allocVector(type, k);
    ans.set(columns[c], col[c]);  // protected by the list from here
  }
  for (int i = 0; i < k; ++i) {
    const dornelt::SettingRow &row = dornelt::kSettings[i];
    SET_STRING_ELT(col[0], i, Rf_mkChar(row.name));
    REAL(col[1])[i] = row.value;
    REAL(col[2])[i] = row.lower;
    REAL(col[3])[i] = row.upper;
    LOGICAL(col[4])[i] = row.integral;
    for (int e = 0; e < 3; ++e) LOGICAL(col[5 + e])[i] = (row.entries & bits[e]) != 0;
    SET_STRING_ELT(col[8], i, Rf_mkChar(row.meaning));
  }
  Rf_unprotect(2);
  return ans.get();
}
