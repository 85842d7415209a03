// The certificate's sums over the entries of a pair (U, X), each in one pass over the
// columns with no n-by-n temporary.  Each term is formed exactly as the R reference
// writes it; the sums are accumulated in long double in column-major order, a chunk of
// columns at a time (certbands.h, on the pair's threads; one chunk up to 128 columns, as
// R's sum() does), so the statistics agree with an R evaluation to the last bits.
#include <cmath>
#include <cstddef>
#include <limits>

#include "cbuffer.h"
#include "certbands.h"
#include "certificate.h"
#include "dornelt.h"
#include "scratch.h"
#include "fpcontract.h"  // always the last include

namespace {
const double kEps = 2.220446049250313e-16;

inline double widthAt(const CertPair *c, std::ptrdiff_t at) {
  return c->rho != nullptr ? c->rho[at] : c->rhoScalar;
}
inline bool heldAt(const CertPair *c, std::ptrdiff_t at) {
  return c->forced != nullptr && c->forced[at] != 0;
}
// The larger of a and b, NaN once either is NaN (R's max()).
inline double maxNaN(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<double>::quiet_NaN();
  return b > a ? b : a;
}
// sqrt(pmax(v, 0)): NaN stays NaN.
inline double rootPos(double v) { return std::sqrt(v < 0.0 ? 0.0 : v); }
}  // namespace

void cert_pairstats(const CertPair *c, const double *dU, const double *dd,
                    const double *top, double *out) {
  const int n = c->n;
  const double ninf = -std::numeric_limits<double>::infinity();
  struct Partial {
    double excess, L;
    long double cholU, normU, normX;
  };
  const Partial none{ninf, 0.0, 0.0L, 0.0L, 0.0L};
  const Partial all = dornelt::certColumnPass(
      n, c->threads, none,
      [&](int j, Partial &q) {
        long double col = 0.0L;
        for (int i = 0; i < n; ++i) {
          const std::ptrdiff_t at = i + static_cast<std::ptrdiff_t>(j) * n;
          const double s = c->S[at], u = c->U[at], x = c->X[at], r = widthAt(c, at);
          const bool held = heldAt(c, at);
          // Outside the box by more than a few ulps of |S_ij| + rho_ij; a held entry is
          // free.
          const double over =
              held ? ninf : (std::fabs(u - s) - r) - (4.0 * kEps) * (std::fabs(s) + r);
          q.excess = maxNaN(q.excess, over);
          q.cholU += std::fabs(x) * (dU[i] * dU[j]);
          const double scale = dd[i] * dd[j];
          col += held ? top[i] * top[j] : (std::fabs(s) + r) * scale;
          const double us = u * scale, xs = x / scale;
          q.normU += us * us;
          q.normX += xs * xs;
        }
        q.L = maxNaN(q.L, static_cast<double>(col));
      },
      [](Partial &into, const Partial &q) {
        into.excess = maxNaN(into.excess, q.excess);
        into.L = maxNaN(into.L, q.L);
        into.cholU += q.cholU;
        into.normU += q.normU;
        into.normX += q.normX;
      });
  out[0] = all.excess;
  out[1] = static_cast<double>(all.cholU);
  out[2] = all.L;
  out[3] = static_cast<double>(all.normU);
  out[4] = static_cast<double>(all.normX);
}

void cert_primalterms(const CertPair *c, const double *P, double *dP, double *out) {
  const int n = c->n;
  for (int i = 0; i < n; ++i) dP[i] = rootPos(P[i + static_cast<std::ptrdiff_t>(i) * n]);
  struct Partial {
    long double inner, pen, absInner, chol;
  };
  const Partial all = dornelt::certColumnPass(
      n, c->threads, Partial{0.0L, 0.0L, 0.0L, 0.0L},
      [&](int j, Partial &q) {
        for (int i = 0; i < n; ++i) {
          const std::ptrdiff_t at = i + static_cast<std::ptrdiff_t>(j) * n;
          const double p = P[at], sp = c->S[at] * p;
          q.inner += sp;
          q.absInner += std::fabs(sp);
          q.pen += widthAt(c, at) * std::fabs(p);
          q.chol += std::fabs(c->U[at]) * (dP[i] * dP[j]);
        }
      },
      [](Partial &into, const Partial &q) {
        into.inner += q.inner;
        into.pen += q.pen;
        into.absInner += q.absInner;
        into.chol += q.chol;
      });
  out[0] = static_cast<double>(all.inner);
  out[1] = static_cast<double>(all.pen);
  out[2] = static_cast<double>(all.absInner);
  out[3] = static_cast<double>(all.chol);
}

int cert_residualblock(int n) { return n < 64 ? (n > 0 ? n : 1) : 64; }

std::size_t cert_residualwork(int n, const CertBlocks *blocks) {
  if (blocks == nullptr)
    return static_cast<std::size_t>(n > 0 ? n : 1) * (cert_residualblock(n) + 1);
  const std::size_t m = static_cast<std::size_t>(cert_largestblock(blocks));
  return m * m + 2 * m * cert_residualblock(static_cast<int>(m)) + (n > 0 ? n : 1);
}

namespace {

// Folds the columns j0 .. j0 + w - 1 of X U - I over one block (rows[p] the variable of
// its row p; null for the whole matrix) into the largest entry and the scaled sum of
// squares.  E holds X U on entry, m rows by w columns.
void foldResidual(double *E, int m, int w, int j0, const int *rows, const double *inv,
                  const double *dd, double *worst, long double *frob2) {
  for (int jj = 0; jj < w; ++jj) {
    const int q = j0 + jj;
    const int j = rows != nullptr ? rows[q] : q;
    double *e = E + static_cast<std::ptrdiff_t>(jj) * m;
    e[q] -= 1.0;
    for (int p = 0; p < m; ++p) {
      const int i = rows != nullptr ? rows[p] : p;
      *worst = maxNaN(*worst, std::fabs(e[p]));
      const double t = e[p] * (inv[i] * dd[j]);
      *frob2 += t * t;
    }
  }
}

}  // namespace

void cert_residual(const double *U, const double *X, const double *dd, int n,
                   const CertBlocks *blocks, double *work, double *out) {
  double worst = 0.0;
  long double frob2 = 0.0L;
  if (blocks == nullptr) {
    const int block = cert_residualblock(n);
    double *E = work, *inv = work + static_cast<std::ptrdiff_t>(n) * block;
    for (int i = 0; i < n; ++i) inv[i] = 1.0 / dd[i];
    for (int j0 = 0; j0 < n; j0 += block) {
      const int w = n - j0 < block ? n - j0 : block;
      real_matprod(n, w, X, n, U + static_cast<std::ptrdiff_t>(j0) * n, n, E, n);
      foldResidual(E, n, w, j0, nullptr, inv, dd, &worst, &frob2);
    }
  } else {
    // Off the blocks every product X_ik U_kj has a zero factor: X U - I is exactly zero
    // there, and each block's residual is formed from gathered copies of its X and of a
    // band of its U.
    const std::ptrdiff_t m0 = cert_largestblock(blocks);
    const std::ptrdiff_t band0 = cert_residualblock(static_cast<int>(m0));
    double *Xb = work, *Ub = Xb + m0 * m0, *E = Ub + m0 * band0, *inv = E + m0 * band0;
    for (int i = 0; i < n; ++i) inv[i] = 1.0 / dd[i];
    for (int b = 0; b < blocks->count; ++b) {
      const int *idx = blocks->order + blocks->starts[b];
      const int m = blocks->starts[b + 1] - blocks->starts[b];
      const int band = cert_residualblock(m);
      cert_gather(X, n, idx, m, nullptr, Xb);
      for (int j0 = 0; j0 < m; j0 += band) {
        const int w = m - j0 < band ? m - j0 : band;
        for (int jj = 0; jj < w; ++jj) {
          const double *col = U + static_cast<std::ptrdiff_t>(idx[j0 + jj]) * n;
          double *o = Ub + static_cast<std::ptrdiff_t>(jj) * m;
          for (int p = 0; p < m; ++p) o[p] = col[idx[p]];
        }
        real_matprod(m, w, Xb, m, Ub, m, E, m);
        foldResidual(E, m, w, j0, idx, inv, dd, &worst, &frob2);
      }
    }
  }
  double n1X = 0.0, n1U = 0.0;  // largest column sums of |X| and |U|, as LAPACK's dlange
  for (int j = 0; j < n; ++j) {
    double sx = 0.0, su = 0.0;
    for (int i = 0; i < n; ++i) {
      const std::ptrdiff_t at = i + static_cast<std::ptrdiff_t>(j) * n;
      sx = sx + std::fabs(X[at]);
      su = su + std::fabs(U[at]);
    }
    if (n1X < sx || std::isnan(sx)) n1X = sx;
    if (n1U < su || std::isnan(su)) n1U = su;
  }
  out[0] = worst;
  out[1] = static_cast<double>(frob2);
  out[2] = n1X;
  out[3] = n1U;
}

// The columns of |X'| = |X_ij| / (dd_i dd_j): their Euclidean norms, and the
// Collatz-Wielandt bound max_i (|X'| v)_i / v_i >= rho(|X'|) for v = 1 (the largest
// column sum), v = |X'| 1, |X'|^2 1, ...; the smallest of them is returned.  Each sweep
// forms y_j = sum_i |X'_ij| v_i down column j (|X'|^T v, which is |X'| v for a symmetric
// X), each product rounded to double before its long double sum, as R's colSums(A * v).
// The sweeps stop at a v with an entry that is not a normal positive number.
double cert_xcolumns(const double *X, const double *dd, int n, int sweeps, double *norms,
                     double *work) {
  double *v = work, *y = work + n;
  double best = 0.0;
  std::size_t nonzeros = 0;
  for (int j = 0; j < n; ++j) {
    const double *x = X + static_cast<std::ptrdiff_t>(j) * n;
    long double sq = 0.0L, sum = 0.0L;
    for (int i = 0; i < n; ++i) {
      if (x[i] == 0.0) continue;
      const double a = std::fabs(x[i]) / (dd[i] * dd[j]);
      sum += a;
      sq += a * a;
      ++nonzeros;
    }
    norms[j] = std::sqrt(static_cast<double>(sq));
    v[j] = static_cast<double>(sum);
    best = maxNaN(best, v[j]);
  }
  if (sweeps <= 0) return best;
  // The sweeps run over the nonzeros of |X'|, gathered once (column by column, rows
  // ascending: the order of the sums down the columns).
  const std::size_t start = static_cast<std::size_t>(n) + 1;
  dornelt::CBuffer<std::size_t> first(
      static_cast<std::size_t *>(dornelt::scratchMalloc(start * sizeof(std::size_t))));
  dornelt::CBuffer<int> rows(
      static_cast<int *>(dornelt::scratchMalloc((nonzeros + 1) * sizeof(int))));
  dornelt::CBuffer<double> values(
      static_cast<double *>(dornelt::scratchMalloc((nonzeros + 1) * sizeof(double))));
  if (!first || !rows || !values) return -1.0;
  {
    std::size_t e = 0;
    for (int j = 0; j < n; ++j) {
      first[j] = e;
      const double *x = X + static_cast<std::ptrdiff_t>(j) * n;
      for (int i = 0; i < n; ++i) {
        if (x[i] == 0.0) continue;
        rows[e] = i;
        values[e] = std::fabs(x[i]) / (dd[i] * dd[j]);
        ++e;
      }
    }
    first[n] = e;
  }
  for (int s = 0; s < sweeps; ++s) {
    for (int i = 0; i < n; ++i)
      if (!(v[i] >= 0x1p-500 && v[i] <= 0x1p500)) return best;
    double ratio = 0.0;
    for (int j = 0; j < n; ++j) {
      long double sum = 0.0L;
      for (std::size_t e = first[j]; e < first[j + 1]; ++e) {
        const double t = values[e] * v[rows[e]];
        sum += t;
      }
      y[j] = static_cast<double>(sum);
      ratio = maxNaN(ratio, y[j] / v[j]);
    }
    if (ratio < best) best = ratio;
    double *t = v;
    v = y;
    y = t;
  }
  return best;
}
