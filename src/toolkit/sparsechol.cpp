// The sparse Cholesky factor behind sparseLogDet and sparseInverse (sparsechol.h):
// Eigen's SimplicialLLT with AMD ordering.  The symbolic analysis gives the column counts
// of L before any numeric work, so that a matrix that fills in is refused at the cost of
// the analysis.
#include "sparsechol.h"

#include <cmath>
#include <cstddef>
#include <new>
#include <vector>

#include <Eigen/OrderingMethods>
#include <Eigen/SparseCholesky>
#include <Eigen/SparseCore>

#include "fpcontract.h"  // always the last include

namespace dornelt {
namespace {

typedef Eigen::SparseMatrix<double, Eigen::ColMajor, int> Sparse;
typedef Eigen::SimplicialLLT<Sparse, Eigen::Lower, Eigen::AMDOrdering<int> > Factor;

// The factor with its symbolic analysis readable: after analyzePattern the column
// pointers of L hold the column counts (the diagonal included).
struct CountedFactor : Factor {
  const int *columnStarts() const { return this->m_matrix.outerIndexPtr(); }
  const Sparse &factorL() const { return this->m_matrix; }
};

// The work of the inverse's solves from L's column counts: column k of (P A P')^-1 from
// row k down takes the columns k .. n - 1 of L forwards and back, 4 flops an entry.
double solveWork(const int *lp, int n) {
  double work = 0.0;
  for (int c = 0; c < n; ++c)
    work += 4.0 * static_cast<double>(lp[c + 1] - lp[c]) * static_cast<double>(c + 1);
  return work;
}

// The inverse from the factor L L' = P A P' (variable[r]: the variable of A at row r of
// P A P'), column by column of Z = (P A P')^-1 = L^-T L^-1: for
// column k, y = L^-1 e_k has no entry above k, and Z_jk for j >= k needs only rows k ..
// n - 1 of the back substitution L' z = y.  Each Z_jk (j >= k) is written at both of
// its places in A's order, so the inverse is exactly symmetric.
void inverseFrom(const Sparse &L, int n, const int *variable, double *inverse, double *y) {
  const int *lo = L.outerIndexPtr(), *li = L.innerIndexPtr();
  const double *lx = L.valuePtr();
  for (int k = 0; k < n; ++k) {
    for (int i = k; i < n; ++i) y[i] = 0.0;
    y[k] = 1.0;
    for (int c = k; c < n; ++c) {  // L y = e_k; L's diagonal first in each column
      const double v = y[c] / lx[lo[c]];
      y[c] = v;
      if (v == 0.0) continue;
      for (int e = lo[c] + 1; e < lo[c + 1]; ++e) y[li[e]] -= lx[e] * v;
    }
    for (int c = n - 1; c >= k; --c) {  // L' z = y, in place
      double t = y[c];
      for (int e = lo[c] + 1; e < lo[c + 1]; ++e) t -= lx[e] * y[li[e]];
      y[c] = t / lx[lo[c]];
    }
    const std::size_t vk = static_cast<std::size_t>(variable[k]);
    for (int j = k; j < n; ++j) {
      const std::size_t vj = static_cast<std::size_t>(variable[j]);
      inverse[vj + vk * n] = y[j];
      inverse[vk + vj * n] = y[j];
    }
  }
}

SparseCholStatus run(const double *A, int n, double flopBudget, SparseChol *out,
                     double *inverse = nullptr) {
  // The lower triangle's nonzeros, column by column.
  std::size_t count = 0;
  for (int j = 0; j < n; ++j) {
    const double *col = A + static_cast<std::size_t>(j) * n;
    for (int i = j; i < n; ++i) count += col[i] != 0.0;
  }
  Sparse M(n, n);  // compressed, filled in place
  M.resizeNonZeros(static_cast<Eigen::Index>(count));
  int *outer = M.outerIndexPtr(), *inner = M.innerIndexPtr();
  double *value = M.valuePtr();
  std::size_t at = 0;
  for (int j = 0; j < n; ++j) {
    outer[j] = static_cast<int>(at);
    const double *col = A + static_cast<std::size_t>(j) * n;
    for (int i = j; i < n; ++i)
      if (col[i] != 0.0) {
        inner[at] = i;
        value[at] = col[i];
        ++at;
      }
  }
  outer[n] = static_cast<int>(at);

  CountedFactor f;
  f.analyzePattern(M);
  if (f.info() != Eigen::Success) return SparseCholStatus::failed;
  const int *lp = f.columnStarts();
  double flops = 0.0;
  for (int j = 0; j < n; ++j) {
    const double c = static_cast<double>(lp[j + 1] - lp[j]);
    flops += c * c;
  }
  out->nnzL = static_cast<double>(lp[n]);
  if (inverse != nullptr) flops += solveWork(lp, n);
  out->flops = flops;
  out->rowCount = 0;
  if (!(flops <= flopBudget)) return SparseCholStatus::tooMuchFill;
  f.factorize(M);
  if (f.info() == Eigen::NumericalIssue) return SparseCholStatus::notDefinite;
  if (f.info() != Eigen::Success) return SparseCholStatus::failed;
  // L's diagonal comes first in each column; its rows' counts bound the terms of every
  // entry of L L'.
  const Sparse &L = f.factorL();
  const int *lo = L.outerIndexPtr(), *li = L.innerIndexPtr();
  const double *lx = L.valuePtr();
  std::vector<int> rows(static_cast<std::size_t>(n), 0);
  double sum = 0.0;
  for (int j = 0; j < n; ++j) {
    const double d = lx[lo[j]];
    if (!(d > 0.0) || !std::isfinite(d)) return SparseCholStatus::notDefinite;
    sum += std::log(d);
    for (int k = lo[j]; k < lo[j + 1]; ++k) ++rows[li[k]];
  }
  int most = 0;
  for (int i = 0; i < n; ++i)
    if (rows[i] > most) most = rows[i];
  out->logdet = 2.0 * sum;
  out->rowCount = most;
  if (inverse != nullptr) {
    // Eigen's P maps variable i of A to row q[i] of P A P'.
    const int *q = f.permutationP().indices().data();
    std::vector<int> variable(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) variable[static_cast<std::size_t>(q[i])] = i;
    std::vector<double> y(static_cast<std::size_t>(n));
    inverseFrom(L, n, variable.data(), inverse, y.data());
  }
  return SparseCholStatus::done;
}

}  // namespace

SparseCholStatus sparseInverse(const double *A, int n, double flopBudget, double *inverse,
                               SparseChol *out) noexcept {
  if (n < 0) return SparseCholStatus::failed;
  out->logdet = 0.0;
  out->rowCount = 0;
  out->nnzL = 0.0;
  out->flops = 0.0;
  if (n == 0) return SparseCholStatus::done;
  try {
    return run(A, n, flopBudget, out, inverse);
  } catch (...) {
    return SparseCholStatus::failed;
  }
}

SparseCholStatus sparseLogDet(const double *A, int n, double flopBudget,
                              SparseChol *out) noexcept {
  return sparseInverse(A, n, flopBudget, nullptr, out);
}

}  // namespace dornelt
