// The barrier: the fused column exchange against directly formed inverses, and the
// rounds (convergence, widths of 0 and infinity, determinism, interrupts, budgets, a NaN
// gap, power-of-2 scaling).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "barrier_problems.h"
#include "test_support.h"

namespace {

using ExchangeKernel = bool (*)(int, const double *, const dornelt::Widths &, double *,
                                double *, int, double, double, int, double *, double *,
                                double *) noexcept;

// The compilations of the exchange that this processor runs: the generic one, and the
// wide one where it has AVX2 and FMA.
struct NamedKernel {
  const char *name;
  ExchangeKernel kernel;
};
std::vector<NamedKernel> kernels() {
  std::vector<NamedKernel> k{{"generic", dornelt::exchangeColumnGeneric}};
#if DORNELT_WIDE_KERNEL
  if (dornelt::wideColumnKernel()) k.push_back({"wide", dornelt::exchangeColumnWide});
#endif
  return k;
}

// The state that runBarrier keeps between exchanges: the diagonal of X and the scratch.
struct Exchanger {
  BarrierProblem &p;
  ExchangeKernel kernel;
  std::vector<double> xdiag, work;
  explicit Exchanger(BarrierProblem &problem, ExchangeKernel k = dornelt::exchangeColumnFused)
      : p(problem), kernel(k), xdiag(problem.n), work(3 * problem.n) {
    for (int i = 0; i < p.n; ++i) xdiag[i] = p.X[i + i * p.n];
  }
  bool exchange(int k, double mu, double still = 1e-12, int passes = 3) {
    return kernel(k, p.S.data(), p.widths(), p.D.data(), p.X.data(), p.n, mu, still, passes,
                  xdiag.data(), work.data(), &p.logdet);
  }
};

// What the exchange of column k relies on, against the inverse of U without row and
// column k formed directly: with a = X[-k, k] and y = U[-k, k],
//   A = X11 - a a' / X_kk,  A y = -a / X_kk,  z - y'Ay = 1 / X_kk.
void expectBlockInverseIdentities(const BarrierProblem &p, int k) {
  const int n = p.n, m = n - 1;
  const std::vector<double> U = p.U();
  std::vector<double> A = withoutRowCol(U, n, k);
  ASSERT_TRUE(std::isfinite(real_spdinverse(A.data(), m)));
  std::vector<double> a, y;
  for (int i = 0; i < n; ++i)
    if (i != k) {
      a.push_back(p.X[i + k * n]);
      y.push_back(U[i + k * n]);
    }
  const double xkk = p.X[k + k * n];
  const double tol = pairTolerance(U, p.X, n);
  const double normA = infNorm(A, m);
  double worst = 0.0, worstAy = 0.0, yAy = 0.0, normY = 0.0;
  for (int j = 0; j < m; ++j) {
    const int xj = j < k ? j : j + 1;
    double ay = 0.0;
    for (int i = 0; i < m; ++i) {
      const int xi = i < k ? i : i + 1;
      worst = std::max(worst, std::fabs(p.X[xi + xj * n] - a[i] * a[j] / xkk - A[i + j * m]));
      ay += A[j + i * m] * y[i];
    }
    worstAy = std::max(worstAy, std::fabs(ay + a[j] / xkk));
    yAy += y[j] * ay;
    normY = std::max(normY, std::fabs(y[j]));
  }
  EXPECT_LE(worst, tol * normA) << "A = X11 - a a'/X_kk";
  EXPECT_LE(worstAy, tol * normA * normY) << "A y = -a/X_kk";
  const double z = U[k + k * n];
  EXPECT_NEAR(z - yAy, 1.0 / xkk, tol * (std::fabs(z) + std::fabs(yAy))) << "z - y'Ay";
}

struct ProblemCase {
  const char *name;
  int n;
  unsigned seed;
  double rho;
  const char *pattern;
  bool scalar;
};

const ProblemCase kExchangeCases[] = {
    {"n = 2, scalar width", 2, 1, 0.1, "", true},
    {"n = 3", 3, 2, 0.1, "", false},
    {"n = 9, zero pairs and diagonal, varying widths", 9, 3, 0.2, "zdv", false},
    {"n = 24, zero and free pairs", 24, 4, 0.1, "zf", false},
    {"n = 33, scalar width", 33, 5, 0.05, "", true},
};

TEST(FusedExchange, KeepsXTheInverseOfTheNewU) {
  for (const NamedKernel &kernel : kernels())
  for (const ProblemCase &c : kExchangeCases) {
    SCOPED_TRACE(::testing::Message() << kernel.name << " kernel, " << c.name);
    BarrierProblem p = barrierProblem(c.n, c.seed, c.rho, c.pattern, c.scalar);
    ASSERT_TRUE(std::isfinite(p.logdet));
    Exchanger ex(p, kernel.kernel);
    const double mu = 1e-3 * c.rho;
    // Every column twice, in an order that does not repeat a column at once.
    for (int step = 0; step < 2 * c.n; ++step) {
      const int k = (step * 5 + step / c.n) % c.n;
      SCOPED_TRACE(::testing::Message() << "exchange " << step << ", column " << k);
      if (c.n > 1) expectBlockInverseIdentities(p, k);
      const std::vector<double> before = p.D;
      const double f0 = barrierObjective(p, p.logdet, mu);
      ASSERT_TRUE(ex.exchange(k, mu));
      for (int j = 0; j < c.n; ++j)
        for (int i = 0; i < c.n; ++i)
          if (i != k && j != k) {
            ASSERT_EQ(bitsOf(p.D[i + j * c.n]), bitsOf(before[i + j * c.n]));
          }
      const double f1 = barrierObjective(p, p.logdet, mu);
      EXPECT_LE(f1, f0 + 1e-10 * (1.0 + std::fabs(f0))) << "the exchange raised the objective";
      expectConsistent(p, p.logdet);
      for (int i = 0; i < c.n; ++i) ASSERT_EQ(ex.xdiag[i], p.X[i + i * c.n]);
    }
  }
}

// After enough passes the column sits at the minimiser of the barrier objective over it:
// X_ik = 2 mu u / (w^2 - u^2) with u = D_ik for every boxed entry (diagonal included),
// X_ik = 0 for a free one.
TEST(FusedExchange, ManyPassesReachTheColumnOptimum) {
  for (const NamedKernel &kernel : kernels())
  for (const ProblemCase &c : kExchangeCases) {
    SCOPED_TRACE(::testing::Message() << kernel.name << " kernel, " << c.name);
    BarrierProblem p = barrierProblem(c.n, c.seed, c.rho, c.pattern, c.scalar);
    Exchanger ex(p, kernel.kernel);
    const double mu = 1e-2 * c.rho;
    for (int k : {0, c.n / 2, c.n - 1}) {
      SCOPED_TRACE(k);
      ASSERT_TRUE(ex.exchange(k, mu, 1e-16, 1000));
      for (int i = 0; i < c.n; ++i) {
        const double w = p.W[i + k * c.n], u = p.D[i + k * c.n], x = p.X[i + k * c.n];
        if (w == 0.0) continue;
        const double expected = std::isinf(w) ? 0.0 : 2.0 * mu * u / ((w - u) * (w + u));
        EXPECT_NEAR(x, expected, 1e-9 * std::sqrt(p.X[i + i * c.n] * p.X[k + k * c.n])) << i;
      }
    }
  }
}

// The two compilations differ only in rounding (fused multiply-adds, the order of the
// vector loops' sums): a run of exchanges from one start leaves the same pair to a few
// thousand rounding units of its scale.
TEST(FusedExchange, CompilationsAgreeToRounding) {
  const std::vector<NamedKernel> k = kernels();
  if (k.size() < 2) GTEST_SKIP() << "this processor runs the generic compilation only";
  for (const ProblemCase &c : kExchangeCases) {
    SCOPED_TRACE(c.name);
    BarrierProblem p = barrierProblem(c.n, c.seed, c.rho, c.pattern, c.scalar), q = p;
    Exchanger ep(p, k[0].kernel), eq(q, k[1].kernel);
    for (int step = 0; step < 3 * c.n; ++step) {
      const int col = (step * 7 + 1) % c.n;
      ASSERT_TRUE(ep.exchange(col, 1e-3 * c.rho));
      ASSERT_TRUE(eq.exchange(col, 1e-3 * c.rho));
    }
    double scaleX = 0.0, scaleD = 0.0, dx = 0.0, dd = 0.0;
    for (int e = 0; e < c.n * c.n; ++e) {
      scaleX = std::max(scaleX, std::fabs(p.X[e]));
      scaleD = std::max(scaleD, std::fabs(p.D[e]) + std::fabs(p.S[e]));
      dx = std::max(dx, std::fabs(p.X[e] - q.X[e]));
      dd = std::max(dd, std::fabs(p.D[e] - q.D[e]));
    }
    EXPECT_LE(dx, 4096 * kEps * scaleX);
    EXPECT_LE(dd, 4096 * kEps * scaleD);
    EXPECT_NEAR(p.logdet, q.logdet, 4096 * kEps * (1.0 + std::fabs(p.logdet)));
  }
}

// ---- rounds ------------------------------------------------------------------------

dornelt::BarrierSettings settings(double tol, int maxRounds = 500) {
  return {tol, 0.0, maxRounds, 3, 100.0, 0.5, 0.0};
}

struct BarrierRun {
  dornelt::BarrierReport report;
  std::vector<double> trace;
  int ld;
  double at(int row, int col) const { return trace[row + col * ld]; }
};

BarrierRun run(BarrierProblem &p, const dornelt::BarrierSettings &s, bool (*interrupted)() = nullptr) {
  std::vector<double> scratch(5 * p.n);
  std::vector<int> order(p.n);
  BarrierRun r{{}, std::vector<double>(static_cast<size_t>(s.maxRounds + 1) * dornelt::kTraceColumns,
                                -1.0),
        s.maxRounds + 1};
  r.report = dornelt::runBarrier(p.S.data(), p.widths(), p.D.data(), p.X.data(), p.n, p.logdet,
                                s, scratch.data(), order.data(), r.trace.data(), interrupted);
  return r;
}

// The report agrees with its trace and with the matrices it leaves.
void expectReportMatches(const BarrierProblem &p, const BarrierRun &r) {
  const dornelt::BarrierReport &rep = r.report;
  // An interrupted round counts as a round, and its row holds the gap before it.
  const bool interrupted = rep.status == dornelt::FitStatus::interrupted;
  ASSERT_EQ(rep.traceRows, interrupted ? rep.rounds : rep.rounds + 1);
  double exchanged = 0.0;
  for (int row = 0; row < rep.traceRows; ++row) exchanged += r.at(row, 3);
  EXPECT_EQ(exchanged, static_cast<double>(rep.exchanges)) << "exchanges against the trace";
  if (!interrupted) {
    const int last = rep.traceRows - 1;
    EXPECT_EQ(r.at(last, 1), rep.relGap);
    EXPECT_EQ(r.at(last, 5), rep.relZeroedGap);
    EXPECT_EQ(r.at(last, 2), rep.gap);
    EXPECT_NEAR(rep.gap, dualityGap(p), 1e-12 * (1.0 + rep.gap) + 64 * kEps * p.n);
  }
  expectConsistent(p, rep.logdetU);
}

const ProblemCase kRunCases[] = {
    {"n = 2, scalar width", 2, 11, 0.1, "", true},
    {"n = 12", 12, 12, 0.3, "", false},
    {"n = 20, varying widths", 20, 13, 0.2, "v", false},
    {"n = 20, zero pairs and diagonal", 20, 14, 0.2, "zd", false},
    {"n = 16, free pairs", 16, 15, 0.2, "f", false},
    {"n = 40, scalar width", 40, 16, 0.4, "", true},
};

TEST(RunBarrier, ConvergesToTheGapAskedFor) {
  for (const ProblemCase &c : kRunCases) {
    SCOPED_TRACE(c.name);
    BarrierProblem p = barrierProblem(c.n, c.seed, c.rho, c.pattern, c.scalar);
    const BarrierProblem start = p;
    const BarrierRun r = run(p, settings(1e-9));
    EXPECT_EQ(r.report.status, dornelt::FitStatus::converged);
    EXPECT_LE(r.report.relZeroedGap, 1e-9);
    EXPECT_GT(r.report.exchanges, 0);
    expectReportMatches(p, r);
    for (int e = 0; e < c.n * c.n; ++e) {
      if (start.W[e] == 0.0) continue;
      if (std::isinf(start.W[e])) {
        // A free entry: at the optimum X_ij = 0.
        const int i = e % c.n, j = e / c.n;
        EXPECT_LE(std::fabs(p.X[e]), 1e-6 * std::sqrt(p.X[i + i * c.n] * p.X[j + j * c.n]))
            << "free entry " << i << "," << j;
      }
    }
  }
}

// The rounds stop on the estimated gap of X with its barrier-sized entries zeroed; that
// gap, computed here directly (P = X with entries of partial correlation at most the
// relative slack zeroed, f(P) - log det U - n), is what the estimate stands for.
TEST(RunBarrier, StopsOnTheGapOfTheZeroedPrecision) {
  for (const ProblemCase &c : {kRunCases[1], kRunCases[2], kRunCases[3], kRunCases[5]}) {
    SCOPED_TRACE(c.name);
    for (double tol : {1e-4, 1e-7}) {
      SCOPED_TRACE(tol);
      BarrierProblem p = barrierProblem(c.n, c.seed, c.rho, c.pattern, c.scalar);
      const BarrierRun r = run(p, settings(tol));
      ASSERT_EQ(r.report.status, dornelt::FitStatus::converged);
      const int n = p.n;
      std::vector<double> P = p.X;
      int zeroed = 0;
      for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
          const int e = i + j * n;
          if (i == j || p.W[e] == 0.0) continue;
          const double pc = std::fabs(p.X[e]) / std::sqrt(p.X[i + i * n] * p.X[j + j * n]);
          if (pc <= 1.0 - std::fabs(p.D[e]) / p.W[e]) {
            P[e] = 0.0;
            ++zeroed;
          }
        }
      EXPECT_GT(zeroed, 0);
      double f = -choleskyLogdet(P, n);
      for (int e = 0; e < n * n; ++e) f += p.S[e] * P[e] + p.W[e] * std::fabs(P[e]);
      const double gap = (f - r.report.logdetU - n) / std::max(1.0, std::fabs(f));
      EXPECT_LE(r.report.relZeroedGap, tol);
      EXPECT_LE(gap, 2.0 * tol) << "the estimate " << r.report.relZeroedGap;
      EXPECT_NEAR(gap, r.report.relZeroedGap, 0.3 * gap + 1e-13);
      // X itself is certified with the running gap, which is no smaller.
      EXPECT_GE(r.report.relGap, gap - 1e-13);
    }
  }
}

TEST(RunBarrier, IsDeterministic) {
  for (const ProblemCase &c : {kRunCases[2], kRunCases[3], kRunCases[4]}) {
    SCOPED_TRACE(c.name);
    BarrierProblem p1 = barrierProblem(c.n, c.seed, c.rho, c.pattern, c.scalar), p2 = p1;
    const BarrierRun r1 = run(p1, settings(1e-10)), r2 = run(p2, settings(1e-10));
    EXPECT_EQ(std::memcmp(p1.D.data(), p2.D.data(), p1.D.size() * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(p1.X.data(), p2.X.data(), p1.X.size() * sizeof(double)), 0);
    ASSERT_EQ(r1.report.traceRows, r2.report.traceRows);
    for (int row = 0; row < r1.report.traceRows; ++row)
      for (int col = 0; col < 4; ++col)  // the seconds apart
        EXPECT_EQ(bitsOf(r1.at(row, col)), bitsOf(r2.at(row, col))) << row << "," << col;
    EXPECT_EQ(bitsOf(r1.report.logdetU), bitsOf(r2.report.logdetU));
    EXPECT_EQ(r1.report.exchanges, r2.report.exchanges);
    EXPECT_EQ(r1.report.rejected, r2.report.rejected);
  }
}

int interruptAfter = 0, interruptAsked = 0;
bool countedInterrupt() { return ++interruptAsked >= interruptAfter; }

TEST(RunBarrier, InterruptStopsBetweenColumnsWithAConsistentPair) {
  // Asked before every column (interruptSeconds 0): the first, a middle and a later
  // round's column.
  for (int after : {1, 4, 40}) {
    SCOPED_TRACE(after);
    BarrierProblem p = barrierProblem(12, 21, 0.3);
    interruptAfter = after;
    interruptAsked = 0;
    const BarrierRun r = run(p, settings(1e-12), countedInterrupt);
    EXPECT_EQ(r.report.status, dornelt::FitStatus::interrupted);
    EXPECT_EQ(interruptAsked, after);
    EXPECT_EQ(r.report.exchanges + r.report.rejected, after - 1);
    EXPECT_TRUE(std::isinf(r.report.gap));
    expectReportMatches(p, r);
  }
}

TEST(RunBarrier, RoundBudgets) {
  for (int maxRounds : {0, 1, 2}) {
    SCOPED_TRACE(maxRounds);
    BarrierProblem p = barrierProblem(12, 31, 0.3);
    const BarrierProblem start = p;
    const BarrierRun r = run(p, settings(1e-12, maxRounds));
    EXPECT_EQ(r.report.status, dornelt::FitStatus::maxCalls);
    EXPECT_EQ(r.report.rounds, maxRounds);
    expectReportMatches(p, r);
    if (maxRounds == 0) {
      EXPECT_EQ(p.D, start.D);
      EXPECT_EQ(p.X, start.X);
      EXPECT_EQ(r.report.exchanges, 0);
    } else {
      EXPECT_LT(r.report.gap, r.at(0, 2));
    }
  }
  // A start that already meets the tolerance is converged, with no round.
  BarrierProblem p = barrierProblem(12, 31, 0.3);
  run(p, settings(1e-10));
  const BarrierProblem solved = p;
  const BarrierRun r = run(p, settings(1e-6, 0));
  EXPECT_EQ(r.report.status, dornelt::FitStatus::converged);
  EXPECT_EQ(r.report.rounds, 0);
  EXPECT_EQ(p.D, solved.D);
}

// A tolerance of 0 cannot be met: the rounds end as stalled once mu sits at its floor
// and the zeroed gap no longer falls, long before the budget, with a consistent pair.
TEST(RunBarrier, UnreachableToleranceStallsAtTheFloorOfMu) {
  for (const ProblemCase &c : {kRunCases[1], kRunCases[4]}) {
    SCOPED_TRACE(c.name);
    BarrierProblem p = barrierProblem(c.n, c.seed, c.rho, c.pattern, c.scalar);
    const BarrierRun r = run(p, settings(0.0, 5000));
    EXPECT_EQ(r.report.status, dornelt::FitStatus::stalled);
    EXPECT_LT(r.report.rounds, 1000);
    const int last = r.report.traceRows - 1;
    EXPECT_EQ(r.at(last, 0), r.at(last - 1, 0)) << "mu is at its floor";
    EXPECT_LE(r.report.relZeroedGap, 1e-12);
    expectReportMatches(p, r);
  }
}

TEST(RunBarrier, NaNGapStopsBeforeAnyExchange) {
  for (const char *where : {"X", "width"}) {
    SCOPED_TRACE(where);
    BarrierProblem p = barrierProblem(6, 41, 0.2);
    const int e = 1 + 3 * 6, t = 3 + 1 * 6;
    if (where[0] == 'X') {
      p.X[e] = p.X[t] = NAN;
    } else {
      p.W[e] = p.W[t] = NAN;
    }
    const BarrierProblem start = p;
    const BarrierRun r = run(p, settings(1e-9));
    EXPECT_EQ(r.report.status, dornelt::FitStatus::stalled);
    EXPECT_EQ(r.report.rounds, 0);
    EXPECT_EQ(r.report.exchanges, 0);
    EXPECT_TRUE(std::isnan(r.at(0, 2)));
    EXPECT_EQ(std::memcmp(p.D.data(), start.D.data(), p.D.size() * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(p.X.data(), start.X.data(), p.X.size() * sizeof(double)), 0);
  }
}

// With D2 = diag(2^e), the problem (D2 S D2, D2 w D2) from D2 U D2 is the problem (S, w)
// in other units: every product in the barrier scales by a power of 2, so the iterates
// map exactly.  The stop is on the absolute gap, which is the same in both units.
TEST(RunBarrier, PowerOfTwoScalingMapsTheIteratesExactly) {
  for (const ProblemCase &c : {kRunCases[1], kRunCases[3], kRunCases[4]}) {
    SCOPED_TRACE(c.name);
    BarrierProblem p = barrierProblem(c.n, c.seed, c.rho, c.pattern, c.scalar);
    BarrierProblem q = p;
    std::vector<double> scale(c.n);
    double logScale = 0.0;
    for (int i = 0; i < c.n; ++i) {
      const int e = (i * 5) % 13 - 6;
      scale[i] = std::ldexp(1.0, e);
      logScale += 2.0 * e * std::log(2.0);
    }
    for (int j = 0; j < c.n; ++j)
      for (int i = 0; i < c.n; ++i) {
        const int e = i + j * c.n;
        q.S[e] *= scale[i] * scale[j];
        q.W[e] *= scale[i] * scale[j];
        q.D[e] *= scale[i] * scale[j];
        q.X[e] /= scale[i] * scale[j];
      }
    q.scalar = false;
    q.logdet = p.logdet + logScale;
    dornelt::BarrierSettings s = settings(0.0);
    s.absTol = 1e-10;
    const BarrierRun rp = run(p, s), rq = run(q, s);
    EXPECT_EQ(rp.report.status, dornelt::FitStatus::converged);
    ASSERT_EQ(rp.report.traceRows, rq.report.traceRows);
    for (int row = 0; row < rp.report.traceRows; ++row)
      for (int col : {0, 2, 3}) EXPECT_EQ(rp.at(row, col), rq.at(row, col)) << row << "," << col;
    for (int j = 0; j < c.n; ++j)
      for (int i = 0; i < c.n; ++i) {
        const int e = i + j * c.n;
        ASSERT_EQ(q.D[e], p.D[e] * (scale[i] * scale[j])) << i << "," << j;
        ASSERT_EQ(q.X[e], p.X[e] / (scale[i] * scale[j])) << i << "," << j;
      }
    EXPECT_NEAR(rq.report.logdetU, rp.report.logdetU + logScale, 1e-12 * c.n);

    // The same rescaled problem read through a scale from S and the widths as they are:
    // the same bits as the rescaled copies.
    BarrierProblem r = barrierProblem(c.n, c.seed, c.rho, c.pattern, c.scalar);
    dornelt::Widths w = r.widths();
    w.scale = scale.data();
    for (int j = 0; j < c.n; ++j)
      for (int i = 0; i < c.n; ++i) {
        const int e = i + j * c.n;
        r.D[e] *= scale[i] * scale[j];
        r.X[e] /= scale[i] * scale[j];
      }
    std::vector<double> scratch(5 * c.n), trace(static_cast<size_t>(s.maxRounds + 1) * 6);
    std::vector<int> order(c.n);
    const dornelt::BarrierReport rr =
        dornelt::runBarrier(r.S.data(), w, r.D.data(), r.X.data(), c.n, q.logdet, s,
                           scratch.data(), order.data(), trace.data(), nullptr);
    EXPECT_EQ(rr.exchanges, rq.report.exchanges);
    EXPECT_EQ(bitsOf(rr.logdetU), bitsOf(rq.report.logdetU));
    EXPECT_EQ(std::memcmp(r.D.data(), q.D.data(), r.D.size() * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(r.X.data(), q.X.data(), r.X.size() * sizeof(double)), 0);
  }
}

}  // namespace
