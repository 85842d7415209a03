// The certificate's residual E = X U - I from the nonzeros of X: column j of X U is
// sum_k U_kj X[:, k] over the k with U_kj != 0, each term added to the rows of the
// nonzeros of column k of X, in the order of k, so that a fit's sparse X costs
// nnz(X) n operations instead of n^3.  A product of length n computed in any order has
// |fl(X U) - X U| <= gamma_n |X| |U| entrywise, the zero terms left out included (they
// are exact).  Where X is dense (more than an eighth of its entries nonzero) the columns
// are formed by the blocked product real_matprod instead, 64 at a time.
// Each column of E is formed, folded into its own sums and dropped by one thread, in the
// same order whatever the number of threads; the sums over the columns are then taken on
// the calling thread in the order of the columns, so the results are the same bits on
// every thread count.
#include <cmath>
#include <cstddef>
#include <limits>

#include "cbuffer.h"
#include "certificate.h"
#include "dense.h"
#include "dornelt.h"
#include "scratch.h"
#include "threads.h"
#include "fpcontract.h"  // always the last include

namespace {

const int kBand = 64;  // columns of a dense band

inline double maxNaN(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<double>::quiet_NaN();
  return b > a ? b : a;
}

template <class T> dornelt::CBuffer<T> scratchArray(std::size_t count) {
  return dornelt::CBuffer<T>(
      static_cast<T *>(dornelt::scratchMalloc((count > 0 ? count : 1) * sizeof(T))));
}

// What one column j of E leaves behind: max_i |E_ij|, sum_i (E_ij / dd_i * dd_j)^2, E_jj
// sum_i |U_ij| dd_i dd_j (the column sum of |U'|) and sum_i |U_ij| (as LAPACK's dlange).
struct ColumnSums {
  double worst, frob2, diagonal, absU, sumU;
};

struct Job {
  const double *U, *X, *dd, *inv;
  int n;
  // The nonzeros of X by columns (sparse), or null (dense).
  const std::ptrdiff_t *start;
  const int *row;
  const double *value;
  double *work;            // per part: n doubles (sparse) or n kBand (dense)
  ColumnSums *sums;        // per column
  int parts;
};

void foldColumn(const Job &b, const double *e, int j, ColumnSums *s) {
  const int n = b.n;
  const double *u = b.U + static_cast<std::ptrdiff_t>(j) * n;
  double worst = 0.0, sumU = 0.0;
  long double frob2 = 0.0L, absU = 0.0L;
  for (int i = 0; i < n; ++i) {
    sumU = sumU + std::fabs(u[i]);
    const double v = i == j ? e[i] - 1.0 : e[i];
    worst = maxNaN(worst, std::fabs(v));
    const double t = v * (b.inv[i] * b.dd[j]);
    frob2 += t * t;
    absU += std::fabs(u[i]) * (b.dd[i] * b.dd[j]);
  }
  s->worst = worst;
  s->frob2 = static_cast<double>(frob2);
  s->diagonal = e[j] - 1.0;
  s->absU = static_cast<double>(absU);
  s->sumU = sumU;
}

// The columns of part `part`: a contiguous band, the same for a given count of parts;
// whichever band a column falls in, it is formed by the same operations.
void residualPart(const void *context, int part) {
  const Job &b = *static_cast<const Job *>(context);
  const int n = b.n;
  const int per = (n + b.parts - 1) / b.parts;
  const int j0 = part * per, j1 = j0 + per < n ? j0 + per : n;
  if (b.start != nullptr) {
    double *e = b.work + static_cast<std::ptrdiff_t>(part) * n;
    for (int j = j0; j < j1; ++j) {
      for (int i = 0; i < n; ++i) e[i] = 0.0;
      const double *u = b.U + static_cast<std::ptrdiff_t>(j) * n;
      for (int k = 0; k < n; ++k) {
        const double ukj = u[k];
        if (ukj == 0.0) continue;
        for (std::ptrdiff_t q = b.start[k]; q < b.start[k + 1]; ++q)
          e[b.row[q]] += b.value[q] * ukj;
      }
      foldColumn(b, e, j, b.sums + j);
    }
    return;
  }
  double *E = b.work + static_cast<std::ptrdiff_t>(part) * n * kBand;
  for (int c0 = j0; c0 < j1; c0 += kBand) {
    const int w = j1 - c0 < kBand ? j1 - c0 : kBand;
    real_matprod(n, w, b.X, n, b.U + static_cast<std::ptrdiff_t>(c0) * n, n, E, n);
    for (int jj = 0; jj < w; ++jj)
      foldColumn(b, E + static_cast<std::ptrdiff_t>(jj) * n, c0 + jj, b.sums + c0 + jj);
  }
}

}  // namespace

int cert_sparseresidual(const double *U, const double *X, const double *dd, int n,
                        int threads, double *out) {
  for (int k = 0; k < 9; ++k) out[k] = 0.0;
  if (n <= 0) return 1;
  const std::size_t nn = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
  // The nonzeros of X, its column sums of |X| and of |X'| = |X_ij| / (dd_i dd_j), and
  // sum_jk |X_jk| |U_kj|, the scale of the rounding of tr(X U).
  std::size_t nnz = 0;
  double n1X = 0.0, n1Xs = 0.0;
  long double absXU = 0.0L;
  for (int k = 0; k < n; ++k) {
    const double *x = X + static_cast<std::ptrdiff_t>(k) * n;
    double sx = 0.0;
    long double sxs = 0.0L;
    for (int j = 0; j < n; ++j) {
      const double v = x[j];
      if (v == 0.0) continue;
      ++nnz;
      sx = sx + std::fabs(v);
      sxs += std::fabs(v) / (dd[j] * dd[k]);
      absXU += std::fabs(v) * std::fabs(U[k + static_cast<std::ptrdiff_t>(j) * n]);
    }
    if (n1X < sx || std::isnan(sx)) n1X = sx;
    n1Xs = maxNaN(n1Xs, static_cast<double>(sxs));
  }
  const bool sparse = 8.0 * static_cast<double>(nnz) <= static_cast<double>(nn);
  int parts = threads < 1 ? 1 : threads;
  if (parts > dornelt::kMaxThreads) parts = dornelt::kMaxThreads;
  if (parts > n) parts = n;

  dornelt::CBuffer<std::ptrdiff_t> start;
  dornelt::CBuffer<int> row;
  dornelt::CBuffer<double> value;
  if (sparse) {
    start = scratchArray<std::ptrdiff_t>(static_cast<std::size_t>(n) + 1);
    row = scratchArray<int>(nnz);
    value = scratchArray<double>(nnz);
    if (!start || !row || !value) return 0;
    std::ptrdiff_t q = 0;
    for (int k = 0; k < n; ++k) {
      start[k] = q;
      const double *x = X + static_cast<std::ptrdiff_t>(k) * n;
      for (int i = 0; i < n; ++i)
        if (x[i] != 0.0) {
          row[q] = i;
          value[q] = x[i];
          ++q;
        }
    }
    start[n] = q;
  }
  const std::size_t perPart = sparse ? static_cast<std::size_t>(n)
                                     : static_cast<std::size_t>(n) * kBand;
  dornelt::CBuffer<double> work = scratchArray<double>(perPart * parts + n);
  dornelt::CBuffer<ColumnSums> sums = scratchArray<ColumnSums>(static_cast<std::size_t>(n));
  if (!work || !sums) return 0;
  double *inv = work.get() + perPart * parts;
  for (int i = 0; i < n; ++i) inv[i] = 1.0 / dd[i];
  const Job job{U, X, dd, inv, n, sparse ? start.get() : nullptr, sparse ? row.get() : nullptr,
                sparse ? value.get() : nullptr, work.get(), sums.get(), parts};
  dornelt::shareParts(parts, residualPart, &job);

  double worst = 0.0, n1U = 0.0, n1Us = 0.0;
  long double frob2 = 0.0L, trace = 0.0L;
  for (int j = 0; j < n; ++j) {
    const ColumnSums &s = sums[j];
    worst = maxNaN(worst, s.worst);
    frob2 += s.frob2;
    trace += s.diagonal;
    n1Us = maxNaN(n1Us, s.absU);
    if (n1U < s.sumU || std::isnan(s.sumU)) n1U = s.sumU;
  }
  out[0] = worst;
  out[1] = static_cast<double>(frob2);
  out[2] = n1X;
  out[3] = n1U;
  out[4] = static_cast<double>(trace);
  out[5] = static_cast<double>(absXU);
  out[6] = n1Xs;
  out[7] = n1Us;
  out[8] = static_cast<double>(nnz);
  return 1;
}
