// The column sweeps of the dual (sweeps.h).
//
// State: W (the caller's covariance buffer, symmetric), the coefficients b of every column
// in the caller's precision buffer (column j's b_k at (k, j), zero off its active list),
// and each column's active list: the coordinates its lasso is solved on.  A sweep takes
// the columns in order; for column j it gathers Q = W[A, A], solves the lasso on A by
// cyclic coordinate descent with the gradient Q b kept (no length-n update inside; on the
// nonzero set by a Cholesky factor where that is slow), forms v = W[:, A] b_A (four of
// A's columns a pass over v) and, when the Schur complement w_jj - b' v_A is safely
// positive, writes v as column j of W.  Row j is left pending, and the pending rows are
// written rowBlock columns at a time (SweepSettings; a row alone is n stores a cache line
// apart, a block's rows share the lines of each column).  Until then the entry (i, k) of
// W is the one in the column of whichever of i and k was solved later among the pending,
// and the reads inside a sweep (Q, v at the pending rows, the old entries of column j)
// take it from there: the arithmetic is that of a W written row by row.  Every pass that
// reads W whole comes after the rows are written.  On a scan sweep the list is rebuilt:
// the coordinates with b_k != 0, the unpenalised ones (all on the list once a scan has
// kept them), and those whose box v violates (|s_k - v_k| > l_k (1 + 1e-14)), which
// join (the largest violations first, a few at a time) and are solved again.  Scans run
// on the first two sweeps, every fourth, and on the sweeps that may stop.
//
// On threads, the length-n work of a column (the product v, the scan for violators, the
// write of column j and its change) is split in fixed bands of rows over the fit's
// threads (threads.h), open for the whole call; the writes of the pending rows and the passes at the end of a
// sweep (the precision, the clip) in bands of columns, and the residual in bands of rows
// fixed by n; the lasso stays on the calling thread, and so do the interrupts.  Each
// entry is formed by one thread with the same operations in the same order as on one
// thread, and the bands' results (the largest change, the residual's largest entry and
// sums, the violators in row order) are combined in band order, so the bits are the same
// for every thread count.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#include "cbuffer.h"
#include "dense.h"
#include "scratch.h"
#include "sweeps.h"
#include "sweeps_kernel.h"
#include "threads.h"
#include "fpcontract.h"  // always the last include (productAt rounds as productRows)

namespace dornelt {

namespace {

inline std::ptrdiff_t at(int i, int j, int n) { return i + static_cast<std::ptrdiff_t>(j) * n; }

// A violation of the box by more than rounding: |s - v| > l (1 + kViolation).
const double kViolation = 1e-14;
// The smallest Schur complement of a column's step, relative to w_jj.
const double kSchurFloor = 1e-13;
// The residual of an exact pair: max |D (W X - I) D^-1|, of order n eps for a
// well-conditioned pair; a pair at this is returned as the fit.
const double kExactResidual = 1e-12;
// With a gap allowed (SweepSettings::tol), a pair at this residual whose estimated gap is
// at most kTolShare of it ends the sweeps.
const double kLooseResidual = 1e-9;
const double kTolShare = 0.1;
// The inner tolerance of a column's lasso: the largest change of (Q b)_k in a pass, at
// most kInnerLoose and at most kInnerShare of the last sweep's change.
const double kInnerLoose = 1e-4;
const double kInnerShare = 0.1;
const double kInnerFloor = 1e-17;
const int kInnerPasses = 2000;
// Below this inner tolerance the coefficients are solved on their nonzero set (at most
// kPolishOrder of them) once the coordinate descent has reached it.
const double kPolishTol = 1e-9;
const double kMinBatch = 8.0;
const int kPolishOrder = 512;
// Violators that join a column's list in one round of its scan: at most the list's size
// and at least kJoinLeast; at most kJoinRounds rounds a scan.
const int kJoinLeast = 32;
const int kJoinRounds = 8;
// A scan every kScanEvery sweeps besides the first two.
const int kScanEvery = 4;
// The sweeps check the pair once their change is below this, then where the last
// check's residual predicts an exact one: the change that far below the last, by a
// factor between these two.
const double kFirstCheck = 1e-9;
const double kCheckStep[2] = {0.01, 0.5};
// The rate of the change over the last kRateSweeps sweeps: when the sweeps it predicts
// to the next check exceed kSlowSweeps, the sweeps are too slow and stop as stalled.
const int kRateSweeps = 6;
const int kSlowSweeps = 60;
const int kFirstSlowTest = 20;
// The multiply-adds and writes of a column's banded work, n (m + 2), below which the
// calling thread does it alone: a piece on the pool costs 1 to 3 microseconds.
const double kBandWork = 2000.0;
// The most bands of a piece.
const int kMostBands = 64;
// Rows of a band are a multiple of this (a cache line of doubles), and at least
// kBandRows: below that the pieces cost more than they share (452 variables with 40
// active coordinates a column ran 30 % slower on 2 to 4 threads).
const int kBandAlign = 8;
const int kBandRows = 256;
// The residual's bands of rows hold about this much of W (a share of a core's cache),
// and at least kResidualRows rows: at p = 4000 bands of 8 rows (a cache line a column)
// took 15 % longer than bands of 32.
const std::size_t kResidualBytes = 512 * 1024;
const int kResidualRows = 32;

double secondsSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

template <class T> CBuffer<T> scratchArray(std::size_t count) noexcept {
  return CBuffer<T>(static_cast<T *>(scratchMalloc((count > 0 ? count : 1) * sizeof(T))));
}

// Whether the processor has AVX2, asked once (addScaledWide, productWide).
#if DORNELT_WIDE_KERNEL
const bool kWideScaled = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();
#endif
// From this length the update and the product go to their AVX2 compilation.
const int kWideLength = 16;

// y[0 .. m) += x[0 .. m) * a, two entries a vector (four on AVX2 from kWideLength on),
// with the bits of the plain loop (sweeps_kernel.h).  y and x do not overlap.
inline void addScaled(double *y, const double *x, double a, int m) {
#if DORNELT_WIDE_KERNEL
  if (m >= kWideLength && kWideScaled) {
    addScaledWide(y, x, a, m);
    return;
  }
#endif
#if defined(__GNUC__)
  typedef double Pair __attribute__((vector_size(16)));
  addScaledKernel<Pair>(y, x, a, m);
#else
  addScaledKernel<double>(y, x, a, m);
#endif
}


// A growing array of ints from the scratch allocator.
struct IntList {
  CBuffer<int> data;
  std::size_t size = 0, capacity = 0;
  bool reserve(std::size_t need) {
    if (need <= capacity) return true;
    const std::size_t cap = std::max(need, 2 * capacity + 1024);
    CBuffer<int> grown = scratchArray<int>(cap);
    if (!grown) return false;
    if (size) std::memcpy(grown.get(), data.get(), size * sizeof(int));
    data = std::move(grown);
    capacity = cap;
    return true;
  }
};

// The active lists of all columns, column by column (rows ascending).
struct ActiveLists {
  IntList rows;
  CBuffer<std::size_t> start;  // n + 1
  bool allocate(int n) {
    start = scratchArray<std::size_t>(static_cast<std::size_t>(n) + 1);
    if (!start) return false;
    for (int j = 0; j <= n; ++j) start[j] = 0;
    return true;
  }
};

// What a band found, on a cache line of its own.
struct alignas(64) BandResult {
  double change;  // the largest change of W's entries in the band
  long count;     // violators found, or active pairs
};

struct Sweeper {
  Sweeper(const double *S_, const Widths &w_, int n_, double *B_, double *W_, int threads_)
      : S(S_), w(w_), n(n_), B(B_), W(W_), threads(threads_) {}
  const double *S;
  const Widths &w;
  int n;
  double *B;  // coefficients, in the caller's X
  double *W;
  int threads;  // the most bands of a piece, on the fit's threads
  BandResult results[kMostBands];
  CBuffer<int> found;  // the violators of each band, from its first row on
  ActiveLists lists, next;
  // Scratch of one column: the list and its values, Q, its gradient, v.
  CBuffer<int> idx;
  CBuffer<double> s, l, b, g, v, wdiag, margin;
  CBuffer<double> Q;
  std::size_t qCapacity = 0;
  // The solve on the nonzero set: its matrix, right-hand side and solution; the set; the
  // dense factor's scratch.
  CBuffer<double> polish, polishWork;
  CBuffer<int> polishSet;
  std::size_t polishCapacity = 0;
  bool noMemory = false;  // an allocation failed: the sweeps fail
  // The columns rowsFrom .. rowsTo - 1, solved in this order, whose rows are pending:
  // their columns of W are current and their rows not yet written (flushRows).
  int rowsFrom = 0, rowsTo = 0;
  int rowBlock = 1;  // the rows pending at most
  bool listsCover = false;
  // Of the last check (residual): the pair's complementary slackness, sum over X's
  // nonzeros of l |x| - (u - s) x, and ||D (W X - I) D^-1||_F^2.  f(X) - D(U) is the first
  // plus tr E - log det(I + E), within the second of 0 when that is at most 1/4.
  double slackness = 0.0, frobenius2 = 0.0;

  bool allocate() {
    idx = scratchArray<int>(n);
    s = scratchArray<double>(n);
    l = scratchArray<double>(n);
    b = scratchArray<double>(n);
    g = scratchArray<double>(n);
    v = scratchArray<double>(n);
    wdiag = scratchArray<double>(n);
    margin = scratchArray<double>(n);
    polishSet = scratchArray<int>(n);
    found = scratchArray<int>(n);
    polishWork = scratchArray<double>(spdWork(std::min(n, kPolishOrder)));
    return idx && s && l && b && g && v && wdiag && margin && polishSet && found && polishWork &&
           lists.allocate(n) && next.allocate(n);
  }
  bool reserveQ(int m) {
    const std::size_t need = static_cast<std::size_t>(m) * static_cast<std::size_t>(m);
    if (need <= qCapacity) return true;
    const std::size_t cap = std::max(need, 2 * qCapacity);
    Q = scratchArray<double>(cap);
    if (!Q) return false;
    qCapacity = cap;
    return true;
  }

  // The lasso of column j on its m coordinates idx, from b: Q gathered, then cyclic
  // coordinate descent, a full pass and then passes over the nonzero coordinates alone
  // until they settle, until a full pass changes nothing beyond the inner tolerance.  The
  // coordinate descent converges linearly, and slowly where Q is near singular (more
  // variables than observations); after every batch of passes, and at a tolerance below
  // kPolishTol once it has converged, the coefficients are solved on their nonzero set N
  // with its signs, Q_NN b_N = s_N - l_N sign(b_N), by a Cholesky factor, and kept when
  // that is the lasso's solution (the signs hold and the coordinates at zero stay in
  // their boxes).  A batch costs about what that factor does.
  bool lasso(int m, double tol) {
    if (m == 0) return true;
    if (!reserveQ(m)) return false;
    double *q = Q.get();
    for (int c = 0; c < m; ++c) {
      const double *wc = W + at(0, idx[c], n);
      double *qc = q + static_cast<std::ptrdiff_t>(c) * m;
      for (int r = 0; r < m; ++r) qc[r] = wc[idx[r]];
    }
    // The rows of the pending coordinates, stale in the columns solved before them.
    for (int r = 0; r < m; ++r)
      if (pending(idx[r]))
        for (int c = 0; c < m; ++c) q[r + static_cast<std::ptrdiff_t>(c) * m] = current(idx[r], idx[c]);
    gradient(m);
    bool full = true;
    int sinceSolve = 0;
    for (int pass = 0; pass < kInnerPasses; ++pass) {
      double largest = 0.0;
      int nonzero = 0;
      for (int c = 0; c < m; ++c) {
        const double old = b[c];
        if (!full && old == 0.0) continue;
        const double *qc = q + static_cast<std::ptrdiff_t>(c) * m;
        const double qcc = qc[c];
        const double z = s[c] - (g[c] - qcc * old);
        double nb = 0.0;
        if (z > l[c]) nb = (z - l[c]) / qcc;
        else if (z < -l[c]) nb = (z + l[c]) / qcc;
        nonzero += nb != 0.0;
        if (nb == old) continue;
        const double d = nb - old;
        b[c] = nb;
        addScaled(g.get(), qc, d, m);
        largest = std::max(largest, std::fabs(d) * qcc);
      }
      if (largest > tol) {
        full = false;
      } else if (full) {
        if (tol < kPolishTol) solveOnSupport(m);
        return true;
      } else {
        full = true;
        continue;
      }
      // A batch: passes that have cost about k^3 / 3 multiply-adds over the k nonzero.
      const double k = nonzero;
      if (++sinceSolve >= std::max(kMinBatch, (k * k) / (3.0 * m))) {
        if (solveOnSupport(m)) return true;
        sinceSolve = 0;
      }
    }
    return true;
  }

  // g = Q b.
  void gradient(int m) {
    const double *q = Q.get();
    for (int r = 0; r < m; ++r) g[r] = 0.0;
    for (int c = 0; c < m; ++c) {
      const double bc = b[c];
      if (bc == 0.0) continue;
      const double *qc = q + static_cast<std::ptrdiff_t>(c) * m;
      addScaled(g.get(), qc, bc, m);
    }
  }

  // The solve on the nonzero set of b (lasso): kept only when it is the lasso's solution.
  bool solveOnSupport(int m) {
    int k = 0;
    for (int c = 0; c < m; ++c) k += b[c] != 0.0;
    if (k == 0 || k > kPolishOrder) return false;
    const std::size_t kk = static_cast<std::size_t>(k) * static_cast<std::size_t>(k);
    if (kk + 2 * static_cast<std::size_t>(k) > polishCapacity) {
      polish = scratchArray<double>(kk + 2 * static_cast<std::size_t>(k));
      polishCapacity = polish ? kk + 2 * static_cast<std::size_t>(k) : 0;
      if (!polish) {
        noMemory = true;
        return false;
      }
    }
    double *A = polish.get(), *rhs = A + kk, *sol = rhs + k;
    int *set = polishSet.get();
    int r = 0;
    for (int c = 0; c < m; ++c)
      if (b[c] != 0.0) set[r++] = c;
    const double *q = Q.get();
    for (int cj = 0; cj < k; ++cj) {
      const double *qc = q + static_cast<std::ptrdiff_t>(set[cj]) * m;
      for (int ci = 0; ci < k; ++ci) A[ci + static_cast<std::ptrdiff_t>(cj) * k] = qc[set[ci]];
      const int c = set[cj];
      rhs[cj] = s[c] - (b[c] > 0.0 ? l[c] : -l[c]);
    }
    double logdet = 0.0;
    if (!spdFactor(A, k, &logdet, polishWork.get())) return false;
    for (int a = 0; a < k; ++a) {  // L y = rhs
      double t = rhs[a];
      for (int c = 0; c < a; ++c) t -= A[a + static_cast<std::ptrdiff_t>(c) * k] * sol[c];
      sol[a] = t / A[a + static_cast<std::ptrdiff_t>(a) * k];
    }
    for (int a = k - 1; a >= 0; --a) {  // L' x = y
      double t = sol[a];
      for (int c = a + 1; c < k; ++c) t -= A[c + static_cast<std::ptrdiff_t>(a) * k] * sol[c];
      sol[a] = t / A[a + static_cast<std::ptrdiff_t>(a) * k];
    }
    for (int a = 0; a < k; ++a) {
      const int c = set[a];
      if (l[c] > 0.0 && (sol[a] > 0.0) != (b[c] > 0.0)) return false;
    }
    // The coordinates at zero: |s_c - (Q b)_c| <= l_c with the new b.
    double *gOld = rhs;  // rhs is spent; the old b of the set, to restore
    for (int a = 0; a < k; ++a) {
      gOld[a] = b[set[a]];
      b[set[a]] = sol[a];
    }
    gradient(m);
    for (int c = 0; c < m; ++c)
      if (b[c] == 0.0 && std::fabs(s[c] - g[c]) > l[c] * (1.0 + kViolation)) {
        for (int a = 0; a < k; ++a) b[set[a]] = gOld[a];
        gradient(m);
        return false;
      }
    return true;
  }

  // The bands of a column's work on its m coordinates: the threads when the work
  // n (m + 2) pays for them, else 1.
  int rowBands(int m) const {
    const int most = std::min(threads, std::max(1, n / kBandRows));
    if (most <= 1 || static_cast<double>(n) * (m + 2) < kBandWork) return 1;
    return most;
  }
  // The first row (or column) of band t of parts over n, on a multiple of kBandAlign.
  int bandStart(int t, int parts) const {
    if (t >= parts) return n;
    const long long at = static_cast<long long>(n) * t / parts;
    return static_cast<int>(at / kBandAlign * kBandAlign);
  }
  // The same for work that grows with the column (column j costs about j): band t ends
  // near n sqrt(t / parts).
  int triangleStart(int t, int parts) const {
    if (t >= parts) return n;
    return static_cast<int>(static_cast<double>(n) * std::sqrt(static_cast<double>(t) / parts));
  }

  // Whether row i of W is pending.
  bool pending(int i) const { return i >= rowsFrom && i < rowsTo; }
  // W_ik while rows are pending: the entry in the column of whichever of i and k was
  // solved later among the pending ones; column k's where neither is pending.
  double current(int i, int k) const {
    return pending(i) && (!pending(k) || i > k) ? W[at(k, i, n)] : W[at(i, k, n)];
  }

  // The pending rows written, rowsFrom .. rowsTo - 1 of every column k from row k of
  // their own columns, in bands of columns (each band writes its own columns): row j' of
  // a pending column k holds the current entry already where j' was solved before k.
  // Plain copies; the pending rows of a column are consecutive, so a column's writes
  // share a few cache lines.
  void flushRows() {
    const int from = rowsFrom, to = rowsTo;
    rowsFrom = rowsTo = 0;
    if (from >= to) return;
    const int most = std::min(threads, std::max(1, n / kBandRows));
    const int parts = static_cast<double>(n) * (to - from) < kBandWork ? 1 : most;
    shareParts(parts, [&](int t) {
      const int lo = bandStart(t, parts), hi = bandStart(t + 1, parts);
      for (int k = lo; k < hi; ++k) {
        double *wk = W + at(0, k, n);
        const int first = (k >= from && k < to) ? k + 1 : from;
        for (int r = first; r < to; ++r) wk[r] = W[at(k, r, n)];
      }
    });
  }

  // The places of the nonzero coefficients among the m, into nz (polishSet's room, free
  // outside the lasso), on the calling thread before the bands run.
  int nonzeros(int m) {
    int *nz = polishSet.get(), k = 0;
    for (int c = 0; c < m; ++c)
      if (b[c] != 0.0) nz[k++] = c;
    return k;
  }

  // v = W[:, idx] b on rows lo .. hi - 1 from the k nonzero coefficients at nz: four
  // columns a pass over v, so that v is read and written once for four of them.
  void productRows(int k, int lo, int hi) {
#if DORNELT_WIDE_KERNEL
    if (hi - lo >= kWideLength && kWideScaled) {
      productWide(v.get(), W, n, idx.get(), polishSet.get(), b.get(), k, lo, hi);
      return;
    }
#endif
#if defined(__GNUC__)
    typedef double Pair __attribute__((vector_size(16)));
    productKernel<Pair>(v.get(), W, n, idx.get(), polishSet.get(), b.get(), k, lo, hi);
#else
    productKernel<double>(v.get(), W, n, idx.get(), polishSet.get(), b.get(), k, lo, hi);
#endif
  }

  // Entry i of v = W[:, idx] b by current entries of W (a pending row i): the sums of
  // productRows, in its order and grouping.
  double productAt(int i, int k) const {
    const int *nz = polishSet.get();
    auto term = [&](int c) { return current(i, idx[nz[c]]) * b[nz[c]]; };
    double t = 0.0;
    int c = 0;
    if (k % 2 == 1) {
      t = term(0);
      c = 1;
    } else if (k > 0) {
      t = term(0) + term(1);
      c = 2;
    }
    for (; c + 4 <= k; c += 4) t += (term(c) + term(c + 1)) + (term(c + 2) + term(c + 3));
    for (; c < k; c += 2) t += term(c) + term(c + 1);
    return t;
  }

  // The rows k in lo .. hi - 1 off column j's list (its first m entries) whose box v
  // violates, ascending, into found from lo on; returns their count.
  long violatorRows(int j, int m, int lo, int hi) {
    long count = 0;
    int c = static_cast<int>(std::lower_bound(idx.get(), idx.get() + m, lo) - idx.get());
    int *out = found.get() + lo;
    if (w.matrix == nullptr && w.scale == nullptr) {
      // One width for every pair, S as given: the same tests, over the runs of rows
      // between the list's coordinates and j.
      const double lk = w.scalar;
      if (std::isinf(lk)) return 0;
      const double *sj = S + at(0, j, n);
      for (int k = lo; k < hi;) {
        int stop = hi;
        if (c < m) stop = std::min(stop, idx[c]);
        if (j >= k) stop = std::min(stop, j);
        for (; k < stop; ++k)
          if (std::fabs(sj[k] - v[k]) > lk * (1.0 + kViolation)) out[count++] = k;
        if (k < hi) {
          if (c < m && idx[c] == k) ++c;
          ++k;
        }
      }
      return count;
    }
    for (int k = lo; k < hi; ++k) {
      if (k == j) continue;
      if (c < m && idx[c] == k) {
        ++c;
        continue;
      }
      const double lk = w.at(k, j);
      if (std::isinf(lk)) continue;
      if (std::fabs(w.data(S, k, j) - v[k]) > lk * (1.0 + kViolation)) out[count++] = k;
    }
    return count;
  }

  // v = W[:, idx] b over all rows, and with scan the violators of each band.
  int product(int j, int m, bool scan) {
    const int k = nonzeros(m);
    const int parts = rowBands(m);
    shareParts(parts, [&](int t) {
      const int lo = bandStart(t, parts), hi = bandStart(t + 1, parts);
      productRows(k, lo, hi);
      // The pending rows of the band: their entries in the columns solved before them
      // are stale.
      for (int i = std::max(lo, rowsFrom); i < std::min(hi, rowsTo); ++i) v[i] = productAt(i, k);
      if (scan) results[t].count = violatorRows(j, m, lo, hi);
    });
    return parts;
  }

  // The largest |v_k - w_k| over k in lo .. hi - 1 with w_k set to v_k: four maxima side
  // by side (a maximum of the same entries in any order, here NaN-free or NaN-skipping
  // alike), not one chain through every entry.
  double setColumn(double *wj, const double *old, int lo, int hi) const {
    const double *vv = v.get();
    double c0 = 0.0, c1 = 0.0, c2 = 0.0, c3 = 0.0;
    int k = lo;
    for (; k + 4 <= hi; k += 4) {
      c0 = std::max(c0, std::fabs(vv[k] - old[k]));
      c1 = std::max(c1, std::fabs(vv[k + 1] - old[k + 1]));
      c2 = std::max(c2, std::fabs(vv[k + 2] - old[k + 2]));
      c3 = std::max(c3, std::fabs(vv[k + 3] - old[k + 3]));
      wj[k] = vv[k];
      wj[k + 1] = vv[k + 1];
      wj[k + 2] = vv[k + 2];
      wj[k + 3] = vv[k + 3];
    }
    for (; k < hi; ++k) {
      c0 = std::max(c0, std::fabs(vv[k] - old[k]));
      wj[k] = vv[k];
    }
    return std::max(std::max(c0, c1), std::max(c2, c3));
  }

  // Column j of W set to v on rows lo .. hi - 1 (row j is left pending); returns the
  // largest change of the pairs.  The old entries of the pending rows are in their
  // columns.
  double writeRows(int j, int lo, int hi) {
    double *wj = W + at(0, j, n);
    double change = 0.0;
    const int p0 = std::min(std::max(lo, rowsFrom), hi), p1 = std::min(std::max(p0, rowsTo), hi);
    for (int k = p0; k < p1; ++k) {
      change = std::max(change, std::fabs(v[k] - W[at(j, k, n)]));
      wj[k] = v[k];
    }
    // the rest: lo .. p0 - 1 and p1 .. hi - 1 without j
    auto range = [&](int a, int e) {
      if (a >= e) return;
      if (a <= j && j < e) {
        change = std::max(change, setColumn(wj, wj, a, j));
        change = std::max(change, setColumn(wj, wj, j + 1, e));
      } else {
        change = std::max(change, setColumn(wj, wj, a, e));
      }
    };
    range(lo, p0);
    range(p1, hi);
    return change;
  }

  // The list of column j on a scan: the coordinates with b != 0 and the unpenalised ones;
  // their data, widths and coefficients gathered.  Returns m.
  int scanList(int j) {
    int m = 0;
    const double *bj = B + at(0, j, n);
    auto take = [&](int k, double lk) {
      if (bj[k] != 0.0 || lk == 0.0) {
        idx[m] = k;
        s[m] = w.data(S, k, j);
        l[m] = lk;
        b[m] = bj[k];
        ++m;
      }
    };
    if (listsCover) {
      // Every coordinate with b != 0 or l = 0 is on the list (the last scan kept them, and
      // b changes only on the list).
      for (std::size_t e = lists.start[j]; e < lists.start[j + 1]; ++e) {
        const int k = lists.rows.data[e];
        take(k, w.at(k, j));
      }
      return m;
    }
    for (int k = 0; k < n; ++k) {
      if (k == j) continue;
      const double lk = w.at(k, j);
      if (!std::isinf(lk)) take(k, lk);
    }
    return m;
  }
  int listOf(int j) {
    const double *bj = B + at(0, j, n);
    int m = 0;
    for (std::size_t e = lists.start[j]; e < lists.start[j + 1]; ++e, ++m) {
      const int k = lists.rows.data[e];
      idx[m] = k;
      s[m] = w.data(S, k, j);
      l[m] = w.at(k, j);
      b[m] = bj[k];
    }
    return m;
  }

  // Column j: its lasso, violators joining on a scan, and column and row j of W written.
  // Returns the largest change of W's column, or -1 on a failed allocation.
  double column(int j, bool scan, double tol, bool *joined, bool *rejected) {
    // The pending rows are those of the columns just before j.
    if (rowsTo != j) flushRows();
    if (rowsFrom == rowsTo) rowsFrom = rowsTo = j;
    int m = scan ? scanList(j) : listOf(j);
    for (int round = 0;; ++round) {
      if (!lasso(m, tol) || noMemory) return -1.0;
      const int parts = product(j, m, scan);
      if (!scan) break;
      // Violators join the list (rows ascending after a merge) and the lasso runs again.
      const int added = joinViolators(j, m, parts);
      if (added > 0) *joined = true;
      m += added;
      if (added == 0 || round >= kJoinRounds) break;
      // Merge the new coordinates into order.
      sortList(m);
    }
    // Column j of W is v = W11 b (its own entry aside), which keeps W positive definite
    // while the Schur complement w_jj - b' W11 b is positive; a step that would not keep
    // it so (a lasso far from its solution on a near-singular W11) is not taken.
    // Tried once more at a thousandth of the tolerance; a step still unsafe means that the
    // column's box holds no positive definite completion from here, and the sweeps give
    // up on their start (runSweeps returns badStart).
    double *wj = W + at(0, j, n);
    double *bj = B + at(0, j, n);
    bool safe = schurSafe(wj[j], m);
    if (!safe) {
      if (!lasso(m, tol * 1e-3) || noMemory) return -1.0;
      product(j, m, false);
      safe = schurSafe(wj[j], m);
    }
    double change = 0.0;
    if (safe) {
      const int parts = rowBands(m);
      shareParts(parts, [&](int t) {
        results[t].change = writeRows(j, bandStart(t, parts), bandStart(t + 1, parts));
      });
      for (int t = 0; t < parts; ++t) change = std::max(change, results[t].change);
      rowsTo = j + 1;
      if (rowsTo - rowsFrom >= rowBlock) flushRows();
    } else {
      *rejected = true;
      return 0.0;
    }
    // The coefficients back, and the list kept for the next sweeps (on a scan, without
    // the penalised coordinates left at zero).
    for (int c = 0; c < m; ++c) bj[idx[c]] = b[c];
    if (scan) {
      int kept = 0;
      for (int c = 0; c < m; ++c) kept += (b[c] != 0.0 || l[c] == 0.0);
      if (!next.rows.reserve(next.rows.size + kept)) return -1.0;
      for (int c = 0; c < m; ++c)
        if (b[c] != 0.0 || l[c] == 0.0) next.rows.data[next.rows.size++] = idx[c];
      next.start[j + 1] = next.rows.size;
    }
    return change;
  }

  // The violators that the bands found join column j's list after its m entries, with
  // b = 0: at most joinCap(m) of them, the largest violations first (ties by row), so
  // that a column whose box most coordinates violate (strongly correlated data at a
  // small penalty, from the start) solves its lasso on a few of them and sees which of
  // the rest still violate, rather than on all of them at once.  Returns their count.
  int joinViolators(int j, int m, int parts) {
    int *cand = found.get();
    long total = 0;  // the bands' finds, moved to the front in row order
    for (int t = 0; t < parts; ++t) {
      const int *from = found.get() + bandStart(t, parts);
      for (long e = 0; e < results[t].count; ++e) cand[total++] = from[e];
    }
    const long cap = std::max<long>(kJoinLeast, m);
    if (total > cap) {
      double *excess = margin.get();
      for (long e = 0; e < total; ++e) {
        const int k = cand[e];
        excess[k] = std::fabs(w.data(S, k, j) - v[k]) - w.at(k, j);
      }
      std::sort(cand, cand + total, [excess](int a, int c) {
        return excess[a] > excess[c] || (excess[a] == excess[c] && a < c);
      });
      total = cap;
      std::sort(cand, cand + total);
    }
    for (long e = 0; e < total; ++e) {
      const int k = cand[e];
      idx[m + e] = k;
      s[m + e] = w.data(S, k, j);
      l[m + e] = w.at(k, j);
      b[m + e] = 0.0;
    }
    return static_cast<int>(total);
  }

  // Whether w_jj - b' W11 b, with W11 b in v, is safely positive.
  bool schurSafe(double wjj, int m) const {
    double quad = 0.0;
    for (int c = 0; c < m; ++c) quad += b[c] * v[idx[c]];
    return wjj - quad > kSchurFloor * wjj;
  }

  void sortList(int m) {
    // Insertion of the joined coordinates (few) into the sorted prefix; the arrays move
    // together.
    for (int a = 1; a < m; ++a) {
      const int k = idx[a];
      const double sa = s[a], la = l[a], ba = b[a];
      int c = a - 1;
      while (c >= 0 && idx[c] > k) {
        idx[c + 1] = idx[c];
        s[c + 1] = s[c];
        l[c + 1] = l[c];
        b[c + 1] = b[c];
        --c;
      }
      idx[c + 1] = k;
      s[c + 1] = sa;
      l[c + 1] = la;
      b[c + 1] = ba;
    }
  }

  // x_jj = 1 / (w_jj - w12' b) for every column, into wdiag... (xd).
  void diagonalPrecision(double *xd) {
    for (int j = 0; j < n; ++j) {
      const double *bj = B + at(0, j, n);
      const double *wj = W + at(0, j, n);
      double t = 0.0;
      for (std::size_t e = lists.start[j]; e < lists.start[j + 1]; ++e) {
        const int k = lists.rows.data[e];
        t += wj[k] * bj[k];
      }
      xd[j] = 1.0 / (wj[j] - t);
    }
  }

  // The entry (k, j) of the symmetric precision from the coefficients.
  double precisionAt(int k, int j, const double *xd) const {
    return -0.5 * (B[at(k, j, n)] * xd[j] + B[at(j, k, n)] * xd[k]);
  }

  // The transposed lists: tstart[k] .. tstart[k + 1] - 1 of trows are the columns j
  // (ascending) whose list holds row k.  false on a failed allocation.
  bool transposedLists(CBuffer<std::size_t> *tstart, CBuffer<int> *trows) {
    const std::size_t total = lists.start[n];
    *tstart = scratchArray<std::size_t>(static_cast<std::size_t>(n) + 1);
    *trows = scratchArray<int>(total);
    CBuffer<std::size_t> fill = scratchArray<std::size_t>(static_cast<std::size_t>(n));
    if (!*tstart || !*trows || !fill) return false;
    std::size_t *ts = tstart->get();
    for (int j = 0; j <= n; ++j) ts[j] = 0;
    for (std::size_t e = 0; e < total; ++e) ++ts[lists.rows.data[e] + 1];
    for (int j = 0; j < n; ++j) ts[j + 1] += ts[j];
    for (int j = 0; j < n; ++j) fill[j] = ts[j];
    for (int j = 0; j < n; ++j)
      for (std::size_t e = lists.start[j]; e < lists.start[j + 1]; ++e)
        (*trows)[fill[lists.rows.data[e]]++] = j;  // j holds row k: column k has entry j
    return true;
  }

  // Each k of column j's list and of the transposed lists that hold j (rows ascending,
  // each once) passed to f: where the coefficients B[k, j] or B[j, k] can be nonzero.
  template <class F>
  void listUnion(int j, const std::size_t *tstart, const int *trows, F f) const {
    std::size_t a = lists.start[j], ae = lists.start[j + 1], t = tstart[j], te = tstart[j + 1];
    while (a < ae || t < te) {
      const int ka = a < ae ? lists.rows.data[a] : n, kt = t < te ? trows[t] : n;
      if (ka <= kt) {
        f(ka);
        ++a;
        if (ka == kt) ++t;
      } else {
        f(kt);
        ++t;
      }
    }
  }

  // The residual max |D (W X - I) D^-1| of the symmetric precision X formed from the
  // coefficients, D = diag(W)^-1/2, with the pair's slackness and squared residual (the
  // members).  X's column j has its entries on j's list and on the lists that hold j (the
  // transposed lists, built here); its nonzeros are gathered first, with the slackness,
  // and W X is then formed in bands of rows (residualBand), whose rows of every column of
  // W stay in cache while the band takes the columns in turn: W is read once, not once
  // for every entry of X.  The bands are fixed by n alone and combined in their order.
  // Inf on a failed allocation, or where x_jj is not positive.
  double residual(const double *xd) {
    const std::size_t total = lists.start[n];
    CBuffer<std::size_t> tstart;
    CBuffer<int> trows;
    if (!transposedLists(&tstart, &trows)) {
      noMemory = true;
      return HUGE_VAL;
    }
    for (int j = 0; j < n; ++j) {
      if (!(xd[j] > 0.0) || !std::isfinite(xd[j])) return HUGE_VAL;
      wdiag[j] = 1.0 / std::sqrt(W[at(j, j, n)]);
    }
    // X's off-diagonal nonzeros, column by column: rows in xRows, values in xValues.
    CBuffer<std::size_t> xStart = scratchArray<std::size_t>(static_cast<std::size_t>(n) + 1);
    CBuffer<int> xRows = scratchArray<int>(2 * total);
    CBuffer<double> xValues = scratchArray<double>(2 * total);
    const int rows = residualRows();
    const int bands = (n + rows - 1) / rows;
    CBuffer<double> bandWorst = scratchArray<double>(bands);
    CBuffer<double> bandFrobenius = scratchArray<double>(bands);
    CBuffer<unsigned char> bandBad = scratchArray<unsigned char>(bands);
    const int parts = columnBands();
    CBuffer<double> ys = scratchArray<double>(static_cast<std::size_t>(parts) * rows);
    if (!xStart || !xRows || !xValues || !bandWorst || !bandFrobenius || !bandBad || !ys) {
      noMemory = true;
      return HUGE_VAL;
    }
    // Each k of the union once: entries of j's list, then the transposed ones not in it.
    slackness = 0.0;
    std::size_t count = 0;
    for (int j = 0; j < n; ++j) {
      xStart[j] = count;
      auto add = [&](int k) {
        const double x = precisionAt(k, j, xd);
        if (x == 0.0) return;
        // The pair's complementary slackness: l |x| - (u - s) x, u = W clipped.
        const double lk = w.at(k, j), sk = w.data(S, k, j);
        const double u = std::min(sk + lk, std::max(sk - lk, W[at(k, j, n)]));
        slackness += lk * std::fabs(x) - (u - sk) * x;
        xRows[count] = k;
        xValues[count] = x;
        ++count;
      };
      listUnion(j, tstart.get(), trows.get(), add);
    }
    xStart[n] = count;
    shareParts(parts, [&](int part) {
      double *y = ys.get() + static_cast<std::ptrdiff_t>(part) * rows;
      const int from = static_cast<int>(static_cast<long long>(bands) * part / parts);
      const int to = static_cast<int>(static_cast<long long>(bands) * (part + 1) / parts);
      for (int band = from; band < to; ++band) {
        bool bad = false;
        const int lo = band * rows;
        bandWorst[band] = residualBand(xd, xStart.get(), xRows.get(), xValues.get(), y, lo,
                                       std::min(n, lo + rows), &bad, &bandFrobenius[band]);
        bandBad[band] = bad;
      }
    });
    double worst = 0.0;
    frobenius2 = 0.0;
    for (int band = 0; band < bands; ++band) {
      if (bandBad[band]) return HUGE_VAL;
      worst = std::max(worst, bandWorst[band]);
      frobenius2 += bandFrobenius[band];
    }
    return worst;
  }

  // The rows of a band of the residual: its rows of all n columns in about kResidualBytes.
  int residualRows() const {
    const int most = static_cast<int>(kResidualBytes / (sizeof(double) * std::max(n, 1)));
    return std::max(kResidualRows, std::min(256, most / kBandAlign * kBandAlign));
  }

  // The bands of the passes over all columns.
  int columnBands() const {
    const int most = std::min(threads, std::max(1, n / kBandRows));
    return static_cast<double>(n) * n < kBandWork ? 1 : most;
  }

  // Rows lo .. hi - 1 of the residual (residual), with y room for them: their largest
  // entry, their squared sum in *frobenius; *bad when a diagonal entry of W X - I is NaN.
  // Entry (i, j) of W X is w_ij x_jj + the sum over X's nonzeros x_kj of w_ik x_kj, added
  // in the order of k.
  double residualBand(const double *xd, const std::size_t *xStart, const int *xRows,
                      const double *xValues, double *y, int lo, int hi, bool *bad,
                      double *frobenius) const {
    const int m = hi - lo;
    const double *wd = wdiag.get() + lo;
    double worst0 = 0.0, worst1 = 0.0, sum0 = 0.0, sum1 = 0.0;
    for (int j = 0; j < n; ++j) {
      const double *wj = W + at(lo, j, n);
      const double xjj = xd[j];
      for (int r = 0; r < m; ++r) y[r] = wj[r] * xjj;
      for (std::size_t e = xStart[j]; e < xStart[j + 1]; ++e) {
        const double *wk = W + at(lo, xRows[e], n);
        addScaled(y, wk, xValues[e], m);
      }
      const bool diagonal = j >= lo && j < hi;
      if (diagonal) y[j - lo] -= 1.0;
      const double dj = wdiag[j];
      // Two maxima and sums side by side, not one chain through every entry.
      int r = 0;
      for (; r + 2 <= m; r += 2) {
        const double e0 = std::fabs(y[r]) * (wd[r] / dj);
        const double e1 = std::fabs(y[r + 1]) * (wd[r + 1] / dj);
        worst0 = std::max(worst0, e0);
        worst1 = std::max(worst1, e1);
        sum0 += e0 * e0;
        sum1 += e1 * e1;
      }
      for (; r < m; ++r) {
        const double e0 = std::fabs(y[r]) * (wd[r] / dj);
        worst0 = std::max(worst0, e0);
        sum0 += e0 * e0;
      }
      if (diagonal && std::isnan(y[j - lo])) *bad = true;
    }
    *frobenius = sum0 + sum1;
    return std::max(worst0, worst1);
  }

  // X = the symmetric precision from the coefficients, in place of them.
  // Column j's part sets the pairs (k, j) and (j, k) for k < j, which no other reads.
  // Once a scan has covered every column, the coefficients are zero off the lists (b
  // changes only on a list, and a scan drops only coordinates at zero), and so is X
  // there: only the pairs of the lists are formed, not the n^2 / 2 of the triangle (whose
  // reads across the rows cost a transposition of W's size).  false on a failed
  // allocation.
  bool formPrecision(const double *xd) {
    if (listsCover) {
      CBuffer<std::size_t> tstart;
      CBuffer<int> trows;
      if (!transposedLists(&tstart, &trows)) return false;
      for (int j = 0; j < n; ++j)
        listUnion(j, tstart.get(), trows.get(), [&](int k) {
          if (k < j) precisionPair(xd, k, j);
        });
      for (int j = 0; j < n; ++j) B[at(j, j, n)] = xd[j];
      return true;
    }
    const int parts = columnBands();
    shareParts(parts, [&](int part) {
      precisionColumns(xd, triangleStart(part, parts), triangleStart(part + 1, parts));
    });
    for (int j = 0; j < n; ++j) B[at(j, j, n)] = xd[j];
    return true;
  }
  // The pair (k, j), k < j, of X from its two coefficients.
  void precisionPair(const double *xd, int k, int j) {
    const double bkj = B[at(k, j, n)], bjk = B[at(j, k, n)];
    const double x = (bkj == 0.0 && bjk == 0.0) ? 0.0 : -0.5 * (bkj * xd[j] + bjk * xd[k]);
    B[at(k, j, n)] = x;
    B[at(j, k, n)] = x;
  }
  void precisionColumns(const double *xd, int lo, int hi) {
    for (int j = lo; j < hi; ++j)
      for (int k = 0; k < j; ++k) precisionPair(xd, k, j);
  }

  // W clipped into the box (entries held at zero are free).
  void clipCovariance() {
    const int parts = columnBands();
    shareParts(parts, [&](int part) { clipColumns(bandStart(part, parts), bandStart(part + 1, parts)); });
  }
  void clipColumns(int lo, int hi) {
    for (int j = lo; j < hi; ++j)
      for (int k = 0; k < n; ++k) {
        if (k == j) continue;
        const double lk = w.at(k, j);
        if (std::isinf(lk)) continue;
        const double sk = w.data(S, k, j);
        double &x = W[at(k, j, n)];
        x = std::min(sk + lk, std::max(sk - lk, x));
      }
  }

  // The pairs k < j whose coefficients are not both zero: from the lists once a scan has
  // covered every column (formPrecision), else over the triangle.  -1 on a failed
  // allocation.
  long activePairs() {
    if (listsCover) {
      CBuffer<std::size_t> tstart;
      CBuffer<int> trows;
      if (!transposedLists(&tstart, &trows)) return -1;
      long count = 0;
      for (int j = 0; j < n; ++j)
        listUnion(j, tstart.get(), trows.get(), [&](int k) {
          count += k < j && (B[at(k, j, n)] != 0.0 || B[at(j, k, n)] != 0.0);
        });
      return count;
    }
    const int parts = columnBands();
    shareParts(parts, [&](int part) {
      long count = 0;
      for (int j = triangleStart(part, parts); j < triangleStart(part + 1, parts); ++j)
        for (int k = 0; k < j; ++k) count += B[at(k, j, n)] != 0.0 || B[at(j, k, n)] != 0.0;
      results[part].count = count;
    });
    long count = 0;
    for (int part = 0; part < parts; ++part) count += results[part].count;
    return count;
  }
};

}  // namespace

SweepReport runSweeps(const double *S, const Widths &w, double *X, double *W, int n, bool warm,
                      const double *start, const SweepSettings &settings, double *trace,
                      bool (*interrupted)()) noexcept {
  const auto t0 = std::chrono::steady_clock::now();
  double lastAsked = 0.0;
  SweepReport rep{FitStatus::failed, 0, 0, HUGE_VAL, HUGE_VAL, 0.0, 0, false};
  const std::size_t nn = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
  // Threads only where a column's work can be split: from an order whose bands have
  // rows to share.
  const int threads = static_cast<double>(n) * n < kBandWork
                          ? 1
                          : std::max(1, std::min(settings.threads, kMostBands));
  const Threads scope(threads);
  Sweeper sw(S, w, n, X, W, threads);
  sw.rowBlock = std::max(1, settings.rowBlock);
  CBuffer<double> xd = scratchArray<double>(static_cast<std::size_t>(n));
  if (!sw.allocate() || !xd) return rep;

  // The start (sweeps.h), with the diagonal at its optimum and b = 0, or the warm
  // precision's coefficients.
  if (warm) {
    for (std::size_t e = 0; e < nn; ++e) W[e] = X[e];
    CBuffer<double> work = scratchArray<double>(spdWork(n));
    if (!work) return rep;
    double logdet = 0.0;
    if (!spdInverse(W, n, &logdet, work.get())) {
      rep.status = FitStatus::badStart;
      rep.refused = true;
      return rep;
    }
    for (int j = 0; j < n; ++j) {
      const double xjj = X[at(j, j, n)];
      for (int k = 0; k < n; ++k) {
        const double lk = w.at(k, j);
        X[at(k, j, n)] = (k == j || std::isinf(lk)) ? 0.0 : -X[at(k, j, n)] / xjj;
      }
    }
  } else if (start != nullptr) {
    for (std::size_t e = 0; e < nn; ++e) {
      W[e] = start[e];
      X[e] = 0.0;
    }
  } else {
    for (int j = 0; j < n; ++j)
      if (!(w.at(j, j) > 0.0) || std::isinf(w.at(j, j))) {
        rep.status = FitStatus::badStart;
        return rep;
      }
    if (w.scale == nullptr) {
      // S as given: a copy (at p = 10,000 the loop's 0.2 s, the copy's a third of it).
      std::memcpy(W, S, nn * sizeof(double));
      std::memset(X, 0, nn * sizeof(double));
    } else {
      for (int j = 0; j < n; ++j)
        for (int k = 0; k < n; ++k) {
          W[at(k, j, n)] = w.data(S, k, j);
          X[at(k, j, n)] = 0.0;
        }
    }
  }
  for (int j = 0; j < n; ++j) W[at(j, j, n)] = w.diagonalOptimum(S, j);

  const int ld = settings.maxSweeps + 1;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  double change = HUGE_VAL, previous = HUGE_VAL, check = kFirstCheck;
  double history[kRateSweeps] = {};
  bool scanNext = true;
  rep.status = FitStatus::maxCalls;
  for (int sweep = 0; sweep < settings.maxSweeps; ++sweep) {
    const bool scan = scanNext || sweep < 2 || sweep % kScanEvery == 0;
    const double tol = std::max(kInnerFloor, std::min(kInnerLoose, kInnerShare * change));
    bool joined = false, rejected = false, stop = false;
    double largest = 0.0;
    if (scan) {
      sw.next.rows.size = 0;
      sw.next.start[0] = 0;
    }
    for (int j = 0; j < n; ++j) {
      const double c = sw.column(j, scan, tol, &joined, &rejected);
      if (c < 0.0) {
        sw.flushRows();
        rep.status = FitStatus::failed;
        return rep;
      }
      largest = std::max(largest, c);
      if (rejected) {
        // The column's box holds no step that keeps W positive definite from here: the
        // start did not suit the problem.
        sw.flushRows();
        rep.status = FitStatus::badStart;
        return rep;
      }
      if (interrupted != nullptr && secondsSince(t0) - lastAsked >= settings.interruptSeconds) {
        lastAsked = secondsSince(t0);
        if (interrupted()) {
          stop = true;
          // The columns still to come keep their lists.
          if (scan)
            for (int k = j + 1; k < n; ++k) {
              const std::size_t from = sw.lists.start[k], to = sw.lists.start[k + 1];
              if (!sw.next.rows.reserve(sw.next.rows.size + (to - from))) {
                sw.flushRows();
                rep.status = FitStatus::failed;
                return rep;
              }
              for (std::size_t e = from; e < to; ++e)
                sw.next.rows.data[sw.next.rows.size++] = sw.lists.rows.data[e];
              sw.next.start[k + 1] = sw.next.rows.size;
            }
          break;
        }
      }
    }
    // W whole again: every pass below reads it as a symmetric matrix.
    sw.flushRows();
    if (scan) {
      std::swap(sw.lists, sw.next);
      if (!stop) sw.listsCover = true;
    }
    change = largest;
    rep.sweeps = sweep + 1;
    rep.change = change;
    double residual = nan;
    // The pair is checked at a stop (the caller keeps it where it already belongs
    // together) and after a scan that found no violator at a small change.
    const bool checked = stop || (scan && !joined && !rejected && change <= check);
    if (checked) {
      sw.diagonalPrecision(xd.get());
      residual = sw.residual(xd.get());
      if (sw.noMemory) {
        rep.status = FitStatus::failed;
        return rep;
      }
      rep.residual = residual;
    }
    if (stop) {
      rep.status = FitStatus::interrupted;
    } else if (checked) {
      // Exact, or, where the caller allows a gap, a valid pair whose estimated gap is well
      // below it (the certificate then says what the pair proves).
      const double estimate = sw.slackness + sw.frobenius2;
      if (residual <= kExactResidual ||
          (settings.tol > 0.0 && residual <= kLooseResidual && sw.frobenius2 <= 0.25 &&
           estimate <= kTolShare * settings.tol)) {
        rep.status = FitStatus::converged;
      } else {
        // The residual falls with the change: the next check comes where the change
        // predicts an exact residual, at half of it, within the bounds of kCheckStep.
        const double step = std::min(kCheckStep[1],
                                     std::max(kCheckStep[0], 0.5 * kExactResidual / residual));
        check = std::max(change * step, 1e-17);
      }
    }
    // The next sweep scans (and may check) where its change, at the last sweep's rate,
    // will be below the check.
    const double rate = std::min(1.0, change / previous);
    scanNext = change * rate <= check;
    previous = change;
    if (trace != nullptr && sweep < ld) {
      trace[sweep] = change;
      trace[sweep + ld] = residual;
      trace[sweep + 2 * ld] = nan;
      trace[sweep + 3 * ld] = secondsSince(t0);
      rep.traceRows = sweep + 1;
    }
    if (rep.status == FitStatus::converged || rep.status == FitStatus::interrupted) break;
    // Too slow: the rate of the last sweeps predicts more than kSlowSweeps to the check.
    for (int k = 0; k + 1 < kRateSweeps; ++k) history[k] = history[k + 1];
    history[kRateSweeps - 1] = change;
    if (sweep >= kFirstSlowTest && change > check) {
      const double rate = std::pow(change / history[0], 1.0 / (kRateSweeps - 1));
      if (!(rate < 1.0) || std::log(check / change) / std::log(rate) > kSlowSweeps) {
        rep.status = FitStatus::stalled;
        break;
      }
    }
  }
  if (rep.status != FitStatus::converged) sw.diagonalPrecision(xd.get());
  rep.active = sw.activePairs();
  if (rep.active < 0 || !sw.formPrecision(xd.get())) {
    rep.status = FitStatus::failed;
    return rep;
  }
  if (trace != nullptr)
    for (int r = 0; r < rep.traceRows; ++r) trace[r + 2 * ld] = static_cast<double>(rep.active);
  sw.clipCovariance();
  rep.seconds = secondsSince(t0);
  return rep;
}

}  // namespace dornelt
