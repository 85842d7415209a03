// The data's matrix from prepared columns (src/data/data.h): the Gram matrix against a
// plain sum in row order, the screen against the Gram's entries over a threshold (ties at
// it, negative entries, tiles crossed, degenerate shapes), S at given pairs against the
// Gram bit for bit, the same bits on any number of threads, for both compilations, and
// every scratch allocation failed in turn.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "data.h"
#include "dense.h"
#include "scratch.h"
#include "scratch_faults.h"
#include "test_support.h"
#include "fpcontract.h"  // the plain reference sums below are never fused

namespace {

using Gram = bool (*)(const double *, int, int, const int *, int, bool, double *, int) noexcept;
using Screen = bool (*)(const double *, int, int, double, dornelt::DataPairs *, int) noexcept;
using Pairs = void (*)(const double *, int, int, const int *, const int *, std::size_t, bool,
                       double *, int) noexcept;
struct Compilation {
  const char *name;
  Gram gram;
  Screen screen;
  Pairs pairs;
};

std::vector<Compilation> compilations() {
  std::vector<Compilation> c = {{"generic", dornelt::dataGramGeneric,
                                 dornelt::dataScreenGeneric, dornelt::dataPairsGeneric},
                                {"dispatched", dornelt::dataGram, dornelt::dataScreen,
                                 dornelt::dataPairs}};
#if DORNELT_WIDE_KERNEL
  if (dornelt::denseWideKernel())
    c.push_back({"wide", dornelt::dataGramWide, dornelt::dataScreenWide, dornelt::dataPairsWide});
#endif
  return c;
}

// N by p values on a grid of 1/8 (mostly exact products), some negative.
std::vector<double> gridData(int N, int p, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> d(-16, 16);
  std::vector<double> z(static_cast<std::size_t>(N) * p);
  for (double &v : z) v = d(rng) / 8.0;
  return z;
}

// N by p normal values: products that round, sums whose order shows.
std::vector<double> normalData(int N, int p, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> d(0.0, 1.0);
  std::vector<double> z(static_cast<std::size_t>(N) * p);
  for (double &v : z) v = d(rng) / std::sqrt(static_cast<double>(N));
  return z;
}

// z_i'z_j summed over the rows in order from +0.0: each term rounded (fused false) or by
// one fused multiply-add.
double rowSum(const std::vector<double> &z, int N, int i, int j, bool fused) {
  double s = 0.0;
  for (int l = 0; l < N; ++l) {
    const double a = z[l + static_cast<std::size_t>(i) * N], b = z[l + static_cast<std::size_t>(j) * N];
    s = fused ? std::fma(a, b, s) : s + a * b;
  }
  return s;
}

std::vector<double> gramOf(const Compilation &c, const std::vector<double> &z, int N, int p,
                           bool unit, int threads) {
  std::vector<double> S(static_cast<std::size_t>(p) * p, -1.0);
  EXPECT_TRUE(c.gram(z.data(), N, p, nullptr, p, unit, S.data(), threads));
  return S;
}

struct Found {
  std::vector<int> i, j;
  std::vector<double> value;
};

Found screenOf(const Compilation &c, const std::vector<double> &z, int N, int p, double t,
               int threads) {
  dornelt::DataPairs found{nullptr, 0};
  EXPECT_TRUE(c.screen(z.data(), N, p, t, &found, threads));
  Found f;
  for (std::size_t e = 0; e < found.count; ++e) {
    f.i.push_back(found.pairs[e].i);
    f.j.push_back(found.pairs[e].j);
    f.value.push_back(found.pairs[e].value);
  }
  dornelt::scratchFree(found.pairs);
  return f;
}

bool sameBits(const std::vector<double> &a, const std::vector<double> &b) {
  if (a.size() != b.size()) return false;
  for (std::size_t e = 0; e < a.size(); ++e)
    if (bitsOf(a[e]) != bitsOf(b[e])) return false;
  return true;
}

// Every entry is one sum over the rows in order: the wide compilation's is the fused one,
// the generic one's the plain one (or, where the compiler fuses it, the fused one), the
// same for all entries.  The shapes cross the product's blocks of rows (96), of depth
// (256) and of columns (384) and the tile's edges.
TEST(DataGram, EveryEntryIsOneSumInRowOrder) {
  struct Shape { int N, p; };
  const Shape shapes[] = {{1, 1}, {2, 3}, {7, 13}, {300, 101}, {5, 400}};
  for (const Compilation &c : compilations())
    for (const Shape &s : shapes) {
      SCOPED_TRACE(::testing::Message() << c.name << " N " << s.N << " p " << s.p);
      const std::vector<double> z = normalData(s.N, s.p, 11u + s.p);
      const std::vector<double> S = gramOf(c, z, s.N, s.p, false, 1);
      long plain = 0, fused = 0, neither = 0;
      for (int j = 0; j < s.p; ++j)
        for (int i = 0; i < s.p; ++i) {
          const double v = S[i + static_cast<std::size_t>(j) * s.p];
          const double r = rowSum(z, s.N, i, j, false), f = rowSum(z, s.N, i, j, true);
          const bool isPlain = bitsOf(v) == bitsOf(r), isFused = bitsOf(v) == bitsOf(f);
          plain += isPlain && !isFused;
          fused += isFused && !isPlain;
          neither += !isPlain && !isFused;
          // exactly symmetric: the upper triangle is the lower one
          ASSERT_EQ(bitsOf(v), bitsOf(S[j + static_cast<std::size_t>(i) * s.p])) << i << "," << j;
        }
      EXPECT_EQ(neither, 0);
      EXPECT_TRUE(plain == 0 || fused == 0) << plain << " plain, " << fused << " fused";
      if (std::string(c.name) == "wide") {
        EXPECT_EQ(plain, 0);
      }
    }
}

// Chosen columns (out of order, repeated) give the entries of all columns' Gram; a unit
// diagonal is exactly 1 on every entry of a variable with itself.
TEST(DataGram, ChosenColumnsAndTheUnitDiagonal) {
  const int N = 9, p = 30;
  const std::vector<double> z = normalData(N, p, 3u);
  const std::vector<int> cols = {29, 4, 4, 0, 17};
  const int m = static_cast<int>(cols.size());
  for (const Compilation &c : compilations())
    for (bool unit : {false, true}) {
      SCOPED_TRACE(::testing::Message() << c.name << (unit ? " unit" : ""));
      const std::vector<double> all = gramOf(c, z, N, p, unit, 1);
      std::vector<double> S(static_cast<std::size_t>(m) * m);
      ASSERT_TRUE(c.gram(z.data(), N, p, cols.data(), m, unit, S.data(), 3));
      for (int b = 0; b < m; ++b)
        for (int a = 0; a < m; ++a) {
          const double v = S[a + static_cast<std::size_t>(b) * m];
          if (unit && cols[a] == cols[b]) {
            EXPECT_EQ(bitsOf(v), bitsOf(1.0)) << a << "," << b;
          } else if (cols[a] != cols[b]) {
            EXPECT_EQ(bitsOf(v), bitsOf(all[cols[a] + static_cast<std::size_t>(cols[b]) * p]))
                << a << "," << b;
          }
        }
      for (int i = 0; unit && i < p; ++i) {
        EXPECT_EQ(all[i + static_cast<std::size_t>(i) * p], 1.0);
      }
    }
}

// The screen finds exactly the Gram's entries i < j with |S_ij| > t, with their bits, by
// column j and then row i: ties at t are left out, negative entries count by their size,
// and nothing is found on one column or above every pair.
TEST(DataScreen, FindsTheGramsEntriesOverTheThreshold) {
  struct Case { const char *what; int N, p; double t; };
  const Case cases[] = {{"one column", 4, 1, 0.0},
                        {"two rows", 2, 6, 0.25},
                        {"ties on the grid", 3, 40, 0.5},
                        {"three tiles of columns", 3, 2 * dornelt::kDataTile + 5, 1.0},
                        {"rows over two chunks of depth", 300, 2 * dornelt::kDataTile, 18.0},
                        {"every pair", 2, 20, -1.0},
                        {"above every pair", 5, 50, 1e9}};
  for (const Compilation &c : compilations())
    for (const Case &k : cases) {
      SCOPED_TRACE(::testing::Message() << c.name << ": " << k.what);
      const std::vector<double> z = gridData(k.N, k.p, 5u + k.p);
      const std::vector<double> S = gramOf(c, z, k.N, k.p, false, 1);
      Found want;
      long ties = 0, negative = 0;
      for (int j = 0; j < k.p; ++j)
        for (int i = 0; i < j; ++i) {
          const double v = S[i + static_cast<std::size_t>(j) * k.p];
          ties += std::fabs(v) == k.t;
          if (std::fabs(v) > k.t) {
            want.i.push_back(i);
            want.j.push_back(j);
            want.value.push_back(v);
            negative += v < 0.0;
          }
        }
      const std::string what = k.what;
      if (what == "ties on the grid") {
        EXPECT_GT(ties, 0);
      }
      if (what == "three tiles of columns") {
        EXPECT_GT(negative, 0);
      }
      const Found got = screenOf(c, z, k.N, k.p, k.t, 1);
      EXPECT_EQ(got.i, want.i);
      EXPECT_EQ(got.j, want.j);
      EXPECT_TRUE(sameBits(got.value, want.value));
      if (what == "every pair") {
        EXPECT_EQ(got.i.size(), static_cast<std::size_t>(k.p * (k.p - 1) / 2));
      }
      if (k.p == 1 || k.t > 1e8) {
        EXPECT_TRUE(got.i.empty());
      }
    }
}

// S at given pairs (either order, a variable with itself) is the Gram's entry bit for bit,
// the unit diagonal included.
TEST(DataPairs, AreTheGramsEntries) {
  const int N = 301, p = 45;
  const std::vector<double> z = normalData(N, p, 9u);
  std::mt19937 rng(4);
  std::uniform_int_distribution<int> pick(0, p - 1);
  std::vector<int> i(203), j(203);
  for (std::size_t e = 0; e < i.size(); ++e) {
    i[e] = pick(rng);
    j[e] = e % 10 == 0 ? i[e] : pick(rng);
  }
  for (const Compilation &c : compilations())
    for (bool unit : {false, true})
      for (std::size_t k : {std::size_t(1), std::size_t(3), i.size()}) {
        SCOPED_TRACE(::testing::Message() << c.name << (unit ? " unit " : " ") << k);
        const std::vector<double> S = gramOf(c, z, N, p, unit, 1);
        std::vector<double> out(k, -7.0);
        c.pairs(z.data(), N, p, i.data(), j.data(), k, unit, out.data(), 2);
        for (std::size_t e = 0; e < k; ++e)
          EXPECT_EQ(bitsOf(out[e]), bitsOf(S[i[e] + static_cast<std::size_t>(j[e]) * p])) << e;
      }
}

// The same bits on 1, 2 and 7 threads: the Gram (large enough to be shared), the screen
// over several tiles of columns, and the pairs.
TEST(DataThreads, SameBitsOnAnyNumberOfThreads) {
  const int N = 150, p = 3 * dornelt::kDataTile + 17;
  const std::vector<double> z = normalData(N, p, 21u);
  std::vector<int> i(5000), j(5000);
  for (std::size_t e = 0; e < i.size(); ++e) {
    i[e] = static_cast<int>((e * 7919) % p);
    j[e] = static_cast<int>((e * 104729 + 3) % p);
  }
  for (const Compilation &c : compilations()) {
    SCOPED_TRACE(c.name);
    const std::vector<double> S1 = gramOf(c, z, N, p, true, 1);
    const Found f1 = screenOf(c, z, N, p, 0.2, 1);
    ASSERT_GT(f1.i.size(), 100u);
    std::vector<double> q1(i.size());
    c.pairs(z.data(), N, p, i.data(), j.data(), i.size(), true, q1.data(), 1);
    for (int threads : {2, 7}) {
      SCOPED_TRACE(threads);
      EXPECT_TRUE(sameBits(gramOf(c, z, N, p, true, threads), S1));
      const Found f = screenOf(c, z, N, p, 0.2, threads);
      EXPECT_EQ(f.i, f1.i);
      EXPECT_EQ(f.j, f1.j);
      EXPECT_TRUE(sameBits(f.value, f1.value));
      std::vector<double> q(i.size());
      c.pairs(z.data(), N, p, i.data(), j.data(), i.size(), true, q.data(), threads);
      EXPECT_TRUE(sameBits(q, q1));
    }
  }
}

// Every scratch allocation fails in turn: the call says so, leaves nothing allocated, and
// the next call gives the undisturbed result.  The screen's pairs outgrow their first
// buffers on two threads, so that every growth is among the allocations.
TEST(DataAllocationFailure, EveryAllocationFailsInTurn) {
  const int N = 3, p = dornelt::kDataTile + 40;
  const std::vector<double> z = gridData(N, p, 8u);
  const std::vector<int> cols = {3, 1, 2};
  const Compilation c = compilations().back();
  std::vector<double> S(9), clean(9);
  ASSERT_TRUE(c.gram(z.data(), N, p, cols.data(), 3, false, clean.data(), 2));
  const Found all = screenOf(c, z, N, p, 0.5, 2);
  ASSERT_GT(all.i.size(), 4096u);
  const long live = dornelt::scratchLiveBlocks();
  int gramFailures = 0, screenFailures = 0;
  for (int k = 1;; ++k) {
    dornelt::failAllocationAfter(k);
    const bool ok = c.gram(z.data(), N, p, cols.data(), 3, false, S.data(), 2);
    const int made = dornelt::scratchAllocations();
    dornelt::failAllocationAfter(0);
    EXPECT_EQ(dornelt::scratchLiveBlocks(), live);
    if (made < k) {
      EXPECT_TRUE(ok);
      EXPECT_TRUE(sameBits(S, clean));
      break;
    }
    EXPECT_FALSE(ok) << k;
    ++gramFailures;
  }
  for (int k = 1;; ++k) {
    dornelt::DataPairs found{nullptr, 0};
    dornelt::failAllocationAfter(k);
    const bool ok = c.screen(z.data(), N, p, 0.5, &found, 2);
    const int made = dornelt::scratchAllocations();
    dornelt::failAllocationAfter(0);
    if (made < k) {
      ASSERT_TRUE(ok);
      EXPECT_EQ(found.count, all.i.size());
      dornelt::scratchFree(found.pairs);
      EXPECT_EQ(dornelt::scratchLiveBlocks(), live);
      break;
    }
    EXPECT_FALSE(ok) << k;
    EXPECT_EQ(dornelt::scratchLiveBlocks(), live) << k;
    ++screenFailures;
  }
  EXPECT_EQ(gramFailures, 2);   // the chosen columns and the product's strips
  EXPECT_GT(screenFailures, 8);  // the starts, two parts' room and the growths
  EXPECT_TRUE(sameBits(screenOf(c, z, N, p, 0.5, 2).value, all.value));
}

}  // namespace
