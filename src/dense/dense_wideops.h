// dense_wideops.h - the vector operations of the wide compilation of the dense kernels'
// register tile (dense_tile.h's VectorTile): four doubles a vector, each term one fused
// multiply-add.  Included by each file that compiles a kernel for AVX2 and FMA
// (dense_wide.cpp, data_wide.cpp), after <immintrin.h> and the target pragma.
#ifndef DORNELT_DENSE_WIDEOPS_H
#define DORNELT_DENSE_WIDEOPS_H

namespace dornelt {
namespace {

struct WideOps {
  typedef __m256d type;
  static const int lanes = 4;
  static type load(const double *p) noexcept { return _mm256_loadu_pd(p); }
  static void store(double *p, type v) noexcept { _mm256_storeu_pd(p, v); }
  static type zero() noexcept { return _mm256_setzero_pd(); }
  static type broadcast(const double *p) noexcept { return _mm256_broadcast_sd(p); }
  static type add(type a, type b, type c) noexcept { return _mm256_fmadd_pd(a, b, c); }
  static type subtract(type a, type b, type c) noexcept { return _mm256_fnmadd_pd(a, b, c); }
};

}  // namespace
}  // namespace dornelt

#endif
