// sweeps.h - the column sweeps of the dual: block coordinate descent over the columns of
// the covariance W, each column's box problem solved through its lasso on the active
// coordinates, run until the pair it returns is exact.  Internal to the package.
//
// For column j, with W11 = W without row and column j, s12 and w12 column j of S and W
// without their j-th entries, and widths l_k = w_kj, the dual block problem
//   maximise log det W  over w12 with |w12 - s12| <= l
// is, with w12 = W11 b, the lasso
//   minimise 1/2 b' W11 b - s12' b + sum_k l_k |b_k|,
// whose optimality conditions (W11 b)_k = s_k - l_k sign(b_k), |(W11 b)_k - s_k| <= l_k
// where b_k = 0, put w12 on the box's bound where b_k != 0 and inside it elsewhere.  An
// entry held at zero (l_k infinite) has b_k = 0 and w_kj free; an unpenalised one (l_k = 0)
// has w_kj = s_k and b_k free.  The diagonal is fixed at its optimum w_jj = s_jj + l_jj.
// Each sweep solves every column once, in order, from the coefficients it had; W starts
// inside the box and positive definite, and each column's step keeps it so (it maximises
// log det W over the column, a problem with a solution while W is in the box: a start
// outside it, such as the diagonal one, can leave a column whose box holds no positive
// definite completion).  The precision follows from the coefficients:
//   x_jj = 1 / (w_jj - w12' b),  x_kj = -b_k x_jj,
// and the X returned is the symmetric part of that matrix, with exact zeros where both
// columns' coefficients are zero.  The sweeps stop when the residual of the returned
// pair, max |D (W X - I) D^-1| with D = diag(W)^-1/2, is at rounding and no pair violates
// its box: W clipped into the box is then the inverse of X to rounding.
#ifndef DORNELT_SWEEPS_H
#define DORNELT_SWEEPS_H

#include "status.h"
#include "widths.h"
#include "widekernel.h"

namespace dornelt {

#if DORNELT_WIDE_KERNEL
// y[0 .. m) += x[0 .. m) * a on AVX2 (sweeps_wide.cpp), with the bits of the plain loop;
// only where the processor has AVX2.
void addScaledWide(double *y, const double *x, double a, int m) noexcept;
// v[lo .. hi) = W[:, idx[nz]] b[nz] on AVX2 (sweeps_kernel.h's productKernel), likewise.
void productWide(double *v, const double *W, int n, const int *idx, const int *nz,
                 const double *b, int k, int lo, int hi) noexcept;
#endif

struct SweepSettings {
  int maxSweeps;            // sweeps at most
  double interruptSeconds;  // how often the interrupt callback is asked
  double tol;               // 0: the sweeps stop on an exact pair; else also on a pair with
                            // a residual of 1e-9 whose estimated gap is a tenth of this
  int threads = 1;          // of the columns' banded work (at most 64); the result is the
                            // same, bit for bit, for every count
  int rowBlock = 32;        // the rows of W are written this many solved columns at a
                            // time (1: each after its column); the same bits for every
                            // block
};

struct SweepReport {
  FitStatus status;   // converged: the pair is exact; stalled: the sweeps converge too
                      // slowly (the caller takes over from X); maxCalls: the budget ran
                      // out; interrupted (the residual of the pair reached checked);
                      // failed: no memory
  int sweeps;
  long active;        // pairs i < j with a nonzero coefficient in either column
  double change;      // the largest change of an entry of W in the last sweep
  double residual;    // the residual of the last check (Inf when none was made)
  double seconds;
  int traceRows;
  bool refused;       // with badStart: the warm X is not positive definite
};

// One row of the trace per sweep: the largest change of W, the residual of the pair
// where it was checked (NaN elsewhere), the active pairs and the seconds since the start.
const int kSweepTraceColumns = 4;
constexpr const char *kSweepTraceNames[kSweepTraceColumns] = {"change", "residual", "active",
                                                              "seconds"};

// Runs the sweeps on the problem of S with widths w (through w's scale).  The start: with
// warm, X (n by n) holds a positive definite precision (its coefficients, and W its
// inverse); else with start non-null, that dual matrix (inside the box and positive
// definite); else S with the diagonal widened to its optimum S_ii + w_ii, in the box and
// positive definite for S positive semidefinite when every diagonal width is positive.
// The diagonal of W is set to its optimum in every case.  On return X holds the precision
// (symmetric) and W the covariance clipped into the box.  FitStatus::badStart, with X
// and W garbage: the warm X is not positive definite, the default start has a diagonal
// width of 0, or a column's box holds no step that keeps W positive definite from the
// start (S not positive semidefinite); a start from the cold dual (starts.h) suits every
// problem that has a solution.  trace, when not null, has room for maxSweeps + 1 rows of
// kSweepTraceColumns, column-major with that leading dimension.
SweepReport runSweeps(const double *S, const Widths &w, double *X, double *W, int n, bool warm,
                      const double *start, const SweepSettings &settings, double *trace,
                      bool (*interrupted)()) noexcept;

}  // namespace dornelt

#endif
