// hessian_kernel.h - the body of the Newton steps' Hessian product, compiled generically
// (newton.cpp) and for AVX2 and FMA (hessian_wide.cpp).  Everything here has internal
// linkage, so neither compilation can stand in for the other.
#ifndef DORNELT_HESSIAN_KERNEL_H
#define DORNELT_HESSIAN_KERNEL_H

#include <algorithm>
#include <cstddef>

namespace dornelt {
namespace {

inline std::ptrdiff_t kat(int i, int j, int n) { return i + static_cast<std::ptrdiff_t>(j) * n; }

// x . y with four partial sums, so that the loop runs in vector registers.
inline double dot4(const double *x, const double *y, int n) {
  double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
  int l = 0;
  for (; l + 4 <= n; l += 4) {
    s0 += x[l] * y[l];
    s1 += x[l + 1] * y[l + 1];
    s2 += x[l + 2] * y[l + 2];
    s3 += x[l + 3] * y[l + 3];
  }
  for (; l < n; ++l) s0 += x[l] * y[l];
  return (s0 + s1) + (s2 + s3);
}

// Rows of a panel of the Hessian product.  Every panel reads all of W once to form its
// pairs' entries of y, so the panels are at least n / kPanelPasses rows high: at large n
// W no longer fits in the last-level cache, and the product would be bound by reading
// it from memory n / kPanel times.  On t threads each panel is 1 / t as high, down to
// kMinPanel rows, so that the threads' panels together take the scratch of
// max(b, t kMinPanel) rows rather than of t b.
// The rows of a panel do not change the sums (each entry of y is one dot product over
// all of W's rows, T's entries each a sum in the order of E's columns), only the speed.
const int kPanel = 128;
const int kMinPanel = 64;
const int kPanelPasses = 8;
// Columns of W Delta formed at a time before they are moved into the panel's rows.
const int kPanelChunk = 64;

inline int hessianPanelRows(int n, int threads) {
  int b = std::max(kPanel, (n + kPanelPasses - 1) / kPanelPasses);
  if (threads > 1) b = std::max(kMinPanel, b / threads);
  b = (b + 7) / 8 * 8;
  return std::max(1, std::min(n, b));
}

// Doubles of scratch of one thread's panels of `rows` rows: the panel's rows of T (n by
// rows) and the columns of T formed at a time (rows by kPanelChunk).
inline std::size_t hessianPanelWork(int n, int rows) {
  return static_cast<std::size_t>(rows) * (static_cast<std::size_t>(n) + kPanelChunk);
}

// Hessian product y = (W Delta W)_E for Delta given on E by d (n + pairs), by panels of
// rows R of T = W Delta: T_R: = W_R: Delta is formed column by column from the rows R of
// the columns of W (W symmetric: contiguous pieces of its columns, which stay in cache
// for a panel), kPanelChunk columns at a time, each chunk moved into the panel's rows
// while it is in the first-level cache, and y_ij = T_i: . W_:j for the pairs whose first
// index i is in R, the pairs of one column j taken together while W_:j is in cache.  Each
// column of W is then read from memory once per panel (n / b0 times per product), not
// once per pair.  The panels first, first + stride, ... of the product (each writes its own
// entries of y: the diagonal of its rows and the pairs whose first index is among them);
// panels of b0 rows (the last one lower), work holds hessianPanelWork(n, b0) doubles.
inline void hessianProductKernel(const double *W, int n, const int *colStart,
                                 const int *colRow, const int *colPair,
                                 const double *d, double *y, double *work, int b0,
                                 int first, int stride) {
  const double *dp = d + n;
  double *yp = y + n;
  double *rows = work;                                       // n by b, leading dimension n
  double *chunk = work + static_cast<std::ptrdiff_t>(b0) * n;  // b by kPanelChunk, ld b
  for (int r0 = first * b0; r0 < n; r0 += stride * b0) {
    const int b = std::min(b0, n - r0);
    for (int k0 = 0; k0 < n; k0 += kPanelChunk) {
      const int k1 = std::min(n, k0 + kPanelChunk);
      for (int k = k0; k < k1; ++k) {
        double *tk = chunk + static_cast<std::ptrdiff_t>(k - k0) * b;
        const double *wk = W + kat(r0, k, n);
        const double dk = d[k];
        for (int i = 0; i < b; ++i) tk[i] = dk * wk[i];
        // Four of the column's terms per pass over tk, added one after the other in the
        // order of E: the sums of one term per pass, with a quarter of the loads and
        // stores of tk.
        int e = colStart[k];
        const int eEnd = colStart[k + 1];
        for (; e + 4 <= eEnd; e += 4) {
          const double *w0 = W + kat(r0, colRow[e], n), *w1 = W + kat(r0, colRow[e + 1], n);
          const double *w2 = W + kat(r0, colRow[e + 2], n), *w3 = W + kat(r0, colRow[e + 3], n);
          const double c0 = dp[colPair[e]], c1 = dp[colPair[e + 1]];
          const double c2 = dp[colPair[e + 2]], c3 = dp[colPair[e + 3]];
          for (int i = 0; i < b; ++i) {
            double t = tk[i];
            t += c0 * w0[i];
            t += c1 * w1[i];
            t += c2 * w2[i];
            t += c3 * w3[i];
            tk[i] = t;
          }
        }
        for (; e < eEnd; ++e) {
          const double *wl = W + kat(r0, colRow[e], n);
          const double c = dp[colPair[e]];
          for (int i = 0; i < b; ++i) tk[i] += c * wl[i];
        }
      }
      for (int i = 0; i < b; ++i) {
        double *ri = rows + static_cast<std::ptrdiff_t>(i) * n;
        for (int k = k0; k < k1; ++k) ri[k] = chunk[i + static_cast<std::ptrdiff_t>(k - k0) * b];
      }
    }
    for (int i = 0; i < b; ++i)
      y[r0 + i] = dot4(rows + static_cast<std::ptrdiff_t>(i) * n, W + kat(0, r0 + i, n), n);
    for (int j = 0; j < n; ++j) {
      const double *wj = W + kat(0, j, n);
      for (int e = colStart[j]; e < colStart[j + 1]; ++e) {
        const int i = colRow[e];
        if (i >= j || i >= r0 + b) break;  // rows ascending; the pair once, from its first index
        if (i < r0) continue;
        yp[colPair[e]] = dot4(rows + static_cast<std::ptrdiff_t>(i - r0) * n, wj, n);
      }
    }
  }
}

}  // namespace
}  // namespace dornelt

#endif
