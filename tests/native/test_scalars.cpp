// Scalar helpers: which argument wins on ties, signed zeros and NaN, and rounding.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "dornelt.h"
#include "test_support.h"

namespace {
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// The sign follows x >= 0, which NaN fails, so NaN gets -1 rather than 0 or NaN.
TEST(ScalarHelpers, SignAndAbsoluteValue) {
  struct Case { double x, sign, abs; };
  const Case cases[] = {
      {+0.0, 1.0, +0.0}, {-0.0, 1.0, -0.0},  // -0 >= 0 holds: sign 1, abs keeps -0
      {-3.0, -1.0, 3.0}, {2.5, 1.0, 2.5},    {-kInf, -1.0, kInf},
      {kNaN, -1.0, kNaN},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.x);
    // Plain == would fail the NaN row and could not tell -0 from +0.
    EXPECT_TRUE(sameDouble(dsignf(c.x), c.sign));
    EXPECT_EQ(isignf(c.x), static_cast<int>(c.sign));
    EXPECT_TRUE(sameDouble(dabsf(c.x), c.abs));
  }
}

// On a tie the minimum is b and the maximum is a, visible only through the zeros' signs. With a
// NaN on either side it is the reverse: (1, NaN) gives minimum 1 and maximum NaN.
TEST(ScalarHelpers, MinAndMaxOnTiesAndNaN) {
  struct Case { double a, b, min, max; };
  const Case cases[] = {{+0.0, -0.0, -0.0, +0.0}, {-0.0, +0.0, +0.0, -0.0},
                        {1.0, kNaN, 1.0, kNaN},   {kNaN, 1.0, kNaN, 1.0},
                        {3.0, 2.0, 2.0, 3.0},     {2.0, 3.0, 2.0, 3.0},
                        {-kInf, kInf, -kInf, kInf}};
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.a << ", " << c.b);
    EXPECT_TRUE(sameDouble(dminif(c.a, c.b), c.min));
    EXPECT_TRUE(sameDouble(dmaxf(c.a, c.b), c.max));
  }
}

// The rows with -1 also catch an unsigned comparison, where -1 would become the largest value.
TEST(ScalarHelpers, IntegerMinAndMaxCompareSigned) {
  struct Case { int a, b, min, max; };
  // the extremes catch a comparison through a - b, which overflows
  const Case cases[] = {{3, 2, 2, 3},   {2, 3, 2, 3},     {-1, 1, -1, 1},
                        {5, 5, 5, 5},   {INT_MIN, INT_MAX, INT_MIN, INT_MAX},
                        {INT_MAX, INT_MIN, INT_MIN, INT_MAX}, {INT_MAX, -1, -1, INT_MAX}};
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.a << ", " << c.b);
    EXPECT_EQ(iminif(c.a, c.b), c.min);
    EXPECT_EQ(imaxf(c.a, c.b), c.max);
  }
}

TEST(ScalarHelpers, IroundfRoundsHalvesAwayFromZeroAndSaturates) {
  // Adding 0.5 to this neighbour of 0.5 lands midway between 1 - 2^-53 and 1, and the tie goes to
  // even, 1.0.
  const double belowHalf = std::nextafter(0.5, 0.0);
  struct Case { double x; int expected; };
  // The limit applies after the shift by half: 2147483647.4 becomes 2147483647.9 and still
  // truncates to INT_MAX, while 2147483647.5 becomes 2^31, which no int holds; converting that
  // directly would be undefined.
  const Case cases[] = {
      {2.5, 3}, {-2.5, -3}, {-0.2, 0}, {1.4, 1}, {0.0, 0}, {-0.0, 0},
      // the sum with 0.5 rounds to 1.0 in double before the truncation
      {belowHalf, 1}, {-belowHalf, -1},
      {2147483646.5, INT_MAX}, {2147483647.4, INT_MAX}, {-2147483648.4, INT_MIN},
      // shifted values outside the int range saturate
      {2147483647.5, INT_MAX}, {-2147483648.5, INT_MIN}, {1e300, INT_MAX},
      {-1e300, INT_MIN}, {kInf, INT_MAX}, {-kInf, INT_MIN},
      {kNaN, 0}, {-kNaN, 0},
  };
  for (const Case &c : cases) {
    // Hexadecimal output keeps belowHalf distinct from 0.5, which six digits would not.
    SCOPED_TRACE(::testing::Message() << std::hexfloat << c.x);
    EXPECT_EQ(iroundf(c.x), c.expected);
  }
}

}  // namespace
