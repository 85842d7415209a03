// starts.h - the cold start of the dual: a matrix U strictly inside the box |U - S| <= w,
// with a margin, and positive definite with a margin, whatever the rank of S; the start of
// the barrier where Newton's steps stall, and the way back into the box of a fit stopped
// short.  Internal to the package.
//
// The start is a convex combination U = (1 - t) (S + V) + t T: V widens the diagonal by
// kStartDiagonal of its width, and T is positive definite with the diagonal of S + V and
// the entries of width 0 of S.  An entry of width 0 is then S_ij, the diagonal S_ii + v_i,
// and any other entry S_ij + t (T_ij - S_ij), inside its box with a margin for t small
// enough (at most kStartReach of its width away from S_ij).  For S positive semidefinite
//   lambda_min(E U E) >= (1 - t) min_i v_i / u_i + t lambda_min(E T E),   E = diag(u)^-1/2,
// with u the diagonal of U.  Without entries of width 0 off the diagonal T is the diagonal
// of S + V ("diagonal"); with them, T holds S on the pairs of width 0, or on the blocks of
// the graph they form, whichever bounds the start higher ("fixed").  The bound b claimed
// is checked by a Cholesky factor of E U E - (b / 2) I, or else by U's smallest eigenvalue
// in that scale; where neither holds (S not positive semidefinite), alternating
// projections between the narrowed box and the matrices whose eigenvalues are at least a
// target are the last resort ("projections").
#ifndef DORNELT_STARTS_H
#define DORNELT_STARTS_H

#include "settings.h"
#include "status.h"
#include "widths.h"

namespace dornelt {

// Fractions of the widths: the diagonal is widened by kStartDiagonal of its width and an
// off-diagonal entry moves by at most kStartReach of its width; a start whose smallest
// eigenvalue in the unit-diagonal scale is under kStartFloor times n times the rounding
// unit is singular to working precision; the last resort takes at most kStartProjections
// eigendecompositions (and about 2e10 / n^3 at large n, 20 at least).  Their values are
// rows of the table of settings.h.
constexpr double kStartDiagonal = settingRow(Setting::startDiagonal).value;
constexpr double kStartReach = settingRow(Setting::startReach).value;
constexpr double kStartFloor = settingRow(Setting::startFloor).value;
constexpr int kStartProjections = static_cast<int>(settingRow(Setting::startProjections).value);

enum class StartHow : int { diagonal = 0, fixed = 1, projections = 2 };

// Why no start exists.  The box holds no positive definite matrix, and the problem no
// solution, when some positive semidefinite Z != 0 has <Z, S> + sum_ij w_ij |Z_ij| <= 0:
// along Z the primal objective falls without bound.  Each cause names what shows it:
//   zeroVariance  variables with S_ii + w_ii <= 0 (a zero variance, unpenalised);
//   widthsZero    every width is 0: Z = v v', v an eigenvector of S's smallest eigenvalue;
//   pair          a pair (i, j) whose 2-by-2 block no entries inside their boxes make
//                 positive definite: |S_ij| - w_ij >= sqrt((S_ii + w_ii) (S_jj + w_jj));
//   direction     Z = v v' on the listed variables, v from the eigenvectors of S (or of a
//                 block of unpenalised variables joined by pairs of width 0), refined by
//                 those of S + w * sign(v v');
//   unknown       none of these was found: the problem may have no solution.
// The smallest eigenvalue of S is given with every cause but zeroVariance (NaN there).
enum class NoStartCause : int {
  none = 0, zeroVariance = 1, widthsZero = 2, pair = 3, direction = 4, unknown = 5
};

// The variables a reason lists at most (count says how many there are).
const int kNoStartShown = 8;

struct NoStartReason {
  NoStartCause cause;
  bool indefinite;   // S has an eigenvalue below minus its floor of singularity
  double smallest;   // S's smallest eigenvalue
  int i, j;          // pair: the variables (0-based, i < j)
  double excess;     // pair: |S_ij| - w_ij
  double reach;      // pair: sqrt((S_ii + w_ii) (S_jj + w_jj))
  int count;         // zeroVariance, direction: the variables there are
  int variables[kNoStartShown];  // the first of them (0-based, increasing)
};

struct ColdStartReport {
  bool ok;       // a start was formed
  bool failed;   // no memory for the scratch (ok is then false)
  double t;      // the weight of T (NaN for the projections)
  double bound;  // a lower bound on the smallest eigenvalue of E U E
  StartHow how;
  NoStartReason why;  // when ok is false (and not failed): why no start exists
};

// The cold start of the problem of S with widths w (through w's scale), into U (n by n).
// Without one (the box holds no positive definite matrix that the constructions find, or
// a zero variance with an unpenalised diagonal) ok is false and `why` says why, in the
// terms of S and w as given (unscaled).  Scratch from the scratch allocator: a work copy
// of U, and four more matrices for the projections (and for the reason, its eigenvectors).
ColdStartReport coldStart(const double *S, const Widths &w, int n, double *U) noexcept;

// Why the problem of S with widths w has no start (the search of NoStartReason, on S and w
// as given, without w's scale); false when its scratch cannot be had.
bool noStartReason(const double *S, const Widths &w, int n, NoStartReason *why) noexcept;

}  // namespace dornelt

#endif
