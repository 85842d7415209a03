# One corrector step: the validated wrapper around the native entry points.

# The raw call, without checks; every argument must already be what the native code reads.
runCorrector <- function(S, U, X, rho, mu, tol, colFraction, gapScale, incremental) {
  if (incremental)
    .Call("bcdCorrectorInc", S, U, rho, mu, tol, colFraction, X, gapScale, PACKAGE = "Dornelt")
  else
    .Call("bcdCorrector", S, U, rho, mu, tol, colFraction, X, gapScale, PACKAGE = "Dornelt")
}

# The inverse of a positive definite matrix, exactly symmetric; NULL when M is not
# numerically positive definite.
symInverse <- function(M) {
  R <- tryCatch(chol(M), error = function(e) NULL)
  if (is.null(R)) return(NULL)
  X <- chol2inv(R)
  (X + t(X)) / 2
}

#' One corrector step of the barrier block coordinate descent
#'
#' Runs one call of the native corrector: at most five sweeps of block coordinate descent on
#' the dual matrix `U`, each re-optimising the `floor(p * colFraction)` columns with the
#' largest keys, for the barrier problem
#' \deqn{\min_U -\log\det U - \mu \sum_{ij} \log(\rho^2 - (U_{ij} - S_{ij})^2)}{min -log det U - mu * sum log(rho^2 - (U_ij - S_ij)^2)}
#' (each column's subproblem carries the barrier of its own entries). `X` is kept equal to
#' the inverse of `U` by rank-one updates. The sweeps stop early once the gap is at most
#' `tol`. This is a single step; [dornelt()] chains such steps along a falling `mu` to
#' solve the penalised problem.
#'
#' @param S the symmetric data matrix (a covariance or correlation matrix), p by p
#'   for p variables.
#' @param U the current dual matrix: symmetric, positive definite, inside the box
#'   `abs(U - S) <= rho`.
#' @param X the inverse of `U`; by default computed (and symmetrised) here. A given `X`
#'   must be the inverse to rounding: the largest entry of `abs(X U - I)` must be at most
#'   `1e-8 * norm(X, "1") * norm(U, "1")` (a computed inverse is some
#'   `n * .Machine$double.eps` times that scale off), or the call stops with the
#'   residual. The check costs one matrix product, formed a band of columns at a time.
#' @param rho the penalty weight, the half-width of the box; positive.
#' @param mu the barrier weight; positive.
#' @param tol the gap below which the sweeps stop; it is also the threshold of each
#'   column's own gap test, so a negative value (`-Inf`) makes all five sweeps work on
#'   every selected column.
#' @param colFraction the fraction of the columns re-optimised per sweep, in `[0, 1]`.
#' @param gapScale the divisor of the reported gap; nonzero.
#' @param incremental `TRUE` for the incremental corrector, which keeps the product of the
#'   reduced inverse with the column up to date (O(p^3) per sweep), `FALSE` for the exact
#'   one, which recomputes it for every coordinate (O(p^4) per sweep).
#' @return A list with elements `Uk` (the new dual matrix), `Xk` (its inverse) and `relGap`,
#'   the duality gap `(sum(S * Xk) - p + rho * sum(abs(Xk))) / gapScale`. When `Uk` is
#'   inside the box, the numerator bounds the suboptimality of `Xk` for the penalised
#'   problem.
#' @seealso [dornelt()] for the estimator.
#' @examples
#' S <- stats::toeplitz(0.6^(0:4))
#' U <- S + diag(0.05, 5)
#' step <- bcdStep(S, U, rho = 0.1, mu = 1e-3, tol = -Inf)
#' step$relGap
#' max(abs(step$Uk - S)) <= 0.1
#' @export
bcdStep <- function(S, U, X = NULL, rho, mu, tol = 0, colFraction = 1, gapScale = 1,
                    incremental = FALSE) {
  S <- checkSymmetric(S, "S")
  n <- nrow(S)
  U <- checkSymmetric(U, "U", n)
  rho <- checkScalar(rho, "rho", lower = 0)
  mu <- checkScalar(mu, "mu", lower = 0)
  if (!is.numeric(tol) || length(tol) != 1L || is.na(tol))
    stopWith("dorneltInvalidArgument", "`tol` must be a single number (-Inf allowed)")
  colFraction <- checkScalar(colFraction, "colFraction", lower = 0, upper = 1, open = FALSE)
  gapScale <- checkScalar(gapScale, "gapScale")
  if (gapScale == 0) stopWith("dorneltInvalidArgument", "`gapScale` must not be zero")
  incremental <- checkFlag(incremental, "incremental")
  if (n > 0L && max(abs(U - S)) > rho)
    stopWith("dorneltInvalidArgument",
             sprintf("`U` must lie inside the box abs(U - S) <= rho (largest distance %.6g, rho %g)",
                     max(abs(U - S)), rho))
  if (is.null(X) && n == 0L) {
    X <- U
  } else if (is.null(X)) {
    X <- symInverse(U)
    if (is.null(X)) stopWith("dorneltInvalidArgument", "`U` must be positive definite")
  } else {
    X <- checkSymmetric(X, "X", n)
    if (n > 0L) {
      res <- inverseResidual(U, X)
      tolerance <- inverseTolerance()
      if (!(res$max <= tolerance * res$scale))
        stopWith("dorneltInvalidArgument",
                 sprintf(paste("`X` must be the inverse of `U`: max |X U - I| is %.3g, above",
                               "%.3g (%g * ||X||_1 * ||U||_1)"),
                         res$max, tolerance * res$scale, tolerance))
    }
  }
  runCorrector(S, U, X, rho, mu, as.double(tol), colFraction, gapScale, incremental)
}
