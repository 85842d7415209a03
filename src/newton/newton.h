// newton.h - Newton's method on an active set of a fit: Newton's method on the precision matrix
// restricted to an active set, with the signs of its entries fixed.  Internal to the
// package.
//
// On a set E of entries (the diagonal, the unpenalised pairs and the pairs whose box is
// tight) with signs s_ij, the primal objective is smooth:
//   f_E(X) = -log det X + sum_ij (S_ij + w_ij s_ij) X_ij      (X_ij = 0 off E),
// with gradient (S + w o s - W)_E and Hessian H[Delta] = (W Delta W)_E, W = X^-1.  Each
// step solves H Delta = -g on E (preconditioned conjugate gradients on the Hessian's
// products, each 3 n |E| flops; on a small set whose conjugate gradients fall short, the
// Cholesky factor of H formed whole), takes the step that keeps X positive definite and
// the signs of its entries (an entry that would cross zero stops at zero and leaves E),
// and forms W = X^-1 from X's Cholesky factor.  Once the Newton decrement is small the
// pairs off E whose condition |W_ij - S_ij| <= w_ij fails join E with the sign of
// W_ij - S_ij.  The steps end when W is on the box's bound on E to rounding (the scaled
// gradient, below): W is then the inverse of X to rounding, and W with its entries clipped
// into the box is the covariance returned beside X, a pair whose duality gap is at
// rounding.
#ifndef DORNELT_NEWTON_H
#define DORNELT_NEWTON_H

#include <cstddef>

#include "settings.h"  // kMaxThreads
#include "status.h"
#include "widths.h"

namespace dornelt {

struct NewtonSettings {
  int maxSteps;             // Newton steps at most
  double tol;               // stop when E is settled and lambda^2 / 2 <= tol * max(1, |f|)
  double slack;             // a start from a dual matrix: E holds the pairs whose relative
                            // slack 1 - |U_ij - S_ij| / w_ij is at most this
  double interruptSeconds;  // how often the interrupt callback is asked
  int threads;              // threads of the Hessian products and the dense factor and
                            // inverse (at most kMaxThreads); the result is the same, bit
                            // for bit, for every count
};

struct NewtonReport {
  FitStatus status;
  int steps;           // Newton steps taken
  long products;       // Hessian products
  long directSolves;   // directions solved by the Hessian's factor (kDirectOrder)
  long active;         // off-diagonal pairs (i < j) in E at the end
  double objective;    // f(X) of the problem solved
  double logdetX;
  double decrement;    // the last Newton decrement lambda
  double seconds;
  int traceRows;       // rows of the trace written
};

// One row of the trace per Newton step: lambda^2 / 2 relative to max(1, |f|) (the
// Newton estimate of the relative suboptimality), f, the pairs in E and the seconds
// since the start.
const int kNewtonTraceColumns = 4;
// Their names, as R reads them.
constexpr const char *kNewtonTraceNames[kNewtonTraceColumns] = {"gap", "objective", "active",
                                                                "seconds"};

// Runs the Newton steps on the problem of S with widths w (through w's scale).  X (n by n) holds
// a positive definite start on entry and the solution on exit, with exact zeros off E;
// W (n by n) receives X^-1 clipped into the box (the covariance).  With U non-null
// (a dual matrix of the same problem, e.g. a barrier iterate, whose inverse X is) the
// start's set and signs are read from U's slacks; otherwise E starts from X's nonzero
// pairs with their signs and the unpenalised pairs, and the pairs whose condition fails
// at X join it.  Its scratch comes from the scratch allocator; a failed allocation
// returns FitStatus::failed.  trace, when not null, has room for maxSteps + 1 rows of
// kNewtonTraceColumns, column-major with that leading dimension.
NewtonReport runNewton(const double *S, const Widths &w, const double *U, double *X,
                       double *W, int n, const NewtonSettings &settings, double *trace,
                       bool (*interrupted)()) noexcept;

}  // namespace dornelt

#endif
