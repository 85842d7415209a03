// The certificate's support: which entries the gap proves zero or nonzero, which are kept
// in the precision, and the log determinant of that sparse precision.  The tests of an
// entry are the comparisons of certify.cpp's support rule, term for term, so the same
// pair gives the same proofs wherever they are computed.
#include <cmath>
#include <cstddef>
#include <cstring>

#include "certbands.h"
#include "certificate.h"
#include "dornelt.h"
#include "support.h"
#include "fpcontract.h"  // always the last include

namespace {
const double kEps = 2.220446049250313e-16;

struct Decision {
  bool zero, nonzero, keep;
};

// The tests of the off-diagonal entry at (i, j) with |X_ij| = x.  Every test that reads x
// compares a nonnegative multiple of it with a bound that is not negative (or NaN, which
// proves nothing) or with the relative slack, so an entry that is not kept is not kept
// at x = 0 either: a precision that holds the kept entries of X and zeros elsewhere gets
// the same decisions as X.  radii: delta, cross, residual.
inline Decision decideAt(const CertPair *c, double x, const double *d, const double *dd,
                         const double *cols, const double *radii, int i, int j,
                         std::ptrdiff_t at) {
  const double s = c->S[at], r = c->rho != nullptr ? c->rho[at] : c->rhoScalar;
  const double dist = std::fabs(c->U[at] - s);
  const double scale = dd[i] * dd[j];
  Decision e;
  // The scaled slack, less its own rounding, must exceed delta >= |U'*_ij - U'_ij|.
  e.zero = ((r - dist) - (4.0 * kEps) * (std::fabs(s) + r)) * scale > radii[0];
  // The entrywise bound on |X'*_ij - X'_ij|, from the columns i and j of X'.
  const double ci = cols[i], cj = cols[j];
  const double bound = radii[1] * (ci * cj) + radii[2] * (cj < ci ? cj : ci);
  e.nonzero = x / scale > bound;
  // Undecided entries follow the support rule (support.h).
  e.keep = e.nonzero || (!e.zero && dornelt::keptEntry(x, d[i] * d[j], dist, r));
  if (c->forced != nullptr && c->forced[at] != 0) {  // zero by construction
    e.zero = true;
    e.nonzero = false;
    e.keep = false;
  }
  return e;
}

inline std::ptrdiff_t cell(int i, int j, int n) {
  return i + static_cast<std::ptrdiff_t>(j) * n;
}
}  // namespace

namespace {
// The counts of the decision over every entry off the diagonal (proven zeros, proven
// nonzeros, undecided), column by column in the passes' chunks, with mark(i, j, at,
// kept, unsettled) told the outcome of every entry of column j in order (the diagonal
// as neither kept nor undecided), so that each form of the masks counts alike.
template <class Mark>
void decideColumns(const CertPair *c, const double *d, const double *dd, const double *cols,
                   const double *radii, double *counts, const Mark &mark) {
  const int n = c->n;
  struct Partial {
    double zeros, nonzeros, open;
  };
  const Partial all = dornelt::certColumnPass(
      n, c->threads, Partial{0.0, 0.0, 0.0},
      [&](int j, Partial &q) {
        for (int i = 0; i < n; ++i) {
          const std::ptrdiff_t at = cell(i, j, n);
          int kept = 0, unsettled = 0;
          if (i != j) {  // a graph: the diagonal is neither kept nor decided
            const Decision e = decideAt(c, std::fabs(c->X[at]), d, dd, cols, radii, i, j, at);
            kept = e.keep ? 1 : 0;
            unsettled = !(e.zero || e.nonzero) ? 1 : 0;
            q.zeros += e.zero ? 1.0 : 0.0;
            q.nonzeros += e.nonzero ? 1.0 : 0.0;
          }
          q.open += unsettled;
          mark(i, j, at, kept, unsettled);
        }
      },
      [](Partial &into, const Partial &q) {
        into.zeros += q.zeros;
        into.nonzeros += q.nonzeros;
        into.open += q.open;
      });
  counts[0] = all.zeros;
  counts[1] = all.nonzeros;
  counts[2] = all.open;
}
}  // namespace

void cert_decide(const CertPair *c, const double *d, const double *dd, const double *cols,
                 const double *radii, int *keep, int *undecided, double *counts) {
  decideColumns(c, d, dd, cols, radii, counts,
                [&](int, int, std::ptrdiff_t at, int kept, int unsettled) {
                  keep[at] = kept;
                  undecided[at] = unsettled;
                });
}

void cert_decidecount(const CertPair *c, const double *d, const double *dd, const double *cols,
                      const double *radii, int *keptAbove, int *openAbove, double *counts) {
  // A column is one thread's, its entries in order from i = 0: its tallies start there.
  decideColumns(c, d, dd, cols, radii, counts,
                [&](int i, int j, std::ptrdiff_t, int kept, int unsettled) {
                  if (i == 0) keptAbove[j] = openAbove[j] = 0;
                  if (i < j) {
                    keptAbove[j] += kept;
                    openAbove[j] += unsettled;
                  }
                });
}

void cert_decidepairs(const CertPair *c, const double *d, const double *dd, const double *cols,
                      const double *radii, const int *keptStart, const int *openStart,
                      int *support, std::ptrdiff_t supportCount, int *undecided,
                      std::ptrdiff_t undecidedCount) {
  const int n = c->n;
  struct Partial {};
  dornelt::certColumnPass(
      n, c->threads, Partial{},
      [&](int j, Partial &) {
        std::ptrdiff_t k = keptStart[j], u = openStart[j];
        for (int i = 0; i < j; ++i) {
          const std::ptrdiff_t at = cell(i, j, n);
          const Decision e = decideAt(c, std::fabs(c->X[at]), d, dd, cols, radii, i, j, at);
          if (e.keep) {
            support[k] = i;
            support[k + supportCount] = j;
            ++k;
          }
          if (!(e.zero || e.nonzero)) {
            undecided[u] = i;
            undecided[u + undecidedCount] = j;
            ++u;
          }
        }
      },
      [](Partial &, const Partial &) {});
}

void cert_keepsparse(const CertPair *c, const double *d, const double *dd, const double *cols,
                     const double *radii, double *P) {
  const int n = c->n;
  struct Partial {};
  dornelt::certColumnPass(
      n, c->threads, Partial{},
      [&](int j, Partial &) {
        for (int i = 0; i < n; ++i) {
          const std::ptrdiff_t at = cell(i, j, n);
          const double x = c->X[at];
          P[at] = i == j ? x
                         : x * (decideAt(c, std::fabs(x), d, dd, cols, radii, i, j, at).keep
                                    ? 1.0 : 0.0);
        }
      },
      [](Partial &, const Partial &) {});
}

double cert_keepchanges(const CertPair *c, const double *d, const double *dd,
                        const double *cols, const double *before, const double *after) {
  const int n = c->n;
  struct Partial {
    double changed;
  };
  return dornelt::certColumnPass(
             n, c->threads, Partial{0.0},
             [&](int j, Partial &q) {
               for (int i = 0; i < n; ++i) {
                 if (i == j) continue;
                 const std::ptrdiff_t at = cell(i, j, n);
                 const double x = std::fabs(c->X[at]);
                 const bool was = decideAt(c, x, d, dd, cols, before, i, j, at).keep;
                 const bool is = decideAt(c, x, d, dd, cols, after, i, j, at).keep;
                 q.changed += was != is ? 1.0 : 0.0;
               }
             },
             [](Partial &into, const Partial &q) { into.changed += q.changed; })
      .changed;
}

int cert_symmetric(const double *A, int n) {
  const int tile = 32;  // the mirror of a tile is read while it is still in cache
  for (int j0 = 0; j0 < n; j0 += tile)
    for (int i0 = j0; i0 < n; i0 += tile) {
      const int j1 = j0 + tile < n ? j0 + tile : n, i1 = i0 + tile < n ? i0 + tile : n;
      for (int j = j0; j < j1; ++j)
        for (int i = i0 > j + 1 ? i0 : j + 1; i < i1; ++i)
          if (std::memcmp(A + cell(i, j, n), A + cell(j, i, n), sizeof(double)) != 0) return 0;
    }
  return 1;
}

double cert_logdetkeep(double *A, int n, double *diagonal) {
  if (n <= 0) return 0.0;
  for (int i = 0; i < n; ++i) diagonal[i] = A[cell(i, i, n)];
  // The factor overwrites the lower triangle only; the upper one and the saved diagonal
  // restore A exactly, whether or not the factorisation succeeded.
  const double logdet = real_spdlogdet(A, n);
  for (int j = 0; j < n; ++j) {
    A[cell(j, j, n)] = diagonal[j];
    for (int i = j + 1; i < n; ++i) A[cell(i, j, n)] = A[cell(j, i, n)];
  }
  return logdet;
}
