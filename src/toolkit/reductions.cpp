// Reductions over double vectors and square column-major matrices.  Every sum has one
// accumulator from +0.0 and adds its terms in index order, each rounded to double.
#include <cmath>
#include <cstdio>

#include "dornelt.h"
#include "fpcontract.h"  // always the last include

namespace {
// v >= 0 ? v : -v, so -0 stays -0 and NaN stays NaN.
double absOf(double v) { return v >= 0 ? v : -v; }
}  // namespace

double doubsum(const double *v, int n) {
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum = sum + v[i];
  return sum;
}

double doubdot(const double *x, const double *y, int n) {
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum = sum + x[i] * y[i];
  return sum;
}

double doubasum(const double *v, int n) {
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum = sum + absOf(v[i]);
  return sum;
}

// No scaling: squares beyond the double range give +inf, below it 0.
double doubnorm2(const double *v, int n) {
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum = sum + v[i] * v[i];
  return std::sqrt(sum);
}

// Largest row sum of |A_ij|; best <= s fails for a NaN row, which never wins.
double infnorm(const double *A, int n) {
  double best = 0.0;
  for (int i = 0; i < n; ++i) {
    double s = 0.0;
    for (int j = 0; j < n; ++j) s = s + absOf(A[i + j * n]);
    if (best <= s) best = s;
  }
  return best;
}

// Squares summed in storage order, then pow(sum, 0.5).
double frobnorm(const double *A, int n) {
  const int count = n > 0 ? n * n : 0;
  double sum = 0.0;
  for (int i = 0; i < count; ++i) sum = sum + A[i] * A[i];
  return std::pow(sum, 0.5);
}

// Strict comparison: the first of equal largest elements wins, and a NaN never does.
int idxmax(const double *v, int n) {
  int best = 0;
  for (int i = 0; i < n; ++i)
    if (v[i] > v[best]) best = i;
  return best;
}

int idxabsmax(const double *v, int n) {
  int best = 0;
  for (int i = 0; i < n; ++i)
    if (absOf(v[i]) > absOf(v[best])) best = i;
  return best;
}

// G = [[x0, x1], [-x1, x0]] / r by rows, G x = (r, 0).  G is complete before y is
// written, so y may be x.  x1 == 0 is true for -0 too, false for NaN.
void planerot(double *G, double *y, const double *x) {
  const double x0 = x[0], x1 = x[1];
  if (x1 == 0) {
    G[0] = 1.0;
    G[1] = 0.0;
    G[2] = 0.0;
    G[3] = 1.0;
    y[0] = x0;
    y[1] = x1;
    return;
  }
  const double r = doubnorm2(x, 2);
  G[0] = x0 / r;
  G[1] = (-x1) / r;
  G[2] = x1 / r;
  G[3] = x0 / r;
  y[1] = 0.0;
  y[0] = r;
}

// B = (A + A^T) / 2, each pair summed before the halving: both mirrored elements come
// from the same two summands, so B is exactly symmetric.
void symmetrize(const double *A, double *B, int n) {
  for (int k = 0; k < n; ++k)
    for (int j = 0; j < n; ++j) B[j + k * n] = (A[j + k * n] + A[k + j * n]) * 0.5;
}

// Row by row, "%+.4f " per element, a newline per row and one after the last.
void dispmat(const double *A, int m, int n) {
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j < n; ++j) std::printf("%+.4f ", A[i + j * m]);
    std::putchar('\n');
  }
  std::putchar('\n');
}
