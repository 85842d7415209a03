// The screening's connected components and the exact asymmetry of a matrix, each in one
// pass with O(n) scratch (the R forms made n-by-n logical and double temporaries).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "dornelt.h"
#include "screening.h"
#include "fpcontract.h"  // always the last include

int screen_components(const double *S, const double *rho, double rhoScalar, int n,
                      int *comp, int *stack) {
  for (int i = 0; i < n; ++i) comp[i] = 0;
  int id = 0;
  for (int i = 0; i < n; ++i) {
    if (comp[i] != 0) continue;
    comp[i] = ++id;
    int top = 0;
    stack[top++] = i;
    while (top > 0) {
      const int v = stack[--top];
      // The edges of row v: |S_vk| > rho_vk, k != v.
      for (int k = 0; k < n; ++k) {
        if (comp[k] != 0 || k == v) continue;
        const std::ptrdiff_t at = v + static_cast<std::ptrdiff_t>(k) * n;
        const double r = rho != nullptr ? rho[at] : rhoScalar;
        if (std::fabs(S[at]) > r) {
          comp[k] = id;
          stack[top++] = k;
        }
      }
    }
  }
  return id;
}

// The pairs i > j in tiles of kAsymmetryTile columns, so that the transposed reads of a
// tile share their cache lines and pages (a row read alone is n loads a column apart);
// the largest |M_ij - M_ji| does not depend on the order.
double matrix_asymmetry(const double *M, int n) {
  const int kAsymmetryTile = 64;
  double worst = 0.0;
  for (int j0 = 0; j0 < n; j0 += kAsymmetryTile) {
    const int j1 = std::min(n, j0 + kAsymmetryTile);
    for (int i0 = j0; i0 < n; i0 += kAsymmetryTile) {
      const int i1 = std::min(n, i0 + kAsymmetryTile);
      for (int j = j0; j < j1; ++j)
        for (int i = std::max(i0, j + 1); i < i1; ++i) {
          const double a = std::fabs(M[i + static_cast<std::ptrdiff_t>(j) * n] -
                                     M[j + static_cast<std::ptrdiff_t>(i) * n]);
          if (std::isnan(a)) return std::numeric_limits<double>::quiet_NaN();
          if (a > worst) worst = a;
        }
    }
  }
  return worst;
}

namespace {

int rootOf(int *parent, int v) {
  while (parent[v] != v) {
    parent[v] = parent[parent[v]];
    v = parent[v];
  }
  return v;
}

}  // namespace

int dornelt::pairComponents(int n, const int *i, const int *j, std::size_t k, int *comp,
                            int *parent) noexcept {
  for (int v = 0; v < n; ++v) parent[v] = v;
  // The smaller root becomes the parent, so that every root is its component's first
  // vertex whatever the order of the edges.
  for (std::size_t e = 0; e < k; ++e) {
    const int a = rootOf(parent, i[e]), b = rootOf(parent, j[e]);
    if (a < b) parent[b] = a;
    else if (b < a) parent[a] = b;
  }
  int id = 0;
  for (int v = 0; v < n; ++v) {
    const int r = rootOf(parent, v);
    comp[v] = r == v ? ++id : comp[r];
  }
  return id;
}
