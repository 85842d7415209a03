#' Dornelt: sparse inverse covariance estimation with a certified duality gap
#'
#' The package solves the l1-penalised log-determinant problem
#' \deqn{\min_{X \succ 0} -\log\det X + \langle S, X\rangle + \rho \sum_{ij} |X_{ij}|}{min -log det X + <S, X> + rho * sum |X_ij|}
#' (diagonal penalised, or a matrix of penalties) and certifies every estimate by a duality
#' gap computed from the returned matrices alone. [dornelt()] solves it by Newton's method on
#' the precision restricted to an active set with fixed signs (from the diagonal precision
#' or a warm start) and returns a precision and a covariance that are inverses to
#' rounding, with the entries of the support proven zero, proven nonzero or reported
#' undecided. [dorneltPath()] fits a sequence of penalties with warm starts,
#' [dorneltSelect()] chooses one, and [bcdStep()] is one step of the log-barrier block
#' coordinate descent on the dual (a column of \eqn{U} at a time, \eqn{X = U^{-1}} kept by
#' rank-one updates), the reference that the native fit's steps are checked against.
#'
#' @keywords internal
#' @useDynLib Dornelt
#' @importFrom future plan
#' @importFrom Matrix diag
#' @importFrom stats coef logLik nobs
"_PACKAGE"
