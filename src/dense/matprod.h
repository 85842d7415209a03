// matprod.h - the two compilations of the dense product behind real_matprod.  Internal
// to matprod.cpp and matprod_wide.cpp.
#ifndef DORNELT_MATPROD_H
#define DORNELT_MATPROD_H

// The wide compilation needs GCC's target pragma and x86-64.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
# define DORNELT_WIDE_MATPROD 1
#else
# define DORNELT_WIDE_MATPROD 0
#endif

#if DORNELT_WIDE_MATPROD
namespace dornelt {
// The AVX2 compilation of the product; the processor must have AVX2.
void matprodWide(int m, int w, const double *A, int lda, const double *B, int ldb,
                 double *E, int lde) noexcept;
}  // namespace dornelt
#endif

#endif
