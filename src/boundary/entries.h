// entries.h - the package's .Call entries, each declared once: init.cpp registers them
// with their argument counts, and each is defined in the file of this folder named for
// what it serves.  This folder is the only code that includes R's headers or handles
// SEXP; what lies below it works on plain arrays.
#ifndef DORNELT_ENTRIES_H
#define DORNELT_ENTRIES_H

#ifndef R_NO_REMAP
# define R_NO_REMAP
#endif
#include <Rinternals.h>

extern "C" {

/* ---- corrector (corrector.cpp) ------------------------------------------- */

/* .Call entry: at most 5 sweeps on copies of Uk and Xk; returns the list
 * "Uk", "Xk", "relGap". */
SEXP bcdCorrector(SEXP S, SEXP Uk, SEXP rho, SEXP mu, SEXP tol, SEXP colFraction,
                  SEXP Xk, SEXP gapScale);
/* The same call on the incremental column subproblem (cdIndexUpdateInc). */
SEXP bcdCorrectorInc(SEXP S, SEXP Uk, SEXP rho, SEXP mu, SEXP tol, SEXP colFraction,
                     SEXP Xk, SEXP gapScale);

/* ---- the fit (barrier_entry.cpp, fit_entry.cpp) -------------------- */

/* .Call entry of the barrier: the whole fit of one block from the start U, with the
 * box half-widths rho (a number or a matrix) and the settings in control, of the
 * problem rescaled by scale (NULL, or the diagonal d of D: data D S D, widths D rho D,
 * U in that scale); returns the
 * list "U", "X", "logdetU", "status", "rounds", "exchanges", "rejected", "gap",
 * "relGap", "trace". */
SEXP dorneltBarrier(SEXP S, SEXP U, SEXP rho, SEXP control, SEXP scale);
/* Newton's method on an active set from a start X (and the dual matrix U it inverts, or NULL). */
SEXP dorneltNewton(SEXP S, SEXP X, SEXP U, SEXP rho, SEXP scale, SEXP control);
/* The default fit: every block of a screened problem by the Newton steps, and the certificate
 * of the pair when each block converged, in one call. */
SEXP dorneltFit(SEXP S, SEXP rho, SEXP width, SEXP scale, SEXP comp, SEXP zero,
                     SEXP warmX, SEXP control);
/* .Call entry of the certificate's factorisations of M' = D M D, D = diag(scale) (a
 * scale of length 1 means D = I): what 0 gives log det M' (NaN when M' is not positive
 * definite), what 1 the smallest and the largest eigenvalue of M'.  One n-by-n buffer,
 * released when the call returns.  With blocks (NULL, or the vector of the certificate's
 * blocks: the count, the starts, the order) M is
 * taken as block-diagonal: the results are those of its blocks, and the buffer holds the
 * largest. */
SEXP dorneltFactor(SEXP M, SEXP scale, SEXP what, SEXP blocks);
/* .Call entry of the rescaling D M D of a square double matrix by d (the diagonal of D),
 * into a new matrix with M's dimnames. */
SEXP dorneltRescale(SEXP M, SEXP d);

/* ---- certificate (certify_entry.cpp, certpasses_entry.cpp, factor_entry.cpp) ---- */

/* .Call entry of the certificate of a fit (src/certificate/certify.cpp): the list of
 * certifyFit in R/certificate.R. */
SEXP dorneltCertify(SEXP S, SEXP rho, SEXP U, SEXP X, SEXP zero, SEXP keepX,
                    SEXP threads, SEXP factor);
/* .Call entries of two of the certificate's passes, for the R code that needs them alone
 * (the corrector's check of its start, and the tests): dorneltCertStats gives
 * cert_pairstats' five sums, dorneltResidual cert_sparseresidual's nine numbers, or with
 * blocks cert_residual's four (blocks as for
 * dorneltFactor). */
SEXP dorneltCertStats(SEXP S, SEXP rho, SEXP U, SEXP X, SEXP zero, SEXP dU, SEXP dd,
                      SEXP top);
SEXP dorneltResidual(SEXP U, SEXP X, SEXP dd, SEXP blocks);

/* ---- checks and screening (screen_entry.cpp, rescale_entry.cpp) --------- */

/* .Call entries of the checks and the screening: max |M - t(M)| of a square double
 * matrix, and the component of each variable in the graph |S_ij| > rho_ij (an integer
 * vector; components numbered by their first variable). */
SEXP dorneltAsymmetry(SEXP M);
SEXP dorneltComponents(SEXP S, SEXP rho);

/* The table of stops (status.h): the list name, brief, message. */
SEXP dorneltStatusTable(void);

/* The cold start of the dual (start_entry.cpp, starts.h): list(U, t, bound, how), or
 * list(U = NULL, reason) with why none could be formed; and its settings by name. */
SEXP dorneltColdStart(SEXP S, SEXP rho, SEXP scale);
SEXP dorneltStartSettings(void);

}  // extern "C"

#endif
