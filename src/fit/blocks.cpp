// The fit of a screened problem: the Newton steps on each connected component of the graph with
// an edge where |S_ij| > w_ij (blocks.h).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <thread>

#include "blocks.h"
#include "cbuffer.h"
#include "dense.h"
#include "sparsechol.h"
#include "starts.h"
#include "threads.h"

namespace dornelt {

namespace {

inline std::ptrdiff_t at(int i, int j, int n) { return i + static_cast<std::ptrdiff_t>(j) * n; }

// The residual max |D (W X - I) D^-1| at which the pair of sweeps stopped short stands as
// it is (the certificate takes an inverse to within 1e-8 of its scale).
const double kSweptPair = 1e-9;

// stoppedPair's sparse factor and solves where their work (as sparseInverse counts it,
// about twice what they do) is at most this share of the dense inverse's m^3: they run
// at some 4 GFlop/s of that count here (5.4e8, 0.13 s at m = 2500), the dense kernel at
// some 45 on one thread.
const double kStopWorkShare = 1.0 / 16.0;

// Trace rows of all blocks, grown as blocks finish.
struct TraceRows {
  CBuffer<double> data;
  long rows = 0, capacity = 0;
  // count rows of a block, in the columns of kBlockTraceNames after the block's
  // (column-major with leading dimension count).
  bool append(int block, const double *t, int count) {
    if (rows + count > capacity) {
      const long cap = std::max<long>(rows + count, 2 * capacity + 64);
      CBuffer<double> grown(static_cast<double *>(
          scratchMalloc(static_cast<std::size_t>(cap) * kBlockTraceColumns * sizeof(double))));
      if (!grown) return false;
      for (int c = 0; c < kBlockTraceColumns; ++c)
        if (rows) std::memcpy(grown.get() + c * cap, data.get() + c * capacity,
                              static_cast<std::size_t>(rows) * sizeof(double));
      data = std::move(grown);
      capacity = cap;
    }
    for (int r = 0; r < count; ++r) {
      double *row = data.get() + rows + r;
      row[0] = block + 1;
      for (int c = 1; c < kBlockTraceColumns; ++c) row[c * capacity] = t[r + (c - 1) * count];
    }
    rows += count;
    return true;
  }
};

// A phase's trace as it came from the Newton steps (kNewtonTraceNames) or the barrier
// (kTraceNames), with leading dimension ld; the seconds are since the phase's start.
struct PhaseTrace {
  const double *t;
  int ld, count;
  double phase;
};

// The phases' rows, one after the other, in the block's columns (TraceRows::append), each
// row's seconds its own.
bool blockTrace(const PhaseTrace *phases, int count, CBuffer<double> *rows, int *rowCount) {
  int total = 0;
  for (int k = 0; k < count; ++k) total += phases[k].count;
  const int cols = kBlockTraceColumns - 1;
  *rows = zeroed<double>(total * cols);
  if (!*rows) return false;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  int r = 0;
  for (int k = 0; k < count; ++k) {
    const PhaseTrace &ph = phases[k];
    const bool barrier = ph.phase == kBarrierPhase, sweep = ph.phase == kSweepPhase;
    // The columns of the phase's trace (kTraceNames, kNewtonTraceNames, kSweepTraceNames):
    // the gap, mu, the zeroed gap, the active set, the seconds, the change, the residual
    // (-1: none).
    const int gap = barrier ? 1 : sweep ? -1 : 0, mu = barrier ? 0 : -1,
              zeroed = barrier ? 5 : -1, active = barrier ? -1 : 2,
              seconds = barrier ? 4 : 3, change = sweep ? 0 : -1, residual = sweep ? 1 : -1;
    auto col = [&](int c, int i) {
      return c < 0 ? nan : ph.t[i + static_cast<std::ptrdiff_t>(c) * ph.ld];
    };
    for (int i = 0; i < ph.count; ++i, ++r) {
      double *row = rows->get() + r;
      const double v[] = {ph.phase, static_cast<double>(i), col(mu, i), col(gap, i),
                          col(zeroed, i), col(active, i),
                          col(seconds, i) - (i > 0 ? col(seconds, i - 1) : 0.0),
                          col(change, i), col(residual, i)};
      for (int c = 0; c < cols; ++c) row[static_cast<std::ptrdiff_t>(c) * total] = v[c];
    }
  }
  *rowCount = total;
  return true;
}

// A block's problem and its solution: S and the widths gathered (unscaled: the scale goes
// with them), its start from the warm start (in the scale of the problem solved) or cold,
// the Newton steps, and the block's pair written into X and U (whose entries of other blocks it
// does not touch).  Returns false on a failed allocation or a refused start; the block's
// trace rows go to `rows` (allocated here).
struct BlockJob {
  const double *S;
  const Widths *w;
  const double *warmX;
  double *X, *U;
  int n;
  bool whole;
};

// The barrier where the block's Newton steps stalled: from the cold start u0 (m by m, in
// the scale of the problem solved) to the barrier's tol, then Newton's steps from its
// iterate into X and U; should they fall short, the barrier's pair is X and U.  Its
// trace rows go to phases[1] and [2] (their buffers in traceB and traceN).  false on a
// failed allocation.
bool barrierFallback(const double *S, const Widths &w, const double *u0, double *X, double *U,
                     int m, const BlocksSettings &settings, bool (*interrupted)(),
                     BlockOutcome *out, CBuffer<double> *traceB, CBuffer<double> *traceN,
                     PhaseTrace *phases) {
  const int mm = m * m;
  CBuffer<double> D = zeroed<double>(mm), Xb = zeroed<double>(mm);  // D: the barrier's U
  CBuffer<double> scratch = zeroed<double>(5 * m);
  CBuffer<int> order = zeroed<int>(m);
  const int ldB = settings.barrier.maxRounds + 1;
  *traceB = zeroed<double>(ldB * kTraceColumns);
  if (!D || !Xb || !scratch || !order || !*traceB) return false;
  for (int e = 0; e < mm; ++e) D[e] = u0[e];
  BarrierReport er{};
  if (!runBarrierFrom(S, w, D.get(), Xb.get(), m, settings.barrier, scratch.get(), order.get(),
                     traceB->get(), interrupted, &er)) {
    out->status = FitStatus::noStart;  // not reached: the start is positive definite
    return true;
  }
  phases[1] = PhaseTrace{traceB->get(), ldB, er.traceRows, kBarrierPhase};
  out->rounds += er.rounds;
  if (er.status != FitStatus::interrupted && er.status != FitStatus::maxSeconds) {
    NewtonSettings again = settings.newton;
    again.maxSteps = std::min(settings.newton.maxSteps, settings.barrierSteps);
    const int ld = again.maxSteps + 1;
    *traceN = zeroed<double>(ld * kNewtonTraceColumns);
    if (!*traceN) return false;
    for (int e = 0; e < mm; ++e) X[e] = Xb[e];
    const NewtonReport r = runNewton(S, w, D.get(), X, U, m, again, traceN->get(), interrupted);
    if (r.status == FitStatus::failed) return false;
    phases[2] = PhaseTrace{traceN->get(), ld, r.traceRows, kNewtonPhase};
    out->steps += r.steps;
    out->products += r.products;
    if (r.status == FitStatus::converged) {
      out->status = FitStatus::converged;
      out->newtonPair = true;
      return true;
    }
  }
  out->status = er.status;
  for (int e = 0; e < mm; ++e) {
    X[e] = Xb[e];
    U[e] = D[e];
  }
  return true;
}

// The pair of a block stopped short: U (W clipped into the box, inside it but not
// necessarily positive definite) moved towards the cold start u0 until positive definite
// (every point between them in the box is inside it), and X its inverse by the dense
// kernel on `threads`: with u0 null U alone is tried, with u0 the points towards it only
// (U itself was tried first).  Returns 1, or 0 when not even u0 could be inverted, or -1
// on a failed allocation.
int feasiblePair(const double *u0, double *X, double *U, int m, int threads) {
  const std::size_t mm = static_cast<std::size_t>(m) * static_cast<std::size_t>(m);
  CBuffer<double> work(static_cast<double *>(
      scratchMalloc(std::max<std::size_t>(1, spdWork(m, threads)) * sizeof(double))));
  if (!work) return -1;
  // Each trial is formed in X and inverted there; U takes it once it is positive definite
  // (formed again by the same operations), so no third matrix is held.
  for (int k = u0 == nullptr ? 0 : 1; k <= (u0 == nullptr ? 0 : 31); ++k) {
    const double t = k == 0 ? 1.0 : k == 31 ? 0.0 : std::ldexp(1.0, -k);
    for (std::size_t e = 0; e < mm; ++e) X[e] = t == 1.0 ? U[e] : t * U[e] + (1.0 - t) * u0[e];
    double logdet = 0.0;
    if (spdInverse(X, m, &logdet, work.get(), threads)) {
      if (t != 1.0)
        for (std::size_t e = 0; e < mm; ++e) U[e] = t * U[e] + (1.0 - t) * u0[e];
      return 1;
    }
  }
  return 0;
}

// The pair of a block stopped by an interrupt or maxSeconds, at the cost of one inverse
// of a sparse matrix: X as the fit left it (the sweeps' precision from the coefficients,
// or the Newton steps' iterate), and U its inverse, from a sparse Cholesky factor of X
// (sparsechol.h) where that costs little, else from the dense kernel's factor on
// `threads`; either shows X positive definite.  The certificate of such a pair, X
// sparse, costs what a converged fit's does, where the dense pair's (U inverted, X dense)
// costs 3 m^3 more.  The pair belongs together (it inverts to rounding), but U is not
// clipped into the box: where it leaves the box the certificate says that the pair
// proves nothing.  Returns 1; 0, with U as it was, where X is not positive definite; -1
// on a failed allocation.
int stoppedPair(const double *X, double *U, int m, int threads) {
  const double md = static_cast<double>(m);
  SparseChol f;
  const SparseCholStatus s = sparseInverse(X, m, kStopWorkShare * (md * md) * md, U, &f);
  if (s == SparseCholStatus::done) return 1;
  if (s == SparseCholStatus::notDefinite) return 0;
  // The dense factor of X in U's lower triangle; U's strict upper triangle and its saved
  // diagonal keep the symmetric U, to be restored should X not be positive definite.
  CBuffer<double> diagonal = zeroed<double>(m);
  CBuffer<double> work(static_cast<double *>(
      scratchMalloc(std::max<std::size_t>(1, spdWork(m, threads)) * sizeof(double))));
  if (!diagonal || !work) return -1;
  for (int j = 0; j < m; ++j) {
    diagonal[j] = U[at(j, j, m)];
    for (int i = j; i < m; ++i) U[at(i, j, m)] = X[at(i, j, m)];
  }
  double logdet = 0.0;
  if (spdFactor(U, m, &logdet, work.get(), threads)) {
    spdInverseFromFactor(U, m, work.get(), threads);
    return 1;
  }
  for (int j = 0; j < m; ++j) {
    U[at(j, j, m)] = diagonal[j];
    for (int i = j + 1; i < m; ++i) U[at(i, j, m)] = U[at(j, i, m)];
  }
  return 0;
}

// A block of more than one variable under way: its problem (S and the widths gathered, or
// the whole problem's in place), its pair in the block's order (in X and U, or in job's
// own), and the cold start of its dual once formed.
struct Block {
  const BlockJob &job;
  const int *idx;
  const int m;
  CBuffer<double> sb, wb, db, xb, ub;
  const double *Sp;
  Widths wp;
  double *Xp, *Up;
  CBuffer<double> u0;
  ColdStartReport cs{false, false, 0.0, 0.0, StartHow::diagonal, NoStartReason{}};

  Block(const BlockJob &j, const int *index, int order)
      : job(j), idx(index), m(order), Sp(j.S), wp(*j.w), Xp(j.X), Up(j.U) {}
  int var(int k) const { return job.whole ? k : idx[k]; }

  // S and the widths of the block gathered into its own order, with room for its pair;
  // false on a failed allocation.
  bool gather() {
    if (job.whole) return true;
    const int n = job.n;
    const Widths &w = *job.w;
    sb = zeroed<double>(m * m);
    xb = zeroed<double>(m * m);
    ub = zeroed<double>(m * m);
    if (!sb || !xb || !ub) return false;
    for (int j = 0; j < m; ++j)
      for (int i = 0; i < m; ++i) sb[at(i, j, m)] = job.S[at(idx[i], idx[j], n)];
    wp = Widths{nullptr, w.scalar, m};
    if (w.matrix != nullptr) {
      wb = zeroed<double>(m * m);
      if (!wb) return false;
      for (int j = 0; j < m; ++j)
        for (int i = 0; i < m; ++i) wb[at(i, j, m)] = w.matrix[at(idx[i], idx[j], n)];
      wp.matrix = wb.get();
    }
    if (w.scale != nullptr) {
      db = zeroed<double>(m);
      if (!db) return false;
      for (int i = 0; i < m; ++i) db[i] = w.scale[idx[i]];
      wp.scale = db.get();
    }
    Sp = sb.get();
    Xp = xb.get();
    Up = ub.get();
    return true;
  }

  // The block's start in Xp: its block of the warm start, or the cold diagonal one.
  void startAt(bool warm) {
    const int n = job.n;
    const Widths &w = *job.w;
    for (int j = 0; j < m; ++j) {
      const int jj = var(j);
      for (int i = 0; i < m; ++i) {
        const int ii = var(i);
        double x = 0.0;
        if (warm) {
          x = job.warmX[at(ii, jj, n)];
          if (w.scale != nullptr) x /= w.scale[ii] * w.scale[jj];
        } else if (i == j) {
          x = 1.0 / w.diagonalOptimum(job.S, ii);
        }
        Xp[at(i, j, m)] = x;
      }
    }
  }

  // The cold start of the dual (starts.h) in u0, formed once where it is needed: the
  // sweeps' start where S with its diagonal widened does not suit the problem, the
  // fallback's.  false on a failed allocation; cs.ok says whether a start was formed.
  bool coldDual() {
    if (u0) return true;
    u0 = zeroed<double>(m * m);
    if (!u0) return false;
    cs = coldStart(Sp, wp, m, u0.get());
    return !cs.failed;
  }

  // The block's pair written into job's X and U (zeros with `none`), where it was
  // solved in its own order.
  void scatter(bool none) {
    if (job.whole) return;
    const int n = job.n;
    for (int j = 0; j < m; ++j)
      for (int i = 0; i < m; ++i) {
        job.X[at(idx[i], idx[j], n)] = none ? 0.0 : xb[at(i, j, m)];
        job.U[at(idx[i], idx[j], n)] = none ? 0.0 : ub[at(i, j, m)];
      }
  }
};

// The column sweeps of a block: from the warm start's block, else from S with its diagonal
// widened, else from the cold dual start.  A warm block that is not positive definite
// (or from which the columns' boxes hold no positive definite step) starts cold; with
// badStart no start suited the problem.  false on a failed allocation.
bool blockSweeps(Block &b, const BlocksSettings &blockSettings, bool (*interrupted)(),
                 double *trace, BlockOutcome *out, SweepReport *sr) {
  *sr = SweepReport{FitStatus::badStart, 0, 0, HUGE_VAL, HUGE_VAL, 0.0, 0, false};
  if (b.job.warmX != nullptr) {
    b.startAt(true);
    *sr = runSweeps(b.Sp, b.wp, b.Xp, b.Up, b.m, true, nullptr, blockSettings.sweeps, trace,
                    interrupted);
    out->startedCold = sr->refused;
  }
  if (sr->status == FitStatus::badStart)
    *sr = runSweeps(b.Sp, b.wp, b.Xp, b.Up, b.m, false, nullptr, blockSettings.sweeps, trace,
                    interrupted);
  if (sr->status == FitStatus::badStart) {
    if (!b.coldDual()) return false;
    if (b.cs.ok)
      *sr = runSweeps(b.Sp, b.wp, b.Xp, b.Up, b.m, false, b.u0.get(), blockSettings.sweeps,
                      trace, interrupted);
  }
  return sr->status != FitStatus::failed;
}

// Newton's steps from the sweeps' precision (from the cold diagonal start should it not be
// positive definite), their trace in `trace` (allocated here) and phase.  false on a
// failed allocation or a refused start.
bool blockNewton(Block &b, const NewtonSettings &settings, bool (*interrupted)(),
                 CBuffer<double> *trace, NewtonReport *r, PhaseTrace *phase) {
  const int ld = settings.maxSteps + 1;
  *trace = zeroed<double>(ld * kNewtonTraceColumns);
  if (!*trace) return false;
  *r = runNewton(b.Sp, b.wp, nullptr, b.Xp, b.Up, b.m, settings, trace->get(), interrupted);
  if (r->status == FitStatus::badStart) {
    b.startAt(false);
    *r = runNewton(b.Sp, b.wp, nullptr, b.Xp, b.Up, b.m, settings, trace->get(), interrupted);
  }
  if (r->status == FitStatus::failed || r->status == FitStatus::badStart) return false;
  *phase = PhaseTrace{trace->get(), ld, r->traceRows, kNewtonPhase};
  return true;
}

// The pair of a block whose Newton steps did not converge (sr and r: how the sweeps and
// the steps ended): the sweeps' pair where it belongs together, the block's own precision
// and its inverse where a large block was stopped, else a feasible pair, from the barrier
// where the steps stalled.  The barrier's trace goes to phases[1] and [2] (their buffers
// in traceB and traceN).  false on a failed allocation.
bool blockPair(Block &b, const BlocksSettings &blockSettings, const SweepReport &sr,
               const NewtonReport &r, bool (*interrupted)(), BlockOutcome *out,
               CBuffer<double> *traceB, CBuffer<double> *traceN, PhaseTrace *phases) {
  const int m = b.m, threads = blockSettings.newton.threads;
  if (out->newtonPair) return true;
  // A stop inside the sweeps whose pair already belongs together (its residual checked at
  // the stop) keeps it: the sparse precision of the coefficients and W clipped.
  if (sr.status == FitStatus::interrupted && sr.residual <= kSweptPair) return true;
  // A large block stopped by the user or the clock: its own precision and that one's
  // inverse, where X is positive definite (stoppedPair).
  const bool stopped = r.status == FitStatus::interrupted || r.status == FitStatus::maxSeconds ||
                       blockSettings.stoppedBefore;
  if (stopped && m > blockSettings.denseStopOrder) {
    const int ownPair = stoppedPair(b.Xp, b.Up, m, threads);
    if (ownPair != 0) return ownPair > 0;
  }
  // A block stopped short tries its own U first: the cold dual start only where that is
  // not positive definite (it costs a factorisation).
  int made = 0;
  if (r.status != FitStatus::stalled) {
    made = feasiblePair(nullptr, b.Xp, b.Up, m, threads);
    if (made < 0) return false;
  }
  if (made != 0) return true;
  if (!b.coldDual()) return false;
  if (!b.cs.ok) {
    out->status = FitStatus::noStart;
    out->why = b.cs.why;
  } else if (r.status == FitStatus::stalled) {
    return barrierFallback(b.Sp, b.wp, b.u0.get(), b.Xp, b.Up, m, blockSettings, interrupted,
                           out, traceB, traceN, phases + 1);
  } else {
    made = feasiblePair(b.u0.get(), b.Xp, b.Up, m, threads);
    if (made < 0) return false;
    if (made == 0) {
      // a start exists, but no pair of the stop could be formed from it
      out->status = FitStatus::noStart;
      if (!noStartReason(b.Sp, b.wp, m, &out->why)) return false;
    }
  }
  return true;
}

bool solveBlock(const BlockJob &job, const int *idx, int m, const BlocksSettings &blockSettings,
                bool (*interrupted)(), BlockOutcome *out, CBuffer<double> *rows,
                int *rowCount) {
  const NewtonSettings &settings = blockSettings.newton;
  *out = BlockOutcome{FitStatus::converged, 0, 0, 0, 0, false, true, NoStartReason{}};
  *rowCount = 0;
  if (m == 1) {
    const int i = job.whole ? 0 : idx[0], n = job.n;
    const double u = job.w->diagonalOptimum(job.S, i);
    job.U[at(i, i, n)] = u;
    job.X[at(i, i, n)] = 1.0 / u;
    return true;
  }
  Block b(job, idx, m);
  if (!b.gather()) return false;
  const int lds = blockSettings.sweeps.maxSweeps + 1;
  CBuffer<double> sweepTrace = zeroed<double>(lds * kSweepTraceColumns);
  if (!sweepTrace) return false;
  SweepReport sr;
  if (!blockSweeps(b, blockSettings, interrupted, sweepTrace.get(), out, &sr)) return false;
  PhaseTrace phases[4] = {{sweepTrace.get(), lds, sr.traceRows, kSweepPhase},
                          {nullptr, 0, 0, kNewtonPhase},
                          {nullptr, 0, 0, kBarrierPhase},
                          {nullptr, 0, 0, kNewtonPhase}};
  if (sr.status == FitStatus::badStart) {
    // No start suits the problem: none exists (the cold dual start found none), or the
    // columns lost positive definiteness even from it.
    phases[0].count = 0;
    if (!b.cs.ok) {
      out->status = FitStatus::noStart;
      out->why = b.cs.why;
      out->newtonPair = false;
      if (!blockTrace(phases, 4, rows, rowCount)) return false;
      b.scatter(true);
      return true;
    }
    b.startAt(false);
  }
  out->sweeps = sr.sweeps;
  CBuffer<double> stepTrace;
  NewtonReport r{sr.status, 0, 0, 0, 0, 0.0, 0.0, 0.0, 0.0, 0};
  // The sweeps converge too slowly: Newton's steps.  Not after a stop: the Newton steps
  // invert their start (m^3) before their first step.
  if (sr.status != FitStatus::converged && sr.status != FitStatus::interrupted &&
      !blockSettings.stoppedBefore &&
      !blockNewton(b, settings, interrupted, &stepTrace, &r, phases + 1))
    return false;
  out->status = r.status;
  out->steps = r.steps;
  out->products = r.products;
  out->newtonPair = r.status == FitStatus::converged;
  CBuffer<double> traceB, traceN;
  if (!blockPair(b, blockSettings, sr, r, interrupted, out, &traceB, &traceN, phases))
    return false;
  if (!blockTrace(phases, 4, rows, rowCount)) return false;
  b.scatter(false);
  return true;
}

// Blocks side by side: the workers' stop, set by the calling thread when the user
// interrupts (only the calling thread may ask R).
// Each block's trace rows, a scratch array a block, held by owners that live in a scratch
// array too (so that the fault-injection build reaches this allocation as well).
class BlockRows {
 public:
  explicit BlockRows(int count) noexcept
      : count_(count),
        rows_(static_cast<CBuffer<double> *>(
            scratchCalloc(count > 0 ? count : 1, sizeof(CBuffer<double>)))) {
    if (rows_ != nullptr)
      for (int b = 0; b < count_; ++b) new (rows_ + b) CBuffer<double>();
  }
  ~BlockRows() {
    if (rows_ == nullptr) return;
    for (int b = 0; b < count_; ++b) rows_[b].~CBuffer<double>();
    scratchFree(rows_);
  }
  BlockRows(const BlockRows &) = delete;
  BlockRows &operator=(const BlockRows &) = delete;
  explicit operator bool() const noexcept { return rows_ != nullptr; }
  CBuffer<double> &operator[](int b) noexcept { return rows_[b]; }

 private:
  int count_;
  CBuffer<double> *rows_;
};

std::atomic<bool> stopBlocks{false};
bool blocksStopped() { return stopBlocks.load(); }

// The blocks of a fit: each block's variables, block by block (a counting sort of the
// labels), or the whole problem at once where a block holds more than half the variables
// (the solution is block diagonal over the components, and no pair across them ever joins
// the active set), so that no block's copies are held beside the whole matrices.
struct BlockPlan {
  CBuffer<int> start, order;
  int blocks = 0;
  int n = 0;
  bool whole = false;

  bool make(const int *comp, int n_) noexcept {
    n = n_;
    int count = 0;
    for (int i = 0; i < n; ++i) count = std::max(count, comp[i] + 1);
    start = zeroed<int>(count + 1);
    order = zeroed<int>(n);
    CBuffer<int> fill = zeroed<int>(count);
    if (!start || !order || !fill) return false;
    for (int i = 0; i < n; ++i) ++start[comp[i] + 1];
    for (int b = 0; b < count; ++b) start[b + 1] += start[b];
    for (int b = 0; b < count; ++b) fill[b] = start[b];
    for (int i = 0; i < n; ++i) order[fill[comp[i]]++] = i;
    int largest = 0;
    for (int b = 0; b < count; ++b) largest = std::max(largest, start[b + 1] - start[b]);
    whole = 2 * largest > n;
    blocks = whole ? 1 : count;
    return true;
  }
  int sizeOf(int b) const noexcept { return whole ? n : start[b + 1] - start[b]; }
  const int *idxOf(int b) const noexcept { return whole ? nullptr : order.get() + start[b]; }
};

// Where each block's results go: its outcome, its trace rows and their count, and
// whether it was solved (1), failed (-1) or not reached (0).
struct BlockResults {
  BlockOutcome *outcome;
  BlockRows &rows;
  int *rowCount;
  int *solved;
};

// The blocks side by side on `workers` threads of the pool, each block on one thread (its
// result is the same on any number of threads), the largest first; the calling thread
// watches for an interrupt and stops the blocks not yet done.  false on a failed
// allocation.
bool solveSideBySide(const BlockPlan &plan, const BlockJob &job,
                     const BlocksSettings &blockSettings, int workers, const BlockResults &res,
                     bool (*interrupted)()) noexcept {
  const int blocks = plan.blocks;
  CBuffer<int> queue = zeroed<int>(blocks);
  if (!queue) return false;
  for (int b = 0; b < blocks; ++b) queue[b] = b;
  std::stable_sort(queue.get(), queue.get() + blocks,
                   [&](int a, int c) { return plan.sizeOf(a) > plan.sizeOf(c); });
  std::atomic<int> next{0}, finished{0};
  stopBlocks.store(false);
  BlocksSettings one = blockSettings;
  one.newton.threads = 1;
  one.sweeps.threads = 1;
  auto solveQueued = [&]() {
    for (;;) {
      const int k = next.fetch_add(1);
      if (k >= blocks) break;
      const int b = queue[k];
      BlocksSettings mine = one;
      const bool stop = stopBlocks.load();
      if (stop) {
        mine.newton.maxSteps = mine.sweeps.maxSweeps = 0;
        mine.stoppedBefore = true;
      }
      const bool ok = solveBlock(job, plan.idxOf(b), plan.sizeOf(b), mine, blocksStopped,
                                 &res.outcome[b], &res.rows[b], &res.rowCount[b]);
      if (ok && stop && plan.sizeOf(b) > 1) res.outcome[b].status = FitStatus::interrupted;
      if (ok && res.outcome[b].status == FitStatus::interrupted) stopBlocks.store(true);
      res.solved[b] = ok ? 1 : -1;
      finished.fetch_add(1);
    }
  };
  // Part 0, the calling thread's, watches; parts 1 .. workers solve.  Where the pool
  // lacks a thread for every worker, the calling thread solves blocks too before it
  // watches: once it finds none left, every block is with a thread that runs.
  const int parts = workers + 1;
  const bool watchOnly = sharedThreads() >= parts;
  shareParts(parts, [&](int part) {
    if (part > 0) {
      solveQueued();
      return;
    }
    if (!watchOnly) solveQueued();
    double waited = 0.0;
    while (finished.load() < blocks) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      waited += 0.01;
      if (interrupted != nullptr && waited >= blockSettings.newton.interruptSeconds) {
        waited = 0.0;
        if (interrupted()) stopBlocks.store(true);
      }
    }
  });
  return true;
}

// The blocks in turn, each on all the threads; after a stop the rest take no step.
// Returns 0, or the first block (from 1) that failed.
int solveInTurn(const BlockPlan &plan, const BlockJob &job,
                const BlocksSettings &blockSettings, const BlockResults &res,
                bool (*interrupted)()) noexcept {
  bool stopped = false;
  for (int b = 0; b < plan.blocks; ++b) {
    BlocksSettings mine = blockSettings;
    if (stopped) {
      mine.newton.maxSteps = mine.sweeps.maxSweeps = 0;
      mine.stoppedBefore = true;
    }
    const bool ok = solveBlock(job, plan.idxOf(b), plan.sizeOf(b), mine, interrupted,
                               &res.outcome[b], &res.rows[b], &res.rowCount[b]);
    if (!ok) return b + 1;
    if (stopped && plan.sizeOf(b) > 1) res.outcome[b].status = FitStatus::interrupted;
    stopped = stopped || res.outcome[b].status == FitStatus::interrupted;
    res.solved[b] = 1;
  }
  return 0;
}

// Back in the scale of S: X = D X' D and U = D^-1 U' D^-1 (powers of 2: exact).
void unscalePair(const Widths &w, double *X, double *U, int n) noexcept {
  if (w.scale == nullptr) return;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const double f = w.scale[i] * w.scale[j];
      X[at(i, j, n)] *= f;
      U[at(i, j, n)] /= f;
    }
}

}  // namespace

BlocksReport runBlocks(const double *S, const Widths &w, const int *comp, const double *warmX,
                       double *X, double *U, int n, const BlocksSettings &blockSettings,
                       BlockOutcome *outcome, bool (*interrupted)()) noexcept {
  BlocksReport rep{false, 0, 0, nullptr, 0, 0};
  BlockPlan plan;
  if (!plan.make(comp, n)) return rep;
  const int blocks = plan.blocks;
  rep.blocks = blocks;
  const std::ptrdiff_t nn = static_cast<std::ptrdiff_t>(n) * n;
  for (std::ptrdiff_t e = 0; e < nn; ++e) X[e] = U[e] = 0.0;
  const BlockJob job{S, &w, warmX, X, U, n, plan.whole};

  // Each block's trace rows until they are put in block order.
  BlockRows rows(blocks);
  CBuffer<int> rowCount = zeroed<int>(blocks);
  CBuffer<int> solved = zeroed<int>(blocks);
  if (!rows || !rowCount || !solved) return rep;
  const BlockResults res{outcome, rows, rowCount.get(), solved.get()};

  // Blocks side by side when there are several to solve and threads to solve them,
  // otherwise in turn; one pool serves either way (threads.h).
  int big = 0;
  for (int b = 0; b < blocks; ++b) big += plan.sizeOf(b) > 1;
  const int workers = std::min(blockSettings.newton.threads, big);
  const Threads scope(workers > 1 ? workers + 1 : blockSettings.newton.threads);
  if (workers > 1) {
    if (!solveSideBySide(plan, job, blockSettings, workers, res, interrupted)) return rep;
  } else {
    rep.failedBlock = solveInTurn(plan, job, blockSettings, res, interrupted);
    if (rep.failedBlock != 0) return rep;
  }
  for (int b = 0; b < blocks; ++b)
    if (solved[b] != 1) {
      rep.failedBlock = b + 1;
      return rep;
    }

  TraceRows trace;
  for (int b = 0; b < blocks; ++b)
    if (rowCount[b] > 0 && !trace.append(b, rows[b].get(), rowCount[b])) return rep;
  unscalePair(w, X, U, n);
  rep.ok = true;
  rep.traceRows = trace.rows;
  rep.traceCapacity = trace.capacity;
  rep.trace = trace.data.release();
  return rep;
}

std::size_t blocksOutcomes(const int *comp, int n) noexcept {
  int count = 1;
  for (int i = 0; i < n; ++i) count = std::max(count, comp[i] + 1);
  return static_cast<std::size_t>(count);
}

}  // namespace dornelt
