// Real roots of a cubic and the choice among candidate stationary points.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dornelt.h"
#include "test_support.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
// Exactly representable and not a root of any case below, so comparing with == shows whether a
// slot was written.
const double kSentinel = -12345.0;  // what the untouched slots keep

TEST(RootsOfCubic, CountsAndSlotOrder) {
  struct Case {
    const char *name;
    double a3, a2, a1, a0;
    int count;
    double r0, r1, r2;  // expected contents of all three slots
    // The NaN case needs 0 as well, since EXPECT_NEAR fails on NaN.
    double tolerance;   // 0 for an exact result
  };
  // A repeated root gives count 2: x^3 - 3x + 2 = (x + 2)(x - 1)^2 puts the simple root -2 in slot
  // 0 and the double root 1 in slot 1, while a triple root fills both slots with the same value.
  const Case cases[] = {
      {"2x^3 - 16: one real root", 2, 0, 0, -16, 1, 2.0, kSentinel, kSentinel, 0},
      {"x^3 - 3x + 2: Q = H = -1, disc exactly 0", 1, 0, -3, 2, 2, -2.0, 1.0, kSentinel, 0},
      {"(x - 1)^3: triple root", 1, -3, 3, -1, 2, 1.0, 1.0, kSentinel, 0},
      {"x^3: all zero", 1, 0, 0, 0, 2, 0.0, 0.0, kSentinel, 0},
      {"x^3 - 6x^2 + 11x - 6: largest, smallest, middle", 1, -6, 11, -6, 3, 3, 1, 2, 1e-12},
      {"scaled by -2: the same roots", -2, 12, -22, 12, 3, 3, 1, 2, 1e-12},
      {"leading coefficient 0: three NaN", 0, 1, -3, 2, 3, kNaN, kNaN, kNaN, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    double roots[3] = {kSentinel, kSentinel, kSentinel};
    ASSERT_EQ(rootsofCubic(c.a3, c.a2, c.a1, c.a0, roots), c.count);
    const double expected[3] = {c.r0, c.r1, c.r2};
    for (int k = 0; k < 3; ++k) {
      SCOPED_TRACE(k);
      // Slots at or past the count are compared exactly even in the tolerance cases, so a stray
      // write there fails. The == treats +0 and -0 as equal, so the sign of a zero root is not
      // pinned.
      if (c.tolerance > 0 && k < c.count)
        EXPECT_NEAR(roots[k], expected[k], c.tolerance);
      else
        EXPECT_TRUE(std::isnan(expected[k]) ? std::isnan(roots[k]) : roots[k] == expected[k])
            << roots[k];
    }
  }
}

// Candidates of phi(t) = -log(g(t)) - 2mu log(t + rho - center) - 2mu log(rho - t + center).
struct Phi { double quadA, quadB, quadC, mu, center, rho; };
// Even in t, so only the distance from 0 ranks candidates: 0.5 gives about 0.575, 0.1 about 0.020.
const Phi kBox = {0.0, 0.0, 1.0, 1.0, 0.0, 1.0};         // g = 1: -2 log(1 - t^2), min at 0
// At t = 1.5 the box terms are finite but g = -1.25, so only the check on g can reject that
// candidate.
const Phi kSchur = {-1.0, 0.0, 1.0, 1.0, 1.0, 1.0};      // g = 1 - t^2 on the box (0, 2)
// Here g = t. With box weight mu instead of 2 mu the minimum would move from 4/3 to 3/2, which is
// why 1.5 is the rival candidate in the table.
const Phi kWeight = {0.0, 1.0, 0.0, 0.5, 1.0, 1.0};      // -2 log t - log(2 - t), min at 4/3

double choose(const Phi &p, const double *roots, int count) {
  return minucdobj(roots, count, p.quadA, p.quadB, p.quadC, p.mu, p.center, p.rho);
}

TEST(MinUcdObj, ChoosesTheSmallestObjectiveTiesToTheLowestSlot) {
  struct Case { const char *name; const Phi *phi; double roots[3]; int count; double expected; };
  // The expected values follow a scan from slot 0 that keeps the current best only while its
  // objective is <= the next one. A NaN makes that comparison false, so the later slot takes over:
  // {0.1, NaN, 0.5} goes to NaN, then to 0.5. Infeasible candidates must tie with each other, as
  // +infinity does, for slot 0 to win when all are infeasible.
  const Case cases[] = {
      {"one root is returned unexamined, outside the box", &kBox, {5.0, 0.0, 0.0}, 1, 5.0},
      {"one NaN root is returned as well", &kBox, {kNaN, 0.0, 0.0}, 1, kNaN},
      {"two: the later slot is smaller", &kBox, {0.5, 0.1, 9.0}, 2, 0.1},
      {"two: the earlier slot is smaller", &kBox, {0.1, 0.5, 0.0}, 2, 0.1},
      {"two tied: slot 0 (+0)", &kBox, {+0.0, -0.0, 0.0}, 2, +0.0},
      {"two tied: slot 0 (-0)", &kBox, {-0.0, +0.0, 0.0}, 2, -0.0},
      {"three: the middle slot", &kBox, {0.5, 0.0, -0.3}, 3, 0.0},
      {"three: the last slot", &kBox, {0.5, -0.3, 0.1}, 3, 0.1},
      {"three, slots 1 and 2 tied: slot 1", &kBox, {0.5, +0.0, -0.0}, 3, +0.0},
      {"three, slots 0 and 2 tied: slot 0", &kBox, {-0.0, 0.5, +0.0}, 3, -0.0},
      {"three, slot 0 NaN: slot 1, then slot 2 if smaller", &kBox, {kNaN, 0.5, 0.1}, 3, 0.1},
      {"three, slot 0 NaN, slot 1 best", &kBox, {kNaN, 0.1, 0.5}, 3, 0.1},
      {"two, slot 0 NaN: slot 1", &kBox, {kNaN, 0.5, 0.0}, 2, 0.5},
      {"two, slot 1 NaN: slot 1", &kBox, {0.5, kNaN, 0.0}, 2, kNaN},
      {"three, slot 1 NaN: slot 2", &kBox, {0.1, kNaN, 0.5}, 3, 0.5},
      {"three, slot 2 NaN: slot 2", &kBox, {0.0, 0.5, kNaN}, 3, kNaN},
      {"all infeasible: slot 0", &kBox, {2.0, -3.0, 1.0}, 3, 2.0},
      {"outside the box loses", &kBox, {1.0, 0.9, -1.5}, 3, 0.9},
      {"a non-positive g loses", &kSchur, {1.5, 0.5, 0.0}, 2, 0.5},
      {"box weight is 2 mu", &kWeight, {4.0 / 3.0, 1.5, 0.0}, 2, 4.0 / 3.0},
      {"box weight is 2 mu (swapped)", &kWeight, {1.5, 4.0 / 3.0, 0.0}, 2, 4.0 / 3.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Plain == would not do: it equates +0 with -0, which tell the tied slots apart, and is false
    // for NaN against NaN.
    EXPECT_TRUE(sameDouble(choose(*c.phi, c.roots, c.count), c.expected));
  }
}

TEST(MinUcdObj, ReadsOnlyTheSlotsItIsGiven) {
  double roots[3] = {0.5, 0.25, -0.0};  // slot 2 would win if it were read
  EXPECT_TRUE(sameDouble(choose(kBox, roots, 2), 0.25));
}

TEST(MinWcdObj, SmallerPsiTiesAndNaNGoToW2) {
  // psi(w) = -log(w - q) - mu log(rho + w - center) - mu log(rho - w + center).
  struct Case { const char *name; double w1, w2, q, center, mu, rho, expected; };
  // With q = -1, center 0 and mu = rho = 1, psi is -2 log(1 + w) - log(1 - w), smallest at w =
  // 1/3: 0.2 gives about -0.14 and 0.9 about 1.02. Swapping the two shows that the value decides
  // and not the position.
  const Case cases[] = {
      {"tie: w1 (+0)", +0.0, -0.0, -1.0, 0.0, 1.0, 1.0, +0.0},
      {"tie: w1 (-0)", -0.0, +0.0, -1.0, 0.0, 1.0, 1.0, -0.0},
      {"w2 smaller", 0.9, 0.2, -1.0, 0.0, 1.0, 1.0, 0.2},
      {"w1 smaller", 0.2, 0.9, -1.0, 0.0, 1.0, 1.0, 0.2},
      {"w1 NaN: w2", kNaN, 0.2, -1.0, 0.0, 1.0, 1.0, 0.2},
      {"w2 NaN: w2", 0.2, kNaN, -1.0, 0.0, 1.0, 1.0, kNaN},
      {"w1 not above q loses", -0.5, 0.9, -0.5, 0.0, 1.0, 1.0, 0.9},
      {"both infeasible: w1", 3.0, -3.0, -1.0, 0.0, 1.0, 1.0, 3.0},
      // q = 0, box (0, 2), mu = 1: psi = -2 log w - log(2 - w), minimum at 4/3; with the
      // box at weight 2 mu it would be 6/5.
      {"box weight is mu", 1.2, 4.0 / 3.0, 0.0, 1.0, 1.0, 1.0, 4.0 / 3.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(sameDouble(minwcdobj(c.w1, c.w2, c.q, c.center, c.mu, c.rho), c.expected));
  }
}

}  // namespace
