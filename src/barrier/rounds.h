// rounds.h - the barrier fallback: block coordinate descent on the log-barrier dual,
// driven to a duality gap in rounds of column exchanges.  Internal to the package.
//
// The barrier keeps the offsets D = U - S instead of U: every box constraint reads
// |D_ij| < w_ij, so a slack keeps its relative precision however small the half-width
// w_ij is next to S_ij.  X = U^-1 is updated exactly (in exact arithmetic) after every
// column by the block-inverse formula, and log det U follows by the determinant lemma.
#ifndef DORNELT_ROUNDS_H
#define DORNELT_ROUNDS_H

#include <cstddef>

#include "status.h"
#include "widekernel.h"  // DORNELT_WIDE_KERNEL
#include "widths.h"

namespace dornelt {

struct BarrierSettings {
  double tol;         // stop once the relative zeroed gap (below) is at most tol
  double absTol;      // or the absolute one at most absTol
  int maxRounds;      // budget of rounds
  int passes;         // coordinate passes over a column before X is updated
  double muDivisor;   // mu = gap / (muDivisor * number of boxed entries)
  double select;      // a round takes the columns whose gap share is >= select * largest
  double interruptSeconds;  // how often the interrupt callback is asked
};

// One row of the trace per round: the barrier weight used, the relative gap and the
// absolute gap before the round, the columns exchanged, the seconds since the start, and
// the relative zeroed gap before the round.
const int kTraceColumns = 6;
// Their names, as R reads them.
constexpr const char *kTraceNames[kTraceColumns] = {"mu", "gap", "absGap", "exchanges",
                                                    "seconds", "zeroedGap"};

struct BarrierReport {
  FitStatus status;
  int rounds;         // rounds that exchanged columns (an interrupted one included)
  int traceRows;      // rows of the trace written
  long exchanges;
  long rejected;      // columns kept because their new Schur complement was not safe
  double logdetU;
  double gap;         // absolute gap sum_ij (w_ij |X_ij| - D_ij X_ij) at the end (a free
                      // entry's term: see rounds.cpp)
  double relGap;
  // The estimated gap of X with the entries that the certificate zeroes set to zero
  // (see rounds.cpp), absolute and relative to that X's objective: what the rounds
  // stop on.
  double zeroedGap;
  double relZeroedGap;
};

// Runs the fit on D (offsets, n by n, overwritten) and X (the inverse of S + D,
// overwritten), with logdetU = log det(S + D) on entry.  trace has room for
// (maxRounds + 1) rows of kTraceColumns, column-major with that leading dimension.
// interrupted() is asked every interruptSeconds; when it answers true the barrier stops
// between two columns, leaving a consistent pair.  Needs 5n doubles of scratch and n
// ints of order, which the caller passes; nothing is allocated here.
BarrierReport runBarrier(const double *S, const Widths &w, double *D, double *X, int n,
                       double logdetU, const BarrierSettings &settings, double *scratch,
                       int *order, double *trace, bool (*interrupted)()) noexcept;

// The fit from a dual matrix U inside the box (n by n, overwritten by the fit's U): X (n
// by n) = U^-1 by U's Cholesky factor, then runBarrier on the offsets D = U - S, held in U,
// and U = S + D again on return.  Scratch, order and trace as runBarrier takes them.
// Returns false, with nothing run and X garbage, when U is not positive definite.
bool runBarrierFrom(const double *S, const Widths &w, double *U, double *X, int n,
                   const BarrierSettings &settings, double *scratch, int *order,
                   double *trace, bool (*interrupted)(), BarrierReport *report) noexcept;

// The column exchange of column k: `passes` cyclic passes of exact coordinate minimisation
// of the column's barrier objective, then X, D and log det U updated.  Returns false when
// the column is kept (its new Schur complement not safely positive, or a NaN).
// A coordinate whose Newton step is below `still` of its length scale stays (see
// offDiagonalStep).
bool exchangeColumnFused(int k, const double *S, const Widths &w, double *D, double *X,
                         int n, double mu, double still, int passes, double *xdiag,
                         double *work, double *logdetU) noexcept;

// The same exchange from one compilation of its body: the generic one, which every
// processor runs, and on x86-64 with GCC a wide one (AVX2 and FMA), which the processor
// must have (wideColumnKernel()).  exchangeColumnFused takes the wide one when it can, so
// a fit's bits are the same from run to run on one machine; the two differ in rounding.
bool exchangeColumnGeneric(int k, const double *S, const Widths &w, double *D, double *X,
                           int n, double mu, double still, int passes, double *xdiag,
                           double *work, double *logdetU) noexcept;
bool wideColumnKernel() noexcept;
#if DORNELT_WIDE_KERNEL
bool exchangeColumnWide(int k, const double *S, const Widths &w, double *D, double *X,
                        int n, double mu, double still, int passes, double *xdiag,
                        double *work, double *logdetU) noexcept;
#endif

}  // namespace dornelt

#endif
