// widths.h - the problem every part of the fit solves: the half-widths of the dual's box
// |U - S| <= w, and the scale of the variables.  Internal to the package.
#ifndef DORNELT_WIDTHS_H
#define DORNELT_WIDTHS_H

#include <cmath>
#include <cstddef>

namespace dornelt {

// Box half-widths: one number for every entry, or a symmetric n-by-n matrix.  A width
// of 0 fixes the entry at S_ij; an infinite off-diagonal width leaves it free (X_ij = 0
// at the optimum).
// With a scale d (n positive numbers, powers of 2 from the R side) the problem solved is
// the rescaled one, D S D with widths D w D, read entry by entry through at() and
// data(): a raw covariance needs no rescaled copy of S or of its widths.  The products
// are those of S * outer(d, d), so with powers of 2 the two ways give the same bits.
struct Widths {
  const double *matrix;  // null for a scalar width
  double scalar;
  int n;
  const double *scale = nullptr;  // null: d_i = 1
  double factor(int i, int j) const noexcept { return scale[i] * scale[j]; }
  double at(int i, int j) const noexcept {
    const double base = matrix ? matrix[i + static_cast<std::ptrdiff_t>(j) * n] : scalar;
    return scale ? base * factor(i, j) : base;
  }
  // The entry (i, j) of the data matrix of the problem solved, from S as given.
  double data(const double *S, int i, int j) const noexcept {
    const double s = S[i + static_cast<std::ptrdiff_t>(j) * n];
    return scale ? s * factor(i, j) : s;
  }
  // S_ii + w_ii: the covariance of variable i at the optimum among diagonal precisions
  // (an infinite width, which only an off-diagonal entry has, counts as 0).
  double diagonalOptimum(const double *S, int i) const noexcept {
    const double wii = at(i, i);
    return data(S, i, i) + (std::isinf(wii) ? 0.0 : wii);
  }
};

}  // namespace dornelt

#endif
