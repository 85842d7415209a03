// The cold start's reason where no start exists: each cause with what shows it, the same
// from coldStart and from noStartReason, in the scale of S as given; and a failed
// allocation anywhere on the way gives either the reason or `failed`, with every block
// given back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "scratch_faults.h"
#include "starts.h"

namespace {

using dornelt::NoStartCause;

// A rank-k Gram matrix of n variables, B B' with B(i, c) = sin(1 + i + 3 c).
std::vector<double> lowRank(int n, int k) {
  std::vector<double> S(static_cast<std::size_t>(n) * n, 0.0);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i)
      for (int c = 0; c < k; ++c)
        S[i + j * n] += std::sin(1.0 + i + 3 * c) * std::sin(1.0 + j + 3 * c);
  return S;
}

// Widths of value w off the diagonal and 0 on it, with the first m variables' pairs at 0
// but the pair (0, 1) at w.
std::vector<double> heldBlock(int n, int m, double w) {
  std::vector<double> W(static_cast<std::size_t>(n) * n, w);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i)
      if (i == j || (i < m && j < m)) W[i + j * n] = 0.0;
  W[1] = W[n] = w;
  return W;
}

dornelt::ColdStartReport startOf(const std::vector<double> &S, const dornelt::Widths &w) {
  std::vector<double> U(S.size());
  return dornelt::coldStart(S.data(), w, w.n, U.data());
}

TEST(NoStartReason, NamesEachCause) {
  // a pair: |S_12| - w = 1.9 >= sqrt((1 + 0.1) (1 + 0.1)) = 1.1
  const std::vector<double> pair = {1.0, 2.0, 2.0, 1.0};
  dornelt::ColdStartReport rep = startOf(pair, dornelt::Widths{nullptr, 0.1, 2});
  ASSERT_FALSE(rep.ok);
  ASSERT_FALSE(rep.failed);
  EXPECT_EQ(rep.why.cause, NoStartCause::pair);
  EXPECT_EQ(rep.why.i, 0);
  EXPECT_EQ(rep.why.j, 1);
  EXPECT_NEAR(rep.why.excess, 1.9, 1e-15);
  EXPECT_NEAR(rep.why.reach, 1.1, 1e-15);
  EXPECT_TRUE(rep.why.indefinite);
  EXPECT_NEAR(rep.why.smallest, -1.0, 1e-15);

  // every width 0 on a singular S
  const int n = 6;
  const std::vector<double> S = lowRank(n, 3);
  rep = startOf(S, dornelt::Widths{nullptr, 0.0, n});
  ASSERT_FALSE(rep.ok);
  EXPECT_EQ(rep.why.cause, NoStartCause::widthsZero);
  EXPECT_FALSE(rep.why.indefinite);
  EXPECT_LT(std::fabs(rep.why.smallest), 1e-13);

  // a zero variance with an unpenalised diagonal: variables 1 and 4
  std::vector<double> Z = lowRank(n, 6);
  for (int v : {1, 4})
    for (int k = 0; k < n; ++k) Z[v + k * n] = Z[k + v * n] = 0.0;
  std::vector<double> free(static_cast<std::size_t>(n) * n, 0.1);
  for (int i = 0; i < n; ++i) free[i + i * n] = 0.0;
  rep = startOf(Z, dornelt::Widths{free.data(), 0.0, n});
  ASSERT_FALSE(rep.ok);
  EXPECT_EQ(rep.why.cause, NoStartCause::zeroVariance);
  ASSERT_EQ(rep.why.count, 2);
  EXPECT_EQ(rep.why.variables[0], 1);
  EXPECT_EQ(rep.why.variables[1], 4);

  // 8 unpenalised variables held at S of rank 3 but for one pair: a direction v v' in
  // the null space of their block that is 0 on the open pair's first variable
  const int p = 10;
  const std::vector<double> T = lowRank(p, 3);
  const std::vector<double> W = heldBlock(p, 8, 0.05);
  rep = startOf(T, dornelt::Widths{W.data(), 0.0, p});
  ASSERT_FALSE(rep.ok);
  EXPECT_EQ(rep.why.cause, NoStartCause::direction);
  ASSERT_GT(rep.why.count, 0);
  for (int k = 0; k < std::min(rep.why.count, dornelt::kNoStartShown); ++k) {
    EXPECT_GE(rep.why.variables[k], 1);
    EXPECT_LT(rep.why.variables[k], 8);
  }
  dornelt::NoStartReason again{};
  ASSERT_TRUE(dornelt::noStartReason(T.data(), dornelt::Widths{W.data(), 0.0, p}, p, &again));
  EXPECT_EQ(again.cause, rep.why.cause);
  EXPECT_EQ(again.count, rep.why.count);
}

TEST(NoStartReason, IsInTheScaleOfSAsGiven) {
  // the pair's numbers do not depend on the scale the problem is solved in
  const std::vector<double> pair = {1.0, 2.0, 2.0, 1.0};
  const double scale[2] = {4.0, 0.25};
  dornelt::Widths w{nullptr, 0.1, 2};
  w.scale = scale;
  const dornelt::ColdStartReport rep = startOf(pair, w);
  ASSERT_FALSE(rep.ok);
  EXPECT_EQ(rep.why.cause, NoStartCause::pair);
  EXPECT_NEAR(rep.why.excess, 1.9, 1e-15);
  EXPECT_NEAR(rep.why.reach, 1.1, 1e-15);
}

TEST(NoStartReason, AFailedAllocationFailsOrExplains) {
  const int p = 10;
  const std::vector<double> T = lowRank(p, 3);
  const std::vector<double> W = heldBlock(p, 8, 0.05);
  const dornelt::Widths w{W.data(), 0.0, p};
  dornelt::failAllocationAfter(0);
  const dornelt::ColdStartReport whole = startOf(T, w);
  const int count = dornelt::scratchAllocations();
  ASSERT_GT(count, 0);
  for (int f = 1; f <= count; ++f) {
    SCOPED_TRACE(::testing::Message() << "allocation " << f << " of " << count);
    const long live = dornelt::scratchLiveBlocks();
    dornelt::failAllocationAfter(f);
    const dornelt::ColdStartReport rep = startOf(T, w);
    dornelt::failAllocationAfter(0);
    EXPECT_FALSE(rep.ok);
    if (!rep.failed) {
      EXPECT_EQ(rep.why.cause, whole.why.cause);
    }
    EXPECT_EQ(dornelt::scratchLiveBlocks(), live);
  }
}

}  // namespace
