// The fit of the blocks (blocks.h) stopped by an interrupt: the pair it returns belongs
// together whichever way it is formed, the dense pair (U in its box, X its inverse) for a
// block up to denseStopOrder, the precision of the sweeps with its inverse from a sparse
// factor above it.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "blocks.h"
#include "barrier_problems.h"
#include "scratch.h"

namespace {

int asked = 0, stopAt = 0;
bool stopAfter() { return ++asked >= stopAt; }

dornelt::BlocksSettings blocksSettings(int denseStopOrder) {
  dornelt::BlocksSettings s;
  s.sweeps = dornelt::SweepSettings{1000, 0.0, 0.0};  // asked after every column
  s.newton = dornelt::NewtonSettings{1000, 1e-24, 0.005, 0.0, 1};
  s.barrier = dornelt::BarrierSettings{1e-9, 0.0, 100000, 3, 100.0, 0.5, 0.0};
  s.barrierSteps = 50;
  s.denseStopOrder = denseStopOrder;
  return s;
}

struct Stopped {
  dornelt::BlocksReport rep;
  dornelt::BlockOutcome outcome;
  std::vector<double> X, U;
};

Stopped stopAtColumn(const BarrierProblem &p, int at, int denseStopOrder) {
  const int n = p.n;
  Stopped s{{}, {}, std::vector<double>(n * n), std::vector<double>(n * n)};
  const std::vector<int> comp(n, 0);
  asked = 0;
  stopAt = at;
  s.rep = dornelt::runBlocks(p.S.data(), p.widths(), comp.data(), nullptr, s.X.data(),
                             s.U.data(), n, blocksSettings(denseStopOrder), &s.outcome,
                             stopAfter);
  dornelt::scratchFree(s.rep.trace);
  return s;
}

TEST(Blocks, AStopReturnsAPairThatBelongsTogether) {
  // A stop after the third column, far from the optimum (the sweeps' own pair is not
  // kept there), and one in the second sweep; the dense pair (order 100 <= 1600) and the
  // precision's own (denseStopOrder 0), its inverse from the sparse factor at rho 0.15,
  // from the dense kernel at rho 0.03, where the precision fills in.
  const int n = 100;
  for (double rho : {0.15, 0.03})
  for (int at : {3, n + 5})
    for (int order : {1600, 0}) {
      SCOPED_TRACE(::testing::Message() << "rho " << rho << ", stop at ask " << at
                                        << ", denseStopOrder " << order);
      const BarrierProblem p = barrierProblem(n, 3, rho);
      const Stopped s = stopAtColumn(p, at, order);
      ASSERT_TRUE(s.rep.ok);
      EXPECT_EQ(s.outcome.status, dornelt::FitStatus::interrupted);
      EXPECT_FALSE(s.outcome.newtonPair);
      EXPECT_TRUE(exactlySymmetric(s.X, n));
      EXPECT_TRUE(exactlySymmetric(s.U, n));
      EXPECT_LE(inverseResidual(s.U, s.X, n), pairTolerance(s.U, s.X, n));
      // The sweeps alone, stopped at the same column: the W and X that the block had.
      std::vector<double> W(n * n), X(n * n);
      asked = 0;
      const dornelt::SweepReport sr =
          dornelt::runSweeps(p.S.data(), p.widths(), X.data(), W.data(), n, false, nullptr,
                             blocksSettings(order).sweeps, nullptr, stopAfter);
      ASSERT_EQ(sr.status, dornelt::FitStatus::interrupted);
      ASSERT_GT(sr.residual, 1e-9);  // not a pair that stands as it is
      double excess = -kInf;
      int zeros = 0;
      for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
          zeros += X[i + j * n] == 0.0;
          if (i != j)
            excess = std::max(excess, std::fabs(s.U[i + j * n] - p.S[i + j * n]) - p.W[i + j * n]);
        }
      if (order > 0) {
        // U is W clipped into the box, X its dense inverse
        EXPECT_EQ(s.U, W);
        EXPECT_LE(excess, 4 * kEps);
      } else {
        // X is the sweeps' precision from the coefficients, with its exact zeros, and U
        // its inverse, which need not lie in the box (far from the optimum it does not)
        EXPECT_EQ(s.X, X);
        EXPECT_GT(zeros, n * n / 4);
        if (at == 3) {
          EXPECT_GT(excess, 1e-6);
        }
      }
    }
}

TEST(Blocks, TheBlocksAfterAStopGetThePairOfAStop) {
  // Two blocks of 30 one after the other (one thread), the first stopped after its third
  // column: the second gets its start only, with no Newton step, and its pair belongs
  // together too, the dense pair's or its diagonal precision's.
  const int m = 30, n = 2 * m;
  const BarrierProblem a = barrierProblem(m, 3, 0.15), b = barrierProblem(m, 4, 0.15);
  std::vector<double> S(n * n, 0.0), W(n * n, 0.15);
  std::vector<int> comp(n);
  for (int j = 0; j < n; ++j) {
    comp[j] = j < m ? 0 : 1;
    for (int i = 0; i < n; ++i)
      if ((i < m) == (j < m)) {
        const BarrierProblem &p = j < m ? a : b;
        S[i + j * n] = p.S[i % m + (j % m) * m];
        W[i + j * n] = p.W[i % m + (j % m) * m];
      }
  }
  for (int order : {1600, 0}) {
    SCOPED_TRACE(::testing::Message() << "denseStopOrder " << order);
    std::vector<double> X(n * n), U(n * n);
    dornelt::BlockOutcome outcome[2];
    asked = 0;
    stopAt = 3;
    const dornelt::BlocksReport rep =
        dornelt::runBlocks(S.data(), dornelt::Widths{W.data(), 0.0, n}, comp.data(), nullptr,
                           X.data(), U.data(), n, blocksSettings(order), outcome, stopAfter);
    dornelt::scratchFree(rep.trace);
    ASSERT_TRUE(rep.ok);
    ASSERT_EQ(rep.blocks, 2);
    for (const dornelt::BlockOutcome &o : outcome)
      EXPECT_EQ(o.status, dornelt::FitStatus::interrupted);
    EXPECT_EQ(outcome[1].sweeps, 0);
    EXPECT_EQ(outcome[1].steps, 0);
    EXPECT_TRUE(exactlySymmetric(X, n));
    EXPECT_TRUE(exactlySymmetric(U, n));
    EXPECT_LE(inverseResidual(U, X, n), pairTolerance(U, X, n));
    int offDiagonal = 0;
    for (int j = m; j < n; ++j)
      for (int i = m; i < n; ++i) offDiagonal += i != j && X[i + j * n] != 0.0;
    // the dense pair: S widened and its inverse; the stop's own: the diagonal start
    if (order > 0) EXPECT_GT(offDiagonal, 0);
    else EXPECT_EQ(offDiagonal, 0);
  }
}

}  // namespace

namespace {

TEST(Blocks, SideBySideOnThePoolTheyGiveTheBitsOfOneThread) {
  // Blocks of 30, 25, 15, 5 and 1 variables (S block diagonal): on 2, 3 and 8 threads the
  // blocks run side by side on the pool, their kernels inline, while the calling thread
  // watches for an interrupt that never comes; the pair and every block's outcome are
  // those of one thread.
  const int sizes[] = {30, 25, 15, 5, 1};
  int n = 0;
  for (int m : sizes) n += m;
  std::vector<double> S(n * n, 0.0), W(n * n, HUGE_VAL);
  std::vector<int> comp(n);
  int at = 0, label = 0;
  for (int m : sizes) {
    const BarrierProblem p = barrierProblem(m, 40u + m, 0.1);
    for (int j = 0; j < m; ++j) {
      comp[at + j] = label;
      for (int i = 0; i < m; ++i) {
        S[(at + i) + (at + j) * n] = p.S[i + j * m];
        W[(at + i) + (at + j) * n] = p.W[i + j * m];
      }
    }
    at += m;
    ++label;
  }
  const dornelt::Widths w{W.data(), 0.0, n};
  auto fit = [&](int threads, std::vector<double> &X, std::vector<double> &U,
                 std::vector<dornelt::BlockOutcome> &outcome) {
    dornelt::BlocksSettings s = blocksSettings(1600);
    s.newton.threads = s.sweeps.threads = threads;
    X.assign(n * n, 0.0);
    U.assign(n * n, 0.0);
    outcome.assign(label, dornelt::BlockOutcome{});
    const dornelt::BlocksReport rep = dornelt::runBlocks(
        S.data(), w, comp.data(), nullptr, X.data(), U.data(), n, s, outcome.data(),
        [] { return false; });
    dornelt::scratchFree(rep.trace);
    return rep;
  };
  std::vector<double> X1, U1;
  std::vector<dornelt::BlockOutcome> one;
  ASSERT_TRUE(fit(1, X1, U1, one).ok);
  for (const dornelt::BlockOutcome &o : one) EXPECT_EQ(o.status, dornelt::FitStatus::converged);
  for (int threads : {2, 3, 8}) {
    SCOPED_TRACE(::testing::Message() << threads << " threads");
    std::vector<double> X, U;
    std::vector<dornelt::BlockOutcome> outcome;
    const dornelt::BlocksReport rep = fit(threads, X, U, outcome);
    ASSERT_TRUE(rep.ok);
    EXPECT_EQ(rep.blocks, label);
    EXPECT_EQ(X, X1);
    EXPECT_EQ(U, U1);
    for (int b = 0; b < label; ++b) {
      EXPECT_EQ(outcome[b].status, one[b].status);
      EXPECT_EQ(outcome[b].steps, one[b].steps);
      EXPECT_EQ(outcome[b].sweeps, one[b].sweeps);
    }
  }
}

}  // namespace
