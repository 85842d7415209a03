// dense.h - the Cholesky factor, log determinant and inverse of a dense symmetric
// positive definite matrix, for the Newton steps and the certificate's factor.
// Internal to the package.
//
// A is column-major, n by n, with leading dimension n.  The factor is recursive: A is
// split near the middle (at a multiple of 8), the leading block is factored, the panel
// below it solved against that factor, the trailing block updated by a cache-blocked
// product (packed operands, a register tile of accumulators) and then factored in turn.
// The inverse W = A^-1 = L^-T L^-1 follows from the factor by the same splitting: L is
// inverted in place (M22 = L22^-1, M21 = -M22 L21 L11^-1, M11 = L11^-1), then M'M
// formed in place, 2n^3/3 operations in all, in the order of operations whose residual
// A W - I is that of the reference LAPACK's (a recurrence for W from the bottom up,
// W21 = -W22 L21 L11^-1, has the same count but a residual some times larger when A is
// near singular).
//
// Both use fused multiply-adds where the processor has them and sum in blocks, so their
// rounding differs from LAPACK's, but the order of operations depends on n alone: the
// same input gives the same bits from run to run on one machine.  The kernel is compiled
// twice, generically and on x86-64 with GCC for AVX2 and FMA (denseWideKernel()); the
// compilation is chosen once per process.  Nothing here throws, and nothing allocates but
// the threads' pool (without which the work runs on the calling thread): the caller
// passes scratch of spdWork(n, threads) doubles (any alignment).
//
// On more than one thread the large steps are shared out: the trailing updates by
// columns, the triangular solves by rows and the triangular multiplies by columns of
// their right-hand sides.  Each thread forms its own entries with the same sums in the
// same order as a single thread does, so the bits are those of one thread whatever the
// count.  The threads are the fit's (threads.h), opened for the call unless they are
// open already.
#ifndef DORNELT_DENSE_H
#define DORNELT_DENSE_H

#include <cstddef>

#include "settings.h"    // kMaxThreads
#include "widekernel.h"  // DORNELT_WIDE_KERNEL

// The register tiles' loops have constant trip counts, but GCC at -O2 unrolls none of
// them and then keeps the accumulators in memory: unrolled, they are registers.
#if defined(__GNUC__)
# define DORNELT_DENSE_UNROLL _Pragma("GCC unroll 8")
#else
# define DORNELT_DENSE_UNROLL
#endif

namespace dornelt {

// Doubles of scratch that spdFactor and spdInverse need for order n on `threads` threads
// (taken as 1 below 1, as kMaxThreads above it): threads times at most 122,888
// (0.98 MB), reached from n = 377 on; fewer below.
std::size_t spdWork(int n, int threads = 1) noexcept;

// The lower Cholesky factor L (A = L L') of the symmetric A, in place in its lower
// triangle; only the lower triangle is read and the strict upper triangle is left
// untouched.  Returns true and sets *logdet = log det A when A is numerically positive
// definite; returns false, with *logdet unchanged and the lower triangle garbage, as soon
// as a pivot is not a positive finite number (a NaN or an infinity in the lower triangle
// included).  n = 0 gives true and log det 0; n < 0 gives false.
bool spdFactor(double *A, int n, double *logdet, double *work, int threads = 1) noexcept;

// The inverse of the symmetric A in place, both triangles filled (exactly symmetric),
// and *logdet = log det A.  Only the lower triangle of A is read.  Returns false as
// spdFactor does, and A then holds garbage.
bool spdInverse(double *A, int n, double *logdet, double *work, int threads = 1) noexcept;

// The inverse of A in place, both triangles, from its factor L that spdFactor left in the
// lower triangle (the strict upper triangle is overwritten).
void spdInverseFromFactor(double *A, int n, double *work, int threads = 1) noexcept;

// The two compilations (spdFactor and spdInverse take the wide one when the processor
// has AVX2 and FMA).  The generic one runs on any processor; they differ in rounding.
bool spdFactorGeneric(double *A, int n, double *logdet, double *work,
                      int threads = 1) noexcept;
bool spdInverseGeneric(double *A, int n, double *logdet, double *work,
                       int threads = 1) noexcept;
void spdInverseFromFactorGeneric(double *A, int n, double *work, int threads = 1) noexcept;
bool denseWideKernel() noexcept;
#if DORNELT_WIDE_KERNEL
bool spdFactorWide(double *A, int n, double *logdet, double *work, int threads = 1) noexcept;
bool spdInverseWide(double *A, int n, double *logdet, double *work, int threads = 1) noexcept;
void spdInverseFromFactorWide(double *A, int n, double *work, int threads = 1) noexcept;
#endif


}  // namespace dornelt

#endif
