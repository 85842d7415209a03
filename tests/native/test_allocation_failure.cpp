// Failed scratch allocations below the sweep driver: the column subproblem keeps its
// starting column, the LAPACK adapters answer NaN, and a subproblem that cannot allocate
// in the middle of a corrector run leaves a consistent pair behind.  Every block taken
// is given back (scratchLiveBlocks here, LeakSanitizer in the sanitizer build).  The
// sweep driver's and the runner's own blocks are covered in test_sweep.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "dornelt.h"
#include "runner.h"
#include "scratch_faults.h"
#include "solver_problems.h"
#include "test_support.h"

namespace {

const double kInf = std::numeric_limits<double>::infinity();

// Allocation requests of one call, counted on a run in which none fails.
template <class Call> int allocationsOf(Call call) {
  dornelt::failAllocationAfter(0);
  call();
  return dornelt::scratchAllocations();
}

struct Variant {
  const char *name;
  dornelt::ColumnUpdate update;
};
const Variant kVariants[] = {{"exact", cdIndexUpdate}, {"incremental", cdIndexUpdateInc}};

TEST(AllocationFailure, SubproblemReturnsItsStartingColumn) {
  for (const Variant &v : kVariants) {
    for (int n : {1, 2, 5}) {  // order m = n - 1 from 0, where only the diagonal moves
      SCOPED_TRACE(::testing::Message() << v.name << ", m = " << n - 1);
      const Problem p = randomProblem(n, 300u + n);
      const int m = n - 1, k = n - 1;  // the last column against the leading block
      const std::vector<double> A = inverseOf(withoutRowCol(p.U, n, k), m);
      std::vector<double> sCol(m), uCol(m);
      for (int i = 0; i < m; ++i) {
        sCol[i] = at(p.S, n, i, k);
        uCol[i] = at(p.U, n, i, k);
      }
      const double sDiag = at(p.S, n, k, k), uDiag = at(p.U, n, k, k);
      std::vector<double> newCol(m + 1, 0.0);  // one spare slot: m may be 0
      double newDiag = 0.0;
      auto call = [&] {
        v.update(A.data(), sCol.data(), sDiag, 1e-2, p.rho, uCol.data(), uDiag,
                 newCol.data(), &newDiag, m, -kInf);
      };
      const int taken = allocationsOf(call);
      // Without a failure this column moves, so an unchanged column below is the seam's.
      ASSERT_FALSE(sameDouble(newDiag, uDiag));
      ASSERT_GT(taken, 0);
      for (int f = 1; f <= taken; ++f) {
        SCOPED_TRACE(::testing::Message() << "allocation " << f << " of " << taken);
        const long live = dornelt::scratchLiveBlocks();
        std::fill(newCol.begin(), newCol.end(), -99.0);
        newDiag = -99.0;
        dornelt::failAllocationAfter(f);
        call();
        dornelt::failAllocationAfter(0);
        for (int i = 0; i < m; ++i) EXPECT_EQ(bitsOf(newCol[i]), bitsOf(uCol[i])) << i;
        EXPECT_EQ(bitsOf(newDiag), bitsOf(uDiag));
        EXPECT_EQ(dornelt::scratchLiveBlocks(), live);
      }
    }
  }
}

TEST(AllocationFailure, LapackAdaptersAnswerNaN) {
  const int n = 3;
  const std::vector<double> A0 = {4, 1, 0, 1, 3, 1, 0, 1, 2}, b = {1, 2, 3};
  std::vector<double> A = A0, x(n), Ainv(n * n);
  struct Case {
    const char *name;
    std::function<void()> call;
    std::vector<double> *out;
  };
  const Case cases[] = {
      {"real_lineareq", [&] { A = A0; real_lineareq(A.data(), b.data(), n, x.data()); }, &x},
      {"real_inverse", [&] { real_inverse(A0.data(), n, Ainv.data()); }, &Ainv}};
  for (const Case &c : cases) {
    const int taken = allocationsOf(c.call);
    ASSERT_GT(taken, 0) << c.name;
    for (double v : *c.out) ASSERT_TRUE(std::isfinite(v)) << c.name;
    for (int f = 1; f <= taken; ++f) {
      SCOPED_TRACE(::testing::Message() << c.name << ", allocation " << f << " of " << taken);
      const long live = dornelt::scratchLiveBlocks();
      std::fill(c.out->begin(), c.out->end(), 0.0);
      dornelt::failAllocationAfter(f);
      c.call();
      dornelt::failAllocationAfter(0);
      for (double v : *c.out) EXPECT_TRUE(std::isnan(v));
      EXPECT_EQ(dornelt::scratchLiveBlocks(), live);
    }
  }
  EXPECT_EQ(b, (std::vector<double>{1, 2, 3}));
}

// Every allocation of a whole corrector run fails in turn.  Up to the driver's scratch
// the run reports outOfMemory with the pair untouched (test_sweep.cpp); past it, the
// failing block is a subproblem's: that column stays as it was, the run goes on, and
// what comes back is a consistent pair inside the box with a finite gap.
TEST(AllocationFailure, SubproblemFailingInsideARunKeepsThePairConsistent) {
  for (const Variant &v : kVariants) {
    SCOPED_TRACE(v.name);
    const Problem p = randomProblem(4, 77u);
    std::vector<double> U, X;
    double gap = 0.0;
    auto call = [&] {
      U = p.U;
      X = p.X;
      return dornelt::runCorrector(p.S.data(), U.data(), X.data(), p.n, p.rho, 1e-2, -kInf,
                                   1.0, 1.0, v.update, &gap);
    };
    const int taken = allocationsOf(call);
    const std::vector<double> Ufree = U;
    int before = 0;  // the runner's and the driver's blocks: a run that exchanges nothing
    {
      U = p.U;
      X = p.X;
      dornelt::failAllocationAfter(0);
      dornelt::runCorrector(p.S.data(), U.data(), X.data(), p.n, p.rho, 1e-2, kInf, 1.0,
                            1.0, v.update, &gap);
      before = dornelt::scratchAllocations();
    }
    ASSERT_GT(taken, before);
    int differing = 0;
    for (int f = before + 1; f <= taken; ++f) {
      SCOPED_TRACE(::testing::Message() << "allocation " << f << " of " << taken);
      const long live = dornelt::scratchLiveBlocks();
      dornelt::failAllocationAfter(f);
      const dornelt::RunStatus status = call();
      dornelt::failAllocationAfter(0);
      EXPECT_EQ(status, dornelt::RunStatus::ok);
      EXPECT_TRUE(std::isfinite(gap));
      expectConsistentPair(p, U, X);
      EXPECT_EQ(dornelt::scratchLiveBlocks(), live);
      differing += U != Ufree;
    }
    // The failures did take effect: some runs ended elsewhere than the undisturbed one.
    EXPECT_GT(differing, 0);
  }
}

}  // namespace
