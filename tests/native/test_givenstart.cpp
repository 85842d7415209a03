// The barrier from a given start (givenstart.cpp): a start on its bound by rounding moved
// strictly inside, a start outside by more refused, and the statuses of barrierFromStart,
// its scratch given back on every path.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "barrier_problems.h"
#include "givenstart.h"
#include "scratch_faults.h"
#include "test_support.h"

namespace {

// Checks the move-inside step alone on single entries, then the whole barrier run that starts from
// a given matrix. The single-entry cases come from a table that pairs a start with the expected
// verdict and the expected kind of result. The full runs go through one helper that owns the
// matrices and the trace, so each test only builds a start and reads back the status, the matrices
// and the report. The allocation test also relies on process-wide fault and block counters, which
// it must arm and disarm around the call.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// ---- pullInside ---------------------------------------------------------------------

// One entry (n = 1) of data s and width w, read through the scale d (0 for none).
struct PullCase {
  const char *name;
  double s, w, d, u;
  bool ok;
  // What u must be after the call: its old value, strictly within the width on its old side, or
  // exactly the data value.
  enum { same, inside, centre } after;
};

// The rows bracket the tolerance: at width 0.5 an excess of 1e-15 is forgiven and one of 1e-12 is
// not. At width 0 not even one ulp is.
const PullCase kPullCases[] = {
    {"inside: unchanged", 1.0, 0.5, 0, 1.2, true, PullCase::same},
    {"on the upper bound", 1.0, 0.5, 0, 1.5, true, PullCase::inside},
    {"on the lower bound", 1.0, 0.5, 0, 0.5, true, PullCase::inside},
    {"outside by less than the rounding", 1.0, 0.5, 0, 1.5 + 1e-15, true, PullCase::inside},
    {"outside by more", 1.0, 0.5, 0, 1.5 + 1e-12, false, PullCase::same},
    {"not a number", 1.0, 0.5, 0, kNaN, false, PullCase::same},
    {"width 0, at S", 1.0, 0.0, 0, 1.0, true, PullCase::same},
    {"width 0, an ulp off S", 1.0, 0.0, 0, std::nextafter(1.0, 2.0), false, PullCase::same},
    {"free entry, any finite value", 1.0, kInf, 0, 1e300, true, PullCase::same},
    {"free entry, infinite", 1.0, kInf, 0, kInf, false, PullCase::same},
    // A width below the rounding of S: halfway to the centre rounds to S itself.
    {"width below an ulp of S", 1.0, 1e-20, 0, std::nextafter(1.0, 2.0), true, PullCase::centre},
    // Scaled by 2: data 4, width 2.
    {"scaled, on the bound", 1.0, 0.5, 2.0, 6.0, true, PullCase::inside},
    {"scaled, on the unscaled bound", 1.0, 0.5, 2.0, 1.5, false, PullCase::same},
};

TEST(PullInside, MovesARoundedStartInsideAndRefusesOneOutside) {
  for (const PullCase &c : kPullCases) {
    SCOPED_TRACE(c.name);
    const double scale = c.d;
    // With no width array, the one width c.w serves the entry; a null scale leaves data and width
    // as given.
    const dornelt::Widths w{nullptr, c.w, 1, c.d > 0 ? &scale : nullptr};
    // Both are read back through w, so the checks below use scaled units: with d = 2, u = 1.5 is
    // 2.5 from the data 4, more than the width 2, and is refused.
    const double data = w.data(&c.s, 0, 0), width = w.at(0, 0);
    double u = c.u;
    EXPECT_EQ(dornelt::pullInside(&c.s, &u, w, 1), c.ok);
    switch (c.after) {
      case PullCase::same:
        // A plain equality would fail on the NaN row, as NaN never equals itself. Refused rows
        // land here too: a refusal must not alter u.
        EXPECT_TRUE(sameDouble(u, c.u));
        break;
      case PullCase::inside:
        EXPECT_LT(std::fabs(u - data), width);
        EXPECT_EQ(std::signbit(u - data), std::signbit(c.u - data)) << "the same side of S";
        EXPECT_LE(std::fabs(u - c.u), 16 * kEps * (std::fabs(data) + width)) << "by the rounding";
        break;
      case PullCase::centre:
        // No double other than 1.0 lies within 1e-20 of 1.0, so the only possible landing place is
        // the data itself.
        EXPECT_EQ(u, data);
        break;
    }
  }
}

// ---- barrierFromStart ---------------------------------------------------------------

dornelt::BarrierSettings fromStartSettings() { return {1e-8, 0.0, 200, 3, 100.0, 0.5, 0.0}; }

struct FromStart {
  dornelt::GivenStart status;
  std::vector<double> U, X;
  dornelt::BarrierReport report;
};

// U is taken by value and moved into the result, where the solver updates it in place; the
// caller's start survives for comparison.
FromStart fromStart(const BarrierProblem &p, std::vector<double> U) {
  const dornelt::BarrierSettings s = fromStartSettings();
  // One row more than the maximum number of rounds.
  std::vector<double> trace(static_cast<size_t>(s.maxRounds + 1) * dornelt::kTraceColumns);
  FromStart r{dornelt::GivenStart::noMemory, std::move(U), std::vector<double>(p.n * p.n, -1.0),
              dornelt::BarrierReport{}};
  r.status = dornelt::barrierFromStart(p.S.data(), p.widths(), r.U.data(), r.X.data(), p.n, s,
                                       trace.data(), nullptr, &r.report);
  return r;
}

TEST(BarrierFromStart, RunsFromAStartOnItsBound) {
  const BarrierProblem p = barrierProblem(8, 21, 0.2);
  std::vector<double> U = p.U();
  const int ij = 2 + 5 * p.n, ji = 5 + 2 * p.n;
  // Both mirrored entries are set, 42 and 21 for n = 8, so that the start stays symmetric.
  U[ij] = U[ji] = p.S[ij] + p.W[ij];  // on the bound of one pair
  const FromStart r = fromStart(p, U);
  ASSERT_EQ(r.status, dornelt::GivenStart::ran);
  EXPECT_EQ(r.report.status, dornelt::FitStatus::converged);
  // Strict on every entry, so the bound the start sat on must have been left.
  for (int e = 0; e < p.n * p.n; ++e) ASSERT_LT(std::fabs(r.U[e] - p.S[e]), p.W[e]) << e;
  EXPECT_LE(inverseResidual(r.U, r.X, p.n), 1e-10);
}

TEST(BarrierFromStart, RefusesAStartOutsideOrNotPositiveDefinite) {
  const BarrierProblem p = barrierProblem(8, 22, 0.2);
  std::vector<double> outside = p.U();
  // Twice the width from S is far beyond what rounding explains.
  outside[1 + 3 * p.n] = outside[3 + 1 * p.n] = p.S[1 + 3 * p.n] + 2.0 * p.W[1 + 3 * p.n];
  EXPECT_EQ(fromStart(p, outside).status, dornelt::GivenStart::outsideBox);
  // Inside the box |U - S| < 0.5, but det U = 1 - 1.3^2 < 0.
  BarrierProblem q{2, {1.0, 0.9, 0.9, 1.0}, std::vector<double>(4, 0.5), std::vector<double>(4),
                   {}, 0.0, false};
  // The off-diagonal distance is |1.3 - 0.9| = 0.4, so only definiteness can fail: the determinant
  // is -0.69.
  EXPECT_EQ(fromStart(q, {1.0, 1.3, 1.3, 1.0}).status, dornelt::GivenStart::notPositiveDefinite);
}

TEST(BarrierFromStart, AFailedAllocationRunsNothingAndHoldsNothing) {
  const BarrierProblem p = barrierProblem(6, 23, 0.2);
  for (int f : {1, 2}) {  // the scratch, then the order
    SCOPED_TRACE(::testing::Message() << "allocation " << f);
    // A baseline, so the check below compares against blocks already live rather than against
    // zero.
    const long live = dornelt::scratchLiveBlocks();
    dornelt::failAllocationAfter(f);
    const FromStart r = fromStart(p, p.U());
    // Disarmed before any assertion can leave the test, or the fault could reach later ones.
    dornelt::failAllocationAfter(0);
    EXPECT_EQ(r.status, dornelt::GivenStart::noMemory);
    const std::vector<double> U0 = p.U();
    for (int e = 0; e < p.n * p.n; ++e) ASSERT_EQ(bitsOf(r.U[e]), bitsOf(U0[e])) << e;
    // With f = 2 the first block was already obtained, so this shows that it was released on the
    // failure path.
    EXPECT_EQ(dornelt::scratchLiveBlocks(), live);
  }
}

}  // namespace
