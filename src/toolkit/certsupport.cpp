// The certificate's support: which entries the gap proves zero or nonzero, which are kept
// in the precision, and the log determinant of that sparse precision.  The tests of an
// entry are the comparisons of R/certificate.R, term for term, so the same pair gives
// the same proofs wherever they are computed.
#include <cmath>
#include <cstddef>
#include <cstring>

#include "dornelt.h"
#include "fpcontract.h"  // always the last include

namespace {
const double kEps = 2.220446049250313e-16;
}  // namespace

void cert_decide(const CertPair *c, const double *d, const double *dd, double delta,
                 double bound, const int *prior, int *keep, int *undecided, double *counts) {
  const int n = c->n;
  double zeros = 0.0, nonzeros = 0.0, changed = 0.0, open = 0.0;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const std::ptrdiff_t at = i + static_cast<std::ptrdiff_t>(j) * n;
      int kept = 0, unsettled = 0;
      if (i != j) {  // a graph: the diagonal is neither kept nor decided
        const double s = c->S[at], r = c->rho != nullptr ? c->rho[at] : c->rhoScalar;
        const double dist = std::fabs(c->U[at] - s), x = std::fabs(c->X[at]);
        const double scale = dd[i] * dd[j];
        // The scaled slack, less its own rounding, must exceed delta >= |U'*_ij - U'_ij|.
        bool zero = ((r - dist) - (4.0 * kEps) * (std::fabs(s) + r)) * scale > delta;
        bool nonzero = x / scale > bound;
        // Relative slack of the box; an unpenalised entry has none.
        const double rel = r > 0.0 ? 1.0 - dist / r : (c->rho != nullptr ? 0.0 : 0.0 * dist);
        const double pc = x / (d[i] * d[j]);
        bool k = nonzero || (!zero && !std::isnan(pc) && pc > rel);
        if (c->forced != nullptr && c->forced[at] != 0) {  // zero by construction
          zero = true;
          nonzero = false;
          k = false;
        }
        kept = k ? 1 : 0;
        unsettled = !(zero || nonzero) ? 1 : 0;
        zeros += zero ? 1.0 : 0.0;
        nonzeros += nonzero ? 1.0 : 0.0;
      }
      const int before = prior != nullptr ? (prior[at] != 0 ? 1 : 0) : 0;
      changed += before != kept ? 1.0 : 0.0;
      open += unsettled;
      keep[at] = kept;
      undecided[at] = unsettled;
    }
  counts[0] = zeros;
  counts[1] = nonzeros;
  counts[2] = changed;
  counts[3] = open;
}

void cert_sparse(const double *X, const int *keep, int n, double *P) {
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const std::ptrdiff_t at = i + static_cast<std::ptrdiff_t>(j) * n;
      P[at] = i == j ? X[at] : X[at] * (keep[at] != 0 ? 1.0 : 0.0);
    }
}

int cert_symmetric(const double *A, int n) {
  for (int j = 0; j < n; ++j)
    for (int i = j + 1; i < n; ++i)
      if (std::memcmp(A + i + static_cast<std::ptrdiff_t>(j) * n,
                      A + j + static_cast<std::ptrdiff_t>(i) * n, sizeof(double)) != 0)
        return 0;
  return 1;
}

double cert_logdetkeep(double *A, int n, double *diagonal) {
  if (n <= 0) return 0.0;
  for (int i = 0; i < n; ++i) diagonal[i] = A[i + static_cast<std::ptrdiff_t>(i) * n];
  // The factor overwrites the lower triangle only; the upper one and the saved diagonal
  // restore A exactly, whether or not the factorisation succeeded.
  const double logdet = real_spdlogdet(A, n);
  for (int j = 0; j < n; ++j) {
    A[j + static_cast<std::ptrdiff_t>(j) * n] = diagonal[j];
    for (int i = j + 1; i < n; ++i)
      A[i + static_cast<std::ptrdiff_t>(j) * n] = A[j + static_cast<std::ptrdiff_t>(i) * n];
  }
  return logdet;
}
