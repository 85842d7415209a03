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
  ColdStartReport rep{false, false, kNaN, 0.0, StartHow::projections, NoStartReason{}};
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

// The components of the graph of the fixed pairs: comp[i] from 0, numbered in the order of
// their first variable; returns their number.  stack: n ints.
int fixedComponents(const Widths &w, int n, int *comp, int *stack) {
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
  return count;
}

// The scratch of the cold start: v (the diagonal's widening), u (the start's diagonal),
// e = u^-1/2, the eigenvalues and their work, an n-by-n work matrix A and spd's work,
// and the components of the fixed pairs with a stack of n.
struct StartScratch {
  double *v, *u, *e, *values, *eigWork, *A, *spd;
  int *comp, *stack;
};

// The start without fixed pairs: T the diagonal of S + V, into U; returns the bound
// claimed, with the weight into *t.
double diagonalStart(const double *S, const Widths &w, int n, const StartScratch &k,
                     double *U, double *t) {
  *t = shrinkWeight(S, w, n, [](int, int) { return 0.0; });
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) U[at(i, j, n)] = i == j ? k.u[i] : w.data(S, i, j) * (1.0 - *t);
  double claim = HUGE_VAL;
  for (int i = 0; i < n; ++i) claim = std::min(claim, (*t * w.data(S, i, i) + k.v[i]) / k.u[i]);
  return claim;
}

// The smallest eigenvalue of the candidate T on the blocks of the components (of `count`),
// each in the unit-diagonal scale; NaN when one fails, and *failed on a failed allocation.
template <class Target>
double blockwiseEigen(int n, int count, Target T, const StartScratch &k, bool *failed) {
  double lam = HUGE_VAL;
  for (int b = 0; b < count && std::isfinite(lam); ++b) {
    int m = 0;
    for (int i = 0; i < n; ++i)
      if (k.comp[i] == b) k.stack[m++] = i;
    if (m == 1) {
      lam = std::min(lam, 1.0);
      continue;
    }
    CBuffer<double> eb = zeroed<double>(m);  // the scale of the block's variables
    if (!eb) {
      *failed = true;
      return kNaN;
    }
    for (int a = 0; a < m; ++a) eb[a] = k.e[k.stack[a]];
    const int *idx = k.stack;
    const double lb = smallestEigen(
        m, [&](int a, int b2) { return T(idx[a], idx[b2]); }, eb.get(), k.A, k.values,
        k.eigWork);
    lam = std::isfinite(lb) ? std::min(lam, lb) : kNaN;
  }
  return lam;
}

// The start with fixed pairs (fixedCount ordered ones; `free`: some pair is not fixed):
// T holds S on the fixed pairs, or on the components' blocks when they are not cliques,
// whichever bounds the start higher; each with the diagonal u.  Into U; returns the
// bound claimed, -HUGE_VAL when neither candidate is positive definite.
double fixedStart(const double *S, const Widths &w, int n, long fixedCount, bool free,
                  const StartScratch &k, double *U, double *t, bool *failed) {
  double shrink = HUGE_VAL;
  for (int i = 0; i < n; ++i) shrink = std::min(shrink, k.v[i] / k.u[i]);
  const int count = fixedComponents(w, n, k.comp, k.stack);
  long inside = 0;  // ordered pairs within a component
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) inside += i != j && k.comp[i] == k.comp[j];
  double best = -HUGE_VAL;
  bool bestBlocks = false;
  for (int c = 0; c < (inside > fixedCount ? 2 : 1); ++c) {
    const bool blocks = c == 1;
    auto T = [&](int i, int j) {
      if (i == j) return k.u[i];
      return (blocks ? k.comp[i] == k.comp[j] : fixedPair(w, i, j)) ? w.data(S, i, j) : 0.0;
    };
    const double lam = blocks ? blockwiseEigen(n, count, T, k, failed)
                              : smallestEigen(n, T, k.e, k.A, k.values, k.eigWork);
    if (*failed) return -HUGE_VAL;
    if (!(std::isfinite(lam) && lam > 0.0)) continue;
    const double tc = free ? shrinkWeight(S, w, n, T) : 1.0;
    const double bc = (1.0 - tc) * shrink + tc * lam;
    if (bc > best) {
      best = bc;
      *t = tc;
      bestBlocks = blocks;
    }
  }
  if (!std::isfinite(best)) return -HUGE_VAL;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      double x;
      if (i == j) x = k.u[i];
      else if (fixedPair(w, i, j)) x = w.data(S, i, j);
      else {
        const double Tij = bestBlocks && k.comp[i] == k.comp[j] ? w.data(S, i, j) : 0.0;
        x = w.data(S, i, j) * (1.0 - *t) + *t * Tij;
      }
      U[at(i, j, n)] = x;
    }
  return best;
}

// Whether the start U holds the bound it claims, checked by a Cholesky factor of
// E U E - (claim / 2) I, or else by its smallest eigenvalue in that scale; the bound
// proven into *bound.
bool provenBound(const double *U, int n, double claim, const StartScratch &k, double *bound) {
  if (positiveDefiniteShifted(U, k.e, n, claim / 2.0, k.A, k.spd)) {
    *bound = claim / 2.0;
    return true;
  }
  const double lam = smallestEigen(n, [&](int i, int j) { return U[at(i, j, n)]; }, k.e, k.A,
                                   k.values, k.eigWork);
  if (std::isfinite(lam) && lam > singularFloor(n)) {
    *bound = lam;
    return true;
  }
  return false;
}

// A report without a start, with its reason (or failed, where the reason's scratch
// cannot be had).
ColdStartReport withoutStart(ColdStartReport rep, const double *S, const Widths &w, int n) {
  rep.ok = false;
  if (!rep.failed && !noStartReason(S, w, n, &rep.why)) rep.failed = true;
  return rep;
}

// ---- why no start exists ----------------------------------------------------------

// <Z, S> + sum w |Z| for Z = v v', v on the m variables idx: an entry of Z at 0 adds no
// penalty, whatever its width (a free entry's is infinite).
double directionValue(const double *S, const Widths &w, const int *idx, int m,
                      const double *v) {
  double quad = 0.0, pen = 0.0;
  for (int b = 0; b < m; ++b)
    for (int a = 0; a < m; ++a) {
      const double z = v[a] * v[b];
      quad += z * w.data(S, idx[a], idx[b]);
      if (z != 0.0) pen += std::fabs(z) * w.at(idx[a], idx[b]);
    }
  return quad + pen;
}

// The scratch of the search: B and Q (n by n), a mask of n by n, and vectors of n.
struct ReasonScratch {
  double *B, *Q, *values, *work, *v, *coef;
  char *open;
  int *idx, *comp, *stack, *cover;
};

// Refines v (unit length, on the m variables idx) by up to four eigenvectors of the
// smallest eigenvalue of S + w sign(v v') on them (free entries count 0); true once its
// value is at most tol.
bool refineDirection(const double *S, const Widths &w, int m, double tol,
                     const ReasonScratch &r) {
  for (int k = 0; k <= 4; ++k) {
    if (directionValue(S, w, r.idx, m, r.v) <= tol) return true;
    if (k == 4) break;
    for (int b = 0; b < m; ++b)
      for (int a = 0; a < m; ++a) {
        const double wab = w.at(r.idx[a], r.idx[b]);
        const double z = r.v[a] * r.v[b];
        const double sign = z > 0.0 ? 1.0 : (z < 0.0 ? -1.0 : 0.0);
        r.B[at(a, b, m)] = w.data(S, r.idx[a], r.idx[b]) + (std::isfinite(wab) ? wab : 0.0) * sign;
      }
    if (!symmetricEigen(r.B, m, r.coef, r.work)) return false;  // values: kept for the cover
    for (int a = 0; a < m; ++a) r.v[a] = r.B[a];
  }
  return false;
}

// A v in the null space of S on the m variables idx (its eigenvectors in Q, eigenvalues
// ascending in `values`) that is 0 on a cover of the pairs of positive width, chosen
// greedily (the variable in most uncovered pairs first); it exists when the null space
// has more dimensions than the cover.  True, with v, when its value is at most tol.
bool coveredDirection(const double *S, const Widths &w, int m, double tol,
                      const double *values, const ReasonScratch &r) {
  int q = 0;
  while (q < m && values[q] <= tol) ++q;
  for (int b = 0; b < m; ++b)
    for (int a = 0; a < m; ++a)
      r.open[at(a, b, m)] = a != b && w.at(r.idx[a], r.idx[b]) != 0.0;
  int covers = 0;
  for (;;) {
    int most = -1, k = -1;
    for (int a = 0; a < m; ++a) {
      int c = 0;
      for (int b = 0; b < m; ++b) c += r.open[at(a, b, m)];
      if (c > most) {
        most = c;
        k = a;
      }
    }
    if (most <= 0 || covers >= q) {
      if (most > 0 || covers >= q) return false;
      break;
    }
    r.cover[covers++] = k;
    for (int b = 0; b < m; ++b) r.open[at(k, b, m)] = r.open[at(b, k, m)] = 0;
  }
  if (covers > 0) {
    // The coefficients c of the null space's basis N that zero v = N c on the cover: the
    // eigenvector of the smallest eigenvalue of N_c' N_c (q by q), N_c the cover's rows.
    for (int s2 = 0; s2 < q; ++s2)
      for (int s1 = 0; s1 < q; ++s1) {
        double g = 0.0;
        for (int c = 0; c < covers; ++c)
          g += r.Q[at(r.cover[c], s1, m)] * r.Q[at(r.cover[c], s2, m)];
        r.B[at(s1, s2, q)] = g;
      }
    if (!symmetricEigen(r.B, q, r.coef, r.work)) return false;
    for (int a = 0; a < m; ++a) {
      double x = 0.0;
      for (int s1 = 0; s1 < q; ++s1) x += r.Q[at(a, s1, m)] * r.B[s1];
      r.v[a] = x;
    }
    for (int c = 0; c < covers; ++c) r.v[r.cover[c]] = 0.0;
  } else {
    for (int a = 0; a < m; ++a) r.v[a] = r.Q[at(a, q - 1, m)];
  }
  double norm = 0.0;
  for (int a = 0; a < m; ++a) norm += r.v[a] * r.v[a];
  norm = std::sqrt(norm);
  if (!(norm > 0.0)) return false;
  for (int a = 0; a < m; ++a) r.v[a] /= norm;
  return directionValue(S, w, r.idx, m, r.v) <= tol;
}

// The eigenvectors of S on the m variables idx into Q, their eigenvalues ascending.
bool blockEigen(const double *S, const Widths &w, int m, const ReasonScratch &r) {
  for (int b = 0; b < m; ++b)
    for (int a = 0; a < m; ++a) r.Q[at(a, b, m)] = w.data(S, r.idx[a], r.idx[b]);
  return symmetricEigen(r.Q, m, r.values, r.work);
}

// A direction v v' along which the objective falls, on all variables or else on a block
// of unpenalised variables joined by pairs of width 0: true with the variables of v into
// why.  Q holds S's eigenvectors on entry.
bool fallingDirection(const double *S, const Widths &w, int n, double tol,
                      const ReasonScratch &r, NoStartReason *why) {
  int m = n;
  for (int i = 0; i < n; ++i) {
    r.idx[i] = i;
    r.v[i] = r.Q[i];
  }
  bool found = refineDirection(S, w, n, tol, r);
  if (!found) {
    int held = 0;
    for (int i = 0; i < n; ++i)
      if (w.at(i, i) == 0.0) r.stack[held++] = i;
    // The components of the unpenalised variables joined by pairs of width 0, in the order
    // of their first variable.
    for (int a = 0; a < held; ++a) r.comp[a] = -1;
    int count = 0;
    for (int s = 0; held > 1 && s < held; ++s) {
      if (r.comp[s] >= 0) continue;
      int top = 0;
      r.cover[top++] = s;
      r.comp[s] = count;
      while (top > 0) {
        const int a = r.cover[--top];
        for (int b = 0; b < held; ++b)
          if (r.comp[b] < 0 && w.at(r.stack[a], r.stack[b]) == 0.0) {
            r.comp[b] = count;
            r.cover[top++] = b;
          }
      }
      ++count;
    }
    for (int c = 0; c < count && !found; ++c) {
      m = 0;
      for (int a = 0; a < held; ++a)
        if (r.comp[a] == c) r.idx[m++] = r.stack[a];
      if (m < 2) continue;
      if (!blockEigen(S, w, m, r)) continue;
      for (int a = 0; a < m; ++a) r.v[a] = r.Q[a];
      found = refineDirection(S, w, m, tol, r) || coveredDirection(S, w, m, tol, r.values, r);
    }
  }
  if (!found) return false;
  double top = 0.0;
  for (int a = 0; a < m; ++a) top = std::max(top, std::fabs(r.v[a]));
  why->count = 0;
  for (int a = 0; a < m; ++a)
    if (std::fabs(r.v[a]) > 1e-8 * top) {
      if (why->count < kNoStartShown) why->variables[why->count] = r.idx[a];
      ++why->count;
    }
  return true;
}

}  // namespace

bool noStartReason(const double *S, const Widths &scaled, int n, NoStartReason *why) noexcept {
  Widths w = scaled;
  w.scale = nullptr;
  *why = NoStartReason{};
  why->smallest = kNaN;
  why->count = 0;
  for (int i = 0; i < n; ++i)
    if (!(w.data(S, i, i) + w.at(i, i) > 0.0)) {
      if (why->count < kNoStartShown) why->variables[why->count] = i;
      ++why->count;
    }
  if (why->count > 0) {
    why->cause = NoStartCause::zeroVariance;
    return true;
  }
  const std::ptrdiff_t nn = static_cast<std::ptrdiff_t>(n) * n;
  if (nn > std::numeric_limits<int>::max()) return false;
  CBuffer<double> B = zeroed<double>(static_cast<int>(nn));
  CBuffer<double> Q = zeroed<double>(static_cast<int>(nn));
  CBuffer<double> values = zeroed<double>(n), coef = zeroed<double>(n), v = zeroed<double>(n);
  CBuffer<double> work = zeroed<double>(symmetricEigenWork(n));
  CBuffer<char> open = zeroed<char>(static_cast<int>(nn));
  CBuffer<int> idx = zeroed<int>(n), comp = zeroed<int>(n), stack = zeroed<int>(n);
  CBuffer<int> cover = zeroed<int>(n);
  if (!B || !Q || !values || !coef || !v || !work || !open || !idx || !comp || !stack || !cover)
    return false;
  const ReasonScratch r{B.get(), Q.get(), values.get(), work.get(), v.get(), coef.get(),
                        open.get(), idx.get(), comp.get(), stack.get(), cover.get()};
  for (int i = 0; i < n; ++i) idx[i] = i;
  // S's smallest eigenvalue, and its floor of singularity relative to the largest in size.
  why->cause = NoStartCause::unknown;
  if (!blockEigen(S, w, n, r)) return true;
  why->smallest = values[0];
  const double tol = singularFloor(n) * std::max(std::fabs(values[0]), std::fabs(values[n - 1]));
  why->indefinite = values[0] < -tol;
  bool zeroWidths = true;
  for (int j = 0; j < n && zeroWidths; ++j)
    for (int i = 0; i < n && zeroWidths; ++i) zeroWidths = w.at(i, j) == 0.0;
  if (zeroWidths) {
    why->cause = NoStartCause::widthsZero;
    return true;
  }
  // A pair whose 2-by-2 block holds no positive definite matrix, the first by columns.
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < j; ++i) {
      const double low = std::max(std::fabs(w.data(S, i, j)) - w.at(i, j), 0.0);
      const double ti = w.data(S, i, i) + w.at(i, i), tj = w.data(S, j, j) + w.at(j, j);
      if (low > 0.0 && low * low >= ti * tj) {
        why->cause = NoStartCause::pair;
        why->i = i;
        why->j = j;
        why->excess = low;
        why->reach = std::sqrt(ti * tj);
        return true;
      }
    }
  if (fallingDirection(S, w, n, tol, r, why)) why->cause = NoStartCause::direction;
  return true;
}

ColdStartReport coldStart(const double *S, const Widths &w, int n, double *U) noexcept {
  ColdStartReport rep{false, false, kNaN, 0.0, StartHow::diagonal, NoStartReason{}};
  CBuffer<double> v = zeroed<double>(n), u = zeroed<double>(n), e = zeroed<double>(n);
  CBuffer<double> values = zeroed<double>(n), eigWork = zeroed<double>(3 * n + 1);
  CBuffer<double> A = zeroed<double>(n * n), spd = zeroed<double>(static_cast<int>(spdWork(n, 1)));
  CBuffer<int> comp = zeroed<int>(n), stack = zeroed<int>(n);
  if (!v || !u || !e || !values || !eigWork || !A || !spd || !comp || !stack) {
    rep.failed = true;
    return rep;
  }
  const StartScratch k{v.get(), u.get(), e.get(), values.get(), eigWork.get(), A.get(),
                       spd.get(), comp.get(), stack.get()};
  for (int i = 0; i < n; ++i) {
    v[i] = kStartDiagonal * w.at(i, i);
    u[i] = w.data(S, i, i) + v[i];
    if (!(u[i] > 0.0)) return withoutStart(rep, S, w, n);  // a zero variance, unpenalised
    e[i] = 1.0 / std::sqrt(u[i]);
  }
  long fixedCount = 0;  // ordered pairs of width 0
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) fixedCount += fixedPair(w, i, j);
  const bool free = fixedCount < static_cast<long>(n) * (n - 1);
  double t = 0.0, claim = 0.0;
  if (fixedCount == 0) {
    claim = diagonalStart(S, w, n, k, U, &t);
  } else {
    rep.how = StartHow::fixed;
    bool failed = false;
    claim = fixedStart(S, w, n, fixedCount, free, k, U, &t, &failed);
    if (failed) {
      rep.failed = true;
      return rep;
    }
  }
  const bool formed = claim > -HUGE_VAL;
  if (formed && claim > singularFloor(n)) {
    rep.t = t;
    if (provenBound(U, n, claim, k, &rep.bound)) {
      rep.ok = true;
      return rep;
    }
  }
  // Nothing to move when every width is 0: the box is S alone.
  bool widened = false;
  for (int i = 0; i < n; ++i) widened = widened || v[i] > 0.0;
  if (!free && !widened) return withoutStart(rep, S, w, n);
  A = CBuffer<double>();  // the projections take their own copies
  ColdStartReport projected = projectedStart(S, w, n, U, formed);
  if (projected.ok || projected.failed) return projected;
  return withoutStart(projected, S, w, n);
}

}  // namespace dornelt
