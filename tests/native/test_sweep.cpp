// The sweep driver: the gap and its stop rule, which columns are exchanged and how many
// sweeps run, failed scratch, and the corrector runner around it.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include "dornelt.h"
#include "exchange.h"
#include "runner.h"
#include "scratch_faults.h"
#include "solver_problems.h"
#include "test_support.h"
#include "fpcontract.h"  // the reference gap below must not be contracted either

namespace {

// As a tolerance, minus infinity keeps the stop rule from ending a run while the gap is finite, so
// the sweep limit decides. Plus infinity ends the run at the entry check, before a sweep.
const double kInf = std::numeric_limits<double>::infinity();
// A comparison with NaN is false, so a NaN gap or a NaN tolerance must both count as "not above
// tol" and stop the run.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// cmpvec pointed at a buffer of n + 1 keys for the duration of a test, as the corrector
// entry does.
struct KeyBuffer {
  // The extra key keeps the storage non-empty when n is 0. The member vector is built before the
  // constructor body takes its address.
  explicit KeyBuffer(int n) : keys(n + 1) { cmpvec = keys.data(); }
  // The destructor body runs before keys is destroyed, so cmpvec is cleared while its target still
  // exists. It is set to null rather than restored, so two buffers must not overlap in lifetime.
  ~KeyBuffer() { cmpvec = nullptr; }
  std::vector<double> keys;
};

// The gap as the sweep driver must form it: one accumulator from +0.0 per sum.
double gapOf(const Problem &p, const std::vector<double> &X, double gapScale) {
  // The two sums stay separate and run in storage order because the result is compared bit for
  // bit. Merging or reordering them could change the last bits.
  double dot = 0.0, asum = 0.0;
  for (int t = 0; t < p.n * p.n; ++t) dot = dot + p.S[t] * X[t];
  for (int t = 0; t < p.n * p.n; ++t) asum = asum + std::fabs(X[t]);
  // The grouping is part of what is tested: -n joins the dot product first, then the scaled
  // absolute sum is added, and the division comes last.
  return ((dot + static_cast<double>(-p.n)) + asum * p.rho) / gapScale;
}

// The real subproblem, recording S_kk of every column it is called on.
std::vector<double> exchangedDiag;
// It has the signature of the column subproblem, so it can be passed to sweepColumns in its place.
// The log is global and only grows here, so a test must clear it before the run it wants to
// measure.
void recordingUpdate(const double *redInv, const double *sCol, double sDiag, double mu,
                     double rho, const double *uCol, double uDiag, double *newCol,
                     double *newDiag, int m, double tol) {
  exchangedDiag.push_back(sDiag);
  // The arguments are forwarded untouched, which lets a recorded run be compared for exact
  // equality with a coordDescent run.
  cdIndexUpdate(redInv, sCol, sDiag, mu, rho, uCol, uDiag, newCol, newDiag, m, tol);
}

// Column indices by descending key ((S_jj + rho) - U_jj) * X_jj of the given state.
std::vector<int> descendingKeyOrder(const Problem &p, const std::vector<double> &U,
                                    const std::vector<double> &X) {
  const int n = p.n;
  std::vector<int> order(n);
  std::iota(order.begin(), order.end(), 0);
  // The key is evaluated from the state passed in, so the caller must hand over U and X as they
  // were when the ranking took place, not after the exchanges.
  auto key = [&](int j) { return ((at(p.S, n, j, j) + p.rho) - at(U, n, j, j)) * at(X, n, j, j); };
  // Stability settles ties by the lower index: keys 2, 5, 2 give the order 1, 0, 2.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return key(a) > key(b); });
  return order;
}

// With a sweep limit of 0 the returned value is the entry gap, so it can be checked against gapOf
// on the untouched X. The negative scale checks that the divisor's sign is carried through.
TEST(SweepDriver, GapIsFormedInTheGivenOrder) {
  const Problem p = randomProblem(6, 11u);
  for (double gapScale : {1.0, 2.5, -3.0}) {
    SCOPED_TRACE(gapScale);
    KeyBuffer kb(p.n);
    std::vector<double> U = p.U, X = p.X;
    std::vector<int> order(p.n, -7);
    const double gap = coordDescent(p.S.data(), U.data(), p.rho, 1e-2, -kInf, order.data(),
                                    p.n, p.n, X.data(), gapScale, 0);
    EXPECT_EQ(bitsOf(gap), bitsOf(gapOf(p, p.X, gapScale)));
  }
  // The empty problem: 0 / gapScale, sign of zero and NaN included.
  for (double gapScale : {1.0, -2.0, 0.0}) {
    SCOPED_TRACE(gapScale);
    KeyBuffer kb(0);
    int order = -7;
    // The values 5, 6 and -7 are sentinels. S is null and both ncols and the sweep limit are
    // positive, so only n = 0 can keep the driver from reading or writing.
    double U = 5.0, X = 6.0;
    const double gap =
        coordDescent(nullptr, &U, 0.1, 1e-2, -kInf, &order, 3, 0, &X, gapScale, 5);
    // The three scales give +0, -0 and NaN. A plain equality would accept the wrong zero and
    // reject the NaN, hence sameDouble.
    EXPECT_TRUE(sameDouble(gap, 0.0 / gapScale));
    EXPECT_EQ(order, -7);
    EXPECT_EQ(U, 5.0);
    EXPECT_EQ(X, 6.0);
  }
}

// Runs without any exchange: the pair and the gap stay the entry's, and colOrder is
// written only when a sweep (of ranking alone) runs.
TEST(SweepDriver, RunsThatExchangeNothing) {
  const Problem p = randomProblem(7, 21u);
  const double entryGap = gapOf(p, p.X, 1.0);
  // A positive gap is needed by the "gap below tol" case: doubling a negative gap would put tol
  // below it and let the sweeps run.
  ASSERT_GT(entryGap, 0.0);
  struct Case {
    const char *what;
    double tol, gapScale;
    int ncols, maxSweeps;
    bool ranks;
  };
  // The first six cases stop before ranking, so order keeps its -7 entries. The last two pass the
  // gap test and have sweeps left, so they rank the columns but have none to exchange.
  const Case cases[] = {
      {"gap equal to tol", entryGap, 1.0, 7, 5, false},
      {"gap below tol", entryGap * 2, 1.0, 7, 5, false},
      {"NaN gap", -kInf, kNaN, 7, 5, false},
      {"NaN tol", kNaN, 1.0, 7, 5, false},
      {"no sweeps allowed", -kInf, 1.0, 7, 0, false},
      {"negative maxSweeps", -kInf, 1.0, 7, -2, false},
      {"ncols 0", -kInf, 1.0, 0, 5, true},
      {"ncols negative", -kInf, 1.0, -4, 3, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    KeyBuffer kb(p.n);
    std::vector<double> U = p.U, X = p.X;
    std::vector<int> order(p.n, -7);
    exchangedDiag.clear();
    const double gap = dornelt::sweepColumns(p.S.data(), U.data(), p.rho, 1e-2, c.tol,
                                             order.data(), c.ncols, p.n, X.data(),
                                             c.gapScale, c.maxSweeps, recordingUpdate, nullptr);
    // The NaN gapScale case returns NaN, which EXPECT_EQ would never match.
    EXPECT_TRUE(sameDouble(gap, gapOf(p, p.X, c.gapScale)));
    EXPECT_TRUE(exchangedDiag.empty());
    EXPECT_EQ(U, p.U);
    EXPECT_EQ(X, p.X);
    if (c.ranks)
      EXPECT_EQ(order, descendingKeyOrder(p, p.U, p.X));
    else
      EXPECT_EQ(order, std::vector<int>(p.n, -7));
  }
}

// How many exchanges run, on which columns, and when the stop rule ends the run.
TEST(SweepDriver, ExchangesTheTopColumnsOfEverySweep) {
  // Columns are identified in the log by their diagonal entry of S, which is constant during a
  // run, unlike U and X.
  const Problem p = randomProblem(7, 31u);
  const int n = p.n;
  const double mu = 1e-2;

  // One sweep of three columns: the three largest entry keys, in descending order.
  {
    KeyBuffer kb(n);
    std::vector<double> U = p.U, X = p.X;
    std::vector<int> order(n, -7);
    exchangedDiag.clear();
    dornelt::sweepColumns(p.S.data(), U.data(), p.rho, mu, -kInf, order.data(), 3, n,
                          X.data(), 1.0, 1, recordingUpdate, nullptr);
    // The expected order comes from the entry pair because a sweep ranks once, before its first
    // exchange changes U and X. All n positions are compared although only three columns are
    // exchanged.
    const std::vector<int> expected = descendingKeyOrder(p, p.U, p.X);
    EXPECT_EQ(order, expected);
    ASSERT_EQ(exchangedDiag.size(), 3u);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(exchangedDiag[c], at(p.S, n, expected[c], expected[c]));
  }

  struct Case {
    const char *what;
    int ncols, maxSweeps;
    size_t exchanges;
  };
  // The expected count is min(ncols, n) times the number of sweeps: 2 * 3 = 6 for the second case,
  // and 12 cut to 7, times 2, which is 14, for the third.
  const Case cases[] = {
      {"one sweep of every column", n, 1, size_t(n)},
      {"three sweeps of two columns", 2, 3, 6},
      {"ncols above n is n", n + 5, 2, size_t(2 * n)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    KeyBuffer kb(n);
    std::vector<double> U = p.U, X = p.X;
    std::vector<int> order(n, -7);  // exactly n: reading past it is caught by the sanitizer
    exchangedDiag.clear();
    dornelt::sweepColumns(p.S.data(), U.data(), p.rho, mu, -kInf, order.data(), c.ncols, n,
                          X.data(), 1.0, c.maxSweeps, recordingUpdate, nullptr);
    EXPECT_EQ(exchangedDiag.size(), c.exchanges);
    // Later sweeps rank a changed state, so the exact order is not predicted here. Sorting a copy
    // shows that order is still a permutation of 0 to n - 1.
    std::vector<int> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    std::vector<int> identity(n);
    std::iota(identity.begin(), identity.end(), 0);
    EXPECT_EQ(sorted, identity);
  }

  // A gap that falls to exactly tol after the first sweep stops the run there.
  std::vector<double> U1 = p.U, X1 = p.X;
  std::vector<int> order1(n);
  double afterOne;
  {
    KeyBuffer kb(n);
    afterOne = coordDescent(p.S.data(), U1.data(), p.rho, mu, -kInf, order1.data(), n, n,
                            X1.data(), 1.0, 1);
  }
  // Without this drop the second run, whose tol is afterOne, would stop at its entry check and
  // never reach the stop after a sweep.
  ASSERT_LT(afterOne, gapOf(p, p.X, 1.0));
  KeyBuffer kb(n);
  std::vector<double> U = p.U, X = p.X;
  std::vector<int> order(n);
  exchangedDiag.clear();
  const double gap = dornelt::sweepColumns(p.S.data(), U.data(), p.rho, mu, afterOne,
                                           order.data(), n, n, X.data(), 1.0, 5,
                                           recordingUpdate, nullptr);
  // Five sweeps are allowed, which would make 35 exchanges. Seven show that the gap was tested
  // again after the first sweep and that equality with tol is enough to stop.
  EXPECT_EQ(exchangedDiag.size(), size_t(n));
  EXPECT_TRUE(sameDouble(gap, afterOne));
  EXPECT_EQ(U, U1);
  EXPECT_EQ(X, X1);
}

// Repeated calls with a falling barrier weight, as the estimator makes them: every call
// leaves a consistent pair, and the gap falls far below the entry gap.
TEST(SweepDriver, FallingBarrierDrivesTheGapDown) {
  for (int n : {1, 2, 5, 30}) {
    SCOPED_TRACE(::testing::Message() << "n = " << n);
    const Problem p = randomProblem(n, 41u + n);
    KeyBuffer kb(n);
    std::vector<double> U = p.U, X = p.X;
    std::vector<int> order(n);
    const double entryGap = gapOf(p, p.X, 1.0);
    double gap = entryGap;
    // U and X carry over from one weight to the next, so each call starts from the last result.
    // The weight falls from 0.1 rho to about 1e-8 rho: eight calls, or a ninth if rounding leaves
    // the next value just above the bound.
    for (double mu = 1e-1 * p.rho; mu > 1e-9 * p.rho; mu /= 10) {
      gap = coordDescent(p.S.data(), U.data(), p.rho, mu, -kInf, order.data(), n, n,
                         X.data(), 1.0, 5);
      expectConsistentPair(p, U, X);
      // A fatal assertion inside a helper returns only from that helper, so the test has to check
      // for it and leave by itself.
      if (::testing::Test::HasFatalFailure()) return;
      // The returned gap must belong to the final X, not to the state before the last sweep.
      EXPECT_TRUE(sameDouble(gap, gapOf(p, X, 1.0)));
    }
    EXPECT_LT(gap, 1e-6 * entryGap);
  }
}

TEST(SweepDriver, IncrementalSubproblemAgreesWithTheExact) {
  for (int n : {2, 5, 30}) {
    SCOPED_TRACE(::testing::Message() << "n = " << n);
    const Problem p = randomProblem(n, 51u + n);
    KeyBuffer kb(n);
    std::vector<double> Ue = p.U, Xe = p.X, Ui = p.U, Xi = p.X;
    std::vector<int> order(n);
    const double ge = coordDescent(p.S.data(), Ue.data(), p.rho, 1e-3, -kInf, order.data(),
                                   n, n, Xe.data(), 1.0, 5);
    const double gi = coordDescentInc(p.S.data(), Ui.data(), p.rho, 1e-3, -kInf,
                                      order.data(), n, n, Xi.data(), 1.0, 5);
    const double ue = infNorm(Ue, n), xe = infNorm(Xe, n);
    // The tolerance is scaled by the norm of the whole matrix, since entries near zero may differ
    // by more than 1e-10 of their own size.
    for (int t = 0; t < n * n; ++t) {
      EXPECT_NEAR(Ui[t], Ue[t], 1e-10 * ue) << t;
      EXPECT_NEAR(Xi[t], Xe[t], 1e-10 * xe) << t;
    }
    // The scale is the entry gap, because the final gap is what remains after large terms cancel
    // and may be tiny beside their rounding errors.
    EXPECT_NEAR(gi, ge, 1e-10 * std::fabs(gapOf(p, p.X, 1.0)));
  }
}

TEST(SweepDriver, FailedScratchReturnsNaNAndTouchesNothing) {
  const Problem p = randomProblem(4, 61u);
  KeyBuffer kb(p.n);
  std::vector<int> order(p.n, -7);
  std::vector<double> U = p.U, X = p.X;
  // This is a counting run with no failure requested. Its infinite tol stops it at entry, so it
  // counts the blocks taken before any exchange and leaves U, X and order as they were for the
  // loop below.
  dornelt::failAllocationAfter(0);
  coordDescent(p.S.data(), U.data(), p.rho, 1e-2, kInf, order.data(), p.n, p.n, X.data(),
               1.0, 5);
  const int taken = dornelt::scratchAllocations();
  ASSERT_GT(taken, 0);
  for (int k = 1; k <= taken; ++k) {
    SCOPED_TRACE(::testing::Message() << "allocation " << k << " of " << taken);
    const long live = dornelt::scratchLiveBlocks();
    bool failed = false;
    dornelt::failAllocationAfter(k);
    // Here tol is minus infinity, so a run that missed the failure would go on to sweep and change
    // the pair and the order.
    const double gap = dornelt::sweepColumns(p.S.data(), U.data(), p.rho, 1e-2, -kInf,
                                             order.data(), p.n, p.n, X.data(), 1.0, 5,
                                             cdIndexUpdate, &failed);
    // Fault injection is switched off before the checks, so that it cannot reach a later scratch
    // allocation.
    dornelt::failAllocationAfter(0);
    EXPECT_TRUE(failed);
    EXPECT_TRUE(std::isnan(gap));
    EXPECT_EQ(U, p.U);
    EXPECT_EQ(X, p.X);
    EXPECT_EQ(order, std::vector<int>(p.n, -7));
    EXPECT_EQ(dornelt::scratchLiveBlocks(), live);
  }
}

TEST(CorrectorRunner, ColumnCountIsTheFlooredFractionWithinRange) {
  struct Case {
    int n;
    double colFraction;
    int ncols;
  };
  // Rounding is downward, not toward zero: 5 * -0.1 = -0.5 gives -1. 5 * 1.7 = 8.5 is cut to n =
  // 5. 0 * infinity is NaN and gives 0. Values below the int range give INT_MIN, and must be
  // caught before the conversion, which is undefined for them.
  const Case cases[] = {
      {5, 0.5, 2},     {5, 1.0, 5},       {5, 0.19, 0},       {5, 0.0, 0},
      {5, -1.0, -5},   {5, -0.1, -1},     {5, 1.7, 5},        {5, kInf, 5},
      {5, kNaN, 0},    {0, kInf, 0},      {5, -kInf, INT_MIN}, {5, -1e300, INT_MIN},
      {3, 1.0 / 3, 1}, {46340, 1.0, 46340},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.n << " * " << c.colFraction);
    EXPECT_EQ(dornelt::columnCount(c.n, c.colFraction), c.ncols);
  }
}

TEST(CorrectorRunner, RunsFiveSweepsAndReleasesTheKeys) {
  const Problem p = randomProblem(6, 71u);
  const int n = p.n;
  std::vector<double> Ud = p.U, Xd = p.X;
  std::vector<int> order(n);
  double direct;
  {
    KeyBuffer kb(n);
    // These arguments mirror the runner's call below: a fraction of 0.5 of 6 columns is 3, and the
    // 5 is the sweep count the runner is expected to use.
    direct = coordDescent(p.S.data(), Ud.data(), p.rho, 1e-2, -kInf, order.data(), 3, n,
                          Xd.data(), 1.0, 5);
  }
  // The inner scope has already released the test's own buffer, so the runner has to supply the
  // keys itself and the later null check is about its own cleanup.
  ASSERT_EQ(cmpvec, nullptr);
  const long live = dornelt::scratchLiveBlocks();
  std::vector<double> U = p.U, X = p.X;
  double gap = 0.0;
  const dornelt::RunStatus status = dornelt::runCorrector(
      p.S.data(), U.data(), X.data(), n, p.rho, 1e-2, -kInf, 0.5, 1.0, cdIndexUpdate, &gap);
  EXPECT_EQ(status, dornelt::RunStatus::ok);
  EXPECT_EQ(cmpvec, nullptr);
  EXPECT_EQ(dornelt::scratchLiveBlocks(), live);
  EXPECT_TRUE(sameDouble(gap, direct));
  EXPECT_EQ(U, Ud);
  EXPECT_EQ(X, Xd);
}

TEST(CorrectorRunner, FailedAllocationReleasesEverythingTaken) {
  const Problem p = randomProblem(4, 81u);
  double gap = 0.0;
  std::vector<double> U = p.U, X = p.X;
  dornelt::failAllocationAfter(0);
  // tol above the gap: no exchange, so only the runner's and the sweep driver's blocks.
  dornelt::runCorrector(p.S.data(), U.data(), X.data(), p.n, p.rho, 1e-2, kInf, 1.0, 1.0,
                        cdIndexUpdate, &gap);
  const int taken = dornelt::scratchAllocations();
  // The bound makes sure the loop covers several failure points, so that a late failure has
  // earlier blocks to release.
  ASSERT_GT(taken, 2);
  for (int k = 1; k <= taken; ++k) {
    SCOPED_TRACE(::testing::Message() << "allocation " << k << " of " << taken);
    const long live = dornelt::scratchLiveBlocks();
    dornelt::failAllocationAfter(k);
    const dornelt::RunStatus status =
        dornelt::runCorrector(p.S.data(), U.data(), X.data(), p.n, p.rho, 1e-2, -kInf, 1.0,
                              1.0, cdIndexUpdate, &gap);
    dornelt::failAllocationAfter(0);
    EXPECT_EQ(status, dornelt::RunStatus::outOfMemory);
    EXPECT_TRUE(std::isnan(gap));
    EXPECT_EQ(cmpvec, nullptr);
    EXPECT_EQ(dornelt::scratchLiveBlocks(), live);
    // U and X are shared by all the iterations, so a failed run that altered them would also spoil
    // the starting point of the next one.
    EXPECT_EQ(U, p.U);
    EXPECT_EQ(X, p.X);
  }
}

}  // namespace
