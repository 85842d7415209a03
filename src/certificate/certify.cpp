// The certificate of a fit: the duality gap of the returned precision against the dual
// matrix, and the support entries that the gap proves zero or nonzero at the optimum.
//
// Primal  f(X) = -log det X + <S, X> + sum_ij rho_ij |X_ij|       over X > 0,
// dual    D(U) = log det U + n          over U > 0 with |U_ij - S_ij| <= rho_ij.
// For any X > 0 and any U in the box, f(X) - D(U) >= f(X) - f* >= 0 and
// f(X) - D(U) >= D* - D(U) >= 0 (weak duality, and f* = D*), so a single gap bounds both the
// primal suboptimality of X and the dual suboptimality of U.
//
// The entrywise statistics (the box check, the sums of the gap and its rounding bound,
// the norms, the residual of X as the inverse of U, the move that makes X normal to the
// box, the support decision and the sparse precision) are passes over the columns
// (certstats.cpp, certkkt.cpp and certsupport.cpp) with no n-by-n temporary; the
// residual X U - I is formed from the nonzeros of X (certresidual.cpp); U is factored
// once, on one work copy (block by block for a block-diagonal pair), by the dense kernel
// of the toolkit on the caller's threads, and the sparse precision, where it differs
// from X, is formed from X, with no mask, in the caller's buffer and factored there in
// place.  Besides S, U and X the certificate then holds at most the precision (only when
// it differs from X), the two masks and one work copy at a time; with the masks as lists
// of their pairs (CertMaskForm::pairs), the lists and 2n counts instead of the masks.
//
// One factor.  With E = X U - I (the exact product of the given matrices), when
// ||E||_2 < 1 and U is positive definite, X is positive definite too and
//     log det X = -log det U + log det(I + E),   |log det(I + E) - tr E| <= ||E||_F^2
// once ||E||_F <= 1/2.  Proof: X = (I + E) U^-1, so U^1/2 X U^1/2 = U^1/2 (I + E) U^-1/2
// is similar to I + E; X is symmetric (checked bit for bit), so U^1/2 X U^1/2 is too, and
// its eigenvalues are real and those of I + E, all within ||E||_2 < 1 of 1: it is
// positive definite, and X with it (a congruence).  det X det U = det(I + E) =
// prod (1 + z_k) over the eigenvalues z_k of E, |z_k| <= ||E||_2 <= 1/2; log(1 + z) - z =
// sum_{m >= 2} (-z)^m / m has modulus at most |z|^2 / (2 (1 - |z|)) <= |z|^2, and
// sum |z_k|^2 <= ||E||_F^2 (Schur).  E is similar to E' = D^-1 E D = X' U' - I, so the
// bound is taken with r >= ||E'||_F, the computed norm with its rounding
// (conditionsResidual), and tr E is the sum of the computed diagonal, off by at most
// gamma_n sum_jk |X_jk| |U_kj| plus its own sum's rounding.  That bound, r^2 and the
// rounding of tr E, is added to the gap's rounding bound.  A pair with r > 1/2, or an X
// that is not exactly symmetric, does not belong together closely enough: X is then
// factored on its own (a second factor, off the fit's path) as for any pair.
// Or no dense factor at all: where X is sparse and its sparse Cholesky factor (Eigen's,
// sparsechol.h) fills in little by its symbolic analysis (sparseBudget), the roles swap:
// the factor of X gives log det X and X positive definite, and log det U = -log det X +
// log det(I + E) with the same bound, U positive definite by the same similarity read
// the other way (U X = I + E^T; sparsePath states both proofs and the rounding of the
// sparse factor's log det, which gapRounding takes with c + 1 for n + 1, c the most
// nonzeros in a row of its L).  The sparse precision is then factored sparsely too.
// Where the sparse factor is refused (fill, order below kSparseMinOrder, a pair that is
// not symmetric or not close) or fails (Eigen's own memory, which the fault-injection
// build cannot fail), the dense factor of U follows as above; CertProblem::factor forces
// either.
//
// The support rule.  D is strongly concave on the box: its Hessian in a direction H is
// -||U^-1/2 H U^-1/2||_F^2 <= -||H||_F^2 / lambda_max(U)^2, and every U in the box has
// |U_ij| <= |S_ij| + rho_ij, so lambda_max(U) <= L = max_i sum_j (|S_ij| + rho_ij)
// (Gershgorin).  The segment from U to U* lies in the box (it is convex), and U* maximises
// D there, so <grad D(U*), U - U*> <= 0 and
//     D* - D(U) >= ||U - U*||_F^2 / (2 L^2),   i.e.   ||U - U*||_F <= delta = L sqrt(2 g)
// for any g >= D* - D(U); g is the smallest computed gap plus its rounding bound.
//   Zeros: at the optimum X*_ij != 0 forces |U*_ij - S_ij| = rho_ij, and
//   |U*_ij - U_ij| <= ||U* - U||_F <= delta; so an off-diagonal entry whose slack
//   rho_ij - |U_ij - S_ij| exceeds delta has X*_ij = 0.
//   Nonzeros: let W = U^-1 and Eps = U* - U, ||Eps||_2 <= ||Eps||_F <= delta.  When
//   q = delta ||W||_2 < 1, X* = (U + Eps)^-1 = (I + W Eps)^-1 W = W (I + Eps W)^-1 (as
//   W (I + Eps W) = (I + W Eps) W), so X* - W = -W (I + Eps W)^-1 Eps W, and entrywise
//     |(X* - W)_ij| = |(W e_i)' (I + Eps W)^-1 Eps (W e_j)| <= ||W e_i|| ||W e_j|| delta / (1 - q)
//   (W is symmetric; ||(I + Eps W)^-1||_2 <= 1 / (1 - q)).  The given X is not W exactly:
//   with E = X U - I, X = (I + E) W, so W = (I + E)^-1 X and ||W e_i|| <= c_i / (1 - r)
//   for c_i >= ||X e_i|| and r >= ||E||_2; and W - X = -(I + E)^-1 E X, so
//   |(W - X)_ij| <= r c_j / (1 - r), and by the symmetry of W - X with min(c_i, c_j).
//   An entry with |X_ij| above
//     c_i c_j delta / ((1 - r)^2 (1 - q)) + min(c_i, c_j) r / (1 - r)
//   (which bounds |X*_ij - X_ij|) has X*_ij != 0.  The column norms are one pass over X;
//   ||W||_2 = 1 / lambda_min(U) <= 1 / lminU (below) only decides whether q < 1 and
//   enters through 1 / (1 - q).  (In the scaled problem, as all of this.)
// The extreme eigenvalues, with no eigen-decomposition.  lambda_max(U') <= lmaxU, the
// largest column sum of |U'| (Gershgorin), inflated by 1 + (n + 16) eps for its sums.
// lambda_min(U') >= lminU = (1 - r) / nX (less its rounding), r >= ||E'||_F < 1:
// U'^-1 = (I + E')^-1 X', so every eigenvalue of U' has modulus at least
// 1 / ||U'^-1||_2 >= (1 - ||E'||_2) / ||X'||_2, and for the symmetric X'
// ||X'||_2 = rho(X') <= rho(|X'|) <= nX = max_i (|X'| v)_i / v_i for any positive v
// (Collatz-Wielandt, |X'| being nonnegative): the smallest of these over v = 1 (the
// largest column sum, ||X'||_1) and a few power iterates v = |X'|^k 1, each one pass over
// X, inflated by 1 + (n + 16) eps for its sums.  That U' has no eigenvalue below -b
// either follows from its factor: the
// computed Cholesky factor R is exact for U + dU with |dU_ij| <= gamma sqrt(U_ii U_jj),
// gamma = gamma_{c n} for the partitioned factor, so ||dU'||_2 <= n gamma and
// lambda_min(U') >= -n gamma = -b (Weyl).  With b < (1 - r) / nX no eigenvalue is
// left in between: lambda_min(U') >= lminU.  (b = 4 n (n + 1) eps takes c = 8.  On the
// sparse path U is proven positive definite from X, which makes the test on b
// superfluous there; it is kept, so that both paths decide alike.)  Where
// that fails lminU is NaN: no entry is proven nonzero and the conditions' radius is not
// taken, the gap still holds.
// A second radius, from the optimality conditions, is linear in the residual where the gap
// radius goes with its square root (delta ~ 1e-5 even at a gap of 1e-16): when moving
// every entry of U onto the bound that the sign of X_ij selects (onto S_ij where
// rho_ij = 0, into the box where X_ij = 0) is a move within rounding, X is exactly normal
// to the box at the moved U~, and then ||U - U*||_F <= Lambda^2 ||U~^-1 - X||_F +
// ||U~ - U||_F (conditionsRadius; Lambda <= L bounds lambda_max between U~ and U*).  Both
// tests take the smaller radius.  The conditions are those of X, the matrix whose residual
// the certificate forms: the radius is a statement about U* proven with X, and holds
// whichever of X's entries the precision keeps.
// All of this is applied to the scaled pair U' = D U D, X' = D^-1 X D^-1 with
// D = diag(U)^-1/2: with X = D Y D the problem in Y has data D S D and box half-widths
// D rho D, U' is its dual point and the gap is unchanged (both objectives shift by
// 2 sum log D_ii), while L and 1 / lambda_min no longer carry the spread of the
// variances.  Slacks then compare as D_ii D_jj (rho_ij - |U_ij - S_ij|) with delta, and
// entries as |X_ij| / (D_ii D_jj) with their bound, from the columns of X'.
// Entries that neither test settles are undecided: they are kept in the precision when
// the partial correlation |X_ij| / sqrt(X_ii X_jj) exceeds the relative slack
// 1 - |U_ij - S_ij| / rho_ij.
// An invalid certificate (U outside the box or not positive definite, X not its inverse
// or not positive definite) has gap = absGap = Inf and proves nothing.
//
// Every scalar step below is the arithmetic of the R code the certificate was first
// written in, operation for operation (R's max and min propagate NaN; x^2 is x * x), so
// that the numbers do not depend on where the certificate runs.
#include <cmath>
#include <cstddef>
#include <limits>

#include "cbuffer.h"
#include "certificate.h"
#include "dense.h"
#include "dornelt.h"
#include "scratch.h"
#include "settings.h"  // kInverseTolerance
#include "sparsechol.h"
#include "threads.h"
#include "fpcontract.h"  // always the last include

namespace dornelt {
namespace {

const double kEps = 2.220446049250313e-16;
const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// A move of U_ij onto the bound of its box of up to kConditionUlps * n * kappa * eps
// times |S_ij| + rho_ij + sqrt(U_ii U_jj) counts as rounding: that of the bound, and that
// of U as a computed inverse, whose error relative to the scale sqrt(U_ii U_jj) of its
// entry goes with n eps kappa, kappa = lambda_max(U') / lambda_min(U') (sums of n terms,
// and the conditioning of the inverse).  The covariance of a fit is the inverse of its
// precision clipped into the box: a fit whose gap is at rounding leaves its entries on
// the support within some 5 to 20 such eps of their bounds at p = 200 to 1000 (kappa 5
// to 15 there), one stopped at a gap of 1e-14 to 1e-13 within some 100 to 7000; a pair
// from an early stop, or an entry moved by 1e-9, is far beyond the allowance, and the
// gap's radius alone stands for it.
const double kConditionUlps = 8.0;

// Sweeps of the Collatz-Wielandt bound on ||X'||_2 (each one pass over X).
const int kCollatzSweeps = 4;

// R's max(a, b) and min(a, b): NaN once either is NaN, else the first unless the second
// is strictly beyond it (so max(-0, 0) is -0).
inline double rMax(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return kNaN;
  return b > a ? b : a;
}
inline double rMin(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return kNaN;
  return b < a ? b : a;
}
// sqrt(pmax(v, 0)): NaN stays NaN.
inline double rootPos(double v) { return std::sqrt(v < 0.0 ? 0.0 : v); }

template <class T> CBuffer<T> scratchArray(std::size_t count) noexcept {
  return CBuffer<T>(static_cast<T *>(scratchMalloc((count > 0 ? count : 1) * sizeof(T))));
}

// The diagonal blocks of the pair, read off its exact zeros, or none (blocks.count = 0)
// when the whole matrix is factored instead: one block, or a largest block whose copy
// would exceed half a matrix (it would raise the peak memory, for a saving of at most two
// thirds of the work).  A screened fit's pair is block-diagonal, and its log
// determinants, extreme eigenvalues and residual are the sums and extremes of its
// blocks'.  order, starts: n and n + 1 ints.
bool pairBlocks(const double *U, const double *X, int n, int *order, int *starts,
                CertBlocks *blocks) noexcept {
  CBuffer<int> work = zeroed<int>(2 * n);
  if (!work) return false;
  const int count = cert_blocks(U, X, n, order, starts, work.get());
  blocks->order = order;
  blocks->starts = starts;
  blocks->count = 0;
  if (count < 2) return true;
  int largest = 0;
  for (int b = 0; b < count; ++b)
    if (starts[b + 1] - starts[b] > largest) largest = starts[b + 1] - starts[b];
  const double m = static_cast<double>(largest), nd = static_cast<double>(n);
  if (!(2.0 * (m * m) > nd * nd)) blocks->count = count;
  return true;
}

// The blocks of the pair, read off it only when a dense factor asks for them: the
// sparse factor of X and the support's passes need none, and the read costs a pass over
// U and X.
struct LazyBlocks {
  const double *U, *X;
  int n;
  int *order, *starts;
  bool ready;
  CertBlocks blocks;
  // False when the scratch of the read cannot be had.
  bool get(const CertBlocks **out) noexcept {
    if (!ready) {
      if (!pairBlocks(U, X, n, order, starts, &blocks)) return false;
      ready = true;
    }
    *out = &blocks;
    return true;
  }
};

// log det of M (by blocks when there are any) by the toolkit's factor on `threads`
// threads, on one work copy (of the largest block); NaN when M is not numerically
// positive definite.  False when the copy cannot be had.
bool logDet(const double *M, int n, const CertBlocks &blocks, int threads, double *out) noexcept {
  const int m = blocks.count > 0 ? cert_largestblock(&blocks) : n;
  const std::size_t mm = static_cast<std::size_t>(m) * static_cast<std::size_t>(m);
  CBuffer<double> A = scratchArray<double>(mm);
  CBuffer<double> work = scratchArray<double>(spdWork(m, threads));
  if (!A || !work) return false;
  *out = cert_factorlogdet(M, n, &blocks, A.get(), work.get(), threads);
  return true;
}

// The sparse path is taken from this order on (below it the dense factor costs less than
// the n^2 passes that the sparse one adds), where X has at most kSparseNonzeros n^2
// nonzeros and its factor's work sum_j c_j^2 (c_j the column counts of L, from the
// symbolic analysis) is at most 1 / kSparseWork of the dense factor's n^3 / 3.  The
// dense factor runs blocked on threads, the simplicial one column by column on one: the
// ratio allows for that.
const int kSparseMinOrder = 256;
const double kSparseNonzeros = 1.0 / 16.0;
const double kSparseWork = 64.0;

// The sparse factor of X, with the budget of the automatic choice (none when forced), or
// none (Inf) when the dense factor is cheaper for certain.
double sparseBudget(const CertProblem &pr, double nonzerosX) noexcept {
  if (pr.factor == CertFactor::sparse) return kInf;
  const double nd = static_cast<double>(pr.n);
  if (pr.n < kSparseMinOrder || nonzerosX > kSparseNonzeros * (nd * nd)) return -1.0;
  return ((nd * nd) * nd / 3.0) / kSparseWork;
}

// log det X from a sparse Cholesky factor of X, and X and U positive definite, with no
// dense factor (sparsechol.h; *taken false, and nothing set, where it does not apply,
// which leaves the dense factor of U); symmetricU: U is known symmetric.  The pair is
// exactly symmetric (X checked by the caller, U here or by symmetricU) with
// r >= ||E'||_F <= 1/2, E' = X' U' - I.
//   X positive definite: the computed factor R (L', of P X P' for the ordering P) is
// exact for X + dX with |dX| <= gamma_{c+1} |R'| |R|, c the most nonzeros in a column
// of R (a row of L), as each entry of R'R is a sum of at most c products; (|R'||R|)_ij
// <= ||R e_i|| ||R e_j|| and ||R e_i||^2 = X_ii + dX_ii <= X_ii / (1 - gamma), so
// |dX'_ij| <= gamma / (1 - gamma) sqrt(X'_ii X'_jj) and ||dX'||_2 <= || |dX'| ||_2 <=
// gamma / (1 - gamma) tr X' = bX (an outer product).  X' + dX' = (R D^-1)' (R D^-1) is
// positive semidefinite, so lambda_min(X') >= -bX (Weyl); and every eigenvalue of X' has
// modulus at least 1 / ||X'^-1||_2 >= (1 - r) / ||U'||_2 >= (1 - r) / lmaxU, as X'^-1 =
// U' (I + E')^-1.  With bX < (1 - r) / lmaxU, X' is positive definite, and X with it.
// (bX is taken as 2 (c + 1) eps tr X' inflated by 1 + (n + 16) eps for its sum.)
//   U positive definite: U' X' = I + E'^T, so X'^1/2 U' X'^1/2 = X'^-1/2 (I + E') X'^1/2
// is similar to I + E'; it is symmetric (U is), so its eigenvalues are real and within
// ||E'||_2 <= r < 1 of 1: it is positive definite, and U with it (a congruence).  That is
// today's argument for X from U with the roles swapped; log det U = -log det X +
// log det(I + E) follows as log det X does there, with the same bound.
//   The rounding of log det X: to first order it is off by |tr(X^-1 dX)| <=
// gamma_{c+1} sum_ij |X^-1_ij| sqrt(X_ii X_jj), X^-1 taken as U, so (c + 1) eps cholX
// with cholX = sum |U_ij| sqrt(X_ii X_jj) (one pass over U), where the dense factor of U
// has (n + 1) eps sum |X_ij| sqrt(U_ii U_jj); gapRounding takes it with the logs of the
// diagonal (eps |log det X|).
// Eigen allocates for itself, outside the scratch allocator: any failure in it (memory
// included) is "no sparse factor", and the dense path follows.
CertStatus sparsePath(const CertProblem &pr, const double *dd, const double *res,
                      bool symmetricU, CertReport &r, bool *taken) noexcept {
  *taken = false;
  const int n = pr.n;
  const double budget = sparseBudget(pr, res[8]);
  if (!(budget >= 0.0) || !(symmetricU || cert_symmetric(pr.U, n) != 0)) return CertStatus::done;
  SparseChol f;
  if (sparseLogDet(pr.X, n, budget, &f) != SparseCholStatus::done) return CertStatus::done;
  const double nd = static_cast<double>(n);
  const double grow = 1.0 + (nd + 16.0) * kEps;
  double trace = 0.0;
  for (int i = 0; i < n; ++i)
    trace += pr.X[i + static_cast<std::size_t>(i) * n] * (dd[i] * dd[i]);
  const double count = static_cast<double>(f.rowCount) + 1.0;
  const double bX = ((2.0 * count) * kEps) * (trace * grow);
  const double lmaxU = res[7] * grow;
  if (!(bX * lmaxU < (1.0 - r.pair.residualBound) * (1.0 - 4.0 * kEps))) return CertStatus::done;
  CertReport::Pair &p = r.pair;
  p.logdetX = f.logdet;
  p.countX = count;
  p.cholX = kNaN;  // the dense gap's pass over X forms it (gapOf), or certifyPair
  p.nnzL = f.nnzL;
  *taken = true;
  return CertStatus::done;
}

// The residual part of the radius from the optimality conditions: an upper bound on
// ||U~'^-1 - X'||_F for U~' = U' + Delta', or Inf when the conditions do not hold or
// U~' is not shown positive definite.  All in the scaled problem.
//   ||U~'^-1 - X'||_F = ||(I - X' U~') U~'^-1||_F <= ||I - X' U~'||_F ||U~'^-1||_2, and
//   I - X' U~' = (I - X' U') - X' Delta', so
//   ||I - X' U~'||_F <= r + ||X'||_2 ||Delta'||_F with r >= ||X' U' - I||_F, and
//   ||X'||_2 <= min(||X'||_F, (1 + r) / lminU) as X' = (I + (X' U' - I)) U'^-1;
//   lambda_min(U~') >= lambda_min(U') - ||Delta'||_2 (Weyl), ||Delta'||_2 <= ||Delta'||_F,
//   and lminU is a lower bound on lambda_min(U').
// ||X' U' - I||_F = ||D^-1 (X U - I) D||_F, whose computed value is that of the computed
// product: a product of length n has |fl(X U) - X U| <= gamma_n |X| |U| entrywise (any
// order of the sums, gamma_n <= (n + 1) eps / 2 for n eps < 1e-11), and
// ||D^-1 |X| |U| D||_F = || |X'| |U'| ||_F <= ||X'||_F ||U'||_F.  The computed Frobenius
// norms (residual, X', U') are sums of n^2 squares of terms with a few roundings each:
// exact <= computed (1 + (n^2 + 16) eps) + 2^-400, the last for squares lost to
// underflow (at most n^2 2^-1022 in all).  The final arithmetic here and in
// conditionsRadius is a few roundings, covered by a factor 1 + 32 eps there.
// The bound r >= ||X' U' - I||_F on the exact residual, from its computed norm.
double residualBound(const CertReport::Pair &p, int n) noexcept {
  const double nd = static_cast<double>(n);
  const double grow = 1.0 + (nd * nd + 16.0) * kEps;
  const double normXb = p.normX * grow + 0x1p-400;
  const double normUb = p.normU * grow + 0x1p-400;
  return (p.residualFrobenius * grow + 0x1p-400) + (((nd + 2.0) * kEps) * normXb) * normUb;
}

double conditionsResidual(const CertReport::Pair &p, int n) noexcept {
  if (!p.moveHolds || !std::isfinite(p.lminU)) return kInf;
  const double nd = static_cast<double>(n);
  const double grow = 1.0 + (nd * nd + 16.0) * kEps;
  const double normXb = p.normX * grow + 0x1p-400;
  const double resid = p.residualBound;
  const double room = p.lminU - p.moveFrobenius;
  if (!(p.lminU > 0.0) || !(room > 0.0)) return kInf;
  const double spectralX = rMin(normXb, (1.0 + resid) / p.lminU);
  return (resid + p.moveFrobenius * spectralX) / room;
}

// The radius from the optimality conditions: with ||G'||_F <= g for G' = U~'^-1 - X'
// (g = conditionsResidual), the distance of U' from U'*, or Inf.
//   X' is normal to the box at U~' (certkkt.cpp), so <X', U'* - U~'> <= 0; U'* maximises
//   D over the box, so <grad D(U'*), U~' - U'*> <= 0; and D is strongly concave with
//   modulus 1 / Lambda^2 on the segment between them (lambda_max <= Lambda there):
//     ||U~' - U'*||^2 / Lambda^2 <= <grad D(U~') - grad D(U'*), U'* - U~'>
//                                <= <X' + G', U'* - U~'> <= ||G'||_F ||U'* - U~'||_F,
//   that is ||U~' - U'*||_F <= Lambda^2 g, and ||U' - U'*||_F <= Lambda^2 g + ||Delta'||_F.
//   Lambda: the segment lies in the box and is positive definite (U~' is, by
//   conditionsResidual, and U'* is), so its entries are bounded as for L (an entry held at
//   zero by sqrt(V_ii V_jj)) and lambda_max <= L, the Gershgorin bound, whose computed
//   column sums of n terms are inflated by 1 + (n + 16) eps; and along it lambda_max(V) <=
//   lambda_max(U~') + ||V - U~'||_2 <= (lmaxU + ||Delta'||_F) + (deltaGap + ||Delta'||_F),
//   with deltaGap the radius from the gap (||U' - U'*||_F <= deltaGap).
double conditionsRadius(const CertReport::Pair &p, double deltaGap, int n) noexcept {
  const double g = p.kktResidual;
  if (!std::isfinite(g)) return kInf;  // the conditions do not hold
  const double dF = p.moveFrobenius;
  const double lambda = rMin(p.L * (1.0 + (static_cast<double>(n) + 16.0) * kEps),
                             (p.lmaxU + deltaGap) + 2.0 * dF);
  return ((lambda * lambda) * g + dF) * (1.0 + 32.0 * kEps);
}

// Radius of the ball around U' = D U D that holds U'*, and the entrywise bound on
// X'* - X', for the gap bound g.  The scaled pair solves the same problem with S' = D S D
// and rho' = D rho D, with the same gap, and D = diag(U)^-1/2 makes U' a correlation
// matrix: the bounds then do not grow with the spread of the variances.
CertRadii radiiOf(const CertReport::Pair &p, bool valid, double g, double cmax,
                  int n) noexcept {
  if (!valid) return CertRadii{kInf, kInf, kInf, kInf, kInf, kInf};
  // Along the segment lambda_max <= lambda_max(U') + ||U'* - U'||_F as well, so with
  // e = ||U'* - U'||_F and s = sqrt(2 g): e <= (lambda_max(U') + e) s, that is
  // e <= lambda_max(U') s / (1 - s) when s < 1; the smaller radius holds.
  const double sg = std::sqrt(2.0 * rMax(g, 0.0));
  double deltaGap = p.L * sg;
  if (sg < 1.0) deltaGap = rMin(deltaGap, (p.lmaxU * sg) / (1.0 - sg));
  const double deltaKkt = conditionsRadius(p, deltaGap, n);
  const double delta = rMin(deltaGap, deltaKkt);
  double bound = kInf, cross = kInf, residual = kInf;
  // q = delta / lminU >= delta ||W||_2; 1 - q is off by at most eps from its computed
  // value, which the 2 eps taken off it covers.  The factor 1 + 16 eps covers the
  // roundings of these products, of the entrywise bound and of |X_ij| / (dd_i dd_j).
  const double room = (1.0 - delta / p.lminU) - 2.0 * kEps;
  if (p.lminU > 0.0 && room > 0.0) {
    const double r = p.residualBound, lose = 1.0 - r;
    cross = (delta / ((lose * lose) * room)) * (1.0 + 16.0 * kEps);
    residual = (r / lose) * (1.0 + 16.0 * kEps);
    bound = cross * (cmax * cmax) + residual * cmax;
  }
  return CertRadii{delta, bound, deltaGap, deltaKkt, cross, residual};
}

// Rounding bound of a computed gap f(P) - D(U).  The sums <S, P> and sum rho |P| are each
// off by at most a few eps times sum |S .* P| and sum rho |P| (they are summed in
// extended precision).  A Cholesky factor R of A is exact for A + dA with |dA| <= (n + 1)
// eps |R'| |R|, and (|R'| |R|)_ij <= sqrt(A_ii A_jj) (Cauchy-Schwarz on the columns of
// R), so to first order log det A is off by |tr(A^-1 dA)| <= (n + 1) eps
// sum_ij |A^-1_ij| sqrt(A_ii A_jj).  For A = U, A^-1 is X; for A = P it is taken as U
// (P is X with some small entries zeroed).  The logs of the diagonal and the final sums
// add eps times |log det| and n.  A factor 8 covers the constants.
// On the sparse path (sparsePath) log det U is -log det X + tr E: the rounding of X's
// sparse factor, (c + 1) eps cholX, and of its diagonal's logs stand for U's factor, and
// a precision P factored sparsely has countP = c + 1 of its own factor for n + 1.
double gapRounding(int n, const double *terms, const CertReport::Pair &p, double countP,
                   double logdetP) noexcept {
  const double nd = static_cast<double>(n);
  if (!p.sparseFactor)
    return (8.0 * kEps) * (((((nd + 1.0) * (terms[3] + p.cholU) + terms[2]) + terms[1]) +
                            std::fabs(logdetP)) + std::fabs(p.logdetU) + nd);
  return (8.0 * kEps) *
         ((((((countP * terms[3] + p.countX * p.cholX) + terms[2]) + terms[1]) +
            std::fabs(logdetP)) + std::fabs(p.logdetU)) + std::fabs(p.logdetX) + nd);
}

// The gap of a candidate precision P with log det P.  A negative gap within its rounding
// bound is 0; one beyond it can only come from a defect (U outside the box, a wrong log
// det) and is reported (false).
enum class GapResult { ok, noMemory, negative };
// extra: the bound on the error of logdetP beyond its factor's rounding (that of the
// identity for log det X), added to tau.
// countP: c + 1 of P's sparse factor (n + 1 for a dense one).  The bound of log det U by
// the identity (the sparse path) enters every gap.
GapResult gapOf(const CertPair &c, const double *P, double logdetP, double extra, double countP,
                bool valid, CertReport &report, CertGap *out) noexcept {
  CBuffer<double> dP = zeroed<double>(c.n);
  if (!dP) return GapResult::noMemory;
  double terms[4];  // <S, P>, sum rho |P|, sum |S .* P|, sum |U_ij| sqrt(P_ii P_jj)
  cert_primalterms(&c, P, dP.get(), terms);
  // cholX of the sparse path is terms[3] of X itself.
  if (report.pair.sparseFactor && P == c.X && std::isnan(report.pair.cholX))
    report.pair.cholX = terms[3];
  const CertReport::Pair &p = report.pair;
  const double objective = (-logdetP + terms[0]) + terms[1];
  double raw = objective - (p.logdetU + static_cast<double>(c.n));
  const double tau = (gapRounding(c.n, terms, p, countP, logdetP) + extra) + p.logdetUError;
  if (valid) {
    if (!(raw >= -tau)) {
      report.negativeRaw = raw;
      report.negativeTau = tau;
      return GapResult::negative;
    }
    raw = rMax(raw, 0.0);
  }
  *out = CertGap{objective, raw, raw + tau};
  return GapResult::ok;
}

void note(CertReport &r, CertIssue issue, double a = 0.0, double b = 0.0) noexcept {
  if (r.noteCount < 6) r.notes[r.noteCount++] = CertNote{issue, a, b};
}

bool heldAny(const CertProblem &pr) noexcept {
  if (pr.zero == nullptr) return false;
  const std::size_t nn = static_cast<std::size_t>(pr.n) * static_cast<std::size_t>(pr.n);
  for (std::size_t k = 0; k < nn; ++k)
    if (pr.zero[k] != 0) return true;
  return false;
}

// The box excess, blocks, log determinants, residual, eigenvalues, the move onto the
// bounds and the dense gap: everything the passes of the precision read.
CertStatus certifyPair(const CertProblem &pr, const CertPair &c, const double *dU,
                       const double *dd, double collatz, LazyBlocks &blocks,
                       CertReport &r) noexcept {
  const int n = pr.n;
  CertReport::Pair &p = r.pair;
  {
    // An entry held at zero has no box: there |U*'_ij| <= sqrt(U*'_ii U*'_jj) with
    // U*'_ii <= (S_ii + rho_ii) dd_i^2 (U* is positive definite and inside the diagonal box).
    CBuffer<double> top = zeroed<double>(n);
    if (!top) return CertStatus::noMemory;
    for (int i = 0; i < n; ++i) {
      const std::size_t at = i + static_cast<std::size_t>(i) * n;
      const double r2 = pr.rho != nullptr ? pr.rho[at] : pr.rhoScalar;
      top[i] = std::sqrt((pr.S[at] + r2) * (dd[i] * dd[i]));
    }
    // The box excess (inside to a few ulps of |S_ij| + rho_ij), sum |X_ij| dU_i dU_j, L,
    // and the squared Frobenius norms of U' = D U D and X' = D^-1 X D^-1.
    double st[5];
    cert_pairstats(&c, dU, dd, top.get(), st);
    p.excess = st[0];
    p.cholU = st[1];
    p.L = st[2];
    p.normU = std::sqrt(st[3]);
    p.normX = std::sqrt(st[4]);
  }
  if (p.excess > 0.0) note(r, CertIssue::outsideBox, p.excess);
  // X U - I from the nonzeros of X: max |X U - I| and the scale ||X||_1 ||U||_1 that it
  // is compared with, the Frobenius norm of D^-1 (X U - I) D, tr(X U - I) and the norms
  // that bound the extreme eigenvalues.
  double res[9];
  if (!cert_sparseresidual(pr.U, pr.X, dd, n, pr.threads, res)) return CertStatus::noMemory;
  p.residualMax = res[0];
  p.residualFrobenius = std::sqrt(res[1]);
  p.residualScale = n > 0 ? res[2] * res[3] : 0.0;
  p.residualBound = residualBound(p, n);
  const double nd = static_cast<double>(n);
  // The pair's mirrors: where S, U and X all agree with theirs, X and U are symmetric
  // (as numbers; the bits of a zero's sign aside) with no pass of their own.
  const double asymmetric = cert_asymmetric(&c);
  const bool symmetricX = asymmetric == 0.0 || cert_symmetric(pr.X, n) != 0;
  // The bound of the identity log det X + log det U = log det(I + E) ~ tr E.
  const double r2 = p.residualBound * p.residualBound;
  const double traceRounding = ((nd + 2.0) * kEps) * (res[5] + nd * p.residualMax);
  const double identityError = (r2 + traceRounding) * (1.0 + 8.0 * kEps);
  p.logdetXError = 0.0;
  p.logdetUError = 0.0;
  p.sparseFactor = false;
  p.countX = p.cholX = p.nnzL = 0.0;
  // The one factor: of X where it is sparse and the pair belongs together, else of U.
  if (pr.factor != CertFactor::dense && symmetricX && p.residualBound <= 0.5) {
    const CertStatus s = sparsePath(pr, dd, res, asymmetric == 0.0, r, &p.sparseFactor);
    if (s != CertStatus::done) return s;
    if (p.sparseFactor) {
      p.logdetU = -p.logdetX + res[4];
      p.logdetUError = identityError;
    }
  }
  if (!p.sparseFactor) {
    const CertBlocks *b = nullptr;
    if (!blocks.get(&b) || !logDet(pr.U, n, *b, pr.threads, &p.logdetU))
      return CertStatus::noMemory;
    if (std::isnan(p.logdetU)) note(r, CertIssue::uNotDefinite);
    // log det X by the identity where U is positive definite, X exactly symmetric and
    // r <= 1/2; else by a factor of X.
    if (!std::isnan(p.logdetU) && p.residualBound <= 0.5 && symmetricX) {
      p.logdetX = -p.logdetU + res[4];
      p.logdetXError = identityError;
    } else if (!logDet(pr.X, n, *b, pr.threads, &p.logdetX)) {
      return CertStatus::noMemory;
    }
  }
  if (std::isnan(p.logdetX)) note(r, CertIssue::xNotDefinite);
  if (!(p.residualMax <= kInverseTolerance * p.residualScale))
    note(r, CertIssue::notInverse, p.residualMax, p.residualScale);
  r.valid = r.noteCount == 0;
  r.dual = p.logdetU + static_cast<double>(n);

  p.lminU = p.lmaxU = kNaN;
  p.moveHolds = false;
  p.moveFrobenius = kNaN;
  if (r.valid) {
    // Bounds on the extreme eigenvalues of U' = D U D: Gershgorin above, and below
    // (1 - r) / ||X'||_2 where the factor leaves no eigenvalue beneath -b, with ||X'||_2
    // bounded by Collatz-Wielandt (the largest column sum for an X not exactly symmetric).
    const double grow = 1.0 + (nd + 16.0) * kEps;
    p.lmaxU = res[7] * grow;
    const double spectralX = symmetricX ? rMin(collatz, res[6]) : res[6];
    if (p.residualBound < 1.0) {
      const double low = ((1.0 - p.residualBound) / (spectralX * grow)) * (1.0 - 4.0 * kEps);
      const double b = ((4.0 * nd) * (nd + 1.0)) * kEps;
      if (low > b) p.lminU = low;
    }
    // The optimality conditions of X, whose residual the certificate has formed.
    if (p.lminU > 0.0) {
      CBuffer<double> root = zeroed<double>(n);
      if (!root) return CertStatus::noMemory;
      const double kappa = p.lmaxU / p.lminU;
      const double ulps = (kConditionUlps * (n > 1 ? n : 1)) * kappa;
      double mv[5];  // holds, frobenius, max, off, asymmetric
      cert_optimality(&c, dd, ulps, root.get(), asymmetric, mv);
      p.moveHolds = mv[0] == 1.0;
      p.moveFrobenius = mv[1];
    }
  }
  p.kktResidual = r.valid ? conditionsResidual(p, n) : kInf;

  // With entries held at zero only a precision with those zeros is primal feasible: the
  // dense X bounds nothing.
  p.hasDense = !std::isnan(p.logdetX) && !heldAny(pr);
  if (p.hasDense) {
    const GapResult g = gapOf(c, pr.X, p.logdetX, p.logdetXError,
                              p.sparseFactor ? p.countX : nd + 1.0, r.valid, r, &p.dense);
    if (g == GapResult::noMemory) return CertStatus::noMemory;
    if (g == GapResult::negative) return CertStatus::negativeGap;
  } else if (p.sparseFactor) {
    CBuffer<double> dX = zeroed<double>(n);
    if (!dX) return CertStatus::noMemory;
    double terms[4];
    cert_primalterms(&c, pr.X, dX.get(), terms);
    p.cholX = terms[3];
  }
  return CertStatus::done;
}

// log det of the sparse precision P, taken in place when P is exactly symmetric (its
// upper triangle and the saved diagonal restore it), else on a work copy (a `zero` that
// is not symmetric leaves the keep asymmetric, which the upper triangle cannot undo); by
// blocks, on a copy of the largest.  The precision keeps a subset of X's entries: blocks
// of the pair are blocks of it.
bool precisionLogDet(double *P, int n, const CertBlocks &blocks, int threads,
                     double *out) noexcept {
  if (blocks.count == 0 && cert_symmetric(P, n)) {
    CBuffer<double> diagonal = zeroed<double>(n);
    CBuffer<double> work = scratchArray<double>(spdWork(n, threads));
    if (!diagonal || !work) return false;
    for (int i = 0; i < n; ++i) diagonal[i] = P[i + static_cast<std::size_t>(i) * n];
    // The factor overwrites the lower triangle only; the upper one and the saved
    // diagonal restore P exactly, whether or not the factorisation succeeded.
    if (!spdFactor(P, n, out, work.get(), threads)) *out = kNaN;
    for (int j = 0; j < n; ++j) {
      P[j + static_cast<std::size_t>(j) * n] = diagonal[j];
      for (int i = j + 1; i < n; ++i)
        P[i + static_cast<std::size_t>(j) * n] = P[j + static_cast<std::size_t>(i) * n];
    }
    return true;
  }
  return logDet(P, n, blocks, threads, out);
}


// The scale and the column factors that every stage of a certificate reads: D =
// diag(U)^-1/2 (the identity when a diagonal entry of U is not positive) in dd,
// sqrt(diag(U)) in dU, sqrt(diag(X)) in d, the column factors c_i >= ||X' e_i||_2 of the
// entrywise bound in cols and their largest in cmax.
struct CertScale {
  const double *dU, *dd, *d, *cols;
  double cmax;
};

void scaleOf(const CertProblem &pr, double *dU, double *dd, double *d) noexcept {
  const int n = pr.n;
  bool positive = true;
  for (int i = 0; i < n; ++i) {
    const std::size_t at = i + static_cast<std::size_t>(i) * n;
    dU[i] = rootPos(pr.U[at]);
    d[i] = rootPos(pr.X[at]);
    positive = positive && dU[i] > 0.0;
  }
  for (int i = 0; i < n; ++i) dd[i] = positive ? 1.0 / dU[i] : 1.0;
}

// The column factors c_i in cols, and (when the pair is yet to be certified) the
// Collatz-Wielandt bound on ||X'||_2 in *collatz (else NaN).  The computed norm is a sum of
// n squares of terms with a few roundings each, inflated as the Frobenius norms.
// Resumed, the factors are those the caller keeps from the start, where it has them.
// False when the scratch cannot be had.
bool columnFactors(const CertProblem &pr, const CertOutputs &out, const double *dd,
                   CertStage stage, double *cols, double *collatz) noexcept {
  const int n = pr.n;
  *collatz = kNaN;
  if (stage != CertStage::fresh && out.columns != nullptr) {
    for (int i = 0; i < n; ++i) cols[i] = out.columns[i];
    return true;
  }
  CBuffer<double> work = zeroed<double>(2 * n);
  if (!work) return false;
  *collatz = cert_xcolumns(pr.X, dd, n, stage == CertStage::fresh ? kCollatzSweeps : 0, cols,
                           work.get());
  if (*collatz == -1.0) return false;
  const double grow = 1.0 + (static_cast<double>(n) + 16.0) * kEps;
  for (int i = 0; i < n; ++i) cols[i] = cols[i] * grow + 0x1p-400;
  if (out.columns != nullptr)
    for (int i = 0; i < n; ++i) out.columns[i] = cols[i];
  return true;
}

// The pair's stage: certifyPair, and the passes' start from the dense gap.
CertStatus pairStage(const CertProblem &pr, const CertPair &c, const CertScale &sc,
                     double collatz, LazyBlocks &blocks, CertReport &r) noexcept {
  CertReport::Progress &g = r.progress;
  r.noteCount = 0;
  r.precisionIsX = false;
  const CertStatus s = certifyPair(pr, c, sc.dU, sc.dd, collatz, blocks, r);
  if (s != CertStatus::done) return s;
  g.stage = CertStage::pairDone;
  g.pass = 1;
  g.best = r.pair.hasDense ? r.pair.dense.bound : kInf;
  g.hasSparse = false;
  return CertStatus::done;
}

// The log det of a pass's precision other than X, formed in out.precision from the keep
// at radii radNow (NaN when it is not positive definite), and its count of factor rows
// plus one where the sparse factor took it.  On the sparse path the precision (a subset
// of X's entries) is factored sparsely too; where that fails for want of memory or
// budget, densely.
CertStatus precisionOf(const CertProblem &pr, const CertPair &c, const CertScale &sc,
                       const double *radNow, LazyBlocks &blocks, const CertOutputs &out,
                       const CertReport &r, double *logdetP, double *countP) noexcept {
  const int n = pr.n;
  cert_keepsparse(&c, sc.d, sc.dd, sc.cols, radNow, out.precision);
  SparseChol f;
  const SparseCholStatus fs =
      r.pair.sparseFactor ? sparseLogDet(out.precision, n, sparseBudget(pr, 0.0), &f)
                          : SparseCholStatus::failed;
  if (fs == SparseCholStatus::done) {
    *logdetP = f.logdet;
    *countP = static_cast<double>(f.rowCount) + 1.0;
  } else if (fs != SparseCholStatus::notDefinite) {
    const CertBlocks *b = nullptr;
    if (!blocks.get(&b) || !precisionLogDet(out.precision, n, *b, pr.threads, logdetP))
      return CertStatus::noMemory;
  }
  return CertStatus::done;
}

// The passes' stage.  Two passes at most: the sparse precision's gap may be the smaller
// bound, which can prove more entries; the entries it settles differently change the
// precision.  Each precision is formed from X with no mask, in the one buffer.  Returns
// needPrecision (the stage then passes, to be resumed at its pass) where a precision
// other than X is due and out.precision is null.
CertStatus passesStage(const CertProblem &pr, const CertPair &c, const CertScale &sc,
                       bool held, LazyBlocks &blocks, const CertOutputs &out,
                       CertReport &r) noexcept {
  const int n = pr.n;
  CertReport::Progress &g = r.progress;
  CertReport::Pair &p = r.pair;
  CertRadii rad = g.last;
  for (; g.pass <= 2; ++g.pass) {
    rad = radiiOf(p, r.valid, g.best, sc.cmax, n);
    const double radNow[3] = {rad.delta, rad.cross, rad.residual};
    if (g.pass > 1) {
      // The same keep: the previous pass's precision stands.
      const double before[3] = {g.prev.delta, g.prev.cross, g.prev.residual};
      if (cert_keepchanges(&c, sc.d, sc.dd, sc.cols, before, radNow) == 0.0) break;
    }
    double logdetP = kNaN, logdetError = 0.0;
    double countP = static_cast<double>(n) + 1.0;
    const double none[3] = {0.0, 0.0, 0.0};
    // A precision that the keep leaves as it is (the fit's own, with exact zeros off the
    // pairs it proves) is X itself, not a copy of it: the keep of radii 0 keeps exactly
    // X's nonzeros, and no entry's keep differs at these radii.
    const bool asGiven = pr.keepX && !held;
    if (g.pass == 1 && !std::isnan(p.logdetX) &&
        (asGiven || cert_keepchanges(&c, sc.d, sc.dd, sc.cols, none, radNow) == 0.0)) {
      r.precisionIsX = true;
      logdetP = p.logdetX;
      logdetError = p.logdetXError;
      if (p.sparseFactor) countP = p.countX;
    } else {
      if (out.precision == nullptr) {
        g.stage = CertStage::passes;
        return CertStatus::needPrecision;  // nothing held: the caller may call R now
      }
      r.precisionIsX = false;
      const CertStatus s = precisionOf(pr, c, sc, radNow, blocks, out, r, &logdetP, &countP);
      if (s != CertStatus::done) return s;
    }
    g.prev = rad;
    if (std::isnan(logdetP) && held) {
      note(r, CertIssue::heldNotDefinite);
      r.valid = false;
      g.sparse = CertGap{kNaN, kInf, kInf};
      g.hasSparse = true;
      break;
    }
    if (std::isnan(logdetP)) {
      if (!std::isnan(p.logdetX)) note(r, CertIssue::sparseNotDefinite);
      r.precisionIsX = true;
      g.sparse = p.dense;
      g.hasSparse = p.hasDense;
      break;
    }
    const double *P = r.precisionIsX ? pr.X : out.precision;
    if (r.precisionIsX && p.hasDense) {
      // X with the log det, error and count of the dense gap: that gap, already formed.
      g.sparse = p.dense;
    } else {
      const GapResult gr = gapOf(c, P, logdetP, logdetError, countP, r.valid, r, &g.sparse);
      if (gr == GapResult::noMemory) return CertStatus::noMemory;
      if (gr == GapResult::negative) return CertStatus::negativeGap;
    }
    g.hasSparse = true;
    if (asGiven && r.precisionIsX) break;  // X as given: one pass, its own gap
    if (!(g.sparse.bound < g.best)) break;
    g.best = g.sparse.bound;
  }
  g.last = rad;
  return CertStatus::done;
}

// The masks' stage: the support and undecided masks of the last radii, from the
// precision (the same as from X), their counts, and the report's gap.  Returns needMasks
// (the stage then masks) while the caller has not given the masks: it allocates them
// only now, when no work copy is held any more.  In the pairs form the decision is
// counted first (the stage then pairs, the report complete but for the lists) and the
// lists are asked for with their lengths; resumed, the decision is taken again for the
// pairs i < j and written from each column's start.
CertStatus masksStage(const CertProblem &pr, const CertScale &sc, const CertOutputs &out,
                      CertReport &r) noexcept {
  const int n = pr.n;
  CertReport::Progress &g = r.progress;
  const bool pairs = out.maskForm == CertMaskForm::pairs;
  if (!pairs && (out.support == nullptr || out.undecided == nullptr)) {
    g.stage = CertStage::masks;
    return CertStatus::needMasks;
  }
  const CertRadii &rad = g.last;
  const double *P = r.precisionIsX ? pr.X : out.precision;
  const CertPair cp{pr.S, pr.U, P, pr.rho, pr.rhoScalar, pr.zero, n, pr.threads};
  const double radFinal[3] = {rad.delta, rad.cross, rad.residual};
  if (pairs && g.stage == CertStage::pairs) {
    if (out.support == nullptr || out.undecided == nullptr) return CertStatus::needMasks;
    // The running sums of the columns' counts from 0: where each column's pairs start.
    int *keptStart = out.pairCounts, *openStart = out.pairCounts + n;
    int kept = 0, open = 0;
    for (int j = 0; j < n; ++j) {
      const int k = keptStart[j], u = openStart[j];
      keptStart[j] = kept;
      openStart[j] = open;
      kept += k;
      open += u;
    }
    cert_decidepairs(&cp, sc.d, sc.dd, sc.cols, radFinal, keptStart, openStart, out.support,
                     static_cast<std::ptrdiff_t>(r.supportListed), out.undecided,
                     static_cast<std::ptrdiff_t>(r.undecidedListed));
    g.stage = CertStage::done;
    return CertStatus::done;
  }
  double counts[3];
  if (pairs) {
    if (out.pairCounts == nullptr) return CertStatus::noMemory;  // no room for the counts
    int *keptAbove = out.pairCounts, *openAbove = out.pairCounts + n;
    cert_decidecount(&cp, sc.d, sc.dd, sc.cols, radFinal, keptAbove, openAbove, counts);
    double kept = 0.0, open = 0.0;
    for (int j = 0; j < n; ++j) {
      kept += keptAbove[j];
      open += openAbove[j];
    }
    r.supportListed = kept;
    r.undecidedListed = open;
  } else {
    cert_decide(&cp, sc.d, sc.dd, sc.cols, radFinal, out.support, out.undecided, counts);
  }
  if (out.scaling != nullptr)
    for (int i = 0; i < n; ++i) out.scaling[i] = sc.dd[i];
  if (out.columns != nullptr)
    for (int i = 0; i < n; ++i) out.columns[i] = sc.cols[i];
  r.provenZero = std::nearbyint(counts[0] / 2.0);
  r.provenNonzero = std::nearbyint(counts[1] / 2.0);
  r.undecidedPairs = std::nearbyint(counts[2] / 2.0);
  r.radii = rad;
  r.byConditions = rad.deltaKkt < rad.deltaGap;
  r.objective = g.hasSparse ? g.sparse.objective : kNaN;
  r.absGap = r.valid ? g.sparse.raw : kInf;
  r.gap = r.valid ? r.absGap / rMax(1.0, std::fabs(r.objective)) : kInf;
  if (pairs) {
    g.stage = CertStage::pairs;
    return CertStatus::needMasks;
  }
  g.stage = CertStage::done;
  return CertStatus::done;
}

}  // namespace

CertReport certReport() noexcept {
  CertReport r{};
  r.progress.stage = CertStage::fresh;
  return r;
}

CertStatus certify(const CertProblem &pr, const CertOutputs &out, CertReport &r) noexcept {
  const int n = pr.n;
  // One pool for every pass and factor of the certificate (a caller's, when it runs
  // inside one).
  const Threads scope(pr.threads);
  const CertPair c{pr.S, pr.U, pr.X, pr.rho, pr.rhoScalar, pr.zero, n, pr.threads};
  CBuffer<double> dU = zeroed<double>(n), dd = zeroed<double>(n), d = zeroed<double>(n);
  CBuffer<int> order = zeroed<int>(n), starts = zeroed<int>(n + 1);
  CBuffer<double> cols = zeroed<double>(n);
  if (!dU || !dd || !d || !order || !starts || !cols) return CertStatus::noMemory;
  scaleOf(pr, dU.get(), dd.get(), d.get());
  CertReport::Progress &g = r.progress;
  double collatz = kNaN;
  if (!columnFactors(pr, out, dd.get(), g.stage, cols.get(), &collatz))
    return CertStatus::noMemory;
  double cmax = 0.0;
  for (int i = 0; i < n; ++i) cmax = rMax(cmax, cols[i]);
  const CertScale sc{dU.get(), dd.get(), d.get(), cols.get(), cmax};
  LazyBlocks blocks{pr.U, pr.X, n, order.get(), starts.get(), false,
                    CertBlocks{nullptr, nullptr, 0}};

  if (g.stage == CertStage::fresh) {
    const CertStatus s = pairStage(pr, c, sc, collatz, blocks, r);
    if (s != CertStatus::done) return s;
  }
  if (g.stage != CertStage::masks && g.stage != CertStage::pairs) {
    const CertStatus s = passesStage(pr, c, sc, heldAny(pr), blocks, out, r);
    if (s != CertStatus::done) return s;
  }
  return masksStage(pr, sc, out, r);
}

}  // namespace dornelt
