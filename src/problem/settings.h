// settings.h - the one table of the fit's settings: each with its name, its default, the
// range a control list may give it, whether it is a whole number, which .Call entries read
// it, and what it means.  The boundary reads every setting by its row (boundary.h,
// setting); dorneltSettingTable gives R the table, from which R builds every control list.
// Rows that no entry reads are the fit's fixed rules (the cold start's fractions, the
// inverse tolerance of the certificate), kept here so that R reads them too.  Internal to
// the package.
#ifndef DORNELT_SETTINGS_H
#define DORNELT_SETTINGS_H

#include <limits>

#include "threads.h"  // kPoolThreads

namespace dornelt {

// The rows of kSettings, in order.
enum class Setting : int {
  maxSteps,
  decrementTol,
  slack,
  interruptSeconds,
  threads,
  maxSeconds,
  tol,
  barrierTol,
  barrierAbsTol,
  barrierRounds,
  barrierSteps,
  passes,
  muDivisor,
  select,
  maxSweeps,
  sweepTol,
  denseStopOrder,
  maskForm,
  startDiagonal,
  startReach,
  startFloor,
  startProjections,
  inverseTolerance
};

// The entries that read a setting from their control list, as bits of SettingRow::entries
// (0: a fixed rule, which no control list gives).
constexpr int kNewtonEntry = 1;   // dorneltNewton
constexpr int kFitEntry = 2;      // dorneltFit
constexpr int kBarrierEntry = 4;  // dorneltBarrier

// name: as a control list names it; value: its default (NaN where every call gives its
// own); lower, upper: the range accepted; integral: a whole number; meaning: what it is,
// in a line.
struct SettingRow {
  const char *name;
  double value;
  double lower;
  double upper;
  bool integral;
  int entries;
  const char *meaning;
};

// The terms the rows below are written in.
namespace settingTerms {
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double none = std::numeric_limits<double>::quiet_NaN();
constexpr int newtonFit = kNewtonEntry | kFitEntry;
constexpr int every = kNewtonEntry | kFitEntry | kBarrierEntry;
constexpr int fitBarrier = kFitEntry | kBarrierEntry;
}  // namespace settingTerms

// The barrier's passes, muDivisor and select were chosen on the benchmark problems
// (bench/RESULTS.md): three passes take a third of the sweeps of one for less than twice
// the cost, and the gap falls about as fast for muDivisor from 20 to 3000.  A block
// stopped short of more than denseStopOrder variables keeps its precision with the inverse
// from a sparse factor (no certified gap where that leaves the box); a smaller one gets
// its covariance in the box and its dense inverse, whose certificate costs some 3 n^3
// operations (a second on one thread near n = 2000).
constexpr SettingRow kSettings[] = {
    {"maxSteps", 1000, 0, 1e6, true, settingTerms::newtonFit,
     "Newton steps at most on a block (dornelt's maxCalls)"},
    {"decrementTol", 1e-24, 0, settingTerms::inf, false, settingTerms::newtonFit,
     "Newton's steps stop once lambda^2 / 2 <= decrementTol * max(1, |f|) with the active "
     "set settled"},
    {"slack", 0.005, 0, 1, false, settingTerms::newtonFit,
     "a start from a dual matrix takes into the active set the pairs whose relative slack "
     "is at most this"},
    {"interruptSeconds", 0.1, 1e-3, settingTerms::inf, false, settingTerms::every,
     "how often, in seconds, the fit asks whether the user interrupted it"},
    {"threads", 1, 1, 64, true, settingTerms::newtonFit,
     "threads of the fit: blocks side by side, the sweeps' bands, the Hessian products, "
     "the dense kernels and the certificate's passes"},
    {"maxSeconds", settingTerms::inf, 0, settingTerms::inf, false, settingTerms::every,
     "seconds the fit may take (Inf for no limit)"},
    {"tol", 1e-7, 0, settingTerms::inf, false, kFitEntry,
     "the relative duality gap asked for (dornelt's tol); the barrier fallback stops at "
     "half of it"},
    {"barrierTol", settingTerms::none, -settingTerms::inf, settingTerms::inf, false,
     kBarrierEntry, "the barrier stops once its relative zeroed gap is at most this"},
    {"barrierAbsTol", 0, -settingTerms::inf, settingTerms::inf, false, kBarrierEntry,
     "or once its absolute zeroed gap is at most this"},
    {"barrierRounds", 100000, 0, 1e6, true, settingTerms::fitBarrier,
     "rounds of the barrier at most, its own budget (enough for any fit that keeps "
     "progressing: it stops on its gap or its stall first)"},
    {"barrierSteps", 50, 0, 1e6, true, kFitEntry,
     "Newton steps at most from the barrier's iterate (and never more than maxSteps)"},
    {"passes", 3, 1, 100, true, settingTerms::fitBarrier,
     "the barrier's coordinate passes over a column before X is updated"},
    {"muDivisor", 100, 1e-300, settingTerms::inf, false, settingTerms::fitBarrier,
     "the barrier's weight mu = gap / (muDivisor * boxed entries)"},
    {"select", 0.5, 0, 1, false, settingTerms::fitBarrier,
     "a barrier round takes the columns holding at least this fraction of the largest "
     "column share of the gap"},
    {"maxSweeps", 1000, 0, 1e6, true, kFitEntry,
     "column sweeps at most on a block (dornelt's maxCalls)"},
    {"sweepTol", 0, 0, settingTerms::inf, false, kFitEntry,
     "0: the sweeps go on to an exact pair; else they also stop once their pair's "
     "estimated gap is a tenth of it"},
    {"denseStopOrder", 1600, 0, 1e9, true, kFitEntry,
     "a block stopped by an interrupt or maxSeconds of at most this order gets the dense "
     "pair; a larger one its precision with the inverse of a sparse factor"},
    {"maskForm", 0, 0, 1, true, kFitEntry,
     "the certificate's support and undecided entries: 0 as two p-by-p logical masks, 1 "
     "as the lists of their pairs i < j"},
    {"startDiagonal", 0.5, 0.5, 0.5, false, 0,
     "the cold start widens the diagonal by this fraction of its width"},
    {"startReach", 0.9, 0.9, 0.9, false, 0,
     "the cold start moves an off-diagonal entry by at most this fraction of its width"},
    {"startFloor", 64, 64, 64, false, 0,
     "a start whose smallest eigenvalue in the unit-diagonal scale is under this times p "
     "times the rounding unit is singular to working precision"},
    {"startProjections", 200, 200, 200, true, 0,
     "eigendecompositions at most of the cold start's last resort"},
    {"inverseTolerance", 1e-8, 1e-8, 1e-8, false, 0,
     "max |X U - I| within this of ||X||_1 ||U||_1 passes for an inverse"}};

constexpr int kSettingCount = static_cast<int>(sizeof(kSettings) / sizeof(kSettings[0]));
static_assert(kSettingCount == static_cast<int>(Setting::inverseTolerance) + 1,
              "a row of kSettings for every Setting");

constexpr const SettingRow &settingRow(Setting s) noexcept {
  return kSettings[static_cast<int>(s)];
}

// The most threads a fit takes; a request for more is taken as this many.  The pool has
// room for them and for the thread that watches the blocks.
constexpr int kMaxThreads = static_cast<int>(settingRow(Setting::threads).upper);
static_assert(kMaxThreads + 1 <= kPoolThreads, "the pool holds the fit's threads");

// max |X U - I| within kInverseTolerance of ||X||_1 ||U||_1 passes for an inverse: the
// residual of a computed inverse of a positive definite U is of order n eps ||X||_1 ||U||_1
// (at most about 1e-11 of the scale for n below 46341), so 1e-8 of the scale separates a
// rounded inverse from a matrix that is not the inverse.
constexpr double kInverseTolerance = settingRow(Setting::inverseTolerance).value;

}  // namespace dornelt

#endif
