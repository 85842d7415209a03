// active.h - the active set E of the Newton steps (newton.h): the membership of every
// pair, E's pairs and their pattern by column, the start's set and signs, the scan by
// which pairs join and leave E, and the pairs a step drops or bars.  Internal to the
// Newton steps.
#ifndef DORNELT_ACTIVE_H
#define DORNELT_ACTIVE_H

#include <cstddef>

#include "cbuffer.h"
#include "widths.h"

namespace dornelt {
namespace newton {

// Pairs join E once the Newton decrement is below this: earlier, X is far from the
// optimum and the violations of its inverse are mostly spurious.
const double kJoinDecrement = 0.25;
// A pair joins E when its condition fails by more than rounding:
// |W_ij - S_ij| > w_ij + kJoinRounding (|S_ij| + w_ij).
const double kJoinRounding = 1e-14;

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
  // E of `member` on `order` variables; false on a failed allocation.
  bool build(const Membership &member, int order);
};

// The problem's entries, through the scale.
struct Problem {
  const double *S;
  const Widths &w;
  int n;
  double s(int i, int j) const { return w.data(S, i, j); }
  double width(int i, int j) const { return w.at(i, j); }
};

// The start's set and signs from a dual matrix U: the unpenalised pairs, and the pairs
// whose relative slack 1 - |U_ij - S_ij| / w_ij is at most `slack`, with the sign of
// U_ij - S_ij.  X's entries off E or against their pair's sign are zeroed.
void setFromDual(const Problem &pb, const double *U, double slack, Membership &member,
                 double *X);
// The start's set and signs from X: its nonzero pairs with their signs and the
// unpenalised pairs; a pair held at zero is zeroed, and X is made symmetric from its upper
// triangle.
void setFromPrecision(const Problem &pb, Membership &member, double *X);

// The scan of a step, at X and W = X^-1: the pairs at zero whose condition holds leave E,
// and, once the last decrement lambda is below kJoinDecrement, the pairs off E whose
// condition fails join it with the sign of W_ij - S_ij; a barred pair is let back out.
// Returns whether any pair's state changed.
bool scanSet(const Problem &pb, const double *X, const double *W, double lambda,
             Membership &member);

// The pairs of E at zero whose direction delta (n diagonal entries, then E's pairs) leaves
// their sign's side leave E.  Returns whether any did.
bool dropCrossing(const Pairs &E, const double *X, const double *delta, Membership &member);

// The pairs of E that the accepted step clipped at zero (nonzero before it, in `old`:
// n diagonal entries, then E's pairs) are barred from the next step: let back at once with
// the other sign, they would be pushed across zero again and again.
void barClipped(const Pairs &E, const double *X, const double *old, Membership &member);

}  // namespace newton
}  // namespace dornelt

#endif
