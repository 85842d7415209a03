// data_kernel.h - the body of the data's matrix (data.h), included once by each file that
// compiles it for a processor target (data.cpp, data_wide.cpp), after the including file
// has defined, in an unnamed namespace in dornelt, the vector operations Ops of the dense
// kernels' register tile (dense_tile.h) and included dense_kernel.h.  Everything here has
// internal linkage, so the two compilations never stand in for each other.
//
// S_ij is the sum over the rows l in order of z_li z_lj, from +0.0, each term added by
// Ops::add: the blocked product (dense_kernel.h's product) forms every entry of a tile
// that way through its chunks of kDepth rows, and the pairs' lanes do the same sum.
#ifndef DORNELT_DATA_KERNEL_H
#define DORNELT_DATA_KERNEL_H

#include <cmath>
#include <cstddef>
#include <cstring>
#include <utility>

#include "cbuffer.h"
#include "data.h"
#include "threads.h"

namespace dornelt {
namespace {

inline int clampThreads(int threads) {
  return threads < 1 ? 1 : threads > kMaxThreads ? kMaxThreads : threads;
}

// Doubles of one thread's scratch for a product of up to n columns at depth N: the packed
// strips of both operands (as spdWork counts them) and room to align them.
inline std::size_t productWork(int N, int n) {
  const std::size_t depth = static_cast<std::size_t>(minInt(kDepth, N > 0 ? N : 1));
  const std::size_t rows = static_cast<std::size_t>(minInt(kPanelRows, n + kMaxTile - 1));
  const std::size_t cols = static_cast<std::size_t>(minInt(kPanelCols, n + kMaxTile - 1));
  return depth * (rows + cols) + 8;
}

inline double *scratchDoubles(std::size_t count) {
  return static_cast<double *>(scratchMalloc((count > 0 ? count : 1) * sizeof(double)));
}

// The strict upper triangle of S (order m) <- its strict lower one, by blocks of 32
// columns, block b on part b % parts.
inline void mirrorShared(double *S, int m, int threads) {
  const int b = 32, blocks = (m + b - 1) / b;
  const int parts = m < 512 ? 1 : minInt(threads, blocks);
  const Index ld = m;
  runParts(parts, [&](int part) {
    for (int k = part; k < blocks; k += parts) {
      const int c0 = k * b, c1 = minInt(m, c0 + b);
      for (int r0 = 0; r0 < c1; r0 += b) {
        const int r1 = minInt(c1, r0 + b);
        for (int c = c0; c < c1; ++c)
          for (int r = r0; r < r1 && r < c; ++r) S[r + c * ld] = S[c + r * ld];
      }
    }
  });
}

template <class Ops>
bool gramKernel(const double *z, int N, int p, const int *cols, int m, bool unitDiagonal,
                double *S, int threads) noexcept {
  typedef VectorTile<Ops> Tile;
  if (m <= 0) return true;
  threads = clampThreads(threads);
  const Index ldz = N;
  // Chosen columns side by side, so that the product reads them as one operand.
  CBuffer<double> chosen;
  const double *zc = z;
  if (cols != nullptr) {
    chosen.reset(scratchDoubles(static_cast<std::size_t>(N) * m));
    if (!chosen) return false;
    for (int c = 0; c < m; ++c)
      std::memcpy(chosen.get() + c * ldz, z + cols[c] * ldz, sizeof(double) * N);
    zc = chosen.get();
  }
  (void)p;
  const std::size_t each = productWork(N, m);
  CBuffer<double> work(scratchDoubles(each * threads));
  if (!work) return false;
  const Threads scope(threads);
  const Team team{work.get(), each, threads};
  // The lower triangle by bands of columns, each entry from +0.0: entry (r, c) takes z_r
  // as the row operand.
  sharedLowerProduct<Tile, true>(m, N, {zc, ldz, Layout::transposed}, {zc, ldz, Layout::plain},
                                 S, m, team, false);
  mirrorShared(S, m, threads);
  // A variable's own entry, wherever a repeated column puts it.
  if (unitDiagonal)
    for (int c = 0; c < m; ++c)
      for (int r = cols != nullptr ? 0 : c; r < (cols != nullptr ? m : c + 1); ++r)
        if (cols == nullptr || cols[r] == cols[c]) S[r + static_cast<Index>(c) * m] = 1.0;
  return true;
}

// Pairs found, grown by doubling; nothing throws.
struct PairBuffer {
  CBuffer<DataPair> data;
  std::size_t count = 0, capacity = 0;
  bool reserve(std::size_t more) {
    if (count + more <= capacity) return true;
    std::size_t grown = capacity > 0 ? capacity : 256;
    while (grown < count + more) grown *= 2;
    CBuffer<DataPair> next(static_cast<DataPair *>(scratchMalloc(grown * sizeof(DataPair))));
    if (!next) return false;
    if (count > 0) std::memcpy(next.get(), data.get(), count * sizeof(DataPair));
    data = std::move(next);
    capacity = grown;
    return true;
  }
};

// One thread's share of the screen: its block columns' pairs in order, and the room of
// its tiles.
struct ScreenPart {
  PairBuffer found, column;  // column: the pairs of one block column, tile by tile
  CBuffer<double> tile, work;
  CBuffer<std::size_t> place;  // per column of the block: where its next pair goes
  bool ok = true;
};

// The pairs of block column J (columns j0 .. j0 + mJ), tile by tile of the blocks I <= J
// of rows, appended to part.found in order of j, then i.
template <class Ops>
bool screenColumn(const double *z, int N, int p, double threshold, int J, ScreenPart &part,
                  std::size_t *start, std::size_t *count) {
  typedef VectorTile<Ops> Tile;
  const Index ldz = N, T = kDataTile;
  const int j0 = J * kDataTile, mJ = minInt(kDataTile, p - j0);
  std::size_t *place = part.place.get();
  for (int c = 0; c <= mJ; ++c) place[c] = 0;
  part.column.count = 0;
  double *C = part.tile.get();
  for (int I = 0; I <= J; ++I) {
    const int i0 = I * kDataTile, mI = minInt(kDataTile, p - i0);
    // The tile's entry (r, c) is S_{i0 + r, j0 + c}; on the diagonal block only r < c
    // is kept, and the tile is formed in full.
    product<Tile, true>(mI, mJ, N, {z + i0 * ldz, ldz, Layout::transposed},
                        {z + j0 * ldz, ldz, Layout::plain}, C, T, false, false,
                        alignedWork(part.work.get()));
    for (int c = 0; c < mJ; ++c) {
      const double *Cc = C + c * T;
      const int rows = I == J ? c : mI;
      for (int r = 0; r < rows; ++r) {
        const double v = Cc[r];
        if (!(std::fabs(v) > threshold)) continue;
        if (!part.column.reserve(1)) return false;
        part.column.data[part.column.count++] = DataPair{i0 + r, j0 + c, v};
        ++place[c + 1];
      }
    }
  }
  // From the order of the tiles (I, then j, then i) to that of j, then i: a stable
  // placement by j, place[c] the start of column c's pairs once the counts are summed.
  const std::size_t found = part.column.count;
  if (!part.found.reserve(found)) return false;
  for (int c = 0; c < mJ; ++c) place[c + 1] += place[c];
  DataPair *out = part.found.data.get() + part.found.count;
  for (std::size_t e = 0; e < found; ++e) {
    const DataPair &pair = part.column.data[e];
    out[place[pair.j - j0]++] = pair;
  }
  *start = part.found.count;
  *count = found;
  part.found.count += found;
  return true;
}

template <class Ops>
bool screenKernel(const double *z, int N, int p, double threshold, DataPairs *found,
                  int threads) noexcept {
  found->pairs = nullptr;
  found->count = 0;
  if (p < 2) return true;
  threads = clampThreads(threads);
  const int blocks = (p + kDataTile - 1) / kDataTile;
  const int parts = minInt(threads, blocks);
  CBuffer<std::size_t> start(static_cast<std::size_t *>(
      scratchMalloc(2 * static_cast<std::size_t>(blocks) * sizeof(std::size_t))));
  if (!start) return false;
  std::size_t *count = start.get() + blocks;
  ScreenPart states[kMaxThreads];
  const std::size_t each = productWork(N, kDataTile);
  for (int t = 0; t < parts; ++t) {
    ScreenPart &s = states[t];
    s.tile.reset(scratchDoubles(static_cast<std::size_t>(kDataTile) * kDataTile));
    s.work.reset(scratchDoubles(each));
    s.place = zeroed<std::size_t>(kDataTile + 1);
    if (!s.tile || !s.work || !s.place) return false;
  }
  {
    const Threads scope(parts);
    // Block column J goes to part J % parts: the columns' work grows with J, and the
    // interleaving shares it about evenly.
    shareParts(parts, [&](int t) {
      ScreenPart &s = states[t];
      for (int J = t; J < blocks && s.ok; J += parts)
        s.ok = screenColumn<Ops>(z, N, p, threshold, J, s, start.get() + J, count + J);
    });
  }
  std::size_t total = 0;
  for (int t = 0; t < parts; ++t) {
    if (!states[t].ok) return false;
    states[t].column = PairBuffer();  // what the merge does not read, freed before it
    states[t].tile.reset();
    states[t].work.reset();
  }
  for (int J = 0; J < blocks; ++J) total += count[J];
  if (total == 0) return true;
  CBuffer<DataPair> all(static_cast<DataPair *>(scratchMalloc(total * sizeof(DataPair))));
  if (!all) return false;
  std::size_t at = 0;
  for (int J = 0; J < blocks; ++J) {
    if (count[J] == 0) continue;
    const ScreenPart &s = states[J % parts];
    std::memcpy(all.get() + at, s.found.data.get() + start[J], count[J] * sizeof(DataPair));
    at += count[J];
  }
  found->pairs = all.release();
  found->count = total;
  return true;
}

// out for the pairs of groups g0 .. g1 of Ops::lanes pairs, one pair a lane (the last
// group's spare lanes repeat its last pair).
template <class Ops>
void pairGroups(const double *z, int N, const int *i, const int *j, std::size_t k,
                bool unitDiagonal, double *out, std::size_t g0, std::size_t g1) {
  typedef typename Ops::type Vector;
  const int lanes = Ops::lanes;
  const Index ldz = N;
  for (std::size_t g = g0; g < g1; ++g) {
    const double *a[8], *b[8];
    std::size_t at[8];
    for (int h = 0; h < lanes; ++h) {
      const std::size_t e = g * lanes + h < k ? g * lanes + h : k - 1;
      at[h] = e;
      a[h] = z + i[e] * ldz;
      b[h] = z + j[e] * ldz;
    }
    Vector acc = Ops::zero();
    double ta[8], tb[8];
    for (int l = 0; l < N; ++l) {
      for (int h = 0; h < lanes; ++h) {
        ta[h] = a[h][l];
        tb[h] = b[h][l];
      }
      acc = Ops::add(Ops::load(ta), Ops::load(tb), acc);
    }
    double sums[8];
    Ops::store(sums, acc);
    for (int h = 0; h < lanes; ++h) {
      const std::size_t e = at[h];
      out[e] = unitDiagonal && i[e] == j[e] ? 1.0 : sums[h];
    }
  }
}

template <class Ops>
void pairsKernel(const double *z, int N, int p, const int *i, const int *j, std::size_t k,
                 bool unitDiagonal, double *out, int threads) noexcept {
  (void)p;
  if (k == 0) return;
  const std::size_t groups = (k + Ops::lanes - 1) / Ops::lanes;
  int parts = clampThreads(threads);
  const double most = static_cast<double>(k) * (N > 0 ? N : 1) / kShareWork;
  if (most < parts) parts = static_cast<int>(most);
  if (static_cast<double>(groups) < parts) parts = static_cast<int>(groups);
  if (parts < 1) parts = 1;
  const Threads scope(parts);
  shareParts(parts, [&](int t) {
    const std::size_t g0 = groups * t / parts, g1 = groups * (t + 1) / parts;
    pairGroups<Ops>(z, N, i, j, k, unitDiagonal, out, g0, g1);
  });
}

}  // namespace
}  // namespace dornelt

#endif
