// A symmetric rescaling D M D by a diagonal D, into a new matrix: the products are those
// of R's M * outer(d, d), M_ij (d_i d_j), with no n-by-n temporary for outer().
#include <cstddef>

#include "dornelt.h"

void real_symrescale(const double *M, const double *d, int n, double *out) {
  for (int j = 0; j < n; ++j) {
    const double dj = d[j];
    const std::ptrdiff_t col = static_cast<std::ptrdiff_t>(j) * n;
    for (int i = 0; i < n; ++i) out[col + i] = M[col + i] * (d[i] * dj);
  }
}
