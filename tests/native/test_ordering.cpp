// Index ordering by descending key through the global key pointer cmpvec.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "dornelt.h"
#include "test_support.h"

namespace {
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
const double kSentinel = -12345.0;

// Points cmpvec at a key buffer of n + 1 sentinels for the test, null afterwards.
class Ordering : public ::testing::Test {
 protected:
  void useBuffer(int n) {
    buffer_.assign(n + 1, kSentinel);
    cmpvec = buffer_.data();
  }
  void TearDown() override { cmpvec = nullptr; }
  std::vector<double> buffer_;
};

TEST_F(Ordering, CmpAnswersTheTable) {
  struct Case { double a, b; int expected; };
  const Case cases[] = {
      {1.0, 1.0, 0},   {+0.0, -0.0, 0}, {-0.0, +0.0, 0},   {kInf, kInf, 0},
      {2.0, 1.0, -1},  {1.0, 2.0, 1},   {-kInf, kInf, 1},  {kInf, -kInf, -1},
      {kNaN, 1.0, -1}, {1.0, kNaN, -1}, {kNaN, kNaN, -1},  {kNaN, -kInf, -1},
  };
  useBuffer(2);
  const int i = 0, j = 1;
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.a << " vs " << c.b);
    cmpvec[0] = c.a;
    cmpvec[1] = c.b;
    EXPECT_EQ(cmp(&i, &j), c.expected);
  }
}

TEST_F(Ordering, ModsortOrdersByDescendingKey) {
  struct Case {
    std::vector<double> keys;
    std::vector<int> idx, expected;
  };
  const Case cases[] = {
      {{3, 1, 2}, {0, 1, 2}, {0, 2, 1}},
      {{1, 2, 3}, {2, 0, 1}, {2, 1, 0}},  // idx need not start as the identity
      {{-kInf, 0.5, kInf, -2}, {0, 1, 2, 3}, {2, 1, 3, 0}},
      {{4}, {0}, {0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.keys));
    const int n = static_cast<int>(c.keys.size());
    useBuffer(n);
    std::vector<int> idx = c.idx;
    modsort(c.keys.data(), idx.data(), n);
    EXPECT_EQ(idx, c.expected);
    // the buffer holds a copy of the keys in its first n elements, nothing beyond
    for (int i = 0; i < n; ++i) EXPECT_TRUE(sameDouble(cmpvec[i], c.keys[i])) << i;
    EXPECT_EQ(cmpvec[n], kSentinel);
  }
}

TEST_F(Ordering, ModsortTiesComeTogetherInAnyOrder) {
  const double keys[] = {-1, 5, 5, 0, +0.0, -0.0};
  const std::vector<double> before(keys, keys + 6);
  useBuffer(6);
  std::vector<int> idx = {0, 1, 2, 3, 4, 5};
  modsort(keys, idx.data(), 6);
  EXPECT_EQ(std::vector<double>(keys, keys + 6), before);  // keys themselves untouched
  std::vector<int> top(idx.begin(), idx.begin() + 2), zeros(idx.begin() + 2, idx.begin() + 5);
  std::sort(top.begin(), top.end());
  std::sort(zeros.begin(), zeros.end());
  EXPECT_EQ(top, (std::vector<int>{1, 2}));
  EXPECT_EQ(zeros, (std::vector<int>{3, 4, 5}));  // +0 and -0 tie with 0
  EXPECT_EQ(idx[5], 0);
}

TEST_F(Ordering, ModsortOfNothingTouchesNothing) {
  const double keys[] = {1.0};
  for (int n : {0, -1}) {
    SCOPED_TRACE(n);
    cmpvec = nullptr;  // neither copied to nor read
    int idx[] = {7};
    modsort(keys, idx, n);
    EXPECT_EQ(idx[0], 7);
  }
}

TEST_F(Ordering, ModsortPutsNaNKeysFirstInTheirGivenOrder) {
  const double keys[] = {2, kNaN, 5, kNaN, 1, 3};
  useBuffer(6);
  std::vector<int> idx = {5, 3, 4, 2, 1, 0};
  modsort(keys, idx.data(), 6);
  EXPECT_EQ(idx, (std::vector<int>{3, 1, 2, 5, 0, 4}));
}

TEST_F(Ordering, ModsortWithManyNaNKeysStaysAPermutation) {
  // Enough elements for qsort's non-trivial paths; the sanitizer build checks that no
  // access leaves the arrays.
  const int n = 1000;
  std::vector<double> keys(n);
  std::vector<int> idx(n);
  for (int i = 0; i < n; ++i) {
    keys[i] = (i % 3 == 1 || i % 17 == 0) ? kNaN : std::fmod(i * 7919.0, 101.0) - 50.0;
    idx[i] = (i * 379) % n;  // a permutation: 379 and 1000 are coprime
  }
  useBuffer(n);
  std::vector<int> given = idx;
  modsort(keys.data(), idx.data(), n);

  std::vector<int> sorted = idx;
  std::sort(sorted.begin(), sorted.end());
  for (int i = 0; i < n; ++i) ASSERT_EQ(sorted[i], i);

  std::vector<int> nanGiven;
  for (int v : given)
    if (std::isnan(keys[v])) nanGiven.push_back(v);
  const int nanCount = static_cast<int>(nanGiven.size());
  EXPECT_EQ(std::vector<int>(idx.begin(), idx.begin() + nanCount), nanGiven);
  for (int i = nanCount + 1; i < n; ++i) ASSERT_GE(keys[idx[i - 1]], keys[idx[i]]) << i;
}

}  // namespace
