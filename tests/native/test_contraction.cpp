// In its own translation unit so that nothing here is inlined into the sums: the
// library's sources must keep products and sums apart whatever flags the build uses.
#include <gtest/gtest.h>

#include <cmath>

#include "dornelt.h"
#include "test_support.h"

namespace {

TEST(Contraction, DotIsNotContracted) {
  // a * b = 1 - 2^-60 rounds to 1, so the sum is -1 + 1 = +0; a fused multiply-add
  // keeps the product exact and gives -2^-60.
  const double a = 1.0 + std::ldexp(1.0, -30), b = 1.0 - std::ldexp(1.0, -30);
  const double x[] = {-1.0, a}, y[] = {1.0, b};
  EXPECT_TRUE(sameDouble(cblasR_ddot(2, x, 1, y, 1), +0.0)) << cblasR_ddot(2, x, 1, y, 1);
  EXPECT_TRUE(sameDouble(doubdot(x, y, 2), +0.0)) << doubdot(x, y, 2);
}

}  // namespace
