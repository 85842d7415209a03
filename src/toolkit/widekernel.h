// widekernel.h - whether the wide (AVX2 and FMA) compilations of the dense kernels are
// built: they need GCC's target pragma and x86-64.
#ifndef DORNELT_WIDEKERNEL_H
#define DORNELT_WIDEKERNEL_H

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
# define DORNELT_WIDE_KERNEL 1
#else
# define DORNELT_WIDE_KERNEL 0
#endif

#endif
