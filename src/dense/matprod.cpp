// The dense product E = A B of the certificate's residual: the generic compilation of
// its body, and the choice, made once per process, of the wide one where the processor
// has it.
#include <cstddef>

#include "dornelt.h"
#include "matprod.h"
#include "matprod_kernel.h"
#include "fpcontract.h"  // always the last include

void real_matprodgeneric(int m, int w, const double *A, int lda, const double *B, int ldb,
                         double *E, int lde) {
  dornelt::matprodKernel(m, w, A, lda, B, ldb, E, lde);
}

// The processor is asked here, in generic code: the wide file may use AVX2 anywhere.
int real_matprodwide(int m, int w, const double *A, int lda, const double *B, int ldb,
                     double *E, int lde) {
#if DORNELT_WIDE_MATPROD
  static const bool available = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  if (available) {
    dornelt::matprodWide(m, w, A, lda, B, ldb, E, lde);
    return 1;
  }
#else
  (void)m, (void)w, (void)A, (void)lda, (void)B, (void)ldb, (void)E, (void)lde;
#endif
  return 0;
}

void real_matprod(int m, int w, const double *A, int lda, const double *B, int ldb,
                  double *E, int lde) {
  if (!real_matprodwide(m, w, A, lda, B, ldb, E, lde))
    dornelt::matprodKernel(m, w, A, lda, B, ldb, E, lde);
}
