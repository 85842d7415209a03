// The fit of a screened problem: the finish on each connected component of the graph with
// an edge where |S_ij| > w_ij (blocks.h).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "blocks.h"
#include "cbuffer.h"

namespace dornelt {

namespace {

inline std::ptrdiff_t at(int i, int j, int n) { return i + static_cast<std::ptrdiff_t>(j) * n; }

// Trace rows of all blocks, grown as blocks finish.
struct TraceRows {
  CBuffer<double> data;
  long rows = 0, capacity = 0;
  bool append(int block, const double *t, int count, int ld) {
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
      row[capacity] = r;
      for (int c = 0; c < kFinishTraceColumns; ++c) row[(c + 2) * capacity] = t[r + c * ld];
    }
    rows += count;
    return true;
  }
};

}  // namespace

BlocksReport runBlocks(const double *S, const Widths &w, const int *comp, const double *warmX,
                       double *X, double *U, int n, const FinishSettings &settings,
                       BlockOutcome *outcome, bool (*interrupted)()) noexcept {
  BlocksReport rep{false, 0, 0, nullptr, 0, 0};
  const std::ptrdiff_t nn = static_cast<std::ptrdiff_t>(n) * n;
  // The blocks' variables, block by block (a counting sort of the labels).
  int count = 0;
  for (int i = 0; i < n; ++i) count = std::max(count, comp[i] + 1);
  CBuffer<int> start = zeroed<int>(count + 1), order = zeroed<int>(n), fill = zeroed<int>(count);
  if (!start || !order || !fill) return rep;
  for (int i = 0; i < n; ++i) ++start[comp[i] + 1];
  for (int b = 0; b < count; ++b) start[b + 1] += start[b];
  for (int b = 0; b < count; ++b) fill[b] = start[b];
  for (int i = 0; i < n; ++i) order[fill[comp[i]]++] = i;
  int largest = 0;
  for (int b = 0; b < count; ++b) largest = std::max(largest, start[b + 1] - start[b]);
  // A block above half the variables: the whole problem at once (the solution is block
  // diagonal over the components, and no pair across them ever joins the active set),
  // so that no block's copies are held beside the whole matrices.
  const bool whole = 2 * largest > n;
  const int blocks = whole ? 1 : count;
  rep.blocks = blocks;

  TraceRows trace;
  const int ld = settings.maxSteps + 1;
  CBuffer<double> stepTrace = zeroed<double>(ld * kFinishTraceColumns);
  CBuffer<double> work = zeroed<double>(static_cast<int>(finishWork(n)));
  if (!stepTrace || !work) return rep;
  for (std::ptrdiff_t e = 0; e < nn; ++e) X[e] = U[e] = 0.0;
  bool stopped = false;
  FinishSettings local = settings;

  for (int b = 0; b < blocks; ++b) {
    const int m = whole ? n : start[b + 1] - start[b];
    const int *idx = whole ? nullptr : order.get() + start[b];
    auto var = [&](int k) { return whole ? k : idx[k]; };
    BlockOutcome &out = outcome[b];
    out = BlockOutcome{FinishStatus::converged, 0, 0};
    if (m == 1) {
      const int i = var(0);
      const double wii = w.at(i, i);
      const double u = w.data(S, i, i) + (std::isinf(wii) ? 0.0 : wii);
      U[at(i, i, n)] = u;
      X[at(i, i, n)] = 1.0 / u;
      continue;
    }
    local.maxSteps = stopped ? 0 : settings.maxSteps;
    // The block's problem: S and the widths gathered (unscaled: the scale goes with them),
    // and its start, from the warm start (in the scale of the problem solved) or cold.
    CBuffer<double> sb, wb, db, xb, ub;
    const double *Sp = S;
    Widths wp = w;
    double *Xp = X, *Up = U;
    if (!whole) {
      sb = zeroed<double>(m * m);
      xb = zeroed<double>(m * m);
      ub = zeroed<double>(m * m);
      if (!sb || !xb || !ub) return rep;
      for (int j = 0; j < m; ++j)
        for (int i = 0; i < m; ++i) sb[at(i, j, m)] = S[at(idx[i], idx[j], n)];
      wp = Widths{nullptr, w.scalar, m};
      if (w.matrix != nullptr) {
        wb = zeroed<double>(m * m);
        if (!wb) return rep;
        for (int j = 0; j < m; ++j)
          for (int i = 0; i < m; ++i) wb[at(i, j, m)] = w.matrix[at(idx[i], idx[j], n)];
        wp.matrix = wb.get();
      }
      if (w.scale != nullptr) {
        db = zeroed<double>(m);
        if (!db) return rep;
        for (int i = 0; i < m; ++i) db[i] = w.scale[idx[i]];
        wp.scale = db.get();
      }
      Sp = sb.get();
      Xp = xb.get();
      Up = ub.get();
    }
    for (int j = 0; j < m; ++j) {
      const int jj = var(j);
      for (int i = 0; i < m; ++i) {
        const int ii = var(i);
        double x = 0.0;
        if (warmX != nullptr) {
          x = warmX[at(ii, jj, n)];
          if (w.scale != nullptr) x /= w.scale[ii] * w.scale[jj];
        } else if (i == j) {
          const double wii = w.at(ii, ii);
          x = 1.0 / (w.data(S, ii, ii) + (std::isinf(wii) ? 0.0 : wii));
        }
        Xp[at(i, j, m)] = x;
      }
    }
    const FinishReport r = runFinish(Sp, wp, nullptr, Xp, Up, m, local, work.get(),
                                     stepTrace.get(), interrupted);
    if (r.status == FinishStatus::failed) {
      rep.failedBlock = b + 1;
      return rep;
    }
    out.status = stopped ? FinishStatus::interrupted : r.status;
    out.steps = r.steps;
    out.products = r.products;
    stopped = stopped || r.status == FinishStatus::interrupted;
    if (!trace.append(b, stepTrace.get(), r.traceRows, ld)) return rep;
    if (!whole)
      for (int j = 0; j < m; ++j)
        for (int i = 0; i < m; ++i) {
          X[at(idx[i], idx[j], n)] = xb[at(i, j, m)];
          U[at(idx[i], idx[j], n)] = ub[at(i, j, m)];
        }
  }
  // Back in the scale of S: X = D X' D and U = D^-1 U' D^-1 (powers of 2: exact).
  if (w.scale != nullptr)
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        const double f = w.scale[i] * w.scale[j];
        X[at(i, j, n)] *= f;
        U[at(i, j, n)] /= f;
      }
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
