// Timings of the dense factor and inverse (src/dense/dense.h) against the
// LAPACK the package links (dpotrf, and dpotrf then dpotri), in one process: for each
// order, every method runs once per repetition on a fresh copy of the same matrix, the
// order of the methods rotated from one repetition to the next, and the medians are
// reported.  The inverse's time includes mirroring its lower triangle; LAPACK's does not.
//
//   dornelt_dense_bench [--reps=R] [--generic] [--threads=T,T,...] [n ...]
//                                                       (default: 500 1000 2000 3000)
//
// --generic also times the generic compilation; --threads also times the factor and the
// inverse on each of those thread counts (scratch of spdWork(n, T) doubles), in the same
// rotation.  The matrix is 0.6^|i-j| + 0.5 u u' with
// u uniform on (-1, 1): positive definite, and the kernels' work does not depend on the
// numbers.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "dense.h"

extern "C" {
void dpotrf_(const char *uplo, const int *n, double *A, const int *lda, int *info,
             std::size_t uploLength);
void dpotri_(const char *uplo, const int *n, double *A, const int *lda, int *info,
             std::size_t uploLength);
}

namespace {

std::vector<double> benchMatrix(int n) {
  std::mt19937_64 gen(20240611);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  std::vector<double> u(n), A(static_cast<std::size_t>(n) * n);
  for (double &v : u) v = uniform(gen);
  std::vector<double> powers(n);
  powers[0] = 1.0;
  for (int d = 1; d < n; ++d) powers[d] = 0.6 * powers[d - 1];
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i)
      A[i + static_cast<std::size_t>(j) * n] = powers[std::abs(i - j)] + 0.5 * u[i] * u[j];
  return A;
}

struct Method {
  std::string name;
  double flops;  // for the rate
  std::function<bool(double *, int)> run;
  std::vector<double> seconds;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : 0.5 * (v[m - 1] + v[m]);
}

}  // namespace

int main(int argc, char **argv) {
  int reps = 5;
  bool generic = false;
  std::vector<int> sizes, threadCounts;
  for (int a = 1; a < argc; ++a) {
    if (std::strncmp(argv[a], "--reps=", 7) == 0)
      reps = std::atoi(argv[a] + 7);
    else if (std::strncmp(argv[a], "--threads=", 10) == 0)
      for (const char *p = argv[a] + 10; *p;) {
        char *end;
        const long t = std::strtol(p, &end, 10);
        if (end == p) break;
        if (t >= 1) threadCounts.push_back(static_cast<int>(t));
        p = *end == ',' ? end + 1 : end;
      }
    else if (std::strcmp(argv[a], "--generic") == 0)
      generic = true;
    else
      sizes.push_back(std::atoi(argv[a]));
  }
  if (sizes.empty()) sizes = {500, 1000, 2000, 3000};
  if (reps < 1) reps = 1;

  std::printf("wide compilation: %s; %d repetitions, medians in seconds\n",
              dornelt::denseWideKernel() ? "yes" : "no", reps);
  std::printf("%6s %12s %12s %8s %12s %14s %8s %10s %10s\n", "n", "spdFactor", "dpotrf",
              "ratio", "spdInverse", "dpotrf+dpotri", "ratio", "GF/s fac", "GF/s inv");
  for (int n : sizes) {
    const std::vector<double> A = benchMatrix(n);
    int most = 1;
    for (int t : threadCounts) most = std::max(most, t);
    std::vector<double> work(dornelt::spdWork(n, most)), B(A.size());
    const double cube = static_cast<double>(n) * n * n;
    double logdet = 0.0;
    std::vector<Method> methods = {
        {"spdFactor", cube / 3,
         [&](double *M, int m) { return dornelt::spdFactor(M, m, &logdet, work.data()); }, {}},
        {"spdInverse", cube,
         [&](double *M, int m) { return dornelt::spdInverse(M, m, &logdet, work.data()); }, {}},
        {"dpotrf", cube / 3,
         [](double *M, int m) {
           int info = 0;
           dpotrf_("L", &m, M, &m, &info, 1);
           return info == 0;
         }, {}},
        {"dpotrf+dpotri", cube,
         [](double *M, int m) {
           int info = 0;
           dpotrf_("L", &m, M, &m, &info, 1);
           if (info == 0) dpotri_("L", &m, M, &m, &info, 1);
           return info == 0;
         }, {}},
    };
    if (generic) {
      methods.push_back({"generic spdFactor", cube / 3, [&](double *M, int m) {
                           return dornelt::spdFactorGeneric(M, m, &logdet, work.data());
                         }, {}});
      methods.push_back({"generic spdInverse", cube, [&](double *M, int m) {
                           return dornelt::spdInverseGeneric(M, m, &logdet, work.data());
                         }, {}});
    }
    const std::size_t shared = methods.size();
    for (int t : threadCounts) {
      methods.push_back({"spdFactor", cube / 3, [&, t](double *M, int m) {
                           return dornelt::spdFactor(M, m, &logdet, work.data(), t);
                         }, {}});
      methods.push_back({"spdInverse", cube, [&, t](double *M, int m) {
                           return dornelt::spdInverse(M, m, &logdet, work.data(), t);
                         }, {}});
    }
    const std::size_t count = methods.size();
    for (int r = 0; r < reps; ++r)
      for (std::size_t k = 0; k < count; ++k) {
        Method &method = methods[(k + r) % count];
        B = A;
        const auto start = std::chrono::steady_clock::now();
        const bool ok = method.run(B.data(), n);
        const auto stop = std::chrono::steady_clock::now();
        if (!ok) {
          std::fprintf(stderr, "%s failed at n = %d\n", method.name.c_str(), n);
          return 1;
        }
        method.seconds.push_back(std::chrono::duration<double>(stop - start).count());
      }
    std::vector<double> t(count);
    for (std::size_t k = 0; k < count; ++k) t[k] = median(methods[k].seconds);
    std::printf("%6d %12.4f %12.4f %8.1f %12.4f %14.4f %8.1f %10.1f %10.1f\n", n, t[0], t[2],
                t[2] / t[0], t[1], t[3], t[3] / t[1], cube / 3 / t[0] * 1e-9, cube / t[1] * 1e-9);
    if (generic)
      std::printf("%6s generic: spdFactor %.4f (%.1f times dpotrf), spdInverse %.4f (%.1f "
                  "times dpotrf+dpotri)\n",
                  "", t[4], t[2] / t[4], t[5], t[3] / t[5]);
    for (std::size_t q = 0; q < threadCounts.size(); ++q) {
      const double f = t[shared + 2 * q], v = t[shared + 2 * q + 1];
      std::printf("%6s %2d threads: spdFactor %.4f (%.2f times one thread, %.1f GF/s), "
                  "spdInverse %.4f (%.2f times, %.1f GF/s)\n",
                  "", threadCounts[q], f, t[0] / f, cube / 3 / f * 1e-9, v, t[1] / v,
                  cube / v * 1e-9);
    }
    std::fflush(stdout);
  }
  return 0;
}
