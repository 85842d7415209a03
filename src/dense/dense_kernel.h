// dense_kernel.h - the body of the dense factor and inverse (dense.h), included once by
// each file that compiles it for a processor target (dense.cpp, dense_wide.cpp).  The
// including file first defines, in an unnamed namespace in dornelt, the register tile:
//
//   struct Tile {
//     static const int rows, cols;  // of the tile, rows a multiple of 4, both <= 8
//     // c (rows by cols, leading dimension ldc) <- (keep ? c : 0) +- sum_l a_l b_l'
//     // (+ when add), l < depth, a_l[r] = a[l rows + r], b_l[j] = b[l bStep + j bLd],
//     // each entry's terms in the order of l.
//     template <bool add>
//     static void product(int depth, const double *a, const double *b,
//                         std::ptrdiff_t bStep, std::ptrdiff_t bLd, double *c,
//                         std::ptrdiff_t ldc, bool keep) noexcept;
//   };
//
// Everything here has internal linkage, so the two compilations never stand in for
// each other.
//
// All the operations go through one product, C <- C +- op(A) op(B) (or that product
// alone), blocked for the caches: op(B) is taken kDepth rows by kPanelCols columns at a
// time, copied into tile-wide strips (zero-padded) unless its columns can be read where
// they are, op(A) kPanelRows rows by kDepth at a time, copied into tile-high strips, and
// each tile of C takes its whole depth from the two strips.
// An entry of C is thus the same sum whatever its place in the tiles and whether op(B)
// was copied: C (or 0) and then each term added or subtracted in the order of the inner
// index, through C from one chunk of kDepth to the next, fused or not as the compilation
// does it.
//
// The factor, the inverse of the factor and the product L^-T L^-1 are each recursive:
// the matrix is split in two near the middle and the coupling of the halves goes
// through the product, down to blocks of kFactorBase, kTriangleBase or kSolveBase,
// which are done column by column.
//
// A Team shares the large steps among threads: the lower product of a trailing update
// or of M'M by columns (each part a band of C's lower triangle), a triangular solve by
// rows of X, a triangular multiply by columns of X.  Rows of a solve and columns of a
// multiply are independent of one another, and an entry of the product is the same sum
// wherever its tile is, so the bits do not depend on the parts.
#ifndef DORNELT_DENSE_KERNEL_H
#define DORNELT_DENSE_KERNEL_H

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "dense.h"
#include "threads.h"

namespace dornelt {
namespace {

using Index = std::ptrdiff_t;

// Cache blocking of the product.  A strip of op(A) (8 by 256, 16 KB) and one of op(B)
// (256 by up to 8) stay in the first-level cache while a tile is formed; the block of
// op(A) (96 by 256, 192 KB) stays in the second-level cache while it meets every strip
// of op(B); a block of op(B) (256 by 384, 768 KB) is taken once for all of op(A).  A
// wider block of op(B) packs op(A) fewer times but takes that much more scratch on each
// thread: 1536 columns were no faster from n = 500 to 3000 within 5 %.
const int kDepth = 256;
const int kPanelRows = 96;    // a multiple of every tile's rows
const int kPanelCols = 384;  // a multiple of every tile's columns (4, 6 or 8)
const int kMaxTile = 8;

// Orders at and below which the recursions stop: the factor and the inverse of a
// diagonal block, and the columns of a triangular solve, are then formed column by
// column.
const int kFactorBase = 16;
const int kTriangleBase = 16;
const int kSolveBase = 8;
// Order of the diagonal blocks of a triangular multiply, formed by the product in full.
const int kMultiplyBase = 32;
// Rows of a triangular solve's panel taken at a time by the column-by-column solve.
const int kSolveRows = 128;

inline int minInt(int a, int b) { return a < b ? a : b; }

// The leading block of a recursion: about half of n, a multiple of 8.
inline int splitPoint(int n) { return (n / 2 + 7) / 8 * 8; }

inline double *alignedWork(double *work) {
  const std::uintptr_t p = reinterpret_cast<std::uintptr_t>(work);
  return work + ((64 - p % 64) % 64) / sizeof(double);
}

// The threads of one call and their scratch: thread t's is `each` doubles from
// work + t each (spdWork(n) of them, aligned within).
struct Team {
  double *work;
  std::size_t each;
  int threads;
  double *scratch(int t) const { return alignedWork(work + t * each); }
};

// Multiply-adds below which a share is not worth a thread of its own (about 0.5 ms; set
// when each share started a thread, some 50 us, and kept: a pool's thread wakes faster).
const double kShareWork = 8.0 * 1024 * 1024;
// Parts are cut at multiples of these: rows at a multiple of every tile's rows, columns
// at one of every tile's columns and rows (so that a band of a lower product meets the
// diagonal as the whole does).
const int kRowGrain = 8;
const int kColGrain = 24;

// The parts to cut `units` rows or columns (grain at a time) into for `work`
// multiply-adds.
inline int partsFor(const Team &team, double work, int units, int grain) {
  int parts = team.threads;
  const double most = work / kShareWork;
  if (most < parts) parts = static_cast<int>(most);
  const int pieces = (units + grain - 1) / grain;
  if (pieces < parts) parts = pieces;
  return parts < 1 ? 1 : parts;
}

// Start of part `part` of `parts` equal ones of 0 .. units, at a multiple of grain.
inline int evenCut(int units, int part, int parts, int grain) {
  if (part >= parts) return units;
  const int cut = static_cast<int>(static_cast<double>(units) * part / parts / grain + 0.5) *
                  grain;
  return minInt(cut, units);
}

// Start of part `part` of `parts` of the columns of an n by n lower triangle holding
// about equal numbers of entries, at a multiple of grain.
inline int triangleCut(int n, int part, int parts, int grain) {
  if (part <= 0) return 0;
  if (part >= parts) return n;
  // Entries in columns 0 .. c, c <= n.
  auto entries = [n](int c) { return (static_cast<double>(n) - 0.5 * (c - 1)) * c; };
  const double target = entries(n) * part / parts;
  int c = 0;
  while (c < n && entries(minInt(c + grain, n)) <= target) c += grain;
  return minInt(c, n);
}

// job(part) for each part, parts > 1 on the fit's threads.
template <class Job>
void runParts(int parts, const Job &job) {
  shareParts(parts, job);
}

// How an operand of the product is read from column-major storage p (leading dimension
// ld): op(M)(i, l) = p[i + l ld] (plain) or p[l + i ld] (transposed); for op(A) also
// the lower triangle of p, zero above it (lower), or its transpose (lowerTransposed).
enum class Layout { plain, transposed, lower, lowerTransposed };
struct Operand {
  const double *p;
  Index ld;
  Layout layout;
};

// op(M) from row r on, and from column c on (plain or transposed M).
inline Operand rowsFrom(const Operand &M, Index r) {
  return {M.layout == Layout::plain ? M.p + r : M.p + r * M.ld, M.ld, M.layout};
}
inline Operand colsFrom(const Operand &M, Index c) {
  return {M.layout == Layout::plain ? M.p + c * M.ld : M.p + c, M.ld, M.layout};
}

// Rows i0 .. i0 + m of op(A), depths l0 .. l0 + depth, into strips of R rows: strip s
// holds entry (i0 + s R + r, l0 + l) at s R depth + l R + r, zero below the last row.
template <int R>
void packStrips(const Operand &A, Index i0, int m, Index l0, int depth, double *dst) {
  for (int s = 0; s < m; s += R) {
    const int rows = minInt(R, m - s);
    const Index i = i0 + s;
    double *d = dst + static_cast<Index>(s) * depth;
    for (int l = 0; l < depth; ++l) {
      const Index col = l0 + l;
      double *dl = d + l * R;
      switch (A.layout) {
        case Layout::plain:
          for (int r = 0; r < rows; ++r) dl[r] = A.p[i + r + col * A.ld];
          break;
        case Layout::transposed:
          for (int r = 0; r < rows; ++r) dl[r] = A.p[col + (i + r) * A.ld];
          break;
        case Layout::lower:
          for (int r = 0; r < rows; ++r)
            dl[r] = col <= i + r ? A.p[i + r + col * A.ld] : 0.0;
          break;
        case Layout::lowerTransposed:
          for (int r = 0; r < rows; ++r)
            dl[r] = col >= i + r ? A.p[col + (i + r) * A.ld] : 0.0;
          break;
      }
      for (int r = rows; r < R; ++r) dl[r] = 0.0;
    }
  }
}

// op(A)'s rows into strips of Tile::rows rows.
template <class Tile>
void packRows(const Operand &A, Index i0, int m, Index l0, int depth, double *dst) {
  packStrips<Tile::rows>(A, i0, m, l0, depth, dst);
}

// Depths l0 .. l0 + depth of op(B) (plain or transposed), columns c0 .. c0 + n, into
// strips of Tile::cols columns: strip s holds entry (l0 + l, c0 + s cols + c) at
// s cols depth + l cols + c, zero right of the last column; that is, the rows of op(B)'
// packed as packRows packs op(A)'s.
template <class Tile>
void packCols(const Operand &B, Index l0, int depth, Index c0, int n, double *dst) {
  const Operand flipped{B.p, B.ld,
                        B.layout == Layout::plain ? Layout::transposed : Layout::plain};
  packStrips<Tile::cols>(flipped, c0, n, l0, depth, dst);
}

// A tile at the edge of C or across its diagonal: formed in full on a copy, then the
// entries inside C (and on or below the diagonal when lower) written back.
template <class Tile, bool add>
void edgeTile(int depth, const double *a, const double *b, Index bStep, Index bLd,
              double *c, Index ldc, int rows, int cols, Index row, Index col, bool keep,
              bool lower) {
  const int R = Tile::rows, C = Tile::cols;
  double t[kMaxTile * kMaxTile];
  for (int j = 0; j < C; ++j)
    for (int i = 0; i < R; ++i)
      t[i + j * R] = keep && i < rows && j < cols ? c[i + j * ldc] : 0.0;
  Tile::template product<add>(depth, a, b, bStep, bLd, t, R, true);
  for (int j = 0; j < cols; ++j)
    for (int i = 0; i < rows; ++i)
      if (!lower || row + i >= col + j) c[i + j * ldc] = t[i + j * R];
}

// C (m by n) <- (keep ? C : 0) +- op(A) op(B) (+ when add), op(A) m by k and op(B) k by
// n.  With lower C is square and only its lower triangle (diagonal included) is read and
// written.  work: see spdWork, 64-byte aligned for the best speed.
// A plain op(B) is read where it is, a strip of tile-wide columns at a time (the first
// level cache keeps it while the strips of op(A) pass), except for a last, narrower strip
// and when C is op(B)'s own storage, as it may be when k <= kDepth: op(B) is then copied,
// each block of its columns before any of those columns of C is written.  Otherwise C
// must not overlap op(A) or op(B).
template <class Tile, bool add>
void product(int m, int n, int k, const Operand &A, const Operand &B, double *C, Index ldc,
             bool keep, bool lower, double *work) {
  const int R = Tile::rows, TC = Tile::cols;
  if (m <= 0 || n <= 0) return;
  if (k <= 0) {
    if (!keep)
      for (int j = 0; j < n; ++j)
        for (int i = lower ? j : 0; i < m; ++i) C[i + j * ldc] = 0.0;
    return;
  }
  const int maxDepth = minInt(kDepth, k);
  double *packedA = work;
  const int packedRows = (minInt(kPanelRows, m) + R - 1) / R * R;
  double *packedB = work + static_cast<Index>(packedRows) * maxDepth;
  const bool direct = B.layout == Layout::plain && B.p != C;
  for (int jc = 0; jc < n; jc += kPanelCols) {
    const int nc = minInt(kPanelCols, n - jc);
    const int fullCols = nc / TC * TC;
    for (int pc = 0; pc < k; pc += kDepth) {
      const int depth = minInt(kDepth, k - pc);
      const bool accumulate = keep || pc > 0;
      if (!direct)
        packCols<Tile>(B, pc, depth, jc, nc, packedB);
      else if (fullCols < nc)
        packCols<Tile>(B, pc, depth, jc + fullCols, nc - fullCols, packedB);
      // Rows above jc meet only columns above the diagonal.
      for (int ic = lower ? jc : 0; ic < m; ic += kPanelRows) {
        const int mc = minInt(kPanelRows, m - ic);
        packRows<Tile>(A, ic, mc, pc, depth, packedA);
        for (int jr = 0; jr < nc; jr += TC) {
          const int cols = minInt(TC, nc - jr);
          const Index col = jc + jr;
          const double *b = packedB + static_cast<Index>(jr) * depth;
          Index bStep = TC, bLd = 1;
          if (direct && jr < fullCols) {
            b = B.p + pc + col * B.ld;
            bStep = 1;
            bLd = B.ld;
          } else if (direct) {
            b = packedB;
          }
          for (int ir = 0; ir < mc; ir += R) {
            const int rows = minInt(R, mc - ir);
            const Index row = ic + ir;
            if (lower && row + rows - 1 < col) continue;  // above the diagonal
            const double *a = packedA + static_cast<Index>(ir) * depth;
            double *c = C + row + col * ldc;
            if (rows == R && cols == TC && (!lower || row >= col + TC - 1))
              Tile::template product<add>(depth, a, b, bStep, bLd, c, ldc, accumulate);
            else
              edgeTile<Tile, add>(depth, a, b, bStep, bLd, c, ldc, rows, cols, row, col,
                                  accumulate, lower);
          }
        }
      }
    }
  }
}

// X (m by w) <- X L'^-1 (transposed) or X L^-1, L lower triangular (w by w): column by
// column, kSolveRows rows at a time.
inline void solveBase(double *X, Index ldx, int m, int w, const double *L, Index ldl,
                      bool transposed) {
  for (int r0 = 0; r0 < m; r0 += kSolveRows) {
    const int rows = minInt(kSolveRows, m - r0);
    double *x = X + r0;
    if (transposed) {
      for (int c = 0; c < w; ++c) {
        double *xc = x + c * ldx;
        for (int l = 0; l < c; ++l) {
          const double t = L[c + l * ldl];
          const double *xl = x + l * ldx;
          for (int i = 0; i < rows; ++i) xc[i] -= xl[i] * t;
        }
        const double d = L[c + c * ldl];
        for (int i = 0; i < rows; ++i) xc[i] /= d;
      }
    } else {
      for (int c = w - 1; c >= 0; --c) {
        double *xc = x + c * ldx;
        for (int l = c + 1; l < w; ++l) {
          const double t = L[l + c * ldl];
          const double *xl = x + l * ldx;
          for (int i = 0; i < rows; ++i) xc[i] -= xl[i] * t;
        }
        const double d = L[c + c * ldl];
        for (int i = 0; i < rows; ++i) xc[i] /= d;
      }
    }
  }
}

// The same solve by halves of L, the coupling of the halves through the product.
template <class Tile>
void solve(double *X, Index ldx, int m, int w, const double *L, Index ldl, bool transposed,
           double *work) {
  if (w <= kSolveBase) {
    solveBase(X, ldx, m, w, L, ldl, transposed);
    return;
  }
  const int w1 = splitPoint(w), w2 = w - w1;
  double *X2 = X + w1 * ldx;
  const double *L21 = L + w1, *L22 = L + w1 + w1 * ldl;
  if (transposed) {  // X1 L11' = B1, X2 L22' = B2 - X1 L21'
    solve<Tile>(X, ldx, m, w1, L, ldl, true, work);
    product<Tile, false>(m, w2, w1, {X, ldx, Layout::plain}, {L21, ldl, Layout::transposed},
                         X2, ldx, true, false, work);
    solve<Tile>(X2, ldx, m, w2, L22, ldl, true, work);
  } else {  // X2 L22 = B2, X1 L11 = B1 - X2 L21
    solve<Tile>(X2, ldx, m, w2, L22, ldl, false, work);
    product<Tile, false>(m, w1, w2, {X2, ldx, Layout::plain}, {L21, ldl, Layout::plain}, X,
                         ldx, true, false, work);
    solve<Tile>(X, ldx, m, w1, L, ldl, false, work);
  }
}

// The solve on the team, by rows of X.
template <class Tile>
void sharedSolve(double *X, Index ldx, int m, int w, const double *L, Index ldl,
                 bool transposed, const Team &team) {
  const int parts = partsFor(team, 0.5 * m * w * w, m, kRowGrain);
  runParts(parts, [&](int part) {
    const int r0 = evenCut(m, part, parts, kRowGrain),
              r1 = evenCut(m, part + 1, parts, kRowGrain);
    if (r0 < r1) solve<Tile>(X + r0, ldx, r1 - r0, w, L, ldl, transposed, team.scratch(part));
  });
}

// C <- C +- op(A) op(B) on C's lower triangle (n by n, op(A) and op(B) plain or
// transposed) on the team, by bands of C's columns: the band from column c0 is the lower
// product of rows c0 .. n of op(A) and columns from c0 of op(B) on C from (c0, c0).  With
// keep = false C's lower triangle is not read: each entry is the product's sum from +0.0.
template <class Tile, bool add>
void sharedLowerProduct(int n, int k, const Operand &A, const Operand &B, double *C,
                        Index ldc, const Team &team, bool keep = true) {
  const int parts = partsFor(team, 0.5 * n * n * k, n, kColGrain);
  runParts(parts, [&](int part) {
    const int c0 = triangleCut(n, part, parts, kColGrain),
              c1 = triangleCut(n, part + 1, parts, kColGrain);
    if (c0 < c1)
      product<Tile, add>(n - c0, c1 - c0, k, rowsFrom(A, c0), colsFrom(B, c0),
                         C + c0 + c0 * ldc, ldc, keep, true, team.scratch(part));
  });
}

// A positive finite pivot.
inline bool goodPivot(double d) { return d > 0.0 && d <= DBL_MAX; }

// The factor of a small block, column by column (each column updated by the ones before
// it, then scaled by its pivot's square root).
inline bool factorBase(double *A, Index ld, int n) {
  for (int j = 0; j < n; ++j) {
    double *aj = A + j * ld;
    for (int l = 0; l < j; ++l) {
      const double *al = A + l * ld;
      const double t = al[j];
      for (int i = j; i < n; ++i) aj[i] -= al[i] * t;
    }
    const double d = aj[j];
    if (!goodPivot(d)) return false;
    const double s = std::sqrt(d);
    aj[j] = s;
    for (int i = j + 1; i < n; ++i) aj[i] /= s;
  }
  return true;
}

// L11 L11' = A11, L21 = A21 L11'^-1, A22 - L21 L21' = L22 L22'.
template <class Tile>
bool factor(double *A, Index ld, int n, const Team &team) {
  if (n <= kFactorBase) return factorBase(A, ld, n);
  const int n1 = splitPoint(n), n2 = n - n1;
  double *A21 = A + n1, *A22 = A + n1 + n1 * ld;
  if (!factor<Tile>(A, ld, n1, team)) return false;
  sharedSolve<Tile>(A21, ld, n2, n1, A, ld, true, team);
  sharedLowerProduct<Tile, false>(n2, n1, {A21, ld, Layout::plain},
                                  {A21, ld, Layout::transposed}, A22, ld, team);
  return factor<Tile>(A22, ld, n2, team);
}

// X (m by w) <- -T X, T lower triangular (m by m), by halves of T,
//   -T X = [-T11 X1; -T22 X2 - T21 X1],
// down to diagonal blocks, whose products (the zeros above the diagonal included) are
// formed in place.
template <class Tile>
void negatedLowerTimes(const double *T, Index ldt, int m, double *X, Index ldx, int w,
                       double *work) {
  if (m <= kMultiplyBase) {
    product<Tile, false>(m, w, m, {T, ldt, Layout::lower}, {X, ldx, Layout::plain}, X, ldx,
                         false, false, work);
    return;
  }
  const int m1 = splitPoint(m), m2 = m - m1;
  negatedLowerTimes<Tile>(T + m1 + m1 * ldt, ldt, m2, X + m1, ldx, w, work);
  product<Tile, false>(m2, w, m1, {T + m1, ldt, Layout::plain}, {X, ldx, Layout::plain},
                       X + m1, ldx, true, false, work);
  negatedLowerTimes<Tile>(T, ldt, m1, X, ldx, w, work);
}

// X (m by w) <- T' X, T lower triangular (m by m), by halves of T,
//   T' X = [T11' X1 + T21' X2; T22' X2],
// down to diagonal blocks, formed in place.
template <class Tile>
void lowerTransposedTimes(const double *T, Index ldt, int m, double *X, Index ldx, int w,
                          double *work) {
  if (m <= kMultiplyBase) {
    product<Tile, true>(m, w, m, {T, ldt, Layout::lowerTransposed}, {X, ldx, Layout::plain},
                        X, ldx, false, false, work);
    return;
  }
  const int m1 = splitPoint(m), m2 = m - m1;
  lowerTransposedTimes<Tile>(T, ldt, m1, X, ldx, w, work);
  product<Tile, true>(m1, w, m2, {T + m1, ldt, Layout::transposed},
                      {X + m1, ldx, Layout::plain}, X, ldx, true, false, work);
  lowerTransposedTimes<Tile>(T + m1 + m1 * ldt, ldt, m2, X + m1, ldx, w, work);
}

// X (m by w) <- -T X (negated) or T' X, T lower triangular, on the team, by columns of X.
template <class Tile, bool negated>
void sharedTriangleTimes(const double *T, Index ldt, int m, double *X, Index ldx, int w,
                         const Team &team) {
  const int parts = partsFor(team, 0.5 * m * m * w, w, kColGrain);
  runParts(parts, [&](int part) {
    const int c0 = evenCut(w, part, parts, kColGrain),
              c1 = evenCut(w, part + 1, parts, kColGrain);
    if (c0 >= c1) return;
    if (negated)
      negatedLowerTimes<Tile>(T, ldt, m, X + c0 * ldx, ldx, c1 - c0, team.scratch(part));
    else
      lowerTransposedTimes<Tile>(T, ldt, m, X + c0 * ldx, ldx, c1 - c0, team.scratch(part));
  });
}

// M = L^-1 in place for a small lower triangular L, the last column first: with M22
// already formed, M_jj = 1 / L_jj and M[j+1:, j] = -M22 L[j+1:, j] / L_jj.
inline void invertLowerBase(double *A, Index ld, int n) {
  for (int j = n - 1; j >= 0; --j) {
    double *x = A + j * ld;
    const double mjj = 1.0 / x[j];
    x[j] = mjj;
    for (int l = n - 1; l > j; --l) {  // x[j+1:] <- M22 x[j+1:]
      const double t = x[l];
      const double *ml = A + l * ld;
      for (int i = l + 1; i < n; ++i) x[i] += t * ml[i];
      x[l] = t * ml[l];
    }
    for (int i = j + 1; i < n; ++i) x[i] *= -mjj;
  }
}

// A lower triangle of order n in place by halves: base(A, ld, n) up to kTriangleBase,
// else halves(n1, n2, A21, A22) at n1 = splitPoint(n).
template <class Base, class Halves>
void byHalves(double *A, Index ld, int n, const Base &base, const Halves &halves) {
  if (n <= kTriangleBase) {
    base(A, ld, n);
    return;
  }
  const int n1 = splitPoint(n);
  halves(n1, n - n1, A + n1, A + n1 + n1 * ld);
}

// M = L^-1 in place by halves: M22 = L22^-1, M21 = -M22 L21 L11^-1, M11 = L11^-1.
template <class Tile>
void invertLower(double *A, Index ld, int n, const Team &team) {
  byHalves(A, ld, n, invertLowerBase, [&](int n1, int n2, double *A21, double *A22) {
    invertLower<Tile>(A22, ld, n2, team);
    sharedTriangleTimes<Tile, true>(A22, ld, n2, A21, ld, n1, team);
    sharedSolve<Tile>(A21, ld, n2, n1, A, ld, false, team);
    invertLower<Tile>(A, ld, n1, team);
  });
}

// The lower triangle of M' M in place for a small lower triangular M, column by column
// from the left: entry (i, j) is the sum over l >= i of M_li M_lj, which needs only
// entries of M at or below row i of column j and those of the columns to the right.
inline void gramLowerBase(double *A, Index ld, int n) {
  for (int j = 0; j < n; ++j) {
    double *aj = A + j * ld;
    for (int i = j; i < n; ++i) {
      const double *ai = A + i * ld;
      double s = ai[i] * aj[i];
      for (int l = i + 1; l < n; ++l) s += ai[l] * aj[l];
      aj[i] = s;
    }
  }
}

// The same by halves: M'M = [M11'M11 + M21'M21, .; M22'M21, M22'M22].
template <class Tile>
void gramLower(double *A, Index ld, int n, const Team &team) {
  byHalves(A, ld, n, gramLowerBase, [&](int n1, int n2, double *A21, double *A22) {
    gramLower<Tile>(A, ld, n1, team);
    sharedLowerProduct<Tile, true>(n1, n2, {A21, ld, Layout::transposed},
                                   {A21, ld, Layout::plain}, A, ld, team);
    sharedTriangleTimes<Tile, false>(A22, ld, n2, A21, ld, n1, team);
    gramLower<Tile>(A22, ld, n2, team);
  });
}

// The strict upper triangle <- the strict lower one.
inline void mirrorLower(double *A, Index ld, int n) {
  const int b = 32;
  for (int j0 = 0; j0 < n; j0 += b) {
    const int j1 = minInt(n, j0 + b);
    for (int i0 = j0; i0 < n; i0 += b) {
      const int i1 = minInt(n, i0 + b);
      for (int j = j0; j < j1; ++j)
        for (int i = i0 > j + 1 ? i0 : j + 1; i < i1; ++i) A[j + i * ld] = A[i + j * ld];
    }
  }
}

inline Team makeTeam(int n, double *work, int threads) {
  if (threads < 1) threads = 1;
  if (threads > kMaxThreads) threads = kMaxThreads;
  return {work, spdWork(n), threads};
}

template <class Tile>
bool spdFactorKernel(double *A, int n, double *logdet, double *work, int threads) noexcept {
  if (n < 0) return false;
  const Threads scope(threads);
  if (!factor<Tile>(A, n, n, makeTeam(n, work, threads))) return false;
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += std::log(A[i + static_cast<Index>(i) * n]);
  *logdet = sum + sum;
  return true;
}

template <class Tile>
void spdInverseFromFactorKernel(double *A, int n, double *work, int threads) noexcept {
  const Threads scope(threads);
  const Team team = makeTeam(n, work, threads);
  invertLower<Tile>(A, n, n, team);
  gramLower<Tile>(A, n, n, team);
  mirrorLower(A, n, n);
}

template <class Tile>
bool spdInverseKernel(double *A, int n, double *logdet, double *work, int threads) noexcept {
  const Threads scope(threads);  // one pool for both halves
  if (!spdFactorKernel<Tile>(A, n, logdet, work, threads)) return false;
  spdInverseFromFactorKernel<Tile>(A, n, work, threads);
  return true;
}

}  // namespace
}  // namespace dornelt

#endif
