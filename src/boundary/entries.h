// entries.h - the package's .Call entries, each declared once: init.cpp registers them
// with their argument counts, and each is defined in the file of this folder named for
// what it serves.  This folder is the only code that includes R's headers or handles
// SEXP; what lies below it works on plain arrays.
// The entries come in two groups: those the package's R code calls, and, last, those
// that only the tests and the benchmarks call (tests/, bench/, scripts/; in R through
// R/testdoors.R or .Call itself), which the package would work without.
#ifndef DORNELT_ENTRIES_H
#define DORNELT_ENTRIES_H

#ifndef R_NO_REMAP
# define R_NO_REMAP
#endif
#include <Rinternals.h>

extern "C" {

/* ======== the entries the package calls =================================== */

/* ---- corrector (corrector.cpp) ------------------------------------------- */

/* .Call entry: at most 5 sweeps on copies of Uk and Xk; returns the list
 * "Uk", "Xk", "relGap". */
SEXP bcdCorrector(SEXP S, SEXP Uk, SEXP rho, SEXP mu, SEXP tol, SEXP colFraction,
                  SEXP Xk, SEXP gapScale);
/* The same call on the incremental column subproblem (cdIndexUpdateInc). */
SEXP bcdCorrectorInc(SEXP S, SEXP Uk, SEXP rho, SEXP mu, SEXP tol, SEXP colFraction,
                     SEXP Xk, SEXP gapScale);

/* ---- the fit (fit_entry.cpp, rescale_entry.cpp) --------------------------- */

/* The default fit: every block of a screened problem by the Newton steps, and the certificate
 * of the pair when each block converged, in one call. */
SEXP dorneltFit(SEXP S, SEXP rho, SEXP width, SEXP scale, SEXP comp, SEXP zero,
                     SEXP warmX, SEXP control);
/* .Call entry of the rescaling D M D of a square double matrix by d (the diagonal of D),
 * into a new matrix with M's dimnames. */
SEXP dorneltRescale(SEXP M, SEXP d);

/* ---- certificate (certpasses_entry.cpp) ---------------------------------- */

/* .Call entry of the residual of X as the inverse of U, for the corrector's check of its
 * start X: cert_sparseresidual's nine numbers, or with blocks (NULL, or the vector of the
 * certificate's blocks: the count, the starts, the order) cert_residual's four. */
SEXP dorneltResidual(SEXP U, SEXP X, SEXP dd, SEXP blocks);

/* ---- checks and screening (screen_entry.cpp) ----------------------------- */

/* .Call entry of the checks: max |M - t(M)| of a square double matrix. */
SEXP dorneltAsymmetry(SEXP M);

/* The components of the graph on n variables with the edges (i, j), 1-based integer
 * vectors (pairComponents, screening.h): an integer vector, numbered by first variable. */
SEXP dorneltPairComponents(SEXP n, SEXP i, SEXP j);

/* The upper triangle's entries of a square matrix (triplets_entry.cpp): list(i, j, x) of
 * the nonzeros of a double matrix, list(i, j) of the TRUE entries of a logical one, column
 * by column, with the diagonal when diagonal is TRUE; with either, the pairs whose entry
 * [i, j] or [j, i] is kept. */
SEXP dorneltUpperEntries(SEXP M, SEXP diagonal, SEXP either);

/* The table of stops (status.h): the list name, brief, message, rank. */
SEXP dorneltStatusTable(void);
/* The table of settings (settings.h): the list of its columns, one row a setting. */
SEXP dorneltSettingTable(void);

/* The cold start of the dual (start_entry.cpp, starts.h): list(U, t, bound, how), or
 * list(U = NULL, reason) with why none could be formed. */
SEXP dorneltColdStart(SEXP S, SEXP rho, SEXP scale);

/* ---- the data's matrix (data_entry.cpp, src/data/data.h) -------------------- */

/* S = z'z of the columns of the prepared observations z (NULL: all of them; else column
 * numbers from 1), with a unit diagonal when unit is TRUE: a matrix. */
SEXP dorneltDataGram(SEXP z, SEXP columns, SEXP unit, SEXP threads);
/* The pairs i < j with |S_ij| > threshold, in order of j, then i: list(i, j, value). */
SEXP dorneltDataScreen(SEXP z, SEXP threshold, SEXP threads);
/* S at the pairs (i[k], j[k]) (column numbers from 1): a double vector. */
SEXP dorneltDataPairs(SEXP z, SEXP i, SEXP j, SEXP unit, SEXP threads);

/* ======== for the tests and the benchmarks only =========================== */
/* Each reaches one floor of the fit or the certificate on its own, which the default fit
 * (dorneltFit) otherwise runs inside its one call. */

/* The screening (screen_entry.cpp): the component of each variable in the graph
 * |S_ij| > rho_ij (an integer vector; components numbered by their first variable). */
SEXP dorneltComponents(SEXP S, SEXP rho);

/* .Call entry of the barrier (barrier_entry.cpp): the whole fit of one block from the
 * start U, with the box half-widths rho (a number or a matrix) and the settings in
 * control, of the problem rescaled by scale (NULL, or the diagonal d of D: data D S D,
 * widths D rho D, U in that scale); returns the list "U", "X", "logdetU", "status",
 * "rounds", "exchanges", "rejected", "gap", "relGap", "trace". */
SEXP dorneltBarrier(SEXP S, SEXP U, SEXP rho, SEXP control, SEXP scale);
/* Newton's method on an active set from a start X (and the dual matrix U it inverts, or
 * NULL; X = NULL is the cold diagonal start) (fit_entry.cpp). */
SEXP dorneltNewton(SEXP S, SEXP X, SEXP U, SEXP rho, SEXP scale, SEXP control);
/* .Call entry of the certificate of a fit (certify_entry.cpp,
 * src/certificate/certify.cpp): the list of certifyFit in R/testdoors.R. */
SEXP dorneltCertify(SEXP S, SEXP rho, SEXP U, SEXP X, SEXP zero, SEXP keepX,
                    SEXP threads, SEXP factor, SEXP maskForm);
/* .Call entry of one of the certificate's passes alone (certpasses_entry.cpp):
 * cert_pairstats' five sums. */
SEXP dorneltCertStats(SEXP S, SEXP rho, SEXP U, SEXP X, SEXP zero, SEXP dU, SEXP dd,
                      SEXP top);
/* .Call entry of the certificate's factorisations of M' = D M D, D = diag(scale) (a
 * scale of length 1 means D = I) (factor_entry.cpp, src/certificate/certfactor.cpp):
 * what 0 gives log det M' (NaN when M' is not positive definite), what 1 the smallest
 * and the largest eigenvalue of M'.  One n-by-n buffer, released when the call returns.
 * With blocks (as for dorneltResidual) M is taken as block-diagonal: the results are
 * those of its blocks, and the buffer holds the largest. */
SEXP dorneltFactor(SEXP M, SEXP scale, SEXP what, SEXP blocks);

}  // extern "C"

#endif
