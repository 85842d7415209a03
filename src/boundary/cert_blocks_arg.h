// cert_blocks_arg.h - the certificate's blocks as its .Call entries take them: NULL, or
// the integer vector of the blocks (the count, the starts, the order; cert_blocks), checked
// before a pass indexes by it.
#ifndef DORNELT_CERT_BLOCKS_ARG_H
#define DORNELT_CERT_BLOCKS_ARG_H

#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

#include "certificate.h"
#include "dornelt.h"

namespace dornelt {

// The blocks of a matrix of order n (an R error when v is not such a vector), or false
// for NULL.
inline bool certBlocksArg(SEXP v, int n, const char *entry, CertBlocks *out) {
  if (v == R_NilValue) return false;
  const R_xlen_t len = Rf_xlength(v);
  if (TYPEOF(v) != INTSXP || len < 2) Rf_error("%s: 'blocks' must be NULL or an integer vector", entry);
  const int *b = INTEGER(v);
  const int count = b[0];
  if (count < 1 || count > n || len != static_cast<R_xlen_t>(count) + 2 + n)
    Rf_error("%s: 'blocks' does not describe blocks of order %d", entry, n);
  const int *starts = b + 1, *order = b + count + 2;
  bool ok = starts[0] == 0 && starts[count] == n;
  for (int k = 0; ok && k < count; ++k) ok = starts[k] < starts[k + 1];
  int *seen = reinterpret_cast<int *>(R_alloc(n, sizeof(int)));
  for (int i = 0; i < n; ++i) seen[i] = 0;
  for (int i = 0; ok && i < n; ++i) {
    ok = order[i] >= 0 && order[i] < n && seen[order[i]] == 0;
    if (ok) seen[order[i]] = 1;
  }
  if (!ok) Rf_error("%s: 'blocks' does not describe blocks of order %d", entry, n);
  out->order = order;
  out->starts = starts;
  out->count = count;
  return true;
}

}  // namespace dornelt

#endif
