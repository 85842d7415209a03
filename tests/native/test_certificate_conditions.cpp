// The move of U onto the bounds of its box that the signs of X select (certkkt.cpp): what
// each kind of entry moves by, that the bounds on the move are bounds (no smaller than
// the move computed exactly) and tight ones, the entries that break the conditions, and
// the symmetry check across the tiles it reads in.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "certificate.h"
#include "dornelt.h"

namespace {

const double kEps = std::numeric_limits<double>::epsilon();

// A pair of order n with every matrix explicit: S, rho, U and X column-major, the held
// entries (empty for none) and the scale dd.
struct Pair {
  int n;
  std::vector<double> S, rho, U, X, dd;
  std::vector<int> held;
  explicit Pair(int order)
      : n(order), S(order * order, 0.0), rho(order * order, 0.25), U(order * order, 0.0),
        X(order * order, 0.0), dd(order, 1.0) {}
  static void set(std::vector<double> &M, int n, int i, int j, double v) {
    M[i + j * n] = M[j + i * n] = v;
  }
  CertPair view() const {
    return CertPair{S.data(), U.data(), X.data(), rho.data(), 0.0,
                    held.empty() ? nullptr : held.data(), n, 1};
  }
};

struct Move {
  double holds, frobenius, max, off, asymmetric;
};

Move moveOf(const Pair &p, double ulps) {
  const CertPair c = p.view();
  std::vector<double> root(p.n);
  double out[5];
  cert_optimality(&c, p.dd.data(), ulps, root.data(), -1.0, out);
  return Move{out[0], out[1], out[2], out[3], out[4]};
}

// Order 3 with dyadic entries (every sum below is exact): the diagonal and the pairs
// (0, 1), (1, 2) on the bounds their signs in X select, (0, 2) inside its box with
// X = 0.  Nothing moves but by the rounding allowance of the bounds.
Pair onTheBounds() {
  Pair p(3);
  const double s[3][3] = {{1, 0.5, 0.125}, {0.5, 1, -0.375}, {0.125, -0.375, 1}};
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) p.S[i + j * 3] = s[i][j];
  for (int i = 0; i < 3; ++i) {
    p.U[i + i * 3] = 1.25;
    p.X[i + i * 3] = 2.0;
  }
  Pair::set(p.U, 3, 0, 1, 0.75);
  Pair::set(p.X, 3, 0, 1, 0.5);  // only its sign matters: the upper bound for U
  Pair::set(p.U, 3, 1, 2, -0.625);
  Pair::set(p.X, 3, 1, 2, -0.25);
  Pair::set(p.U, 3, 0, 2, 0.0);
  p.dd = {0.5, 1.0, 2.0};
  return p;
}

// The scaled move of the entries listed, (target - U) dd_i dd_j, in long double (exact
// for the dyadic values used), as a Frobenius norm over both mirrors.
double exactMove(const Pair &p, const std::vector<std::pair<int, int>> &cells,
                 const std::vector<double> &targets) {
  long double sum = 0.0L;
  for (std::size_t k = 0; k < cells.size(); ++k) {
    const int i = cells[k].first, j = cells[k].second;
    const long double d = (static_cast<long double>(targets[k]) - p.U[i + j * p.n]) *
                          (static_cast<long double>(p.dd[i]) * p.dd[j]);
    sum += (i == j ? 1 : 2) * d * d;
  }
  return static_cast<double>(std::sqrt(sum));
}

}  // namespace

TEST(CertificateConditions, EachKindOfEntryMovesOntoItsBound) {
  const double ulps = 8 * 3;
  {
    SCOPED_TRACE("on the bounds: only the allowance for the rounding of U - S");
    const Pair p = onTheBounds();
    const Move m = moveOf(p, ulps);
    EXPECT_EQ(m.holds, 1.0);
    EXPECT_EQ(m.off, 0.0);
    EXPECT_EQ(m.asymmetric, 0.0);
    // |A| <= eps |U - S| + 2^-1022 on each entry that is on a bound, times dd_i dd_j.
    EXPECT_GT(m.frobenius, 0.0);
    EXPECT_LE(m.frobenius, 4 * 2 * kEps * 1.25);
    EXPECT_LE(m.max, 2 * kEps * 0.25 * 4);
  }
  {
    SCOPED_TRACE("nothing on a bound: an unpenalised diagonal at S and zeros inside");
    Pair p = onTheBounds();
    for (int i = 0; i < 3; ++i) {
      p.rho[i + i * 3] = 0.0;
      p.U[i + i * 3] = p.S[i + i * 3];
    }
    Pair::set(p.U, 3, 0, 1, 0.625);
    Pair::set(p.X, 3, 0, 1, 0.0);
    Pair::set(p.U, 3, 1, 2, -0.25);
    Pair::set(p.X, 3, 1, 2, 0.0);
    const Move m = moveOf(p, ulps);
    EXPECT_EQ(m.holds, 1.0);
    EXPECT_EQ(m.frobenius, 0.0);  // exactly: no entry moves
    EXPECT_EQ(m.max, 0.0);
  }
  {
    SCOPED_TRACE("a zero of X outside its box by 2^-40 moves back onto the bound");
    Pair p = onTheBounds();
    Pair::set(p.U, 3, 0, 2, 0.375 + 0x1p-40);
    const Move m = moveOf(p, ulps);
    EXPECT_EQ(m.holds, 0.0);
    EXPECT_EQ(m.off, 2.0);
    const double exact = exactMove(p, {{0, 2}}, {0.375});
    EXPECT_GE(m.frobenius, exact);
    EXPECT_LE(m.frobenius, exact * (1 + 1e-12) + 8 * kEps);
    EXPECT_GE(m.max, 0x1p-40 * 0.5 * 2.0);
    // Within a rounding allowance of 2^-40 it counts as rounding, and the bound stands.
    const Move loose = moveOf(p, 0x1p-40 / kEps);
    EXPECT_EQ(loose.holds, 1.0);
    EXPECT_EQ(loose.frobenius, m.frobenius);
  }
  {
    SCOPED_TRACE("a bound that is no double: U - S rounds onto it, the move does not");
    // S_01 = 2^-60: the bound 0.25 + 2^-60 lies between doubles, U_01 = 0.25 is 2^-60
    // below it, and fl(U - S) = 0.25 = rho, so the computed U - S is on the bound.
    Pair p = onTheBounds();
    Pair::set(p.S, 3, 0, 1, 0x1p-60);
    Pair::set(p.U, 3, 0, 1, 0.25);
    const Move m = moveOf(p, ulps);
    EXPECT_EQ(m.holds, 1.0);
    EXPECT_GE(m.max, 0x1p-60 * 0.5);
    // The move of this entry alone, 2^-60 dd_0 dd_1 on both mirrors, is inside the bound.
    EXPECT_GE(m.frobenius, std::sqrt(2.0) * 0x1p-61);
  }
  {
    SCOPED_TRACE("a sign of X against the side of U: a move of 2 rho");
    Pair p = onTheBounds();
    Pair::set(p.X, 3, 0, 1, -0.5);
    const Move m = moveOf(p, ulps);
    EXPECT_EQ(m.off, 2.0);
    const double exact = exactMove(p, {{0, 1}}, {0.25});
    EXPECT_GE(m.frobenius, exact);
    EXPECT_LE(m.frobenius, exact * (1 + 1e-12) + 8 * kEps);
  }
  {
    SCOPED_TRACE("an unpenalised pair off S by 8 ulps (rounding) and by 2^-30 (not)");
    Pair p = onTheBounds();
    Pair::set(p.rho, 3, 0, 1, 0.0);
    Pair::set(p.U, 3, 0, 1, 0.5 + 0x1p-50);
    Move m = moveOf(p, ulps);
    EXPECT_EQ(m.holds, 1.0);
    EXPECT_GE(m.frobenius, exactMove(p, {{0, 1}}, {0.5}));
    Pair::set(p.U, 3, 0, 1, 0.5 + 0x1p-30);
    m = moveOf(p, ulps);
    EXPECT_EQ(m.off, 2.0);
    EXPECT_GE(m.frobenius, exactMove(p, {{0, 1}}, {0.5}));
  }
  {
    SCOPED_TRACE("a held entry has no box, and X must be zero there");
    Pair p = onTheBounds();
    p.held.assign(9, 0);
    p.held[0 + 2 * 3] = p.held[2 + 0 * 3] = 1;
    Pair::set(p.U, 3, 0, 2, 3.0);  // far outside rho, and no move
    Move m = moveOf(p, ulps);
    EXPECT_EQ(m.holds, 1.0);
    EXPECT_EQ(m.frobenius, moveOf(onTheBounds(), ulps).frobenius);
    Pair::set(p.X, 3, 0, 2, 1e-300);
    m = moveOf(p, ulps);
    EXPECT_EQ(m.holds, 0.0);
    EXPECT_EQ(m.off, 2.0);
    p.held[2 + 0 * 3] = 0;  // held on one side only
    Pair::set(p.X, 3, 0, 2, 0.0);
    EXPECT_EQ(moveOf(p, ulps).asymmetric, 1.0);
  }
  {
    SCOPED_TRACE("NaN, and scales out of the range of the rounding argument");
    Pair p = onTheBounds();
    p.X[1 + 1 * 3] = std::numeric_limits<double>::quiet_NaN();
    Move m = moveOf(p, ulps);
    EXPECT_EQ(m.holds, 0.0);
    EXPECT_EQ(m.off, 1.0);
    p = onTheBounds();
    p.dd[1] = 0x1p-450;
    m = moveOf(p, ulps);
    EXPECT_EQ(m.off, 0.0);
    EXPECT_EQ(m.holds, 0.0);
  }
}

TEST(CertificateConditions, BoundsHoldTheMoveOverManyEntries) {
  // Order 100, every entry off its bound by up to 2^-30 on a random side, scales spread
  // over 2^-6 .. 2^6 (not powers of 2 alone), against the move formed in long double.
  const int n = 100;
  Pair p(n);
  std::uint64_t state = 11;
  auto next = [&state]() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) * 0x1p-53;  // [0, 1)
  };
  for (int i = 0; i < n; ++i)
    p.dd[i] = std::ldexp(1.0 + next(), static_cast<int>(next() * 12) - 6);
  long double exact2 = 0.0L, worst = 0.0L;
  for (int j = 0; j < n; ++j)
    for (int i = j; i < n; ++i) {
      const double s = i == j ? 1.0 : next() - 0.5, r = 0.05 + 0.1 * next();
      const double side = next() < 0.5 ? -1.0 : 1.0, off = (0.5 + 0.5 * next()) * 0x1p-30;
      Pair::set(p.S, n, i, j, s);
      Pair::set(p.rho, n, i, j, r);
      Pair::set(p.X, n, i, j, i == j ? 1.0 : side);
      const double sign = i == j ? 1.0 : side;
      Pair::set(p.U, n, i, j, (s + sign * r) + off);
      // The move in long double: s + sign r and its difference with U are exact there
      // but for s of a few ulps of r (then off by 2^-64 of r, far below the allowance).
      const long double target =
          static_cast<long double>(s) + sign * static_cast<long double>(r);
      const long double d = (target - p.U[i + j * n]) *
                            (static_cast<long double>(p.dd[i]) * p.dd[j]);
      exact2 += (i == j ? 1 : 2) * d * d;
      worst = std::fabs(d) > worst ? std::fabs(d) : worst;
    }
  const Move m = moveOf(p, 8.0 * n);
  EXPECT_EQ(m.holds, 0.0);  // 2^-31 is not rounding
  EXPECT_EQ(m.off, static_cast<double>(n) * n);  // every entry, both mirrors
  // No smaller than the move, and larger only by the allowance eps |U - S| of each entry
  // (below 1e-6 of a move of 2^-31).
  const double exact = static_cast<double>(std::sqrt(exact2));
  EXPECT_GE(m.frobenius, exact);
  EXPECT_LE(m.frobenius, exact * (1 + 1e-6));
  EXPECT_GE(m.max, static_cast<double>(worst));
  EXPECT_LE(m.max, static_cast<double>(worst) * (1 + 1e-6));
}

TEST(CertificateConditions, AsymmetryIsFoundInEveryTile) {
  // Order 70: tiles of 32 meet at 32 and 64; an asymmetry next to the diagonal, one across
  // a tile boundary and one in the corner tile, in U, X, rho and S.
  const int n = 70;
  Pair p(n);
  for (int i = 0; i < n; ++i) {
    p.S[i + i * n] = 1.0;
    p.U[i + i * n] = 1.25;
    p.X[i + i * n] = 0.8;
  }
  EXPECT_EQ(moveOf(p, 8.0 * n).asymmetric, 0.0);
  p.U[1 + 0 * n] = 1e-17;         // (1, 0) against (0, 1)
  p.X[32 + 31 * n] = 0x1p-1074;   // across the boundary at 32
  p.rho[3 + 69 * n] = 0.5;        // above the diagonal, the corner's mirror
  p.S[69 + 64 * n] = -0.0625;     // inside the last tile
  const Move m = moveOf(p, 8.0 * n);
  EXPECT_EQ(m.asymmetric, 4.0);
  EXPECT_EQ(m.holds, 0.0);
  const CertPair c = p.view();
  EXPECT_EQ(cert_asymmetric(&c), 4.0);
  // -0 and +0 are the same number: no asymmetry.
  Pair q(n);
  q.U[5 + 2 * n] = -0.0;
  const CertPair cq = q.view();
  EXPECT_EQ(cert_asymmetric(&cq), 0.0);
}
