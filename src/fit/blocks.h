// blocks.h - the fit of a screened problem: the Newton steps on each connected component of
// the graph with an edge where |S_ij| > w_ij, on which the solution is block diagonal.
// Internal to the package.
#ifndef DORNELT_BLOCKS_H
#define DORNELT_BLOCKS_H

#include <cstddef>

#include "rounds.h"
#include "newton.h"
#include "starts.h"
#include "sweeps.h"

namespace dornelt {

// One row of the fit's trace per sweep, Newton step or barrier round: the block (from 1),
// the phase (kNewtonPhase, kBarrierPhase, kSweepPhase), the sweep, step or round within
// the phase, the barrier's weight mu, the gap (a Newton step's lambda^2 / 2 relative to
// max(1, |f|), a round's relative gap), a round's relative zeroed gap, the pairs in the
// active set, the seconds of the row, a sweep's largest change of the covariance and the
// residual of its pair where it was checked; NaN where a column does not apply.
const int kBlockTraceColumns = 10;
// Their names, as R reads them.
constexpr const char *kBlockTraceNames[kBlockTraceColumns] = {
    "block", "phase", "round", "mu", "gap", "zeroedGap", "active", "seconds", "change",
    "residual"};
const double kNewtonPhase = 0.0;
const double kBarrierPhase = 1.0;
const double kSweepPhase = 2.0;

// The fit of the blocks: the Newton steps' settings, and where Newton's steps stall, the
// barrier's (its tol is the fit's, on the relative zeroed gap) and the budget of the
// Newton steps from its iterate.
struct BlocksSettings {
  SweepSettings sweeps;
  NewtonSettings newton;
  BarrierSettings barrier;
  int barrierSteps;
  // A block stopped by an interrupt or maxSeconds of at most this order gets the dense
  // pair (its U inverted, in the box: a certified gap); a larger one keeps its precision
  // with the inverse from a sparse factor as its covariance (blocks.cpp, stoppedPair).
  int denseStopOrder = 1600;
  // The fit was stopped before this block began (runBlocks sets it, with no sweeps and
  // no steps): the block's pair is that of a stop.
  bool stoppedBefore = false;
};

struct BlockOutcome {
  FitStatus status;
  int sweeps;        // column sweeps
  int steps;         // Newton steps
  int rounds;        // barrier rounds (where the steps stalled)
  long products;
  bool startedCold;  // the warm start's block was refused (not positive definite)
  bool newtonPair;   // the block's pair is a converged Newton fit's (exact zeros off its set)
  NoStartReason why; // status noStart: why no start exists (the block's variables from 0)
};

struct BlocksReport {
  bool ok;            // false: a failed allocation
  int blocks;         // blocks run (1 when the whole problem was run at once)
  int failedBlock;    // the block (from 1) whose fit failed, or 0
  double *trace;      // rows of the trace, column-major with leading dimension
  long traceRows;     // traceCapacity; the caller frees it with scratchFree
  long traceCapacity;
};

// The number of outcomes runBlocks may write: the number of components.
std::size_t blocksOutcomes(const int *comp, int n) noexcept;

// Solves the problem of S with widths w (through w's scale) block by block: comp[i] is
// the component of variable i (0-based labels), a lone variable is solved in closed form,
// and each block of more than one variable by the Newton steps from warmX's block (n by n, in
// the scale of S, or null for the cold diagonal start; a block of it that is not positive
// definite, its entries held at zero zeroed, starts cold).  When a block holds more than
// half the variables the whole problem is solved at once.  A block whose Newton steps
// stall is solved by the barrier from the cold start of the dual (starts.h) and by Newton
// again from its iterate, whose pair is kept if those steps fall short; a block stopped
// short (budget, interrupt, time) gets W clipped into the box moved towards that cold
// start until positive definite, and its inverse: a pair that belongs together.  A block
// for which no cold start exists ends with FitStatus::noStart.  X and U (n by n) receive
// the precision and the covariance in the scale of S; outcome[b] each block's stop.
// After an interrupt the blocks still to come get their start only.
BlocksReport runBlocks(const double *S, const Widths &w, const int *comp, const double *warmX,
                       double *X, double *U, int n, const BlocksSettings &settings,
                       BlockOutcome *outcome, bool (*interrupted)()) noexcept;

}  // namespace dornelt

#endif
