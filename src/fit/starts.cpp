// The cold start of the dual (starts.h).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "cbuffer.h"
#include "dense.h"
#include "dornelt.h"
#include "eigen.h"
#include "starts.h"

namespace dornelt {

namespace {

inline std::ptrdiff_t at(int i, int j, int n) { return i + static_cast<std::ptrdiff_t>(j) * n; }

const double kEps = 2.220446049250313e-16;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

double singularFloor(int n) { return kStartFloor * n * kEps; }

// Whether an off-diagonal entry has width 0 (its dual entry is fixed at S_ij).
bool fixedPair(const Widths &w, int i, int j) { return i != j && w.at(i, j) == 0.0; }

// The largest t <= 1 for which S + t (T - S) keeps every off-diagonal entry of finite
// positive width within kStartReach of its width; T(i, j) gives T's off-diagonal entries.
template <class Target>
double shrinkWeight(const double *S, const Widths &w, int n, Target T) {
  double far = 0.0;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      if (i == j) continue;
      const double wij = w.at(i, j);
      if (wij == 0.0 || std::isinf(wij)) continue;
      far = std::max(far, std::fabs(T(i, j) - w.data(S, i, j)) / wij);
    }
  return far > 0.0 ? std::min(1.0, kStartReach / far) : 1.0;
}

// The smallest eigenvalue of e_i e_j M(i, j) over i, j < m, from a work copy A (m by m),
// NaN when it fails.  work: 3m doubles.
template <class Entry>
double smallestEigen(int m, Entry M, const double *e, double *A, double *values,
                     double *work) {
  for (int j = 0; j < m; ++j)
    for (int i = j; i < m; ++i) A[at(i, j, m)] = e[i] * e[j] * M(i, j);
  if (real_symextremes(A, m, work, 3 * m, values) != 0) return kNaN;
  return values[0];
}

// Whether E U E - c I is positive definite (a Cholesky factor of a work copy A).
bool positiveDefiniteShifted(const double *U, const double *e, int n, double c, double *A,
                             double *work) {
  for (int j = 0; j < n; ++j)
    for (int i = j; i < n; ++i) A[at(i, j, n)] = e[i] * e[j] * U[at(i, j, n)] - (i == j ? c : 0.0);
  double logdet = 0.0;
  return spdFactor(A, n, &logdet, work, 1);
}

// The last resort: alternating projections, in the unit-diagonal scale, between the box
// narrowed to kStartReach of its widths (the diagonal at the top of it) and the matrices
// whose eigenvalues are at least a target, from the candidate U (or S when `fromU` is
// false).  The target starts at 0.1 and falls tenfold after every 20 projections that
// did not reach a tenth of it.  Keeps the start whose smallest eigenvalue in that scale
// is the largest seen (above the floor of singularity).
ColdStartReport projectedStart(const double *S, const Widths &w, int n, double *U,
                               bool fromU) {
  ColdStartReport rep{false, false, kNaN, 0.0, StartHow::projections};
  const int nn = n * n;
  CBuffer<double> u = zeroed<double>(n), e = zeroed<double>(n), values = zeroed<double>(n);
  CBuffer<double> lo = zeroed<double>(nn), hi = zeroed<double>(nn), V = zeroed<double>(nn);
  CBuffer<double> best = zeroed<double>(nn), Q = zeroed<double>(nn);
  CBuffer<double> eigWork = zeroed<double>(symmetricEigenWork(n));
  CBuffer<double> spd = zeroed<double>(static_cast<int>(spdWork(n, 1)));
  if (!u || !e || !values || !lo || !hi || !V || !best || !Q || !eigWork || !spd) {
    rep.failed = true;
    return rep;
  }
  for (int i = 0; i < n; ++i) {
    u[i] = w.data(S, i, i) + kStartReach * w.at(i, i);
    if (!(u[i] > 0.0)) return rep;
    e[i] = 1.0 / std::sqrt(u[i]);
  }
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const double s = w.data(S, i, j), r = kStartReach * w.at(i, j), f = e[i] * e[j];
      lo[at(i, j, n)] = std::isinf(r) ? -HUGE_VAL : (s - r) * f;
      hi[at(i, j, n)] = std::isinf(r) ? HUGE_VAL : (s + r) * f;
    }
  auto clamp = [&]() {
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i)
        V[at(i, j, n)] = i == j ? 1.0
                                : std::min(std::max(V[at(i, j, n)], lo[at(i, j, n)]),
                                           hi[at(i, j, n)]);
  };
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i)
      V[at(i, j, n)] = (fromU ? U[at(i, j, n)] : w.data(S, i, j)) * e[i] * e[j];
  clamp();
  const double floor = singularFloor(n);
  double target = 0.1, bestLambda = -HUGE_VAL;
  const double cube = static_cast<double>(n) * n * n;
  const int rounds = static_cast<int>(std::max(20.0, std::min<double>(kStartProjections, 2e10 / cube)));
  for (int k = 1; k <= rounds; ++k) {
    for (int x = 0; x < nn; ++x) Q[x] = V[x];
    if (!symmetricEigen(Q.get(), n, values.get(), eigWork.get())) break;
    const double lam = values[0];
    if (lam > floor && lam > bestLambda) {
      bestLambda = lam;
      for (int x = 0; x < nn; ++x) best[x] = V[x];
    }
    if (lam >= 0.1 * target) break;
    if (k % 20 == 0) target = std::max(target / 10.0, 1e3 * floor);
    // V = Q max(Lambda, target) Q', as (Q s)(Q s)' with s = sqrt(max(lambda, target)).
    for (int c = 0; c < n; ++c) {
      const double s = std::sqrt(std::max(values[c], target));
      for (int i = 0; i < n; ++i) Q[at(i, c, n)] *= s;
    }
    cblasR_dgemm(102, 111, 112, n, n, n, 1.0, Q.get(), n, Q.get(), n, 0.0, V.get(), n);
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < j; ++i) {
        const double m = 0.5 * (V[at(i, j, n)] + V[at(j, i, n)]);
        V[at(i, j, n)] = V[at(j, i, n)] = m;
      }
    clamp();
  }
  if (!(bestLambda > -HUGE_VAL)) return rep;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      double x = i == j ? u[i] : best[at(i, j, n)] / (e[i] * e[j]);
      if (w.at(i, j) == 0.0) x = w.data(S, i, j);
      U[at(i, j, n)] = x;
    }
  for (int j = 0; j < n; ++j)
    for (int i = j; i < n; ++i) Q[at(i, j, n)] = U[at(i, j, n)];
  double logdet = 0.0;
  if (!spdFactor(Q.get(), n, &logdet, spd.get(), 1)) return rep;
  rep.ok = true;
  rep.bound = bestLambda;
  return rep;
}

}  // namespace

ColdStartReport coldStart(const double *S, const Widths &w, int n, double *U) noexcept {
  ColdStartReport rep{false, false, kNaN, 0.0, StartHow::diagonal};
  CBuffer<double> v = zeroed<double>(n), u = zeroed<double>(n), e = zeroed<double>(n);
  CBuffer<double> values = zeroed<double>(n), eigWork = zeroed<double>(3 * n + 1);
  CBuffer<double> A = zeroed<double>(n * n), spd = zeroed<double>(static_cast<int>(spdWork(n, 1)));
  CBuffer<int> comp = zeroed<int>(n), stack = zeroed<int>(n);
  if (!v || !u || !e || !values || !eigWork || !A || !spd || !comp || !stack) {
    rep.failed = true;
    return rep;
  }
  for (int i = 0; i < n; ++i) {
    v[i] = kStartDiagonal * w.at(i, i);
    u[i] = w.data(S, i, i) + v[i];
    if (!(u[i] > 0.0)) return rep;  // a zero variance with an unpenalised diagonal
    e[i] = 1.0 / std::sqrt(u[i]);
  }
  const double floor = singularFloor(n);
  long fixedCount = 0;  // ordered pairs of width 0
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) fixedCount += fixedPair(w, i, j);
  const bool free = fixedCount < static_cast<long>(n) * (n - 1);
  bool formed = false;
  double t = 0.0, claim = 0.0;
  if (fixedCount == 0) {
    t = shrinkWeight(S, w, n, [](int, int) { return 0.0; });
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) U[at(i, j, n)] = i == j ? u[i] : w.data(S, i, j) * (1.0 - t);
    claim = HUGE_VAL;
    for (int i = 0; i < n; ++i) claim = std::min(claim, (t * w.data(S, i, i) + v[i]) / u[i]);
    formed = true;
  } else {
    rep.how = StartHow::fixed;
    double shrink = HUGE_VAL;
    for (int i = 0; i < n; ++i) shrink = std::min(shrink, v[i] / u[i]);
    // The components of the graph of the fixed pairs.
    int count = 0;
    for (int i = 0; i < n; ++i) comp[i] = -1;
    for (int s = 0; s < n; ++s) {
      if (comp[s] >= 0) continue;
      int top = 0;
      stack[top++] = s;
      comp[s] = count;
      while (top > 0) {
        const int i = stack[--top];
        for (int j = 0; j < n; ++j)
          if (comp[j] < 0 && fixedPair(w, i, j)) {
            comp[j] = count;
            stack[top++] = j;
          }
      }
      ++count;
    }
    long inside = 0;  // ordered pairs within a component
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) inside += i != j && comp[i] == comp[j];
    // The candidates T: S on the fixed pairs, and S on the components' blocks when they
    // are not cliques; each with the diagonal u.
    double best = -HUGE_VAL;
    bool bestBlocks = false;
    for (int c = 0; c < (inside > fixedCount ? 2 : 1); ++c) {
      const bool blocks = c == 1;
      auto T = [&](int i, int j) {
        if (i == j) return u[i];
        return (blocks ? comp[i] == comp[j] : fixedPair(w, i, j)) ? w.data(S, i, j) : 0.0;
      };
      double lam = HUGE_VAL;
      if (!blocks) {
        lam = smallestEigen(n, T, e.get(), A.get(), values.get(), eigWork.get());
      } else {
        // Block by block: the variables of each component in turn.
        for (int b = 0; b < count && std::isfinite(lam); ++b) {
          int m = 0;
          for (int i = 0; i < n; ++i)
            if (comp[i] == b) stack[m++] = i;
          if (m == 1) {
            lam = std::min(lam, 1.0);
            continue;
          }
          CBuffer<double> eb = zeroed<double>(m);  // the scale of the block's variables
          if (!eb) {
            rep.failed = true;
            return rep;
          }
          for (int k = 0; k < m; ++k) eb[k] = e[stack[k]];
          const int *idx = stack.get();
          const double lb = smallestEigen(
              m, [&](int a, int b2) { return T(idx[a], idx[b2]); }, eb.get(), A.get(),
              values.get(), eigWork.get());
          lam = std::isfinite(lb) ? std::min(lam, lb) : kNaN;
        }
      }
      if (!(std::isfinite(lam) && lam > 0.0)) continue;
      const double tc = free ? shrinkWeight(S, w, n, T) : 1.0;
      const double bc = (1.0 - tc) * shrink + tc * lam;
      if (bc > best) {
        best = bc;
        t = tc;
        bestBlocks = blocks;
      }
    }
    if (std::isfinite(best)) {
      for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
          double x;
          if (i == j) x = u[i];
          else if (fixedPair(w, i, j)) x = w.data(S, i, j);
          else {
            const double Tij = bestBlocks && comp[i] == comp[j] ? w.data(S, i, j) : 0.0;
            x = w.data(S, i, j) * (1.0 - t) + t * Tij;
          }
          U[at(i, j, n)] = x;
        }
      claim = best;
      formed = true;
    }
  }
  if (formed && claim > floor) {
    rep.t = t;
    if (positiveDefiniteShifted(U, e.get(), n, claim / 2.0, A.get(), spd.get())) {
      rep.ok = true;
      rep.bound = claim / 2.0;
      return rep;
    }
    const double lam = smallestEigen(n, [&](int i, int j) { return U[at(i, j, n)]; }, e.get(),
                                     A.get(), values.get(), eigWork.get());
    if (std::isfinite(lam) && lam > floor) {
      rep.ok = true;
      rep.bound = lam;
      return rep;
    }
  }
  // Nothing to move when every width is 0: the box is S alone.
  bool widened = false;
  for (int i = 0; i < n; ++i) widened = widened || v[i] > 0.0;
  if (!free && !widened) return rep;
  A = CBuffer<double>();  // the projections take their own copies
  return projectedStart(S, w, n, U, formed);
}

}  // namespace dornelt
