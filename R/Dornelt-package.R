#' Dornelt: sparse inverse covariance estimation by barrier block coordinate descent
#'
#' The package solves the l1-penalised log-determinant problem
#' \deqn{\min_{X \succ 0} -\log\det X + \langle S, X\rangle + \rho \sum_{ij} |X_{ij}|}{min -log det X + <S, X> + rho * sum |X_ij|}
#' (diagonal penalised) through its dual, a maximisation of \eqn{\log\det U}{log det U}
#' over the box \eqn{|U_{ij} - S_{ij}| \le \rho}{|U_ij - S_ij| <= rho}. A native corrector
#' holds \eqn{U} inside the box by a logarithmic barrier of weight \eqn{\mu}{mu}, improves it
#' one column at a time and keeps \eqn{X = U^{-1}} by rank-one updates; [bcdStep()] is one
#' such corrector step. [dornelt()] drives the corrector along a falling barrier weight to a
#' certified duality gap, and [dorneltPath()] fits a decreasing sequence of penalties with
#' warm starts.
#'
#' @keywords internal
#' @useDynLib Dornelt
#' @importFrom future plan
"_PACKAGE"
