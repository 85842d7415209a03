// The column sweeps of the dual: the pair they return (symmetric X, W in its box with the
// diagonal at its optimum, W X - I at rounding, exact zeros where an entry is held),
// determinism, warm starts, the starts they refuse, and failed allocations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "barrier_problems.h"
#include "scratch_faults.h"
#include "sweeps.h"
#include "test_support.h"

namespace {

const dornelt::SweepSettings kSettings{1000, 1e9, 0.0};

struct Swept {
  dornelt::SweepReport rep;
  std::vector<double> X, W;
};

// rowBlock 0: the settings' own block of pending rows.
Swept sweep(const BarrierProblem &p, const std::vector<double> *warm = nullptr,
            int threads = 1, int rowBlock = 0) {
  const int n = p.n;
  Swept s{{}, warm ? *warm : std::vector<double>(n * n), std::vector<double>(n * n)};
  dornelt::SweepSettings settings = kSettings;
  settings.threads = threads;
  if (rowBlock > 0) settings.rowBlock = rowBlock;
  s.rep = dornelt::runSweeps(p.S.data(), p.widths(), s.X.data(), s.W.data(), n,
                             warm != nullptr, nullptr, settings, nullptr, nullptr);
  return s;
}

// max |W X - I| by the test's own sums.
double residual(const std::vector<double> &W, const std::vector<double> &X, int n) {
  double worst = 0.0;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      long double t = 0.0L;
      for (int k = 0; k < n; ++k) t += static_cast<long double>(W[i + k * n]) * X[k + j * n];
      worst = std::max(worst, std::fabs(static_cast<double>(t) - (i == j ? 1.0 : 0.0)));
    }
  return worst;
}

TEST(Sweeps, ReturnAnExactPairInsideTheBox) {
  // Scalar and matrix widths, unpenalised pairs (z), held entries (f), widths over a
  // factor of 100 (v).
  const struct {
    const char *pattern;
    bool scalar;
  } cases[] = {{"", true}, {"", false}, {"z", false}, {"f", false}, {"v", false}, {"zfv", false}};
  for (const auto &c : cases)
    for (unsigned seed : {1u, 2u}) {
      SCOPED_TRACE(::testing::Message() << "pattern '" << c.pattern << "', seed " << seed);
      const int n = 12;
      const BarrierProblem p = barrierProblem(n, seed, 0.15, c.pattern, c.scalar);
      const Swept s = sweep(p);
      ASSERT_EQ(s.rep.status, dornelt::FitStatus::converged);
      EXPECT_LE(s.rep.residual, 1e-12);
      EXPECT_LE(residual(s.W, s.X, n), 1e-11);
      EXPECT_TRUE(exactlySymmetric(s.X, n));
      for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
          const double w = p.W[i + j * n], d = s.W[i + j * n] - p.S[i + j * n];
          if (i == j) EXPECT_EQ(d + p.S[i + j * n], p.S[i + j * n] + w);
          else if (std::isinf(w)) EXPECT_EQ(s.X[i + j * n], 0.0) << i << ", " << j;
          else EXPECT_LE(std::fabs(d), w + 4 * kEps * (std::fabs(p.S[i + j * n]) + w)) << i << ", " << j;
        }
      // the same bits from run to run
      const Swept again = sweep(p);
      EXPECT_EQ(std::memcmp(again.X.data(), s.X.data(), n * n * sizeof(double)), 0);
      EXPECT_EQ(std::memcmp(again.W.data(), s.W.data(), n * n * sizeof(double)), 0);
      // from its own precision the sweeps converge at once, to the same support
      const Swept warm = sweep(p, &s.X);
      ASSERT_EQ(warm.rep.status, dornelt::FitStatus::converged);
      EXPECT_LE(warm.rep.sweeps, 3);
      for (int e = 0; e < n * n; ++e) EXPECT_EQ(warm.X[e] != 0.0, s.X[e] != 0.0) << e;
    }
}

TEST(Sweeps, GiveTheSameBitsOnEveryThreadCount) {
  // Large enough that the columns with a few active coordinates and more are split in
  // bands and the narrowest are not: both kinds in one fit.  Scalar widths, and widths
  // with unpenalised, held and varied entries; cold and warm.
  const int n = 600;
  for (const char *pattern : {"", "zfv"}) {
    SCOPED_TRACE(::testing::Message() << "pattern '" << pattern << "'");
    const BarrierProblem p = barrierProblem(n, 5, 0.06, pattern, *pattern == '\0');
    const Swept one = sweep(p);
    ASSERT_EQ(one.rep.status, dornelt::FitStatus::converged);
    ASSERT_GT(one.rep.active, n);  // columns of several coordinates, not a diagonal fit
    std::vector<double> warm = one.X;
    for (double &x : warm) x *= 1.01;  // near, not at, the solution
    const Swept warmOne = sweep(p, &warm);
    ASSERT_EQ(warmOne.rep.status, dornelt::FitStatus::converged);
    for (int threads : {2, 3, 4, 7}) {
      SCOPED_TRACE(::testing::Message() << threads << " threads");
      const Swept s = sweep(p, nullptr, threads);
      EXPECT_EQ(s.rep.sweeps, one.rep.sweeps);
      EXPECT_EQ(s.rep.active, one.rep.active);
      EXPECT_EQ(std::memcmp(&s.rep.change, &one.rep.change, sizeof(double)), 0);
      EXPECT_EQ(std::memcmp(&s.rep.residual, &one.rep.residual, sizeof(double)), 0);
      EXPECT_EQ(std::memcmp(s.X.data(), one.X.data(), n * n * sizeof(double)), 0);
      EXPECT_EQ(std::memcmp(s.W.data(), one.W.data(), n * n * sizeof(double)), 0);
      const Swept w = sweep(p, &warm, threads);
      EXPECT_EQ(w.rep.sweeps, warmOne.rep.sweeps);
      EXPECT_EQ(std::memcmp(w.X.data(), warmOne.X.data(), n * n * sizeof(double)), 0);
      EXPECT_EQ(std::memcmp(w.W.data(), warmOne.W.data(), n * n * sizeof(double)), 0);
    }
  }
}

TEST(Sweeps, GiveTheSameBitsForEveryBlockOfRows) {
  // The rows written after each column (a block of 1) against blocks that leave rows
  // pending across many columns' reads of W (Q, the product, the old column), a partial
  // last block, and one block for the whole sweep; cold and warm.
  const int n = 150;
  for (const char *pattern : {"", "zfv"}) {
    SCOPED_TRACE(::testing::Message() << "pattern '" << pattern << "'");
    const BarrierProblem p = barrierProblem(n, 7, 0.08, pattern, *pattern == '\0');
    auto run = [&](int rowBlock, const std::vector<double> *warm) {
      return sweep(p, warm, 1, rowBlock);
    };
    const Swept one = run(1, nullptr);
    ASSERT_EQ(one.rep.status, dornelt::FitStatus::converged);
    ASSERT_GT(one.rep.active, n);
    std::vector<double> warm = one.X;
    for (double &x : warm) x *= 1.01;
    const Swept warmOne = run(1, &warm);
    for (int rowBlock : {7, 32, n}) {
      SCOPED_TRACE(::testing::Message() << "rows a block " << rowBlock);
      const Swept s = run(rowBlock, nullptr);
      EXPECT_EQ(s.rep.sweeps, one.rep.sweeps);
      EXPECT_EQ(std::memcmp(&s.rep.change, &one.rep.change, sizeof(double)), 0);
      EXPECT_EQ(std::memcmp(s.X.data(), one.X.data(), n * n * sizeof(double)), 0);
      EXPECT_EQ(std::memcmp(s.W.data(), one.W.data(), n * n * sizeof(double)), 0);
      const Swept w = run(rowBlock, &warm);
      EXPECT_EQ(w.rep.sweeps, warmOne.rep.sweeps);
      EXPECT_EQ(std::memcmp(w.X.data(), warmOne.X.data(), n * n * sizeof(double)), 0);
      EXPECT_EQ(std::memcmp(w.W.data(), warmOne.W.data(), n * n * sizeof(double)), 0);
    }
  }
}

TEST(Sweeps, RefuseTheStartsThatDoNotSuit) {
  const int n = 8;
  const BarrierProblem p = barrierProblem(n, 3, 0.2);
  // a warm precision that is not positive definite
  std::vector<double> bad(n * n, 0.0);
  for (int i = 0; i < n; ++i) bad[i + i * n] = i == 2 ? -1.0 : 1.0;
  const Swept s = sweep(p, &bad);
  EXPECT_EQ(s.rep.status, dornelt::FitStatus::badStart);
  EXPECT_TRUE(s.rep.refused);
  // an unpenalised diagonal: S with its diagonal widened may be singular, and the cold
  // dual start is the caller's
  const BarrierProblem d = barrierProblem(n, 3, 0.2, "d");
  const Swept t = sweep(d);
  EXPECT_EQ(t.rep.status, dornelt::FitStatus::badStart);
  EXPECT_FALSE(t.rep.refused);
}

TEST(Sweeps, AFailedAllocationFailsTheSweeps) {
  const int n = 10;
  const BarrierProblem p = barrierProblem(n, 4, 0.15, "z");
  dornelt::failAllocationAfter(0);
  const Swept ok = sweep(p);
  ASSERT_EQ(ok.rep.status, dornelt::FitStatus::converged);
  const int count = dornelt::scratchAllocations();
  ASSERT_GT(count, 0);
  for (int f = 1; f <= count; ++f) {
    dornelt::failAllocationAfter(f);
    const Swept s = sweep(p);
    dornelt::failAllocationAfter(0);
    EXPECT_EQ(s.rep.status, dornelt::FitStatus::failed) << "allocation " << f;
  }
}

}  // namespace

namespace {

int asked = 0, stopAt = 0;
bool stopAfter() { return ++asked >= stopAt; }

TEST(Sweeps, StopBetweenColumnsWithTheResidualOfThePairReached) {
  // Asked after every column (interruptSeconds 0): a stop after the first columns leaves
  // a pair far from its inverse, a stop in the last sweeps one that belongs together;
  // either way the residual reported is that of the X and W returned.
  const int n = 12;
  const BarrierProblem p = barrierProblem(n, 2, 0.15, "z");
  const Swept full = sweep(p);
  ASSERT_EQ(full.rep.status, dornelt::FitStatus::converged);
  for (int at : {3, n * (full.rep.sweeps - 1) + 2}) {
    SCOPED_TRACE(::testing::Message() << "stop at column call " << at);
    asked = 0;
    stopAt = at;
    Swept s{{}, std::vector<double>(n * n), std::vector<double>(n * n)};
    dornelt::SweepSettings settings = kSettings;
    settings.interruptSeconds = 0.0;
    s.rep = dornelt::runSweeps(p.S.data(), p.widths(), s.X.data(), s.W.data(), n, false,
                               nullptr, settings, nullptr, stopAfter);
    ASSERT_EQ(s.rep.status, dornelt::FitStatus::interrupted);
    EXPECT_TRUE(exactlySymmetric(s.X, n));
    // W too: a stop among the columns whose rows are still to be written writes them
    EXPECT_TRUE(exactlySymmetric(s.W, n));
    // the reported residual is D (W X - I) D^-1's, about |W X - I| on this unit diagonal
    const double r = residual(s.W, s.X, n);
    EXPECT_LE(r, 4.0 * s.rep.residual + 1e-14);
    EXPECT_GE(r, 0.25 * s.rep.residual - 1e-14);
  }
}

}  // namespace
