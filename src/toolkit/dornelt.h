/* dornelt.h - exported routines of the Dornelt library.
 *
 * Matrices are dense, column-major, with leading dimension equal to their order:
 * entry (i, j) of an n-by-n matrix lies at i + j*n.  Sizes and indices are int.
 * Nothing here validates its arguments, allocates on behalf of the caller or keeps
 * state between calls, except the key pointer cmpvec of the index ordering.  Plain C:
 * the package's .Call entries are declared with the R boundary (src/boundary/entries.h).
 */
#ifndef DORNELT_H
#define DORNELT_H

#include <stddef.h> /* size_t */

#ifdef __cplusplus
extern "C" {
#endif

/* ---- solver ------------------------------------------------------------- */

/* Up to maxSweeps sweeps of block coordinate descent on (U, X = inverse of U), both
 * updated in place; returns the relative duality gap after the last one. */
double coordDescent(const double *S, double *U, double rho, double mu, double tol,
                    int *colOrder, int ncols, int n, double *X, double gapScale,
                    int maxSweeps);
/* The same sweeps on the incremental column subproblem. */
double coordDescentInc(const double *S, double *U, double rho, double mu, double tol,
                       int *colOrder, int ncols, int n, double *X, double gapScale,
                       int maxSweeps);

/* One column of U re-optimised against the reduced inverse redInv (order m). */
void cdIndexUpdate(const double *redInv, const double *sCol, double sDiag, double mu,
                   double rho, const double *uCol, double uDiag, double *newCol,
                   double *newDiag, int m, double tol);
/* The same coordinate steps with the product redInv * y kept up to date after each
 * coordinate: O(m^2) per call instead of O(m^3). */
void cdIndexUpdateInc(const double *redInv, const double *sCol, double sDiag, double mu,
                      double rho, const double *uCol, double uDiag, double *newCol,
                      double *newDiag, int m, double tol);

/* Logarithm that is minus infinity for every argument that is not positive. */
double mlog(double x);
/* Column barrier objective and its dual value, from the column's slacks. */
double bcdPrimal(double schur, double diagUpSlack, double diagLowSlack,
                 const double *upSlack, const double *lowSlack, double mu, int m);
double bcdDual(double diagUpSlack, double diagLowSlack, const double *upSlack,
               const double *lowSlack, double mu, double rho, const double *sCol,
               double sDiag, int m);

/* Real roots of a3 x^3 + a2 x^2 + a1 x + a0 into roots[0..2]; returns their count. */
int rootsofCubic(double a3, double a2, double a1, double a0, double *roots);
/* The candidate with the smallest coordinate objective (off-diagonal / diagonal). */
double minucdobj(const double *roots, int count, double quadA, double quadB, double quadC,
                 double mu, double center, double rho);
double minwcdobj(double w1, double w2, double q, double center, double mu, double rho);

/* ---- toolkit: BLAS and LAPACK adapters ---------------------------------- */

/* CBLAS argument order; order codes are ignored (always column-major), trans 111
 * means no transposition and every other code the transpose. */
void cblasR_dcopy(int n, const double *x, int incx, double *y, int incy);
void cblasR_daxpy(int n, double alpha, const double *x, int incx, double *y, int incy);
void cblasR_dscal(int n, double alpha, double *x, int incx);
void cblasR_dgemv(int order, int trans, int m, int n, double alpha, const double *A,
                  int lda, const double *x, int incx, double beta, double *y, int incy);
void cblasR_dgemm(int order, int transA, int transB, int m, int n, int k, double alpha,
                  const double *A, int lda, const double *B, int ldb, double beta,
                  double *C, int ldc);
/* Own loops: one accumulator from +0.0 in index order. */
double cblasR_ddot(int n, const double *x, int incx, const double *y, int incy);
double cblasR_dasum(int n, const double *x, int incx);
/* x <- solution of A x = b (A overwritten by its LU factors). */
void real_lineareq(double *A, const double *b, int n, double *x);
/* Ainv <- inverse of A (A unchanged). */
void real_inverse(const double *A, int n, double *Ainv);
/* A <- inverse of the symmetric positive definite A (both triangles), by its Cholesky
 * factor; returns log det of the original A, or NaN (A then undefined) when A is not
 * numerically positive definite. */
double real_spdinverse(double *A, int n);
/* log det of the symmetric positive definite A by its Cholesky factor (A overwritten by
 * it), or NaN when A is not numerically positive definite. */
double real_spdlogdet(double *A, int n);
/* The eigenvalues of the symmetric A in ascending order into values[0..n-1] (A
 * overwritten; work of lwork >= 3n - 1 doubles); returns LAPACK's info (0 on success). */
int real_symextremes(double *A, int n, double *work, int lwork, double *values);
/* out <- D M D for D = diag(d): out[i + j*n] = M[i + j*n] * (d[i] * d[j]). */
void real_symrescale(const double *M, const double *d, int n, double *out);
/* E (m by w) <- A B for A m by m and B m by w, with leading dimensions lda, ldb, lde >= m:
 * each entry one sum from +0.0 in index order, as reference dgemm, in register blocks. */
void real_matprod(int m, int w, const double *A, int lda, const double *B, int ldb,
                  double *E, int lde);
/* real_matprod by its generic compilation. */
void real_matprodgeneric(int m, int w, const double *A, int lda, const double *B, int ldb,
                         double *E, int lde);
/* real_matprod by its AVX2 compilation; returns 0, having done nothing, where that is not
 * built or the processor lacks AVX2, else 1. */
int real_matprodwide(int m, int w, const double *A, int lda, const double *B, int ldb,
                     double *E, int lde);

/* ---- toolkit: the certificate's entrywise passes -------------------------- */

/* A pair to certify: S, U, X (order n), the box half-widths rho[i + j*n] (or rhoScalar
 * for every entry when rho is null), and the entries held at zero (forced[i + j*n] != 0;
 * null for none), which have no box. */
typedef struct {
  const double *S, *U, *X, *rho;
  double rhoScalar;
  const int *forced;
  int n;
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
/* The support decision at radius delta and entrywise bound `bound`, with d = sqrt(diag X)
 * and the scale dd: keep (the entries of the precision) and undecided, both with a zero
 * diagonal; counts[0..2]: proven zeros, proven nonzeros and undecided entries.  c->X may
 * be a precision that holds the entries of X kept at these radii and zeros elsewhere:
 * the decision is then that of X. */
void cert_decide(const CertPair *c, const double *d, const double *dd, double delta,
                 double bound, int *keep, int *undecided, double *counts);
/* P <- X with the entries off the diagonal that the decision at (delta, bound) does not
 * keep multiplied by 0. */
void cert_keepsparse(const CertPair *c, const double *d, const double *dd, double delta,
                     double bound, double *P);
/* The number of entries whose keep differs between the radii before[0..1] and
 * after[0..1] (delta, bound). */
double cert_keepchanges(const CertPair *c, const double *d, const double *dd,
                        const double *before, const double *after);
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
 * among them); the number of asymmetric pairs.  root: n doubles of scratch. */
void cert_optimality(const CertPair *c, const double *dd, double ulps, double *root,
                     double *out);

/* ---- toolkit: screening and checks ------------------------------------- */

/* comp[i] <- the component of variable i (1, 2, ... in the order of their first
 * variable) in the graph with an edge (v, k) where |S[v + k*n]| > rho[v + k*n] (rhoScalar
 * when rho is null), k != v; stack holds n ints.  Returns the number of components. */
int screen_components(const double *S, const double *rho, double rhoScalar, int n,
                      int *comp, int *stack);
/* max |M_ij - M_ji| over i > j (0 for n < 2), NaN when a difference is NaN. */
double matrix_asymmetry(const double *M, int n);

/* ---- toolkit: index ordering -------------------------------------------- */

extern double *cmpvec; /* keys read by cmp; null outside a corrector call */
int cmp(const void *p, const void *q);
/* Sorts idx[0..n-1] by descending keys[idx]; the keys are copied to cmpvec first. */
void modsort(const double *keys, int *idx, int n);

/* ---- toolkit: reductions ------------------------------------------------ */

double doubsum(const double *v, int n);
double doubdot(const double *x, const double *y, int n);
double doubasum(const double *v, int n);
double doubnorm2(const double *v, int n);
double infnorm(const double *A, int n);
double frobnorm(const double *A, int n);
int idxmax(const double *v, int n);
int idxabsmax(const double *v, int n);
/* G (2x2, column-major) rotates x onto (r, 0); y <- (r, 0). y may alias x. */
void planerot(double *G, double *y, const double *x);
/* B <- (A + A^T) / 2; B must not overlap A. */
void symmetrize(const double *A, double *B, int n);
/* Prints the m-by-n matrix A (leading dimension m) to standard output. */
void dispmat(const double *A, int m, int n);

/* ---- toolkit: scalar helpers -------------------------------------------- */

double dsignf(double x);
int isignf(double x);
double dminif(double a, double b);
double dmaxf(double a, double b);
int iminif(int a, int b);
int imaxf(int a, int b);
double dabsf(double x);
int iroundf(double x);

#ifdef __cplusplus
}
#endif

#endif /* DORNELT_H */
