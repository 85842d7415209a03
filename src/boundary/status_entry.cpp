// The table of stops for R: names and messages, from the one table in status.h.
#include "boundary.h"
#include "entries.h"

// dorneltStatusTable(): the table of stops, a list of three character vectors: name,
// brief and message.
extern "C" SEXP dorneltStatusTable() {
  const int k = dornelt::kStatusCount;
  SEXP name = Rf_protect(Rf_allocVector(STRSXP, k));
  SEXP brief = Rf_protect(Rf_allocVector(STRSXP, k));
  SEXP message = Rf_protect(Rf_allocVector(STRSXP, k));
  for (int i = 0; i < k; ++i) {
    SET_STRING_ELT(name, i, Rf_mkChar(dornelt::kStatusText[i].name));
    SET_STRING_ELT(brief, i, Rf_mkChar(dornelt::kStatusText[i].brief));
    SET_STRING_ELT(message, i, Rf_mkChar(dornelt::kStatusText[i].message));
  }
  dornelt::ResultList ans(3);
  ans.set("name", name);
  ans.set("brief", brief);
  ans.set("message", message);
  Rf_unprotect(5);
  return ans.get();
}
