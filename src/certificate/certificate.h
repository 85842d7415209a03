// certificate.h - the certificate of a fit: its entrywise passes over a pair (U, X)
// (certstats.cpp, certsupport.cpp, certblocks.cpp, certkkt.cpp) and the whole
// certificate built from them (certify.cpp).  Plain C++: no R header, no SEXP.
// Matrices are dense, column-major, of order n, entry (i, j) at i + j*n.
#ifndef DORNELT_CERTIFICATE_H
#define DORNELT_CERTIFICATE_H

#include <cstddef>

// ---- the entrywise passes ---------------------------------------------------------

/* A pair to certify: S, U, X (order n), the box half-widths rho[i + j*n] (or rhoScalar
 * for every entry when rho is null), and the entries held at zero (forced[i + j*n] != 0;
 * null for none), which have no box. */
typedef struct {
  const double *S, *U, *X, *rho;
  double rhoScalar;
  const int *forced;
  int n;
  int threads;  // of the passes (certbands.h); 0 or 1 for the calling thread alone
} CertPair;

/* out[0..4]: the largest excess |U - S| - rho - 4 eps (|S| + rho) over the entries not
 * held (-Inf for none), sum |X_ij| dU_i dU_j, L = the largest column sum of
 * (|S_ij| + rho_ij) dd_i dd_j (top_i top_j for a held entry), sum (U_ij dd_i dd_j)^2 and
 * sum (X_ij / (dd_i dd_j))^2. */
void cert_pairstats(const CertPair *c, const double *dU, const double *dd,
                    const double *top, double *out);
/* out[0..3] for a candidate precision P: <S, P>, sum rho |P|, sum |S .* P| and
 * sum |U_ij| sqrt(P_ii P_jj) (c->X unused; dP n doubles of scratch). */
void cert_primalterms(const CertPair *c, const double *P, double *dP, double *out);
/* The diagonal blocks of a block-diagonal pair: block b holds the variables
 * order[starts[b]], ..., order[starts[b + 1] - 1], in increasing order; starts[0] = 0 and
 * starts[count] = n. */
typedef struct {
  const int *order, *starts;
  int count;
} CertBlocks;
/* The connected components of the graph with an edge (i, j) where U_ij or X_ij is not
 * zero, numbered by their first variable: order (n ints) and starts (count + 1 ints,
 * room for n + 1) as in CertBlocks; scratch holds 2n ints.  Returns the count.  Off its
 * blocks the pair is exactly zero. */
int cert_blocks(const double *U, const double *X, int n, int *order, int *starts,
                int *scratch);
/* The order of the largest block. */
int cert_largestblock(const CertBlocks *blocks);
/* out (m by m) <- M[idx, idx] for the m variables idx of M (order n), times
 * scale[idx_p] * scale[idx_q] when scale is not null. */
void cert_gather(const double *M, int n, const int *idx, int m, const double *scale,
                 double *out);
/* log det of the block-diagonal D M D (D = diag(scale), or I when scale is null) as the
 * sum over its blocks, each factored in work (cert_largestblock^2 doubles); NaN when a
 * block is not numerically positive definite. */
double cert_blocklogdet(const double *M, const double *scale, int n,
                        const CertBlocks *blocks, double *work);
/* log det of the block-diagonal M (blocks as above; the whole matrix when blocks is null
 * or has no blocks) by the toolkit's dense factor (dense.h) on `threads` threads, each
 * block gathered into A (room for the largest) with spdWork(largest, threads) doubles of
 * work; NaN when a block is not numerically positive definite. */
double cert_factorlogdet(const double *M, int n, const CertBlocks *blocks, double *A,
                         double *work, int threads);
/* out[0..1]: the smallest and the largest eigenvalue of the block-diagonal D M D, over
 * its blocks, each in A (cert_largestblock^2 doubles) with real_symextremes' work and
 * values; returns the first nonzero LAPACK info, or 0. */
int cert_blockextremes(const double *M, const double *scale, int n, const CertBlocks *blocks,
                       double *A, double *work, int lwork, double *values, double *out);
/* Columns of X U formed at a time by cert_residual. */
int cert_residualblock(int n);
/* Doubles of work that cert_residual needs (blocks as there). */
size_t cert_residualwork(int n, const CertBlocks *blocks);
/* out[0..3]: max |X U - I|, ||D^-1 (X U - I) D||_F^2 with D = diag(dd), ||X||_1 and
 * ||U||_1, with cert_residualwork(n, blocks) doubles of work.  With blocks (null for the
 * whole) the pair is taken as block-diagonal (cert_blocks): X U - I is formed block by
 * block, and is exactly zero off them for finite U and X. */
void cert_residual(const double *U, const double *X, const double *dd, int n,
                   const CertBlocks *blocks, double *work, double *out);
/* The residual E = X U - I formed from the nonzeros of X on `threads` threads, the same
 * bits for every count (certresidual.cpp), with D = diag(dd): out[0..8] = max |E|,
 * ||D^-1 E D||_F^2, ||X||_1, ||U||_1, tr E, sum_jk |X_jk| |U_kj|, the largest column sums
 * of |D^-1 X D^-1| and of |D U D|, and nnz(X).  Its scratch from the scratch allocator;
 * returns 0 when that cannot be had, else 1. */
int cert_sparseresidual(const double *U, const double *X, const double *dd, int n,
                        int threads, double *out);
/* The norms of the columns of X' = X_ij / (dd_i dd_j) (norms, n doubles; computed, not
 * inflated), and the smallest Collatz-Wielandt bound max_i (|X'| v)_i / v_i over
 * v = 1, |X'| 1, ..., |X'|^sweeps 1 (computed, not inflated; the first is the largest
 * column sum of |X'|), an upper bound on ||X'||_2 for a symmetric X.  work: 2n doubles;
 * the sweeps gather the nonzeros of X' from the scratch allocator, and -1 is returned
 * when that room cannot be had. */
double cert_xcolumns(const double *X, const double *dd, int n, int sweeps, double *norms,
                     double *work);
/* The support decision at the radii (radii[0..2]: delta, cross, residual), with
 * d = sqrt(diag X), the scale dd and the column factors c (n doubles): an off-diagonal
 * entry is proven zero when its scaled slack exceeds delta and proven nonzero when
 * |X_ij| / (dd_i dd_j) > cross c_i c_j + residual min(c_i, c_j).  keep (the entries of the
 * precision) and undecided, both with a zero diagonal; counts[0..2]: proven zeros,
 * proven nonzeros and undecided entries.  c->X may be a precision that holds the entries
 * of X kept at these radii and zeros elsewhere: the decision is then that of X. */
void cert_decide(const CertPair *c, const double *d, const double *dd, const double *cols,
                 const double *radii, int *keep, int *undecided, double *counts);
/* The same decision counted: counts[0..2] as cert_decide's, and for each column j the
 * kept entries (keptAbove[j]) and the undecided ones (openAbove[j]) among the pairs i < j
 * (n ints each). */
void cert_decidecount(const CertPair *c, const double *d, const double *dd, const double *cols,
                      const double *radii, int *keptAbove, int *openAbove, double *counts);
/* The same decision as lists of the pairs i < j, in column-major order of the upper
 * triangle: the kept ones in support and the undecided ones in undecided, each a
 * two-column matrix of its count rows (i, 0-based, in the first column; j in the second),
 * column j's pairs from row keptStart[j] of support and openStart[j] of undecided on (the
 * running sums of cert_decidecount's counts from 0). */
void cert_decidepairs(const CertPair *c, const double *d, const double *dd, const double *cols,
                      const double *radii, const int *keptStart, const int *openStart,
                      int *support, std::ptrdiff_t supportCount, int *undecided,
                      std::ptrdiff_t undecidedCount);
/* P <- X with the entries off the diagonal that the decision at the radii does not keep
 * multiplied by 0. */
void cert_keepsparse(const CertPair *c, const double *d, const double *dd, const double *cols,
                     const double *radii, double *P);
/* The number of entries whose keep differs between the radii before[0..2] and
 * after[0..2]. */
double cert_keepchanges(const CertPair *c, const double *d, const double *dd,
                        const double *cols, const double *before, const double *after);
/* 1 when A equals its transpose bit for bit, else 0. */
int cert_symmetric(const double *A, int n);
/* log det of the exactly symmetric A by its Cholesky factor, taken in A's lower triangle
 * and undone from the upper one and the saved diagonal (n doubles): A is unchanged on
 * return.  NaN when A is not numerically positive definite. */
double cert_logdetkeep(double *A, int n, double *diagonal);
/* The number of pairs i > j whose entry and mirror differ in S, U, X, rho or the entries
 * held (NaN never agrees), in tiles so that the mirror is read from cache. */
double cert_asymmetric(const CertPair *c);
/* The move Delta that puts U on the bounds of its box that the signs of X select (rho_ij
 * = 0: onto S_ij; X_ij = 0: into the box; held: none, and X_ij must be 0), measured in
 * the problem scaled by dd (certkkt.cpp).  out[0..4]: 1 when X is normal to the box at
 * U + Delta with every move within ulps * eps * (|S_ij| + rho_ij + sqrt(U_ii U_jj)) and
 * the pair exactly symmetric, else 0; a bound on ||Delta'||_F and on max |Delta'_ij|;
 * the number of entries whose move exceeds that rounding (a held entry with X_ij != 0
 * among them); the number of asymmetric pairs (cert_asymmetric's count, taken as given
 * when asymmetric >= 0).  root: n doubles of scratch. */
void cert_optimality(const CertPair *c, const double *dd, double ulps, double *root,
                     double asymmetric, double *out);

// ---- the certificate ----------------------------------------------------------------

namespace dornelt {

// Where log det U, log det X and the positive definiteness of both come from: the
// automatic choice takes the sparse factor of X where its symbolic analysis shows little
// fill (certify.cpp), dense forces the dense factor of U, sparse takes the sparse factor
// of X whatever its fill wherever the pair admits it (symmetric, close to inverses).
enum class CertFactor : int { automatic, dense, sparse };

// The problem certified: S, U, X of order n, rho a matrix (or rhoScalar for every entry
// when rho is null), and the entries held at zero (zero[i + j*n] != 0; null for none).
// keepX: the precision certified is X as given, with no entry zeroed off the support (a
// fit stopped short of its optimum returns its iterate, which its covariance inverts);
// ignored when entries are held at zero.
struct CertProblem {
  const double *S, *U, *X, *rho;
  double rhoScalar;
  const int *zero;
  int n;
  bool keepX = false;
  int threads = 1;  // of the factor and the residual; the same bits for every count
  CertFactor factor = CertFactor::automatic;
};

// How the support and the undecided entries are given: as two n-by-n 0/1 masks (with a
// zero diagonal), or as the lists of the pairs i < j that those masks hold.
enum class CertMaskForm : int { dense, pairs };

// Caller-given outputs: the masks (n-by-n, 0/1), the scale D = diag(U)^-1/2 (n; may be
// null), the column factors of the nonzero test (n; may be null), and the buffer of the sparse precision (n-by-n).  The precision and the masks
// may be null until certify asks for them (CertStatus::needPrecision, needMasks), so
// that a caller allocates them only when, and once, they are needed: the masks after
// the last work copy is gone.
// In the pairs form support and undecided are the lists of cert_decidepairs, of
// report.supportListed and report.undecidedListed rows (i, j) of two ints, 0-based: the
// masks' stage counts them first (into pairCounts, 2n ints given from the start) and
// asks for them (needMasks) with their counts in the report, then fills them.
struct CertOutputs {
  double *precision;
  int *support, *undecided;
  double *scaling;
  double *columns = nullptr;  // the column factors c of the entrywise bound (n; may be
                              // null): written at the start, read back when resumed
  CertMaskForm maskForm = CertMaskForm::dense;
  int *pairCounts = nullptr;  // the pairs form: each column's pairs, kept then undecided
};

enum class CertStatus : int {
  done,           // the report is complete and the outputs filled
  needPrecision,  // give outputs.precision and call again with the same report
  needMasks,      // give outputs.support and undecided, and call again
  noMemory,       // a scratch allocation failed; nothing is held
  negativeGap     // the gap is negative beyond its rounding: a defect, no certificate
};

// What makes a certificate invalid, or qualifies it, with the numbers of its message.
enum class CertIssue : int {
  outsideBox,          // a = the largest excess of |U - S| over rho
  uNotDefinite,
  xNotDefinite,
  notInverse,          // a = max |X U - I|, b = its scale ||X||_1 ||U||_1
  heldNotDefinite,     // the precision with the entries held at zero
  sparseNotDefinite    // the sparse precision; the dense X stands in for it
};
struct CertNote {
  CertIssue issue;
  double a, b;
};

// The radii of one pass: delta (of the ball around D U D that holds D U* D), bound (on
// every entry of D^-1 (X* - X) D^-1), the radius from the gap and the one from the
// optimality conditions, and the entrywise bound cross c_i c_j + residual min(c_i, c_j)
// on |D^-1 (X* - X) D^-1|_ij with the column factors c (bound is its largest value).
struct CertRadii {
  double delta, bound, deltaGap, deltaKkt, cross, residual;
};

// The gap of a candidate precision: f(P), f(P) - D(U) (0 within rounding) and that plus
// its rounding bound.
struct CertGap {
  double objective, raw, bound;
};

// The stages of a certificate, in their order: the pair (certifyPair) yet to be done, the
// passes of the precision under way (resumed at their pass once the caller gives the
// precision), the masks due (resumed once the caller gives them), the pairs of the masks
// counted and their lists due (the pairs form), all done.
enum class CertStage : int { fresh, pairDone, passes, masks, pairs, done };

struct CertReport {
  // The certificate, as certifyFit returns it.
  bool valid;
  double objective, dual, gap, absGap;
  CertRadii radii;
  bool byConditions;                   // radius "conditions" (deltaKkt < deltaGap)
  double provenZero, provenNonzero, undecidedPairs;   // pairs i < j
  double supportListed, undecidedListed;  // the pairs form: the rows of its lists
  bool precisionIsX;                   // the precision is X itself, not the buffer
  CertNote notes[6];
  int noteCount;
  double negativeRaw, negativeTau;     // with CertStatus::negativeGap
  // The pair's statistics, kept between the calls of a resumed certificate.
  struct Pair {
    double excess, cholU, L, normU, normX;         // normU, normX: Frobenius of U', X'
    double logdetU, logdetX;                       // NaN when not positive definite
    double logdetXError;                           // its bound beyond the gap's rounding
    // The sparse factor of X: log det X from it, log det U by the identity, whose bound
    // logdetUError enters every gap; countX = c + 1 for the most nonzeros c in a row of
    // its L, cholX = sum |U_ij| sqrt(X_ii X_jj); nnzL its nonzeros.  On the dense path
    // sparseFactor is false, logdetUError 0.
    bool sparseFactor;
    double logdetUError, countX, cholX, nnzL;
    double residualMax, residualFrobenius, residualScale;
    double residualBound;                          // >= ||X' U' - I||_F, the exact one
    double lminU, lmaxU;                           // bounds on the extremes of U'
    bool moveHolds;
    double moveFrobenius, kktResidual;
    bool hasDense;
    CertGap dense;
  } pair;
  // Where a resumed certificate takes up its passes.
  struct Progress {
    CertStage stage;
    int pass;
    double best;
    CertRadii prev, last;   // the radii of the previous pass, and the final ones
    CertGap sparse;
    bool hasSparse;
  } progress;
};

// A fresh report for certify (CertStage::fresh).
CertReport certReport() noexcept;

// The certificate of (U, X) for the problem: box excess, blocks, the factor of U, the
// residual, bounds on the extreme eigenvalues, the move onto the bounds, both radii, the dense gap, up
// to two passes of the sparse precision, the masks and counts.  Scratch only from the
// scratch allocator, at most one n-by-n work copy at a time, all of it freed on return
// whatever the status.  With outputs.precision null, certify returns needPrecision
// where a precision other than X must be formed, and with the masks null needMasks once
// only they are left; the caller gives the buffers and calls again with the same report.
CertStatus certify(const CertProblem &problem, const CertOutputs &outputs,
                   CertReport &report) noexcept;

}  // namespace dornelt

#endif
