// Index ordering by descending key.  qsort hands its comparator only the two elements,
// so the keys reach cmp through the global cmpvec.
#include <algorithm>
#include <cstddef>
#include <cstdlib>

#include "dornelt.h"
#include "fpcontract.h"  // always the last include

double *cmpvec = nullptr;  // defined after the header's declaration: C linkage

namespace {
bool isNaN(double v) { return v != v; }

// Moves the indices of idx[first, last) whose keys are NaN to the front, keeping the
// given order within both groups; returns the end of the NaN block.  Divide and
// rotate: O(n log n) element moves, recursion depth log2(n), no scratch.
int *nanKeysFirst(int *first, int *last) {
  const std::ptrdiff_t count = last - first;
  if (count == 0) return first;
  if (count == 1) return isNaN(cmpvec[*first]) ? last : first;
  int *mid = first + count / 2;
  int *leftEnd = nanKeysFirst(first, mid);
  int *rightEnd = nanKeysFirst(mid, last);
  return std::rotate(leftEnd, mid, rightEnd);
}
}  // namespace

int cmp(const void *p, const void *q) {
  const double a = cmpvec[*static_cast<const int *>(p)];
  const double b = cmpvec[*static_cast<const int *>(q)];
  if (a > b) return -1;
  if (a < b) return 1;
  if (a == b) return 0;  // +0 and -0 included
  return -1;             // a or b is NaN
}

void modsort(const double *keys, int *idx, int n) {
  if (n <= 0) return;
  cblasR_dcopy(n, keys, 1, cmpvec, 1);
  // cmp answers -1 for both orders of a pair with a NaN key, which is no order at all;
  // qsort only ever sees the keys that are numbers.
  int *rest = nanKeysFirst(idx, idx + n);
  const std::ptrdiff_t tail = (idx + n) - rest;
  std::qsort(rest, static_cast<std::size_t>(tail), sizeof(int), cmp);
}
