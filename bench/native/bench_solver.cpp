// Timings of the column subproblem (exact and incremental), of one sweep, and of the
// matrix-vector products that bound the exact subproblem from below.
//
// Problem of order n: S = toeplitz(0.6^|i-j|), rho = 0.1, U = S + (rho/2) I inside the
// box, X = U^-1; column k = 0 gives the subproblem of order m = n - 1 with
// redInv = (U without row and column 0)^-1.  tol = -1 makes every column gap pass the
// test, so each call does its full coordinate pass; inputs are only read, so every
// iteration repeats the same work.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dornelt.h"

namespace {

const double kRho = 0.1;
const double kMu = 1e-3;
const double kTol = -1.0;

struct Problem {
  int n;
  std::vector<double> S, U, X;
};

Problem makeProblem(int n) {
  Problem p{n, std::vector<double>(n * n), std::vector<double>(n * n),
            std::vector<double>(n * n)};
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) p.S[i + j * n] = std::pow(0.6, std::abs(i - j));
  p.U = p.S;
  for (int i = 0; i < n; ++i) p.U[i + i * n] += kRho / 2;
  real_inverse(p.U.data(), n, p.X.data());
  std::vector<double> sym(n * n);
  symmetrize(p.X.data(), sym.data(), n);
  p.X = sym;
  return p;
}

struct Column {
  int m;
  std::vector<double> redInv, sCol, uCol, newCol;
  double sDiag, uDiag, newDiag;
};

Column makeColumn(int m) {
  const int n = m + 1;
  const Problem p = makeProblem(n);
  Column c{m, std::vector<double>(m * m), std::vector<double>(m), std::vector<double>(m),
           std::vector<double>(m), p.S[0], p.U[0], 0.0};
  std::vector<double> minor(m * m);
  for (int j = 0; j < m; ++j)
    for (int i = 0; i < m; ++i) minor[i + j * m] = p.U[(i + 1) + (j + 1) * n];
  real_inverse(minor.data(), m, c.redInv.data());
  for (int i = 0; i < m; ++i) {
    c.sCol[i] = p.S[i + 1];
    c.uCol[i] = p.U[i + 1];
  }
  return c;
}

template <void (*Update)(const double *, const double *, double, double, double,
                         const double *, double, double *, double *, int, double)>
void BM_Column(benchmark::State &state) {
  Column c = makeColumn(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    Update(c.redInv.data(), c.sCol.data(), c.sDiag, kMu, kRho, c.uCol.data(), c.uDiag,
           c.newCol.data(), &c.newDiag, c.m, kTol);
    benchmark::DoNotOptimize(c.newCol.data());
    benchmark::ClobberMemory();
  }
  state.counters["size"] = static_cast<double>(c.m);
}

// The m products w = A*y of order m that the exact subproblem forms for its m
// coordinates (it forms two more, for the gap test and the diagonal step).
void BM_MProducts(benchmark::State &state) {
  Column c = makeColumn(static_cast<int>(state.range(0)));
  std::vector<double> w(c.m);
  for (auto _ : state) {
    for (int i = 0; i < c.m; ++i)
      cblasR_dgemv(102, 111, c.m, c.m, 1.0, c.redInv.data(), c.m, c.uCol.data(), 1, 0.0,
                   w.data(), 1);
    benchmark::DoNotOptimize(w.data());
    benchmark::ClobberMemory();
  }
  state.counters["size"] = static_cast<double>(c.m);
}

template <double (*Sweep)(const double *, double *, double, double, double, int *, int, int,
                          double *, double, int)>
void BM_Sweep(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  const Problem p = makeProblem(n);
  std::vector<double> U(n * n), X(n * n), keys(n + 1);
  std::vector<int> colOrder(n);
  cmpvec = keys.data();
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(U.data(), p.U.data(), sizeof(double) * n * n);
    std::memcpy(X.data(), p.X.data(), sizeof(double) * n * n);
    state.ResumeTiming();
    const double gap = Sweep(p.S.data(), U.data(), kRho, kMu, kTol, colOrder.data(), n, n,
                             X.data(), static_cast<double>(n), 1);
    benchmark::DoNotOptimize(gap);
    benchmark::ClobberMemory();
  }
  cmpvec = nullptr;
  state.counters["size"] = static_cast<double>(n);
}

}  // namespace

BENCHMARK(BM_Column<cdIndexUpdate>)->Name("cdIndexUpdate")
    ->Arg(50)->Arg(100)->Arg(200)->Arg(400)->Arg(800)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MProducts)->Name("mProducts")
    ->Arg(50)->Arg(100)->Arg(200)->Arg(400)->Arg(800)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Column<cdIndexUpdateInc>)->Name("cdIndexUpdateInc")
    ->Arg(50)->Arg(100)->Arg(200)->Arg(400)->Arg(800)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sweep<coordDescent>)->Name("coordDescent")
    ->Arg(25)->Arg(50)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sweep<coordDescentInc>)->Name("coordDescentInc")
    ->Arg(50)->Arg(100)->Arg(200)->Arg(400)->Arg(800)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
