// The certificate's second radius: how far U must move to make X an exact normal vector
// of the box, in one pass over the columns with no n-by-n temporary.
//
// In the problem scaled by D = diag(dd) (S' = D S D, rho' = D rho D, U' = D U D,
// X' = D^-1 X D^-1, every factor dd_i dd_j > 0, so each entry of the scaled problem is
// that of the original times dd_i dd_j) let U~ = U + Delta, where Delta takes each entry
//   - with rho_ij = 0 to S_ij (the box is that point);
//   - with X_ij > 0 to S_ij + rho_ij, with X_ij < 0 to S_ij - rho_ij (rho_ij > 0 finite;
//     the diagonal of a positive definite X goes to the upper bound);
//   - with X_ij = 0 to the nearest point of its box (no move when it is inside);
//   - held at zero (no box) nowhere, and then X_ij must be 0.
// U~ lies in the box and X lies in its normal cone there: <X, V - U~> <= 0 for every V in
// the box, entry by entry.  certify.cpp turns the norm of Delta into the radius.
//
// Each |Delta'_ij| is bounded from computed quantities with u = eps / 2 the unit
// roundoff (fl(a op b) = (a op b)(1 + t), |t| <= u, for a normal result; a subnormal sum
// or difference is exact, a subnormal product is off by at most 2^-1075):
//   e = fl(U - S):  |e - (U - S)| <= u |U - S| <= u |e| / (1 - u), and e has the sign of
//   U - S (rounding is monotone and fl(x) = 0 only for x = 0);
//   t = fl(sigma rho - e), sigma in {-1, 0, 1}:  |sigma rho - e| <= |t| / (1 - u);
//   so |Delta| = |sigma rho - (U - S)| <= (|t| + u |e|) / (1 - u).
//   A = fl(fl(|t| + fl(eps |e|)) + DBL_MIN) >= (|t| + eps |e|) (1 - u)^2 (DBL_MIN = 2^-1022
//   covers the 2^-1075 of a subnormal eps |e|) >= (|t| + u |e|) (1 - u)^2, hence
//   |Delta| <= A / (1 - u)^3.
//   q = max(fl(A fl(dd_i dd_j)), 2^-500) >= A dd_i dd_j (1 - u)^2 for dd_i dd_j in the
//   normal range (the floor covers a subnormal product and keeps q^2 normal), so
//   |Delta'_ij| = |Delta_ij| dd_i dd_j <= q / (1 - u)^5 <= q (1 + 3 eps).
// An entry is inside its box, Delta = 0 exactly, when |e| <= fl(rho (1 - 2^-50)) with
// rho >= 2^-900: then |U - S| <= |e| / (1 - u) <= rho (1 - 2^-50)(1 + u) / (1 - u) < rho.
// An entry with e = 0 (U = S) and sigma rho = 0 has Delta = 0 exactly.
// Sums: fl(q^2) >= q^2 (1 - u) (q^2 >= 2^-1000 is normal); a running sum of N nonnegative
// terms, in long double or in double, is at least the exact sum times (1 - u)^(N - 1),
// and its conversion to double and the square root lose a factor (1 - u) each; so with
// N = n^2 terms ||Delta'||_F <= sqrt(Q) (1 - u)^-((N + 13) / 2), which the computed
// sqrt(Q) (1 + (N + 16) eps) exceeds (the product and the factor's own rounding
// included) for N eps <= 0.1, which holds for n <= 46340.
#include <cfloat>
#include <cmath>
#include <cstddef>

#include "certbands.h"
#include "certificate.h"
#include "dornelt.h"
#include "fpcontract.h"  // always the last include

namespace {
const double kEps = 2.220446049250313e-16;
const double kInside = 1.0 - 0x1p-50;  // exact: 1 - 4 eps
const double kFloor = 0x1p-500;
// Scales whose products dd_i dd_j stay in the normal range with room for the entries.
const double kScaleLow = 0x1p-400, kScaleHigh = 0x1p400;

inline std::ptrdiff_t cell(int i, int j, int n) {
  return i + static_cast<std::ptrdiff_t>(j) * n;
}

// Whether the entry (i, j) and its mirror agree in S, U, X, rho and the held pattern:
// only a symmetric U~ is a point of the dual's space.  NaN never agrees.
inline bool mirrored(const CertPair *c, std::ptrdiff_t at, std::ptrdiff_t ta) {
  if (!(c->U[at] == c->U[ta]) || !(c->X[at] == c->X[ta])) return false;
  if (!(c->S[at] == c->S[ta])) return false;
  if (c->rho != nullptr && !(c->rho[at] == c->rho[ta])) return false;
  if (c->forced != nullptr && (c->forced[at] != 0) != (c->forced[ta] != 0)) return false;
  return true;
}
}  // namespace

double cert_asymmetric(const CertPair *c) {
  const int n = c->n;
  const int tile = 32;  // the mirror of a tile is read while it is still in cache
  // By tiles of columns: tile column j0 .. j0 + 31 (with the tiles below it) is counted
  // at its first column.
  struct Partial {
    double count;
  };
  return dornelt::certColumnPass(
             n, c->threads, Partial{0.0},
             [&](int j0, Partial &q) {
               if (j0 % tile != 0) return;
               const int j1 = j0 + tile < n ? j0 + tile : n;
               for (int i0 = j0; i0 < n; i0 += tile) {
                 const int i1 = i0 + tile < n ? i0 + tile : n;
                 for (int j = j0; j < j1; ++j)
                   for (int i = i0 > j + 1 ? i0 : j + 1; i < i1; ++i)
                     q.count += mirrored(c, cell(i, j, n), cell(j, i, n)) ? 0.0 : 1.0;
               }
             },
             [](Partial &into, const Partial &q) { into.count += q.count; })
      .count;
}

void cert_optimality(const CertPair *c, const double *dd, double ulps, double *root,
                     double asymmetric, double *out) {
  const int n = c->n;
  bool scaled = true;  // every dd_i dd_j in the range the bound's rounding holds for
  for (int i = 0; i < n; ++i) {
    scaled = scaled && dd[i] >= kScaleLow && dd[i] <= kScaleHigh;
    root[i] = std::sqrt(std::fabs(c->U[cell(i, i, n)]));
  }
  struct Partial {
    double worst, off;
    long double sum;
  };
  const Partial all = dornelt::certColumnPass(
      n, c->threads, Partial{0.0, 0.0, 0.0L},
      [&](int j, Partial &pt) {
        for (int i = 0; i < n; ++i) {
          const std::ptrdiff_t at = cell(i, j, n);
          const double x = c->X[at], s = c->S[at], u = c->U[at];
          const double r = c->rho != nullptr ? c->rho[at] : c->rhoScalar;
          const bool held = c->forced != nullptr && c->forced[at] != 0;
          if (held || r == HUGE_VAL) {  // no box: only X_ij = 0 is normal to it
            pt.off += x == 0.0 ? 0.0 : 1.0;
            continue;
          }
          const double e = u - s;
          if (std::isnan(x) || std::isnan(e) || !(r >= 0.0) || !std::isfinite(s + r)) {
            pt.off += 1.0;
            continue;
          }
          double sigma;
          if (r == 0.0) {
            sigma = 0.0;
          } else if (x != 0.0) {
            sigma = x > 0.0 ? 1.0 : -1.0;
          } else {
            if (r >= 0x1p-900 && std::fabs(e) <= r * kInside) continue;  // inside: no move
            sigma = e > 0.0 ? 1.0 : -1.0;
          }
          if (e == 0.0 && sigma == 0.0) continue;  // U_ij = S_ij, the box's only point
          const double t = sigma * r - e;
          const double A = (std::fabs(t) + kEps * std::fabs(e)) + DBL_MIN;
          // A move beyond rounding, that of the box's bounds and that of U as a computed
          // inverse (on the scale sqrt(U_ii U_jj) of its entry): X is not normal to the
          // box at U but at a point that differs from it by more than its rounding.
          if (!(A <= (ulps * kEps) * ((std::fabs(s) + r) + root[i] * root[j]))) pt.off += 1.0;
          double q = A * (dd[i] * dd[j]);
          if (!(q >= kFloor)) q = std::isnan(q) ? q : kFloor;
          pt.worst = std::isnan(q) || q > pt.worst ? q : pt.worst;
          pt.sum += q * q;
        }
      },
      [](Partial &into, const Partial &pt) {
        into.worst = std::isnan(pt.worst) || pt.worst > into.worst ? pt.worst : into.worst;
        into.off += pt.off;
        into.sum += pt.sum;
      });
  const double worst = all.worst, off = all.off;
  const long double sum = all.sum;
  const double N = static_cast<double>(n) * n;
  const double frob = std::sqrt(static_cast<double>(sum)) * (1.0 + (N + 16.0) * kEps);
  const double asym = asymmetric >= 0.0 ? asymmetric : cert_asymmetric(c);
  out[0] = (off == 0.0 && asym == 0.0 && scaled && std::isfinite(frob)) ? 1.0 : 0.0;
  out[1] = frob;
  out[2] = worst * (1.0 + 4.0 * kEps);
  out[3] = off;
  out[4] = asym;
}
