// The active set and the line search of the Newton steps (active.h, search.h), on a 3-by-3
// problem S = I, w = 1/2 everywhere, whose optimum X* = I / 1.5 has every pair at zero.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "active.h"
#include "dense.h"
#include "search.h"

namespace {

using namespace dornelt;
using namespace dornelt::newton;

struct Fixture {
  static constexpr int n = 3;
  std::vector<double> S{1, 0, 0, 0, 1, 0, 0, 0, 1};
  Widths w{nullptr, 0.5, n};
  Problem pb{S.data(), w, n};
  Membership member;
  Pairs E;
  // X with X_01 = X_10 = x01 (pair (0, 1) in E with sign +), W = X^-1, its log det.
  std::vector<double> X, W;
  std::vector<double> work;
  double logdetX = 0.0;
  explicit Fixture(double x01) : X{1, x01, 0, x01, 1, 0, 0, 0, 1}, W(n * n),
                                 work(spdWork(n, 1) + 1) {
    EXPECT_TRUE(member.allocate(n));
    member.set(0, 1, kPlus);
    EXPECT_TRUE(E.build(member, n));
    W = X;
    EXPECT_TRUE(spdInverse(W.data(), n, &logdetX, work.data(), 1));
  }
  // The gradient of f on E at X (the diagonal, then E's pairs), the pair's penalty signed.
  std::vector<double> gradient() const {
    std::vector<double> g(n + E.count);
    for (int i = 0; i < n; ++i) g[i] = w.diagonalOptimum(S.data(), i) - W[at(i, i, n)];
    for (int k = 0; k < E.count; ++k)
      g[n + k] = pb.s(E.pi[k], E.pj[k]) + 0.5 - W[at(E.pi[k], E.pj[k], n)];
    return g;
  }
  static double inner(const std::vector<double> &a, const std::vector<double> &b) {
    double s = 0.0;
    for (int e = 0; e < n; ++e) s += a[e] * b[e];
    for (std::size_t e = n; e < a.size(); ++e) s += 2.0 * a[e] * b[e];
    return s;
  }
  // max |W X - I|.
  double inverseResidual() const {
    double worst = 0.0;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        double s = 0.0;
        for (int k = 0; k < n; ++k) s += W[at(i, k, n)] * X[at(k, j, n)];
        worst = std::fmax(worst, std::fabs(s - (i == j ? 1.0 : 0.0)));
      }
    return worst;
  }
};

TEST(NewtonSearch, APairCrossingZeroStopsThereAndSitsOutTheNextStep) {
  Fixture fx(0.3);
  const std::vector<double> g = fx.gradient();
  std::vector<double> delta(g.size());
  for (std::size_t e = 0; e < g.size(); ++e) delta[e] = -g[e];
  ASSERT_LT(delta[3], 0.0);  // the pair heads for zero, past it at the full step
  ASSERT_LT(-0.3 / delta[3], 1.0);
  const double f = objectiveOf(fx.pb, fx.X.data(), fx.logdetX);
  std::vector<double> old(g.size());
  double lastAlpha = 1.0;
  const Direction dir{delta.data(), 1.0, Fixture::inner(g, delta)};
  const Step s = lineSearch(fx.pb, fx.E, fx.member, dir, f, fx.logdetX, &lastAlpha, fx.X.data(),
                            fx.W.data(), old.data(), fx.work.data(), 1);
  ASSERT_TRUE(s.accepted);
  EXPECT_LT(s.f, f);
  // The full step on the diagonal, the pair clipped at zero.
  EXPECT_EQ(lastAlpha, 1.0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(fx.X[at(i, i, 3)], 1.0 + delta[i]);
  EXPECT_EQ(fx.X[at(0, 1, 3)], 0.0);
  EXPECT_EQ(fx.X[at(1, 0, 3)], 0.0);
  EXPECT_EQ(old[3], 0.3);
  EXPECT_LE(fx.inverseResidual(), 1e-14);
  EXPECT_EQ(s.f, objectiveOf(fx.pb, fx.X.data(), s.logdetX));
  // Clipped, the pair is barred from the next step; the scan after it lets it out.
  barClipped(fx.E, fx.X.data(), old.data(), fx.member);
  EXPECT_EQ(fx.member.get(0, 1), kBarred);
  EXPECT_TRUE(scanSet(fx.pb, fx.X.data(), fx.W.data(), 1.0, fx.member));
  EXPECT_EQ(fx.member.get(0, 1), kOut);
}

TEST(NewtonSearch, ARefusedStepLeavesXAndItsInverseAsTheyWere) {
  // Along +g f rises at every length: no trial passes, whatever slope it is told.
  Fixture fx(0.3);
  const std::vector<double> g = fx.gradient(), X0 = fx.X;
  const double f = objectiveOf(fx.pb, fx.X.data(), fx.logdetX);
  std::vector<double> old(g.size());
  double lastAlpha = 1.0;
  const Direction up{g.data(), 1.0, -Fixture::inner(g, g)};
  const Step s = lineSearch(fx.pb, fx.E, fx.member, up, f, fx.logdetX, &lastAlpha, fx.X.data(),
                            fx.W.data(), old.data(), fx.work.data(), 1);
  EXPECT_FALSE(s.accepted);
  EXPECT_EQ(fx.X, X0);
  EXPECT_EQ(s.f, f);
  EXPECT_NEAR(s.logdetX, std::log(1.0 - 0.09), 1e-15);
  EXPECT_LE(fx.inverseResidual(), 1e-14);
  EXPECT_EQ(lastAlpha, 1.0);
}

TEST(NewtonActive, TheScanLetsPairsJoinAndLeaveByTheirConditions) {
  // Pair (0, 1) at X_01 and W = X^-1: W_01 - S_01 = -x01 / (1 - x01^2).
  struct Case {
    double x01;
    Member before;
    double lambda;
    Member after;
  } cases[] = {
      {0.0, kPlus, 1.0, kOut},      // at zero, its condition holds (|W_01| = 0 <= 1/2): leaves
      {0.0, kOut, 0.1, kOut},       // off E, the condition holds: stays out
      {0.9, kOut, 1.0, kOut},       // fails (|W_01| = 4.7), but far from the optimum: out
      {0.9, kOut, 0.1, kMinus},     // fails near the optimum: joins with W_01's sign
      {0.9, kPlus, 1.0, kPlus},     // nonzero in E: kept, whatever the sign
      {0.0, kBarred, 0.1, kOut},    // barred for one step: out again
  };
  for (const Case &c : cases) {
    Fixture fx(c.x01);
    fx.member.set(0, 1, c.before);
    const bool changed = scanSet(fx.pb, fx.X.data(), fx.W.data(), c.lambda, fx.member);
    EXPECT_EQ(fx.member.get(0, 1), c.after) << c.x01 << " " << int(c.before) << " " << c.lambda;
    EXPECT_EQ(changed, c.before != c.after);
    EXPECT_EQ(fx.member.get(0, 2), kOut);
    EXPECT_EQ(fx.member.get(1, 2), kOut);
  }
  // A pair at zero in E whose direction leaves its sign's side leaves E.
  Fixture fx(0.0);
  const double delta[] = {0.0, 0.0, 0.0, -1.0};
  EXPECT_TRUE(dropCrossing(fx.E, fx.X.data(), delta, fx.member));
  EXPECT_EQ(fx.member.get(0, 1), kOut);
}

}  // namespace
