// The active set of the Newton steps (active.h).
#include <cmath>
#include <cstddef>

#include "cbuffer.h"
#include "support.h"
#include "active.h"
#include "vectorize.h"  // after the standard and fit headers

namespace dornelt {
namespace newton {

bool Pairs::build(const Membership &member, int order) {
  n = order;
  count = 0;
  // Each pair is counted under both of its columns, one slot up, so that the running sum turns
  // counts into starts. With n = 3 and pairs (0,1) and (0,2) the counts 0, 2, 1, 1 become 0, 2, 3,
  // 4: column 0 holds two entries, columns 1 and 2 one each.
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
  // The next unused slot of each column; colStart itself must stay intact for the readers of the
  // pattern.
  CBuffer<int> fill = zeroed<int>(n);
  if (!pi || !pj || !colRow || !colPair || !fill) return false;
  for (int j = 0; j < n; ++j) fill[j] = colStart[j];
  int k = 0;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < j; ++i)
      if (in(member.column(j)[i])) {
        pi[k] = i;
        pj[k] = j;
        // Column j takes its rows below j during its own pass and those above j in later passes,
        // which keeps rows ascending; hessianProductKernel breaks out of a column early on that
        // order.
        colRow[fill[j]] = i;
        colPair[fill[j]++] = k;
        colRow[fill[i]] = j;
        colPair[fill[i]++] = k;
        ++k;
      }
  return true;
}

void setFromDual(const Problem &pb, const double *U, double slack, Membership &member,
                 double *X) {
  const int n = pb.n;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < j; ++i) {
      const double wij = pb.width(i, j), off = U[at(i, j, n)] - pb.s(i, j);
      unsigned char m = kOut;
      // Tested first, so that a zero width never reaches the relative slack.
      if (wij == 0.0) m = kFree;
      else if (!std::isinf(wij) && relativeSlack(std::fabs(off), wij) <= slack)
        m = off >= 0.0 ? kPlus : kMinus;
      member.set(i, j, m);
    }
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      if (i == j) continue;
      // Membership is stored for i < j only, so both triangles of X look up the same pair.
      const unsigned char m = i < j ? member.get(i, j) : member.get(j, i);
      double &x = X[at(i, j, n)];
      // At the optimum W_ij - S_ij = w_ij sign(X_ij) wherever X_ij is not zero.
      if (m == kOut || (m == kPlus && x < 0.0) || (m == kMinus && x > 0.0)) x = 0.0;
    }
}

void setFromPrecision(const Problem &pb, Membership &member, double *X) {
  const int n = pb.n;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < j; ++i) {
      const double wij = pb.width(i, j);
      double &x = X[at(i, j, n)];
      unsigned char m = kOut;
      // An infinite width goes first: it clears x, and the pair stays out whatever X held.
      if (std::isinf(wij)) x = 0.0;
      else if (wij == 0.0) m = kFree;
      else if (x != 0.0) m = x > 0.0 ? kPlus : kMinus;
      member.set(i, j, m);
      X[at(j, i, n)] = x;
    }
}

bool scanSet(const Problem &pb, const double *X, const double *W, double lambda,
             Membership &member) {
  const int n = pb.n;
  bool changed = false;
  for (int j = 0; j < n; ++j) {
    const double *wj = W + at(0, j, n);
    for (int i = 0; i < j; ++i) {
      const double wij = pb.width(i, j);
      if (std::isinf(wij) || wij == 0.0) continue;
      const unsigned char m = member.get(i, j);
      const double x = X[at(i, j, n)];
      const double off = wj[i] - pb.s(i, j);
      const bool fails = std::fabs(off) > wij + kJoinRounding * (std::fabs(pb.s(i, j)) + wij);
      // Nonzero pairs of E keep their state; one at zero may leave, stay or change sign.
      unsigned char want = m;
      // Even if its condition fails now, a barred pair sits out this step and can rejoin at the
      // next scan at the earliest.
      if (m == kBarred) want = kOut;
      else if (m != kOut && x == 0.0) want = fails ? (off >= 0.0 ? kPlus : kMinus) : kOut;
      else if (m == kOut && fails && lambda < kJoinDecrement) want = off >= 0.0 ? kPlus : kMinus;
      if (want != m) {
        changed = true;
        member.set(i, j, want);
      }
    }
  }
  return changed;
}

bool dropCrossing(const Pairs &E, const double *X, const double *delta, Membership &member) {
  const int n = E.n;
  bool dropped = false;
  for (int k = 0; k < E.count; ++k) {
    const int i = E.pi[k], j = E.pj[k];
    const unsigned char mk = member.get(i, j);
    // A free pair has no sign to violate, and a nonzero one may move towards zero.
    if (X[at(i, j, n)] != 0.0 || mk == kFree) continue;
    if ((mk == kPlus && delta[n + k] < 0.0) || (mk == kMinus && delta[n + k] > 0.0)) {
      // E keeps its old numbering here, so delta[n + k] still matches; newtonDirection rebuilds E
      // before solving again.
      member.set(i, j, kOut);
      dropped = true;
    }
  }
  return dropped;
}

// E must still be the set the step was taken on, since old is indexed by its pair numbers.
void barClipped(const Pairs &E, const double *X, const double *old, Membership &member) {
  const int n = E.n;
  for (int k = 0; k < E.count; ++k) {
    const int i = E.pi[k], j = E.pj[k];
    if (X[at(i, j, n)] == 0.0 && old[n + k] != 0.0 && member.get(i, j) != kFree)
      member.set(i, j, kBarred);
  }
}

}  // namespace newton
}  // namespace dornelt
