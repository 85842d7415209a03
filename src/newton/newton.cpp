// Newton's method on an active set (newton.h).  The variables are the entries of X on E: the n
// diagonal entries first, then the off-diagonal pairs i < j, each standing for X_ij and
// X_ji.  Vectors on E use the inner product of symmetric matrices, <A, B> = sum_ij A_ij
// B_ij, in which a pair counts twice; in it the Hessian Delta -> (W Delta W)_E is
// symmetric positive definite, and conjugate gradients run on it as they are.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>

#include "cbuffer.h"
#include "dense.h"
#include "support.h"
#include "threads.h"
#include "newton.h"
#include "vectorize.h"  // after the standard and fit headers
#include "hessian_kernel.h"

namespace dornelt {

#if DORNELT_WIDE_KERNEL
void hessianProductWide(const double *W, int n, const int *colStart,
                        const int *colRow, const int *colPair, const double *d, double *y,
                        double *work, int rows, int first, int stride) noexcept;
#endif

namespace {

// Pairs join E once the Newton decrement is below this: earlier, X is far from the
// optimum and the violations of its inverse are mostly spurious.
const double kJoinDecrement = 0.25;
// A pair joins E when its condition fails by more than rounding:
// |W_ij - S_ij| > w_ij + kJoinRounding (|S_ij| + w_ij).
const double kJoinRounding = 1e-14;
const double kArmijo = 1e-4;
const int kBacktracks = 40;
const int kMaxCg = 2000;
// Up to this order of the Newton system (n + |E|), a direction whose conjugate gradients
// do not meet their forcing term is solved directly, by the Cholesky factor of the
// Hessian on E formed entry by entry (kDirectOrder^2 doubles at most, 8 MB, no more than
// one n-by-n matrix once n >= kDirectOrder, and nothing at all for the larger sets).  An
// ill-conditioned problem needs it: on ten observations of 60 variables whose variances
// span e^-3 .. e^3 the Hessian's condition is 1e10, and 2000 products took the gradient
// nowhere, where one direct step takes it from 1e-7 to 1e-12 of W's scale.  The
// conjugate gradients then stop once their products have cost what the factor would.
const int kDirectOrder = 1024;
const int kMinCg = 50;
// Times the direction is solved again after pairs at zero left E.
const int kRetries = 4;
// Below this lambda^2 / 2 relative to |f| the decrement is near the rounding of the
// gradient, and the steps are taken to their floor by the scaled gradient below.
const double kDecrementFloor = 1e-15;
// The scaled gradient on E, max |g_ij| / sqrt(W_ii W_jj) over the diagonal and the
// nonzero pairs, is how far W is from the box's bound there: how far the covariance
// returned (W clipped into the box) is from X^-1, relative to its scale.  Near the
// optimum it falls quadratically to the rounding of W; at or below kGradientRounding it is
// there.  Above it, the floor is reached when a step leaves it above half its last
// value, that step's direction solved directly or no direct solve at hand (on an
// ill-conditioned Hessian the conjugate gradients' residual, updated by recurrence, falls
// below its true value and a step from them may not lower the gradient: the next
// direction is then solved directly).  The decrement alone does not tell the floor:
// on ten observations of 60 variables whose variances span e^-3 .. e^3 it stopped
// falling near 1e-21 relative while one more direct step took the scaled gradient from
// 4e-10 to 1e-12.
const double kGradientRounding = 1e-14;
// An objective below its start by this many times max(1, |f|) is taken as unbounded.
const double kUnbounded = 1e8;
// This many steps without the decrement falling below a tenth of its best (kSlowProgress)
// since the last such fall, while it is above kSlowDecrement (lambda^2 / 2 relative to
// max(1, |f|)), stop the steps as stalled: an active set that keeps changing can
// otherwise lower the decrement a little now and then for hundreds of steps.
const int kSlowSteps = 50;
const double kSlowProgress = 0.1;
const double kSlowDecrement = 1e-8;

// Membership of a pair in E.
// kBarred: a pair that a step clipped at zero, out of E until the next step.
enum Member : unsigned char { kOut = 0, kPlus = 1, kMinus = 2, kFree = 3, kBarred = 4 };

inline std::ptrdiff_t at(int i, int j, int n) { return i + static_cast<std::ptrdiff_t>(j) * n; }

// The membership of every pair i < j, one byte per pair, column by column of the upper
// triangle (pair (i, j) at j (j - 1) / 2 + i): its low four bits hold the pair's state
// now, its high four bits the state it had when E was last compared (n (n - 1) / 2 bytes
// in all, where a byte per entry for each of the two would take 2 n^2).
struct Membership {
  CBuffer<unsigned char> cell;
  std::ptrdiff_t size = 0;
  bool allocate(int n) {
    size = static_cast<std::ptrdiff_t>(n) * (n - 1) / 2;
    cell = zeroed<unsigned char>(static_cast<int>(size));
    return static_cast<bool>(cell);
  }
  static std::ptrdiff_t index(int i, int j) {  // i < j
    return static_cast<std::ptrdiff_t>(j) * (j - 1) / 2 + i;
  }
  const unsigned char *column(int j) const { return cell.get() + index(0, j); }
  unsigned char get(int i, int j) const { return cell[index(i, j)] & 15u; }
  void set(int i, int j, unsigned char m) {
    unsigned char &c = cell[index(i, j)];
    c = static_cast<unsigned char>((c & 0xf0u) | m);
  }
  // Whether every pair's state is the one it had at the last comparison; the states now
  // become the last ones.
  bool settle() {
    bool same = true;
    for (std::ptrdiff_t e = 0; e < size; ++e) {
      const unsigned char now = cell[e] & 15u;
      same = same && now == (cell[e] >> 4);
      cell[e] = static_cast<unsigned char>(now | (now << 4));
    }
    return same;
  }
};

double secondsSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The pairs of E in order (column j ascending, then i < j ascending) and their pattern by
// column, both triangles, rows ascending.
struct Pairs {
  int n = 0, count = 0;
  CBuffer<int> pi, pj;          // pair k is (pi[k], pj[k]), pi < pj
  CBuffer<int> colStart;        // n + 1
  CBuffer<int> colRow, colPair; // 2 count
  static bool in(unsigned char c) {
    const unsigned char m = c & 15u;
    return m != kOut && m != kBarred;
  }
  bool build(const Membership &member, int order) {
    n = order;
    count = 0;
    colStart = zeroed<int>(n + 1);
    if (!colStart) return false;
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < j; ++i)
        if (in(member.column(j)[i])) {
          ++count;
          ++colStart[i + 1];
          ++colStart[j + 1];
        }
    for (int j = 0; j < n; ++j) colStart[j + 1] += colStart[j];
    pi = zeroed<int>(count);
    pj = zeroed<int>(count);
    colRow = zeroed<int>(2 * count);
    colPair = zeroed<int>(2 * count);
    CBuffer<int> fill = zeroed<int>(n);
    if (!pi || !pj || !colRow || !colPair || !fill) return false;
    for (int j = 0; j < n; ++j) fill[j] = colStart[j];
    int k = 0;
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < j; ++i)
        if (in(member.column(j)[i])) {
          pi[k] = i;
          pj[k] = j;
          colRow[fill[j]] = i;
          colPair[fill[j]++] = k;
          colRow[fill[i]] = j;
          colPair[fill[i]++] = k;
          ++k;
        }
    return true;
  }
};

// The problem's entries, through the scale.
struct Problem {
  const double *S;
  const Widths &w;
  int n;
  double s(int i, int j) const { return w.data(S, i, j); }
  double width(int i, int j) const { return w.at(i, j); }
};

// The Hessian product: generic here, and a wide compilation where the processor has AVX2
// and FMA (hessian_wide.cpp), chosen once per process.
void hessianPanels(const double *W, const Pairs &E, const double *d, double *y, double *work,
                   int rows, int first, int stride) {
#if DORNELT_WIDE_KERNEL
  if (denseWideKernel()) {
    hessianProductWide(W, E.n, E.colStart.get(), E.colRow.get(),
                       E.colPair.get(), d, y, work, rows, first, stride);
    return;
  }
#endif
  hessianProductKernel(W, E.n, E.colStart.get(), E.colRow.get(),
                       E.colPair.get(), d, y, work, rows, first, stride);
}

// Multiply-adds of a product below which a share is not worth a thread of its own (set
// when each share started a thread, some 50 us, and kept: a pool's thread wakes faster).
const double kProductShare = 0.5 * 1024 * 1024;

// The threads that the product of order n runs on: its panels at most, and with `pairs`
// pairs in E (negative: as many as there may be) a share of kProductShare multiply-adds
// each at least.  hessianWork: the doubles of scratch of all their panels.
int hessianThreads(int n, int threads, long pairs) {
  const int rows = hessianPanelRows(n, threads);
  int used = std::max(1, std::min(threads, (n + rows - 1) / rows));
  if (pairs >= 0) {
    const double work = static_cast<double>(n) * (2.0 * n + 3.0 * static_cast<double>(pairs));
    used = std::max(1, std::min(used, static_cast<int>(work / kProductShare)));
  }
  return used;
}
std::size_t hessianWork(int n, int threads) {
  return static_cast<std::size_t>(hessianThreads(n, threads, -1)) *
         hessianPanelWork(n, hessianPanelRows(n, threads));
}

// The product on `threads` of the fit's threads, each with its own panels' scratch
// (hessianWork(n, threads) doubles in all): every entry of y is written by one thread, in
// the same order whatever their number, so the bits do not depend on it.
void hessianProduct(const double *W, const Pairs &E, const double *d, double *y, double *work,
                    int threads) {
  const int rows = hessianPanelRows(E.n, threads);
  const int used = hessianThreads(E.n, threads, E.count);
  if (used == 1) {
    hessianPanels(W, E, d, y, work, rows, 0, 1);
    return;
  }
  const std::size_t each = hessianPanelWork(E.n, rows);
  shareParts(used, [&](int t) { hessianPanels(W, E, d, y, work + t * each, rows, t, used); });
}

// <a, b> on E: a pair counts twice.
double inner(const double *a, const double *b, int n, int pairs) {
  double sd = 0.0, sp = 0.0;
  for (int i = 0; i < n; ++i) sd += a[i] * b[i];
  for (int k = 0; k < pairs; ++k) sp += a[n + k] * b[n + k];
  return sd + 2.0 * sp;
}

// The Newton direction on E by a direct solve: with c_a = 1 for a pair and 1/2 for a
// diagonal entry, the Hessian's matrix in the inner product on E is
//   B_ab = 2 c_a c_b (W_pi W_jq + W_pj W_iq),  a = (p, q), b = (i, j),
// symmetric positive definite, and B delta = -M g with M_aa = 2 c_a.  It is solved with
// B scaled to a unit diagonal, through its Cholesky factor.  B: m (m + 1) doubles' room
// (the matrix and the scaling), work: spdWork(m, threads).  Returns false, with delta
// unchanged, when the factor fails (B is singular to rounding).
bool directDirection(const double *W, const Pairs &E, const double *g, double *delta,
                     double *B, double *work, int threads) {
  const int n = E.n, m = n + E.count;
  auto rowOf = [&](int a) { return a < n ? a : E.pi[a - n]; };
  auto colOf = [&](int a) { return a < n ? a : E.pj[a - n]; };
  double *scale = B + static_cast<std::ptrdiff_t>(m) * m;
  for (int b = 0; b < m; ++b) {
    const int i = rowOf(b), j = colOf(b);
    const double cb = b < n ? 0.5 : 1.0;
    const double *wi = W + at(0, i, n), *wj = W + at(0, j, n);
    double *col = B + static_cast<std::ptrdiff_t>(b) * m;
    for (int a = b; a < m; ++a) {
      const int p = rowOf(a), q = colOf(a);
      const double ca = a < n ? 0.5 : 1.0;
      col[a] = 2.0 * ca * cb * (wi[p] * wj[q] + wj[p] * wi[q]);
    }
  }
  for (int a = 0; a < m; ++a) scale[a] = 1.0 / std::sqrt(B[at(a, a, m)]);
  for (int b = 0; b < m; ++b)
    for (int a = b; a < m; ++a) B[at(a, b, m)] *= scale[a] * scale[b];
  double logdet = 0.0;
  if (!spdFactor(B, m, &logdet, work, threads)) return false;
  // L L' y = -scale M g, then delta = scale y; y is formed in delta.
  for (int a = 0; a < m; ++a) delta[a] = -scale[a] * (a < n ? 1.0 : 2.0) * g[a];
  for (int b = 0; b < m; ++b) {  // L z = rhs, by columns
    const double *col = B + static_cast<std::ptrdiff_t>(b) * m;
    delta[b] /= col[b];
    const double zb = delta[b];
    for (int a = b + 1; a < m; ++a) delta[a] -= col[a] * zb;
  }
  for (int b = m - 1; b >= 0; --b) {  // L' y = z, by rows of L'
    const double *col = B + static_cast<std::ptrdiff_t>(b) * m;
    double t = delta[b];
    for (int a = b + 1; a < m; ++a) t -= col[a] * delta[a];
    delta[b] = t / col[b];
  }
  for (int a = 0; a < m; ++a) delta[a] *= scale[a];
  return true;
}

}  // namespace

NewtonReport runNewton(const double *S, const Widths &w, const double *U, double *X,
                       double *W, int n, const NewtonSettings &settings, double *trace,
                       bool (*interrupted)()) noexcept {
  const auto t0 = std::chrono::steady_clock::now();
  double lastAsked = 0.0;
  NewtonReport rep{FitStatus::failed, 0, 0, 0, 0, HUGE_VAL, 0.0, HUGE_VAL, 0.0, 0};
  const Problem pb{S, w, n};
  const std::ptrdiff_t nn = static_cast<std::ptrdiff_t>(n) * n;
  Membership member;
  // One scratch for the packing of the dense factor and inverse and for the panels of the
  // Hessian product: the two never run at the same time.
  const int threads = std::max(1, std::min(settings.threads, kMaxThreads));
  const Threads scope(threads);
  CBuffer<double> work = zeroed<double>(
      static_cast<int>(std::max(spdWork(n, settings.threads), hessianWork(n, threads))));
  if (!member.allocate(n) || !work) return rep;

  // The start's set and signs, and the start itself.
  auto memberOf = [&](int i, int j, double offset) -> unsigned char {
    const double wij = pb.width(i, j);
    if (std::isinf(wij)) return kOut;
    if (wij == 0.0) return kFree;
    return offset >= 0.0 ? kPlus : kMinus;
  };
  if (U != nullptr) {
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < j; ++i) {
        const double wij = pb.width(i, j), off = U[at(i, j, n)] - pb.s(i, j);
        unsigned char m = kOut;
        if (wij == 0.0) m = kFree;
        else if (!std::isinf(wij) && relativeSlack(std::fabs(off), wij) <= settings.slack)
          m = memberOf(i, j, off);
        member.set(i, j, m);
      }
    // X off E, or against its sign, is zeroed; the off-diagonal part is halved until the
    // start is positive definite (the diagonal of an inverse is).
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        if (i == j) continue;
        const unsigned char m = i < j ? member.get(i, j) : member.get(j, i);
        double &x = X[at(i, j, n)];
        // At the optimum W_ij - S_ij = w_ij sign(X_ij) wherever X_ij is not zero.
        if (m == kOut || (m == kPlus && x < 0.0) || (m == kMinus && x > 0.0)) x = 0.0;
      }
    double ld = 0.0;
    for (int tries = 0;; ++tries) {
      for (std::ptrdiff_t e = 0; e < nn; ++e) W[e] = X[e];
      if (spdFactor(W, n, &ld, work.get(), settings.threads)) break;
      if (tries == 60) {
        rep.status = FitStatus::badStart;
        return rep;
      }
      for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
          if (i != j) X[at(i, j, n)] *= 0.5;
    }
  } else {
    // A start's nonzero pairs with their signs; a pair held at zero is zeroed.
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < j; ++i) {
        const double wij = pb.width(i, j);
        double &x = X[at(i, j, n)];
        unsigned char m = kOut;
        if (std::isinf(wij)) x = 0.0;
        else if (wij == 0.0) m = kFree;
        else if (x != 0.0) m = x > 0.0 ? kPlus : kMinus;
        member.set(i, j, m);
        X[at(j, i, n)] = x;
      }
  }

  // The start's set counts as the last step's: a start at the optimum takes no step.
  member.settle();
  Pairs E;
  CBuffer<double> g, delta, r, z, p, hp, precond, old;
  int capacity = -1;
  // The direct solve's matrix and factor scratch, made when first needed.
  CBuffer<double> directMatrix, directWork;
  std::size_t directCapacity = 0;
  auto allocate = [&](int m) {
    if (m <= capacity) return true;
    capacity = m + m / 2 + 16;
    g = zeroed<double>(capacity); delta = zeroed<double>(capacity); r = zeroed<double>(capacity);
    z = zeroed<double>(capacity); p = zeroed<double>(capacity); hp = zeroed<double>(capacity);
    precond = zeroed<double>(capacity); old = zeroed<double>(capacity);
    return g && delta && r && z && p && hp && precond && old;
  };

  // W = X^-1 and f(X) for the start.
  double logdetX = 0.0;
  for (std::ptrdiff_t e = 0; e < nn; ++e) W[e] = X[e];
  if (!spdInverse(W, n, &logdetX, work.get(), threads)) {
    rep.status = FitStatus::badStart;
    return rep;
  }
  auto objectiveOf = [&](const double *M, double logdet) {
    double lin = 0.0;
    for (int j = 0; j < n; ++j) {
      const double *mj = M + at(0, j, n);
      for (int i = 0; i <= j; ++i) {
        const double x = mj[i];
        if (x == 0.0) continue;
        const double wij = pb.width(i, j);
        double t = pb.s(i, j) * x + (std::isinf(wij) ? 0.0 : wij * std::fabs(x));
        lin += i == j ? t : 2.0 * t;
      }
    }
    return -logdet + lin;
  };
  double f = objectiveOf(X, logdetX);
  const double fStart = f;
  double lambda = 0.0;  // the last step's decrement: the first scan may add pairs
  double previousGamma = HUGE_VAL;  // the last step's scaled gradient
  bool lastDirect = false;          // whether the last step's direction was solved directly
  double lastAlpha = 1.0;
  double bestHalf = HUGE_VAL;
  int bestStep = 0;
  bool built = false;

  for (int step = 0;; ++step) {
    // The set: pairs at zero whose condition holds leave, pairs whose condition fails join.
    bool changed = !built;
    for (int j = 0; j < n; ++j) {
      const double *wj = W + at(0, j, n);
      for (int i = 0; i < j; ++i) {
        const double wij = pb.width(i, j);
        if (std::isinf(wij) || wij == 0.0) continue;
        const unsigned char m = member.get(i, j);
        const double x = X[at(i, j, n)];
        const double off = wj[i] - pb.s(i, j);
        const bool fails = std::fabs(off) > wij + kJoinRounding * (std::fabs(pb.s(i, j)) + wij);
        unsigned char want = m;
        if (m == kBarred) want = kOut;
        else if (m != kOut && x == 0.0) want = fails ? (off >= 0.0 ? kPlus : kMinus) : kOut;
        else if (m == kOut && fails && lambda < kJoinDecrement) want = off >= 0.0 ? kPlus : kMinus;
        if (want != m) {
          changed = true;
          member.set(i, j, want);
        }
      }
    }
    // The Newton direction on E; a pair at zero whose direction leaves its sign's side
    // leaves E and the direction is solved again without it (a few times at most): kept,
    // its step would be clipped and the others' steps, solved as if it moved, overshoot.
    int pairs = 0, m = 0;
    double slope = 0.0, gamma = 0.0;
    bool solvedDirectly = false;
    bool direct = false;
    const bool nearFloor =
        step > 0 && 0.5 * lambda * lambda <= kDecrementFloor * std::max(1.0, std::fabs(f));
    for (int attempt = 0;; ++attempt) {
      if (changed || attempt > 0) {
        if (!E.build(member, n)) return rep;
        built = true;
      }
      pairs = E.count;
      m = n + E.count;
      if (!allocate(m)) return rep;
      rep.active = pairs;

      // Gradient on E (with the signs' penalty), the preconditioner, the Newton system.
      for (int i = 0; i < n; ++i) {
        g[i] = w.diagonalOptimum(S, i) - W[at(i, i, n)];
        precond[i] = W[at(i, i, n)] * W[at(i, i, n)];
      }
      for (int k = 0; k < pairs; ++k) {
        const int i = E.pi[k], j = E.pj[k];
        const unsigned char mk = member.get(i, j);
        const double sgn = mk == kPlus ? 1.0 : mk == kMinus ? -1.0 : 0.0;
        // With the sign fixed, w_ij |X_ij| = w_ij sgn X_ij: its gradient is w_ij sgn.
        g[n + k] = pb.s(i, j) + pb.width(i, j) * sgn - W[at(i, j, n)];
        precond[n + k] = W[at(i, i, n)] * W[at(j, j, n)] + W[at(i, j, n)] * W[at(i, j, n)];
      }
      const double gnorm = std::sqrt(inner(g.get(), g.get(), n, pairs));
      gamma = 0.0;
      for (int i = 0; i < n; ++i) gamma = std::max(gamma, std::fabs(g[i]) / W[at(i, i, n)]);
      for (int k = 0; k < pairs; ++k) {
        const int i = E.pi[k], j = E.pj[k];
        if (X[at(i, j, n)] != 0.0 || member.get(i, j) == kFree)
          gamma = std::max(gamma, std::fabs(g[n + k]) /
                                      std::sqrt(W[at(i, i, n)] * W[at(j, j, n)]));
      }
      // Preconditioned conjugate gradients from 0, to a relative residual eta: sqrt of
      // the last decrement, but no tighter than the stop asks (the next decrement about
      // eta times this one, whose square over 2 is to reach tol |f|: the last step solved
      // to sqrt(lambda) took the decrement from 5e-24 to 2e-30 at p = 3000, at 16 % of
      // the Newton steps' time).  The first step has no decrement yet: 0.1.
      const double enough =
          0.5 * std::sqrt(2.0 * settings.tol * std::max(1.0, std::fabs(f))) / lambda;
      const double eta =
          step == 0 ? 0.1 : std::min(0.1, std::max({std::sqrt(lambda), 1e-12, enough}));
      for (int e = 0; e < m; ++e) {
        delta[e] = 0.0;
        r[e] = -g[e];
        z[e] = r[e] / precond[e];
        p[e] = z[e];
      }
      double rz = inner(r.get(), z.get(), n, pairs);
      // With a direct solve at hand, the products stop once they have cost its factor;
      // near the floor, after a step from them that left the gradient above half its
      // value, there are none.
      direct = m <= kDirectOrder;
      int limit = kMaxCg;
      if (direct) {
        const double product = static_cast<double>(n) * (2.0 * n + 3.0 * pairs);
        const double factor = static_cast<double>(m) * m * (m / 3.0 + n);
        limit = std::max(kMinCg, std::min(kMaxCg, static_cast<int>(factor / product)));
        if (nearFloor && !lastDirect && gamma > 0.5 * previousGamma) limit = 0;
      }
      bool met = !(gnorm > 0.0);
      for (int it = 0; it < limit && !met; ++it) {
        hessianProduct(W, E, p.get(), hp.get(), work.get(), threads);
        ++rep.products;
        const double php = inner(p.get(), hp.get(), n, pairs);
        if (!(php > 0.0)) break;
        const double a = rz / php;
        for (int e = 0; e < m; ++e) {
          delta[e] += a * p[e];
          r[e] -= a * hp[e];
        }
        met = std::sqrt(inner(r.get(), r.get(), n, pairs)) <= eta * gnorm;
        if (met) break;
        for (int e = 0; e < m; ++e) z[e] = r[e] / precond[e];
        const double rzNew = inner(r.get(), z.get(), n, pairs);
        const double b = rzNew / rz;
        rz = rzNew;
        for (int e = 0; e < m; ++e) p[e] = z[e] + b * p[e];
        if (interrupted != nullptr && secondsSince(t0) - lastAsked >= settings.interruptSeconds) {
          lastAsked = secondsSince(t0);
          if (interrupted()) {
            rep.status = FitStatus::interrupted;
            break;
          }
        }
      }
      if (!met && direct && rep.status != FitStatus::interrupted) {
        const std::size_t room = static_cast<std::size_t>(m) * (m + 1);
        if (room > directCapacity) {
          directCapacity = room;
          directMatrix = zeroed<double>(static_cast<int>(room));
          directWork = zeroed<double>(static_cast<int>(spdWork(kDirectOrder, threads)));
          if (!directMatrix || !directWork) return rep;
        }
        solvedDirectly = directDirection(W, E, g.get(), delta.get(), directMatrix.get(),
                                         directWork.get(), threads);
        if (solvedDirectly) ++rep.directSolves;
      }
      slope = inner(g.get(), delta.get(), n, pairs);  // -lambda^2
      if (rep.status == FitStatus::interrupted || attempt == kRetries) break;
      bool dropped = false;
      for (int k = 0; k < pairs; ++k) {
        const int i = E.pi[k], j = E.pj[k];
        const unsigned char mk = member.get(i, j);
        if (X[at(i, j, n)] != 0.0 || mk == kFree) continue;
        if ((mk == kPlus && delta[n + k] < 0.0) || (mk == kMinus && delta[n + k] > 0.0)) {
          member.set(i, j, kOut);
          dropped = true;
        }
      }
      if (!dropped) break;
    }
    // E as it stands after the scan and the drops, against the last step's.
    const bool settled = member.settle();
    changed = !settled;
    lambda = std::sqrt(std::max(0.0, -slope));
    rep.decrement = lambda;
    rep.objective = f;
    rep.logdetX = logdetX;
    if (trace != nullptr && step <= settings.maxSteps) {
      const int ld = settings.maxSteps + 1;
      trace[step] = 0.5 * lambda * lambda / std::max(1.0, std::fabs(f));
      trace[step + ld] = f;
      trace[step + 2 * ld] = pairs;
      trace[step + 3 * ld] = secondsSince(t0);
      rep.traceRows = step + 1;
    }
    if (rep.status == FitStatus::interrupted) break;
    // Settled: the decrement below tol, the scaled gradient at rounding, or both at their
    // floor.
    const double scaleF = std::max(1.0, std::fabs(f)), half = 0.5 * lambda * lambda;
    const bool floor = half <= kDecrementFloor * scaleF && gamma > 0.5 * previousGamma &&
                       (lastDirect || !direct);
    if (!changed && (half <= settings.tol * scaleF || gamma <= kGradientRounding || floor)) {
      rep.status = FitStatus::converged;
      break;
    }
    previousGamma = gamma;
    lastDirect = solvedDirectly;
    // An objective falling without bound: the problem has no solution (the caller says
    // why), or X has left the range where its inverse means anything.
    if (!(f > fStart - kUnbounded * std::max(1.0, std::fabs(fStart)))) {
      rep.status = FitStatus::stalled;
      break;
    }
    // No progress of the decrement in many steps, far from the optimum (an ill-conditioned
    // problem whose active set keeps changing): the caller's barrier gets closer more
    // cheaply.
    if (half < kSlowProgress * bestHalf) {
      bestHalf = half;
      bestStep = step;
    }
    if (step - bestStep >= kSlowSteps && half > kSlowDecrement * scaleF) {
      rep.status = FitStatus::stalled;
      break;
    }
    if (step >= settings.maxSteps) {
      rep.status = FitStatus::maxCalls;
      break;
    }
    if (interrupted != nullptr && secondsSince(t0) - lastAsked >= settings.interruptSeconds) {
      lastAsked = secondsSince(t0);
      if (interrupted()) {
        rep.status = FitStatus::interrupted;
        break;
      }
    }

    // The step: damped far from the optimum, clipped at zero for a signed pair, backtracked
    // until X stays positive definite and f falls enough.
    for (int i = 0; i < n; ++i) old[i] = X[at(i, i, n)];
    for (int k = 0; k < pairs; ++k) old[n + k] = X[at(E.pi[k], E.pj[k], n)];
    // The full step, halved until X stays positive definite and f falls enough: the damped
    // step 1 / (1 + lambda) is safe but, with lambda in the tens far from the optimum, a
    // dozen times shorter than the step that the line search accepts.
    // After a shortened step the next starts at twice its length, but near the optimum
    // (lambda below kJoinDecrement) at the full step: there it is due, and a start from a
    // step that a clip at zero cut to 1e-5 would double back for many steps (on an
    // ill-conditioned problem, at lengths whose change of f is below its rounding).
    double alpha = lambda < kJoinDecrement ? 1.0 : std::min(1.0, 2.0 * lastAlpha);
    // The first breakpoint: the length at which a nonzero pair's step reaches zero.  A
    // step clipped there and beyond is not Newton's, and can fail the test for every
    // length past the breakpoint: a trial that fails beyond it is followed by the
    // breakpoint itself, where the pair stops at zero, and halving goes on from there.
    // Halving alone leaves the pair short of zero, and the next step is cut the same way.
    double alphaBreak = HUGE_VAL;
    for (int k = 0; k < pairs; ++k) {
      const double o = old[n + k], d = delta[n + k];
      if (o != 0.0 && o * d < 0.0) alphaBreak = std::min(alphaBreak, -o / d);
    }
    bool accepted = false;
    double fNew = f, ldNew = 0.0;
    for (int bt = 0; bt < kBacktracks; ++bt) {
      bool clipped = false;
      for (int i = 0; i < n; ++i) X[at(i, i, n)] = old[i] + alpha * delta[i];
      for (int k = 0; k < pairs; ++k) {
        const int i = E.pi[k], j = E.pj[k];
        const unsigned char mk = member.get(i, j);
        const double o = old[n + k], d = delta[n + k];
        double x = o + alpha * d;
        // kPlus: X_ij >= 0 (W_ij - S_ij at +w_ij); kMinus: X_ij <= 0.
        if ((o != 0.0 && o * d < 0.0 && alpha >= -o / d) || (mk == kPlus && x < 0.0) ||
            (mk == kMinus && x > 0.0)) {
          clipped = true;
          x = 0.0;
        }
        X[at(i, j, n)] = X[at(j, i, n)] = x;
      }
      for (std::ptrdiff_t e = 0; e < nn; ++e) W[e] = X[e];
      if (spdFactor(W, n, &ldNew, work.get(), threads)) {
        fNew = objectiveOf(X, ldNew);
        const double allowance = 64.0 * 2.220446049250313e-16 * (std::fabs(f) + n);
        // Near the optimum the full step, unclipped, is taken once X stays positive
        // definite: f is self-concordant, and from a decrement below 1/4 the full step
        // lowers it by about lambda^2 / 2 (a conjugate gradients' iterate delta has
        // delta' H delta = -g' delta = lambda^2 too), which near the floor is far below
        // f's rounding: the test would refuse the step on rounding noise alone.
        if ((alpha == 1.0 && !clipped && lambda < kJoinDecrement) ||
            fNew <= f + kArmijo * alpha * slope + allowance) {
          accepted = true;
          lastAlpha = alpha;
          break;
        }
      }
      if (alphaBreak < alpha) {
        alpha = alphaBreak;
        alphaBreak = HUGE_VAL;
      } else {
        alpha *= 0.5;
      }
    }
    ++rep.steps;
    if (!accepted) {
      // X back to the last accepted point, and W its inverse again.
      for (int i = 0; i < n; ++i) X[at(i, i, n)] = old[i];
      for (int k = 0; k < pairs; ++k) X[at(E.pi[k], E.pj[k], n)] = X[at(E.pj[k], E.pi[k], n)] = old[n + k];
      for (std::ptrdiff_t e = 0; e < nn; ++e) W[e] = X[e];
      spdInverse(W, n, &logdetX, work.get(), threads);
      rep.status = FitStatus::stalled;
      break;
    }
    // A pair that the step clipped at zero sits out the next step: let back at once with
    // the other sign, it would be pushed across zero again and again.
    for (int k = 0; k < pairs; ++k) {
      const int i = E.pi[k], j = E.pj[k];
      if (X[at(i, j, n)] == 0.0 && old[n + k] != 0.0 && member.get(i, j) != kFree)
        member.set(i, j, kBarred);
    }
    // W from the accepted factor.
    spdInverseFromFactor(W, n, work.get(), threads);
    f = fNew;
    logdetX = ldNew;
  }

  // The covariance: W clipped into the box (an unpenalised entry is S_ij), and an entry
  // where X is not zero on the bound of X's sign, where the optimum's is: W differs from
  // it there by the last step's residual, and the pair then meets the optimality
  // conditions exactly, which is what the certificate's tightest radius asks.
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const double wij = pb.width(i, j);
      if (std::isinf(wij)) continue;
      const double sij = pb.s(i, j), x = X[at(i, j, n)];
      double off = std::min(wij, std::max(-wij, W[at(i, j, n)] - sij));
      if (x != 0.0 && wij > 0.0) off = x > 0.0 ? wij : -wij;
      W[at(i, j, n)] = sij + off;
    }
  rep.objective = f;
  rep.logdetX = logdetX;
  rep.seconds = secondsSince(t0);
  return rep;
}

}  // namespace dornelt
