// The certificate's factorisations on their own (certfactor.cpp): log det and the
// extreme eigenvalues through the scale and the blocks, and a failed allocation answered
// by false with nothing held.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "certfactor.h"
#include "certificate.h"
#include "scratch_faults.h"

namespace {

// Variables 0 and 2 form one block, variable 1 the other: eigenvalues 1, 3 and 4 unscaled;
// scaled by d = (2, 1, 1) the first block is [8 2; 2 2] with eigenvalues 5 -+ sqrt(13).
const int kOrder = 3;
// Column-major and symmetric. Unscaled, the block of 0 and 2 is [2 1; 1 2] with determinant 3, and
// variable 1 adds a factor 4, so the determinant is 12. The scale multiplies it by (2 * 1 * 1)^2 =
// 4, giving 48.
const std::vector<double> kBlockMatrix = {2, 0, 1, 0, 4, 0, 1, 0, 2};
const double kScale[kOrder] = {2, 1, 1};
// Block b holds the variables at positions starts[b] to starts[b + 1] - 1 of the order: positions
// 0 and 1 are variables 0 and 2, position 2 is variable 1.
const int kBlockOrder[kOrder] = {0, 2, 1}, kBlockStarts[] = {0, 2, 3};
const CertBlocks kBlocks{kBlockOrder, kBlockStarts, 2};

struct FactorCase {
  const char *name;
  const double *scale;
  const CertBlocks *blocks;
  dornelt::FactorTask task;
  double first, second;
};

// Unscaled, the smallest eigenvalue 1 comes from the first block and the largest 4 from the
// second, so the extremes by block must be combined over both.
const FactorCase kFactorCases[] = {
    {"log det", nullptr, nullptr, dornelt::FactorTask::logDet, std::log(12.0), 0},
    {"log det by block", nullptr, &kBlocks, dornelt::FactorTask::logDet, std::log(12.0), 0},
    {"log det scaled", kScale, nullptr, dornelt::FactorTask::logDet, std::log(48.0), 0},
    {"log det scaled by block", kScale, &kBlocks, dornelt::FactorTask::logDet, std::log(48.0), 0},
    {"extremes", nullptr, nullptr, dornelt::FactorTask::extremes, 1.0, 4.0},
    {"extremes by block", nullptr, &kBlocks, dornelt::FactorTask::extremes, 1.0, 4.0},
    {"extremes scaled", kScale, nullptr, dornelt::FactorTask::extremes, 5 - std::sqrt(13.0),
     5 + std::sqrt(13.0)},
    {"extremes scaled by block", kScale, &kBlocks, dornelt::FactorTask::extremes,
     5 - std::sqrt(13.0), 5 + std::sqrt(13.0)},
};

TEST(FactorSummary, ThroughTheScaleAndTheBlocks) {
  for (const FactorCase &c : kFactorCases) {
    SCOPED_TRACE(c.name);
    // The -1 start shows whether out[1] was written: a log determinant must leave it.
    double out[2] = {-1.0, -1.0};
    ASSERT_TRUE(dornelt::factorSummary(kBlockMatrix.data(), c.scale, kOrder, c.blocks, c.task, out));
    EXPECT_NEAR(out[0], c.first, 1e-14 * std::fabs(c.first) + 1e-15);
    if (c.task == dornelt::FactorTask::extremes) EXPECT_NEAR(out[1], c.second, 1e-14 * c.second);
    else EXPECT_EQ(out[1], -1.0) << "one number for the log determinant";
  }
  double out[2];
  // Eigenvalues 3 and -1: a matrix that is not positive definite is still answered by true, with
  // NaN as its log determinant, since false is kept for a failed allocation.
  const std::vector<double> indefinite = {1, 2, 2, 1};
  ASSERT_TRUE(dornelt::factorSummary(indefinite.data(), nullptr, 2, nullptr,
                                     dornelt::FactorTask::logDet, out));
  EXPECT_TRUE(std::isnan(out[0]));
}

TEST(FactorSummary, AFailedAllocationAnswersFalseAndHoldsNothing) {
  for (const FactorCase &c : kFactorCases) {
    SCOPED_TRACE(c.name);
    double out[2];
    // With 0 no allocation fails, so this run counts those a full call takes, and the loop below
    // fails each in turn.
    dornelt::failAllocationAfter(0);
    dornelt::factorSummary(kBlockMatrix.data(), c.scale, kOrder, c.blocks, c.task, out);
    const int taken = dornelt::scratchAllocations();
    // The work copy, then the eigenvalues' work or the factor's: the summary's own.
    const int own = c.task == dornelt::FactorTask::extremes || c.scale == nullptr ? 2 : 1;
    ASSERT_GE(taken, own);
    for (int f = 1; f <= taken; ++f) {
      SCOPED_TRACE(::testing::Message() << "allocation " << f << " of " << taken);
      const long live = dornelt::scratchLiveBlocks();
      // Markers that a failed call must leave in place.
      out[0] = out[1] = -7.0;
      dornelt::failAllocationAfter(f);
      const bool ok =
          dornelt::factorSummary(kBlockMatrix.data(), c.scale, kOrder, c.blocks, c.task, out);
      // Disarmed before the checks, so that no pending failure reaches a later call.
      dornelt::failAllocationAfter(0);
      // Beyond the summary's own allocations the answer is not checked, only that no block stays
      // live.
      if (f <= own) {
        EXPECT_FALSE(ok);
        EXPECT_EQ(out[0], -7.0);
        EXPECT_EQ(out[1], -7.0);
      }
      EXPECT_EQ(dornelt::scratchLiveBlocks(), live);
    }
  }
}

}  // namespace
