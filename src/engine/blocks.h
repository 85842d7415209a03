// blocks.h - the fit of a screened problem: the finish on each connected component of
// the graph with an edge where |S_ij| > w_ij, on which the solution is block diagonal.
// Internal to the package.
#ifndef DORNELT_BLOCKS_H
#define DORNELT_BLOCKS_H

#include <cstddef>

#include "engine.h"
#include "finish.h"

namespace dornelt {

// One row of the fit's trace per Newton step: the block (from 1), the step within it,
// then the finish's columns (finish.h).
const int kBlockTraceColumns = 2 + kFinishTraceColumns;
// Their names, as R reads them.
constexpr const char *kBlockTraceNames[kBlockTraceColumns] = {"block", "step", "gap",
                                                              "objective", "active", "seconds"};

struct BlockOutcome {
  FitStatus status;
  int steps;
  long products;
  bool startedCold;  // the warm start's block was refused (not positive definite)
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
// and each block of more than one variable by the finish from warmX's block (n by n, in
// the scale of S, or null for the cold diagonal start; a block of it that is not positive
// definite, its entries held at zero zeroed, starts cold).  When a block holds more than
// half the variables the whole problem is solved at once.  X and U (n by n) receive the
// precision and the covariance in the scale of S; outcome[b] each block's stop.  After
// an interrupt the blocks still to come get their start only.
BlocksReport runBlocks(const double *S, const Widths &w, const int *comp, const double *warmX,
                       double *X, double *U, int n, const FinishSettings &settings,
                       BlockOutcome *outcome, bool (*interrupted)()) noexcept;

}  // namespace dornelt

#endif
