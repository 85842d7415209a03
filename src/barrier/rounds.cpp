// The barrier's rounds.  The duality gap of a dual-feasible U with X = U^-1 is
//   <S, X> - n + sum_ij w_ij |X_ij| = sum_j c_j,  c_j = sum_i (w_ij |X_ij| - D_ij X_ij),
// every term nonnegative inside the box, so c_j is column j's share of the gap.  A round
// measures the shares, sets the barrier weight from the gap (mu = gap / (muDivisor * m),
// m the number of boxed entries: on the central path the gap is of order mu per active
// entry) and exchanges the columns holding a large share, largest first.
// A free entry (infinite width) constrains the primal to X_ij = 0, so X itself has no
// finite gap there; its term is instead the second-order cost of zeroing X_ij in X,
// X_ij^2 (U_ii U_jj + U_ij^2) / 2 per entry (exact for one pair), which vanishes with X_ij.
//
// The rounds stop on an estimate of the gap that the fit will be certified with rather
// than on this one.  The certificate zeroes the entries of X whose partial correlation
// |X_ij| / sqrt(X_ii X_jj) is at most the relative slack 1 - |D_ij| / w_ij, which the
// barrier holds at a size of order mu; removing such an entry from X removes its term
// from the gap to first order and adds X_ij^2 (U_ii U_jj + U_ij^2) / 2 at second order.
// On the benchmark problems the certified gap comes out within a factor of two of the
// estimate, and hundreds of times below the running gap at the same X once mu is small:
// stopping on the running gap would spend half the rounds of a fit on entries that the
// certificate sets to zero.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>

#include "dornelt.h"
#include "rounds.h"
#include "support.h"
#include "vectorize.h"  // last

namespace dornelt {

namespace {

const double kEps = 2.220446049250313e-16;
// Near an active bound the slack is about mu / |X_ij|, and it must stay well above the
// rounding of the offsets, eps * w_ij.
const double kMuFloor = 1024.0 * kEps;
// At the floor of mu a run of rounds without a zeroed gap a tenth below the best so far
// ends the fit as stalled.
const double kStallGain = 0.9;
const int kStallRounds = 4;
// Bounds of the resolution of the coordinate steps (offDiagonalStep's `still`).
const double kStillLargest = 1e-8, kStillSmallest = 1e-16;

struct GapPass {
  double gap;      // sum of the shares
  double zeroed;   // the estimated gap of X with its barrier-sized entries zeroed
  double scale;    // max_ij w_ij |X_ij| (the floor of mu follows it)
  double boxed;    // entries with a positive finite width
  bool finite;
};

inline double entryOf(const double *S, const Widths &w, const double *D, int i, int j,
                      int n) {
  return w.data(S, i, j) + D[i + static_cast<std::ptrdiff_t>(j) * n];
}

// The second-order cost of zeroing X_ij: X_ij^2 (U_ii U_jj + U_ij^2) / 2.
inline double zeroingCost(double x, double uii, double ujj, double uij) {
  return 0.5 * (x * x) * (uii * ujj + uij * uij);
}

// sx and ud (n each) receive sqrt(X_ii) and U_ii.
GapPass measureGap(const double *S, const Widths &w, const double *D, const double *X, int n,
                   double *share, double *sx, double *ud) noexcept {
  GapPass r{0.0, 0.0, 0.0, 0.0, true};
  for (int i = 0; i < n; ++i) {
    sx[i] = std::sqrt(X[i + static_cast<std::ptrdiff_t>(i) * n]);
    ud[i] = entryOf(S, w, D, i, i, n);
  }
  for (int j = 0; j < n; ++j) {
    const double *dj = D + static_cast<std::ptrdiff_t>(j) * n;
    const double *xj = X + static_cast<std::ptrdiff_t>(j) * n;
    double c = 0.0, z = 0.0;
    for (int i = 0; i < n; ++i) {
      const double wij = w.at(i, j);
      const double ax = std::fabs(xj[i]);
      if (std::isinf(wij)) {
        const double cost = zeroingCost(ax, ud[i], ud[j], entryOf(S, w, D, i, j, n));
        c += cost;
        z += cost;
        continue;
      }
      const double term = wij * ax - dj[i] * xj[i];
      c += term;
      if (wij > 0.0) {
        r.boxed += 1.0;
        r.scale = std::max(r.scale, wij * ax);
        // The entries that the support rule drops count as zeroed.
        if (i != j && !keptEntry(ax, sx[i] * sx[j], std::fabs(dj[i]), wij)) {
          z += zeroingCost(ax, ud[i], ud[j], entryOf(S, w, D, i, j, n));
          continue;
        }
      }
      z += term;
    }
    share[j] = c;
    r.gap += c;
    r.zeroed += z;
  }
  r.finite = std::isfinite(r.gap) && std::isfinite(r.zeroed);
  return r;
}

double secondsSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

BarrierReport runBarrier(const double *S, const Widths &w, double *D, double *X, int n,
                       double logdetU, const BarrierSettings &settings, double *scratch,
                       int *order, double *trace, bool (*interrupted)()) noexcept {
  const auto start = std::chrono::steady_clock::now();
  double lastAsked = 0.0;
  double *share = scratch;         // n
  double *xdiag = scratch + n;     // n
  double *work = scratch + 2 * n;  // 3n
  const int ld = settings.maxRounds + 1;
  BarrierReport rep{FitStatus::maxCalls, 0, 0, 0, 0, logdetU, 0.0, 0.0, 0.0, 0.0};
  double best = HUGE_VAL;
  double lastMu = HUGE_VAL;
  int slowRounds = 0;

  for (int round = 0;; ++round) {
    const GapPass gp = measureGap(S, w, D, X, n, share, work, work + n);
    const double f = rep.logdetU + n + gp.gap;  // primal objective at X
    rep.gap = gp.gap;
    rep.relGap = gp.gap / std::max(1.0, std::fabs(f));
    rep.zeroedGap = gp.zeroed;
    rep.relZeroedGap = gp.zeroed / std::max(1.0, std::fabs(f - (gp.gap - gp.zeroed)));
    const double floor = kMuFloor * gp.scale;
    // The weight only falls: raised again after a round that left a larger gap, it would
    // move the target back and forth, and the gap with it.
    lastMu = std::min(lastMu, gp.gap / (settings.muDivisor * std::max(1.0, gp.boxed)));
    const double mu = std::max(floor, lastMu);
    double *row = trace + round;
    row[0] = mu;
    row[ld] = rep.relGap;
    row[2 * ld] = gp.gap;
    row[3 * ld] = 0.0;
    row[4 * ld] = secondsSince(start);
    row[5 * ld] = rep.relZeroedGap;
    rep.rounds = round;
    rep.traceRows = round + 1;
    if (!gp.finite || !(rep.relZeroedGap > settings.tol) || !(gp.zeroed > settings.absTol)) {
      rep.status = FitStatus::converged;
      if (!gp.finite) rep.status = FitStatus::stalled;
      return rep;
    }
    if (round >= settings.maxRounds) {
      rep.status = FitStatus::maxCalls;
      return rep;
    }
    // Stalled: at the floor of mu, kStallRounds rounds in a row without a new best zeroed
    // gap a tenth below the last one (it need not fall monotonically).  The running gap
    // can go on falling there while the zeroed one, which the rounds stop on, stays put.
    if (gp.zeroed < kStallGain * best) {
      best = gp.zeroed;
      slowRounds = 0;
    } else if (mu <= floor && ++slowRounds >= kStallRounds) {
      rep.status = FitStatus::stalled;
      return rep;
    }

    // Steps are resolved to a hundredth of the gap that this round aims at.
    const double aim = std::min(rep.relGap, std::max(settings.tol, kEps));
    const double still = std::min(kStillLargest, std::max(kStillSmallest, 1e-2 * aim));

    // The columns of a large share, largest first (ties by index: deterministic).
    double largest = 0.0;
    for (int j = 0; j < n; ++j) largest = std::max(largest, share[j]);
    int count = 0;
    for (int j = 0; j < n; ++j)
      if (share[j] >= settings.select * largest) order[count++] = j;
    std::sort(order, order + count, [share](int p, int q) {
      return share[p] > share[q] || (share[p] == share[q] && p < q);
    });
    for (int i = 0; i < n; ++i) xdiag[i] = X[i + static_cast<std::ptrdiff_t>(i) * n];

    int done = 0;
    for (int c = 0; c < count; ++c) {
      if (interrupted != nullptr) {
        const double now = secondsSince(start);
        if (now - lastAsked >= settings.interruptSeconds) {
          lastAsked = now;
          if (interrupted()) {
            row[3 * ld] = done;
            rep.exchanges += done;
            rep.status = FitStatus::interrupted;
            rep.rounds = round + 1;
            rep.gap = rep.zeroedGap = HUGE_VAL;
            rep.relGap = rep.relZeroedGap = HUGE_VAL;
            return rep;
          }
        }
      }
      if (exchangeColumnFused(order[c], S, w, D, X, n, mu, still, settings.passes, xdiag,
                              work, &rep.logdetU))
        ++done;
      else
        ++rep.rejected;
    }
    row[3 * ld] = done;
    rep.exchanges += done;
  }
}

bool runBarrierFrom(const double *S, const Widths &w, double *U, double *X, int n,
                   const BarrierSettings &settings, double *scratch, int *order,
                   double *trace, bool (*interrupted)(), BarrierReport *report) noexcept {
  const std::ptrdiff_t nn = static_cast<std::ptrdiff_t>(n) * n;
  for (std::ptrdiff_t e = 0; e < nn; ++e) X[e] = U[e];
  const double logdetU = real_spdinverse(X, n);
  if (!std::isfinite(logdetU)) return false;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) U[i + static_cast<std::ptrdiff_t>(j) * n] -= w.data(S, i, j);
  *report = runBarrier(S, w, U, X, n, logdetU, settings, scratch, order, trace, interrupted);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) U[i + static_cast<std::ptrdiff_t>(j) * n] += w.data(S, i, j);
  return true;
}

}  // namespace dornelt
