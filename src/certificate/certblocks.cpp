// The diagonal blocks of a pair (U, X) that the certificate factors one at a time.  A
// screened fit returns U and X block-diagonal; their log determinants, extreme
// eigenvalues and residual are then those of the blocks, at a fraction of the cost of
// the whole (a block of half the variables costs an eighth).  The blocks are read off
// the exact zeros of the two matrices themselves, so the certificate relies on nothing
// that produced them.
#include <cmath>
#include <cstddef>
#include <limits>

#include "certificate.h"
#include "dense.h"
#include "dornelt.h"
#include "fpcontract.h"  // always the last include

namespace {

int rootOf(int *parent, int i) {
  while (parent[i] != i) {
    parent[i] = parent[parent[i]];  // path halving
    i = parent[i];
  }
  return i;
}

}  // namespace

int cert_blocks(const double *U, const double *X, int n, int *order, int *starts,
                int *scratch) {
  if (n <= 0) {
    starts[0] = 0;
    return 0;
  }
  int *parent = scratch, *label = scratch + n;
  for (int i = 0; i < n; ++i) parent[i] = i;
  // Every entry is read, whatever its triangle: the blocks hold for a pair that is not
  // exactly symmetric too.
  for (int j = 0; j < n; ++j) {
    const double *u = U + static_cast<std::ptrdiff_t>(j) * n;
    const double *x = X + static_cast<std::ptrdiff_t>(j) * n;
    for (int i = 0; i < n; ++i) {
      if (i == j || (u[i] == 0.0 && x[i] == 0.0)) continue;
      const int a = rootOf(parent, i), b = rootOf(parent, j);
      if (a != b) parent[a < b ? b : a] = a < b ? a : b;  // the root is the first variable
    }
  }
  // Blocks numbered by their first variable; starts[b] counts the variables before b.
  int count = 0;
  for (int i = 0; i < n; ++i) {
    const int r = rootOf(parent, i);
    label[i] = r == i ? count++ : label[r];
  }
  for (int b = 0; b <= count; ++b) starts[b] = 0;
  for (int i = 0; i < n; ++i) ++starts[label[i] + 1];
  for (int b = 0; b < count; ++b) starts[b + 1] += starts[b];
  for (int b = 0; b < count; ++b) parent[b] = starts[b];  // next free place of block b
  for (int i = 0; i < n; ++i) order[parent[label[i]]++] = i;
  return count;
}

int cert_largestblock(const CertBlocks *blocks) {
  int largest = 0;
  for (int b = 0; b < blocks->count; ++b) {
    const int m = blocks->starts[b + 1] - blocks->starts[b];
    if (m > largest) largest = m;
  }
  return largest;
}

void cert_gather(const double *M, int n, const int *idx, int m, const double *scale,
                 double *out) {
  for (int q = 0; q < m; ++q) {
    const double *col = M + static_cast<std::ptrdiff_t>(idx[q]) * n;
    double *o = out + static_cast<std::ptrdiff_t>(q) * m;
    if (scale == nullptr) {
      for (int p = 0; p < m; ++p) o[p] = col[idx[p]];
    } else {
      const double dq = scale[idx[q]];
      for (int p = 0; p < m; ++p) o[p] = col[idx[p]] * (scale[idx[p]] * dq);
    }
  }
}

double cert_blocklogdet(const double *M, const double *scale, int n,
                        const CertBlocks *blocks, double *work) {
  double logdet = 0.0;
  for (int b = 0; b < blocks->count; ++b) {
    const int *idx = blocks->order + blocks->starts[b];
    const int m = blocks->starts[b + 1] - blocks->starts[b];
    cert_gather(M, n, idx, m, scale, work);
    const double v = real_spdlogdet(work, m);
    if (std::isnan(v)) return v;
    logdet += v;
  }
  return logdet;
}

int cert_blockextremes(const double *M, const double *scale, int n, const CertBlocks *blocks,
                       double *A, double *work, int lwork, double *values, double *out) {
  out[0] = std::numeric_limits<double>::infinity();
  out[1] = -std::numeric_limits<double>::infinity();
  for (int b = 0; b < blocks->count; ++b) {
    const int *idx = blocks->order + blocks->starts[b];
    const int m = blocks->starts[b + 1] - blocks->starts[b];
    cert_gather(M, n, idx, m, scale, A);
    const int info = real_symextremes(A, m, work, lwork, values);
    if (info != 0) return info;
    if (values[0] < out[0]) out[0] = values[0];
    if (values[m - 1] > out[1]) out[1] = values[m - 1];
  }
  return 0;
}

double cert_factorlogdet(const double *M, int n, const CertBlocks *blocks, double *A,
                         double *work, int threads) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  if (blocks == nullptr || blocks->count == 0) {
    const std::size_t nn = static_cast<std::size_t>(n > 0 ? n : 0) * static_cast<std::size_t>(n > 0 ? n : 0);
    for (std::size_t k = 0; k < nn; ++k) A[k] = M[k];
    double v = 0.0;
    return dornelt::spdFactor(A, n, &v, work, threads) ? v : nan;
  }
  double logdet = 0.0;
  for (int b = 0; b < blocks->count; ++b) {
    const int *idx = blocks->order + blocks->starts[b];
    const int m = blocks->starts[b + 1] - blocks->starts[b];
    cert_gather(M, n, idx, m, nullptr, A);
    double v = 0.0;
    if (!dornelt::spdFactor(A, m, &v, work, threads)) return nan;
    logdet += v;
  }
  return logdet;
}
