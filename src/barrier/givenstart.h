// givenstart.h - the barrier from a start that the caller gives: the start moved strictly
// inside the box where a fit left it on the bound, its scratch taken, and the rounds run
// (runBarrierFrom).  Internal to the package.
#ifndef DORNELT_GIVENSTART_H
#define DORNELT_GIVENSTART_H

#include "rounds.h"
#include "widths.h"

namespace dornelt {

// The start U (n by n, in the scale of w) moved inside every box (on it for a width of
// 0): an entry within rounding of its bound is moved strictly inside, by the rounding of
// U_ij; false, with U partly moved, when an entry is outside by more (or not finite where
// its width is infinite, or off S_ij where its width is 0).
bool pullInside(const double *S, double *U, const Widths &w, int n) noexcept;

// What barrierFromStart did.
enum class GivenStart : int { ran, outsideBox, notPositiveDefinite, noMemory };

// The barrier from the start U (overwritten by the fit's U) with X = U^-1 on return, once
// U is pulled inside the box: 5n doubles and n ints of scratch from the scratch allocator,
// runBarrierFrom with the trace and interrupt callback as it takes them, the report in
// *report when the rounds ran.
GivenStart barrierFromStart(const double *S, const Widths &w, double *U, double *X, int n,
                            const BarrierSettings &settings, double *trace,
                            bool (*interrupted)(), BarrierReport *report) noexcept;

}  // namespace dornelt

#endif
