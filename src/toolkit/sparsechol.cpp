// The sparse Cholesky factor behind sparseLogDet (sparsechol.h): Eigen's SimplicialLLT
// with AMD ordering.  The symbolic analysis gives the column counts of L before any
// numeric work, so that a matrix that fills in is refused at the cost of the analysis.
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

SparseCholStatus run(const double *A, int n, double flopBudget, SparseChol *out) {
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
  return SparseCholStatus::done;
}

}  // namespace

SparseCholStatus sparseLogDet(const double *A, int n, double flopBudget,
                              SparseChol *out) noexcept {
  if (n < 0) return SparseCholStatus::failed;
  out->logdet = 0.0;
  out->rowCount = 0;
  out->nnzL = 0.0;
  out->flops = 0.0;
  if (n == 0) return SparseCholStatus::done;
  try {
    return run(A, n, flopBudget, out);
  } catch (...) {
    return SparseCholStatus::failed;
  }
}

}  // namespace dornelt
