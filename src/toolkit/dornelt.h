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
