// The data's matrix (data.h): the generic compilation of its body, and the choice, made
// once per process with the dense kernels' (denseWideKernel()), of the wide one where the
// processor has it.
#include <cmath>
#include <cstddef>
#include <cstring>
#include <utility>

#include "cbuffer.h"
#include "data.h"
#include "dense.h"
#include "threads.h"
#include "vectorize.h"  // after the standard headers, before the body
#include "dense_tile.h"

namespace dornelt {
namespace {

// The generic tile's vector of two doubles, as the dense kernels' generic compilation has
// it (dense.cpp): a multiply and an add, each rounded.
#if defined(__GNUC__)
struct PairOps {
  typedef double type __attribute__((vector_size(16)));
  static const int lanes = 2;
  static type load(const double *p) noexcept {
    type v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  static void store(double *p, type v) noexcept { std::memcpy(p, &v, sizeof v); }
  static type zero() noexcept { return type{0.0, 0.0}; }
  static type broadcast(const double *p) noexcept {
    const double b = *p;
    return type{b, b};
  }
  static type add(type a, type b, type c) noexcept { return c + a * b; }
  static type subtract(type a, type b, type c) noexcept { return c - a * b; }
};
#else
struct PairOps {
  struct type {
    double v[2];
  };
  static const int lanes = 2;
  static type load(const double *p) noexcept { return type{{p[0], p[1]}}; }
  static void store(double *p, type v) noexcept { p[0] = v.v[0], p[1] = v.v[1]; }
  static type zero() noexcept { return type{{0.0, 0.0}}; }
  static type broadcast(const double *p) noexcept { return type{{*p, *p}}; }
  static type add(type a, type b, type c) noexcept {
    return type{{c.v[0] + a.v[0] * b.v[0], c.v[1] + a.v[1] * b.v[1]}};
  }
  static type subtract(type a, type b, type c) noexcept {
    return type{{c.v[0] - a.v[0] * b.v[0], c.v[1] - a.v[1] * b.v[1]}};
  }
};
#endif

}  // namespace
}  // namespace dornelt

#include "dense_kernel.h"
#include "data_kernel.h"

namespace dornelt {

bool dataGramGeneric(const double *z, int N, int p, const int *cols, int m,
                     bool unitDiagonal, double *S, int threads) noexcept {
  return gramKernel<PairOps>(z, N, p, cols, m, unitDiagonal, S, threads);
}

bool dataScreenGeneric(const double *z, int N, int p, double threshold, DataPairs *found,
                       int threads) noexcept {
  return screenKernel<PairOps>(z, N, p, threshold, found, threads);
}

void dataPairsGeneric(const double *z, int N, int p, const int *i, const int *j,
                      std::size_t k, bool unitDiagonal, double *out, int threads) noexcept {
  pairsKernel<PairOps>(z, N, p, i, j, k, unitDiagonal, out, threads);
}

bool dataGram(const double *z, int N, int p, const int *cols, int m, bool unitDiagonal,
              double *S, int threads) noexcept {
#if DORNELT_WIDE_KERNEL
  if (denseWideKernel()) return dataGramWide(z, N, p, cols, m, unitDiagonal, S, threads);
#endif
  return gramKernel<PairOps>(z, N, p, cols, m, unitDiagonal, S, threads);
}

bool dataScreen(const double *z, int N, int p, double threshold, DataPairs *found,
                int threads) noexcept {
#if DORNELT_WIDE_KERNEL
  if (denseWideKernel()) return dataScreenWide(z, N, p, threshold, found, threads);
#endif
  return screenKernel<PairOps>(z, N, p, threshold, found, threads);
}

void dataPairs(const double *z, int N, int p, const int *i, const int *j, std::size_t k,
               bool unitDiagonal, double *out, int threads) noexcept {
#if DORNELT_WIDE_KERNEL
  if (denseWideKernel()) {
    dataPairsWide(z, N, p, i, j, k, unitDiagonal, out, threads);
    return;
  }
#endif
  pairsKernel<PairOps>(z, N, p, i, j, k, unitDiagonal, out, threads);
}

}  // namespace dornelt
