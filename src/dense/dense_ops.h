// dense_ops.h - the vector operations of the generic compilation of the dense kernels'
// register tile (dense_tile.h's VectorTile): two doubles a vector, a multiply and an add,
// each rounded.  Included, in its own unnamed namespace, by each file that compiles a
// kernel generically (dense.cpp, data.cpp); where the compiler has no vector types the
// two lanes are plain doubles.  The includer has <cstring> already (before vectorize.h).
#ifndef DORNELT_DENSE_OPS_H
#define DORNELT_DENSE_OPS_H

namespace dornelt {
namespace {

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

#endif
