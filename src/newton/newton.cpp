// Newton's method on an active set (newton.h).  The variables are the entries of X on E: the n
// diagonal entries first, then the off-diagonal pairs i < j, each standing for X_ij and
// X_ji.  Vectors on E use the inner product of symmetric matrices, <A, B> = sum_ij A_ij
// B_ij, in which a pair counts twice; in it the Hessian Delta -> (W Delta W)_E is
// symmetric positive definite, and conjugate gradients run on it as they are.
// Each step: the scan of E (active.h), the direction, the stop, the line search
// (search.h).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>

#include "cbuffer.h"
#include "dense.h"
#include "threads.h"
#include "newton.h"
#include "active.h"
#include "search.h"
#include "vectorize.h"  // after the standard and fit headers
#include "hessian_kernel.h"

namespace dornelt {

#if DORNELT_WIDE_KERNEL
void hessianProductWide(const double *W, int n, const int *colStart,
                        const int *colRow, const int *colPair, const double *d, double *y,
                        double *work, int rows, int first, int stride) noexcept;
#endif

using namespace newton;

namespace {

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

double secondsSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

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


// What the Newton steps carry from one step to the next.
struct NewtonState {
  const Problem pb;
  const int n;
  const std::ptrdiff_t nn;
  double *const X, *const W;
  const NewtonSettings &settings;
  const int threads;  // of the Hessian products and the dense kernels
  bool (*const interrupted)();
  const std::chrono::steady_clock::time_point t0;
  double lastAsked = 0.0;
  NewtonReport rep{FitStatus::failed, 0, 0, 0, 0, HUGE_VAL, 0.0, HUGE_VAL, 0.0, 0};

  Membership member;
  // One scratch for the packing of the dense factor and inverse and for the panels of the
  // Hessian product: the two never run at the same time.
  CBuffer<double> work;
  Pairs E;
  bool built = false;  // whether E has been built from member
  // The vectors on E, with room for `capacity` entries.
  CBuffer<double> g, delta, r, z, p, hp, precond, old;
  int capacity = -1;
  // The direct solve's matrix and factor scratch, made when first needed.
  CBuffer<double> directMatrix, directWork;
  std::size_t directCapacity = 0;

  double logdetX = 0.0, f = 0.0, fStart = 0.0;
  double lambda = 0.0;              // the last step's decrement: the first scan may add pairs
  double previousGamma = HUGE_VAL;  // the last step's scaled gradient
  bool lastDirect = false;          // whether the last step's direction was solved directly
  double lastAlpha = 1.0;           // the last step's length
  double bestHalf = HUGE_VAL;       // the least lambda^2 / 2 of a fall by kSlowProgress
  int bestStep = 0;                 // and its step

  NewtonState(const double *S, const Widths &w, double *X_, double *W_, int n_,
              const NewtonSettings &settings_, bool (*interrupted_)())
      : pb{S, w, n_}, n(n_), nn(static_cast<std::ptrdiff_t>(n_) * n_), X(X_), W(W_),
        settings(settings_), threads(std::max(1, std::min(settings_.threads, kMaxThreads))),
        interrupted(interrupted_), t0(std::chrono::steady_clock::now()) {}

  // Room for vectors of m entries on E.
  bool allocate(int m) {
    if (m <= capacity) return true;
    capacity = m + m / 2 + 16;
    g = zeroed<double>(capacity); delta = zeroed<double>(capacity); r = zeroed<double>(capacity);
    z = zeroed<double>(capacity); p = zeroed<double>(capacity); hp = zeroed<double>(capacity);
    precond = zeroed<double>(capacity); old = zeroed<double>(capacity);
    return g && delta && r && z && p && hp && precond && old;
  }
  // Whether the interrupt callback, asked when interruptSeconds have passed since it was
  // last, says to stop.
  bool interruptedNow() {
    if (interrupted != nullptr && secondsSince(t0) - lastAsked >= settings.interruptSeconds) {
      lastAsked = secondsSince(t0);
      return interrupted();
    }
    return false;
  }
};

// The start's set and signs, and the start itself: X positive definite, W = X^-1 and f(X).
// false with rep.status set where the start does not serve.
bool startAt(NewtonState &st, const double *U) {
  const int n = st.n;
  double *X = st.X, *W = st.W;
  if (U != nullptr) {
    setFromDual(st.pb, U, st.settings.slack, st.member, X);
    // The off-diagonal part is halved until the start is positive definite (the diagonal
    // of an inverse is).
    double ld = 0.0;
    for (int tries = 0;; ++tries) {
      for (std::ptrdiff_t e = 0; e < st.nn; ++e) W[e] = X[e];
      if (spdFactor(W, n, &ld, st.work.get(), st.settings.threads)) break;
      if (tries == 60) {
        st.rep.status = FitStatus::badStart;
        return false;
      }
      for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
          if (i != j) X[at(i, j, n)] *= 0.5;
    }
  } else {
    setFromPrecision(st.pb, st.member, X);
  }
  // The start's set counts as the last step's: a start at the optimum takes no step.
  st.member.settle();
  for (std::ptrdiff_t e = 0; e < st.nn; ++e) W[e] = X[e];
  if (!spdInverse(W, n, &st.logdetX, st.work.get(), st.threads)) {
    st.rep.status = FitStatus::badStart;
    return false;
  }
  st.f = objectiveOf(st.pb, X, st.logdetX);
  st.fStart = st.f;
  return true;
}

// A step's direction, and what the stop reads of it.
struct StepDirection {
  int pairs = 0;                // |E|
  double slope = 0.0;           // <g, delta> = -lambda^2
  double gamma = 0.0;           // the scaled gradient on E
  bool direct = false;          // whether a direct solve was at hand
  bool solvedDirectly = false;  // whether the direction was solved directly
};

// The gradient on E (with the signs' penalty) in g and the preconditioner; returns the
// gradient's norm, and its scale-free size in *gamma.
double gradientOnE(NewtonState &st, double *gamma) {
  const int n = st.n, pairs = st.E.count;
  const double *S = st.pb.S, *W = st.W, *X = st.X;
  const Widths &w = st.pb.w;
  const Pairs &E = st.E;
  double *g = st.g.get(), *precond = st.precond.get();
  for (int i = 0; i < n; ++i) {
    g[i] = w.diagonalOptimum(S, i) - W[at(i, i, n)];
    precond[i] = W[at(i, i, n)] * W[at(i, i, n)];
  }
  for (int k = 0; k < pairs; ++k) {
    const int i = E.pi[k], j = E.pj[k];
    const unsigned char mk = st.member.get(i, j);
    const double sgn = mk == kPlus ? 1.0 : mk == kMinus ? -1.0 : 0.0;
    // With the sign fixed, w_ij |X_ij| = w_ij sgn X_ij: its gradient is w_ij sgn.
    g[n + k] = st.pb.s(i, j) + st.pb.width(i, j) * sgn - W[at(i, j, n)];
    precond[n + k] = W[at(i, i, n)] * W[at(j, j, n)] + W[at(i, j, n)] * W[at(i, j, n)];
  }
  const double gnorm = std::sqrt(inner(g, g, n, pairs));
  double gm = 0.0;
  for (int i = 0; i < n; ++i) gm = std::max(gm, std::fabs(g[i]) / W[at(i, i, n)]);
  for (int k = 0; k < pairs; ++k) {
    const int i = E.pi[k], j = E.pj[k];
    if (X[at(i, j, n)] != 0.0 || st.member.get(i, j) == kFree)
      gm = std::max(gm, std::fabs(g[n + k]) / std::sqrt(W[at(i, i, n)] * W[at(j, j, n)]));
  }
  *gamma = gm;
  return gnorm;
}

// Preconditioned conjugate gradients on H delta = -g from 0, `limit` products at most, to
// the relative residual eta.  Returns whether they met it; an interrupt sets rep.status.
bool conjugateGradients(NewtonState &st, double gnorm, double eta, int limit) {
  const int n = st.n, pairs = st.E.count, m = n + pairs;
  double *g = st.g.get(), *delta = st.delta.get(), *r = st.r.get(), *z = st.z.get(),
         *p = st.p.get(), *hp = st.hp.get(), *precond = st.precond.get();
  for (int e = 0; e < m; ++e) {
    delta[e] = 0.0;
    r[e] = -g[e];
    z[e] = r[e] / precond[e];
    p[e] = z[e];
  }
  double rz = inner(r, z, n, pairs);
  bool met = !(gnorm > 0.0);
  for (int it = 0; it < limit && !met; ++it) {
    hessianProduct(st.W, st.E, p, hp, st.work.get(), st.threads);
    ++st.rep.products;
    const double php = inner(p, hp, n, pairs);
    if (!(php > 0.0)) break;
    const double a = rz / php;
    for (int e = 0; e < m; ++e) {
      delta[e] += a * p[e];
      r[e] -= a * hp[e];
    }
    met = std::sqrt(inner(r, r, n, pairs)) <= eta * gnorm;
    if (met) break;
    for (int e = 0; e < m; ++e) z[e] = r[e] / precond[e];
    const double rzNew = inner(r, z, n, pairs);
    const double b = rzNew / rz;
    rz = rzNew;
    for (int e = 0; e < m; ++e) p[e] = z[e] + b * p[e];
    if (st.interruptedNow()) {
      st.rep.status = FitStatus::interrupted;
      break;
    }
  }
  return met;
}

// The Newton direction of a step on E, rebuilt first where E changed; a pair at zero whose
// direction leaves its sign's side leaves E and the direction is solved again without it
// (a few times at most): kept, its step would be clipped and the others' steps, solved as
// if it moved, overshoot.  false on a failed allocation.
bool newtonDirection(NewtonState &st, int step, bool changed, StepDirection *dir) {
  const int n = st.n;
  const double lambda = st.lambda, f = st.f;
  const bool nearFloor =
      step > 0 && 0.5 * lambda * lambda <= kDecrementFloor * std::max(1.0, std::fabs(f));
  for (int attempt = 0;; ++attempt) {
    if (changed || attempt > 0) {
      if (!st.E.build(st.member, n)) return false;
      st.built = true;
    }
    const int pairs = st.E.count, m = n + pairs;
    dir->pairs = pairs;
    if (!st.allocate(m)) return false;
    st.rep.active = pairs;
    const double gnorm = gradientOnE(st, &dir->gamma);
    // Preconditioned conjugate gradients from 0, to a relative residual eta: sqrt of
    // the last decrement, but no tighter than the stop asks (the next decrement about
    // eta times this one, whose square over 2 is to reach tol |f|: the last step solved
    // to sqrt(lambda) took the decrement from 5e-24 to 2e-30 at p = 3000, at 16 % of
    // the Newton steps' time).  The first step has no decrement yet: 0.1.
    const double enough =
        0.5 * std::sqrt(2.0 * st.settings.tol * std::max(1.0, std::fabs(f))) / lambda;
    const double eta =
        step == 0 ? 0.1 : std::min(0.1, std::max({std::sqrt(lambda), 1e-12, enough}));
    // With a direct solve at hand, the products stop once they have cost its factor;
    // near the floor, after a step from them that left the gradient above half its
    // value, there are none.
    dir->direct = m <= kDirectOrder;
    int limit = kMaxCg;
    if (dir->direct) {
      const double product = static_cast<double>(n) * (2.0 * n + 3.0 * pairs);
      const double factor = static_cast<double>(m) * m * (m / 3.0 + n);
      limit = std::max(kMinCg, std::min(kMaxCg, static_cast<int>(factor / product)));
      if (nearFloor && !st.lastDirect && dir->gamma > 0.5 * st.previousGamma) limit = 0;
    }
    const bool met = conjugateGradients(st, gnorm, eta, limit);
    if (!met && dir->direct && st.rep.status != FitStatus::interrupted) {
      const std::size_t room = static_cast<std::size_t>(m) * (m + 1);
      if (room > st.directCapacity) {
        st.directCapacity = room;
        st.directMatrix = zeroed<double>(static_cast<int>(room));
        st.directWork = zeroed<double>(static_cast<int>(spdWork(kDirectOrder, st.threads)));
        if (!st.directMatrix || !st.directWork) return false;
      }
      dir->solvedDirectly = directDirection(st.W, st.E, st.g.get(), st.delta.get(),
                                            st.directMatrix.get(), st.directWork.get(),
                                            st.threads);
      if (dir->solvedDirectly) ++st.rep.directSolves;
    }
    dir->slope = inner(st.g.get(), st.delta.get(), n, pairs);  // -lambda^2
    if (st.rep.status == FitStatus::interrupted || attempt == kRetries) break;
    if (!dropCrossing(st.E, st.X, st.delta.get(), st.member)) break;
  }
  return true;
}

// The step's row of the trace.
void traceStep(NewtonState &st, int step, int pairs, double *trace) {
  if (trace == nullptr || step > st.settings.maxSteps) return;
  const int ld = st.settings.maxSteps + 1;
  trace[step] = 0.5 * st.lambda * st.lambda / std::max(1.0, std::fabs(st.f));
  trace[step + ld] = st.f;
  trace[step + 2 * ld] = pairs;
  trace[step + 3 * ld] = secondsSince(st.t0);
  st.rep.traceRows = step + 1;
}

// Whether the steps end after this step's direction (rep.status then says why): E
// settled with the decrement below tol, the scaled gradient at rounding or both at their
// floor; f unbounded below; no progress in many steps; maxSteps; an interrupt.
bool stopAt(NewtonState &st, int step, const StepDirection &dir, bool changed) {
  if (st.rep.status == FitStatus::interrupted) return true;
  const double lambda = st.lambda, f = st.f;
  const double scaleF = std::max(1.0, std::fabs(f)), half = 0.5 * lambda * lambda;
  const bool floor = half <= kDecrementFloor * scaleF && dir.gamma > 0.5 * st.previousGamma &&
                     (st.lastDirect || !dir.direct);
  if (!changed && (half <= st.settings.tol * scaleF || dir.gamma <= kGradientRounding || floor)) {
    st.rep.status = FitStatus::converged;
    return true;
  }
  st.previousGamma = dir.gamma;
  st.lastDirect = dir.solvedDirectly;
  // An objective falling without bound: the problem has no solution (the caller says
  // why), or X has left the range where its inverse means anything.
  if (!(f > st.fStart - kUnbounded * std::max(1.0, std::fabs(st.fStart)))) {
    st.rep.status = FitStatus::stalled;
    return true;
  }
  // No progress of the decrement in many steps, far from the optimum (an ill-conditioned
  // problem whose active set keeps changing): the caller's barrier gets closer more
  // cheaply.
  if (half < kSlowProgress * st.bestHalf) {
    st.bestHalf = half;
    st.bestStep = step;
  }
  if (step - st.bestStep >= kSlowSteps && half > kSlowDecrement * scaleF) {
    st.rep.status = FitStatus::stalled;
    return true;
  }
  if (step >= st.settings.maxSteps) {
    st.rep.status = FitStatus::maxCalls;
    return true;
  }
  if (st.interruptedNow()) {
    st.rep.status = FitStatus::interrupted;
    return true;
  }
  return false;
}

// The covariance: W clipped into the box (an unpenalised entry is S_ij), and an entry
// where X is not zero on the bound of X's sign, where the optimum's is: W differs from
// it there by the last step's residual, and the pair then meets the optimality
// conditions exactly, which is what the certificate's tightest radius asks.
void clipCovariance(const Problem &pb, const double *X, double *W) {
  const int n = pb.n;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const double wij = pb.width(i, j);
      if (std::isinf(wij)) continue;
      const double sij = pb.s(i, j), x = X[at(i, j, n)];
      double off = std::min(wij, std::max(-wij, W[at(i, j, n)] - sij));
      if (x != 0.0 && wij > 0.0) off = x > 0.0 ? wij : -wij;
      W[at(i, j, n)] = sij + off;
    }
}

}  // namespace

NewtonReport runNewton(const double *S, const Widths &w, const double *U, double *X,
                       double *W, int n, const NewtonSettings &settings, double *trace,
                       bool (*interrupted)()) noexcept {
  NewtonState st(S, w, X, W, n, settings, interrupted);
  const Threads scope(st.threads);
  st.work = zeroed<double>(
      static_cast<int>(std::max(spdWork(n, settings.threads), hessianWork(n, st.threads))));
  if (!st.member.allocate(n) || !st.work) return st.rep;
  if (!startAt(st, U)) return st.rep;

  for (int step = 0;; ++step) {
    // The set: pairs at zero whose condition holds leave, pairs whose condition fails join.
    bool changed = scanSet(st.pb, X, W, st.lambda, st.member) || !st.built;
    StepDirection dir;
    if (!newtonDirection(st, step, changed, &dir)) return st.rep;
    // E as it stands after the scan and the drops, against the last step's.
    changed = !st.member.settle();
    st.lambda = std::sqrt(std::max(0.0, -dir.slope));
    st.rep.decrement = st.lambda;
    st.rep.objective = st.f;
    st.rep.logdetX = st.logdetX;
    traceStep(st, step, dir.pairs, trace);
    if (stopAt(st, step, dir, changed)) break;

    const Step taken = lineSearch(st.pb, st.E, st.member,
                                  Direction{st.delta.get(), st.lambda, dir.slope}, st.f,
                                  st.logdetX, &st.lastAlpha, X, W, st.old.get(),
                                  st.work.get(), st.threads);
    ++st.rep.steps;
    if (!taken.accepted) {
      st.logdetX = taken.logdetX;
      st.rep.status = FitStatus::stalled;
      break;
    }
    barClipped(st.E, X, st.old.get(), st.member);
    st.f = taken.f;
    st.logdetX = taken.logdetX;
  }

  clipCovariance(st.pb, X, W);
  st.rep.objective = st.f;
  st.rep.logdetX = st.logdetX;
  st.rep.seconds = secondsSince(st.t0);
  return st.rep;
}

}  // namespace dornelt
