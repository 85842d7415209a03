# Starts of both paths of the estimator: a dual matrix strictly inside the box and
# positive definite, cold or from a previous fit.

# Whether a symmetric matrix is numerically positive definite, by a Cholesky factor on
# a work copy that is freed at once (chol() would leave its factor to the collector).
positiveDefinite <- function(M) is.finite(.Call("dorneltFactor", M, 1, 0L, NULL, PACKAGE = "Dornelt"))

# A cold start strictly inside the box: S with half of each diagonal width added, or,
# when that is not positive definite, with every off-diagonal entry also moved towards
# zero by up to 0.99 of its width.  Entries of width 0 stay at S.  NULL when neither is
# positive definite.
coldStartDual <- function(S, rho) {
  at <- cbind(seq_len(nrow(S)), seq_len(nrow(S)))
  U <- S
  U[at] <- diag(S) + 0.5 * penaltyDiagonal(rho, nrow(S))  # one copy of S; diag<- makes two
  if (positiveDefinite(U)) return(U)
  U <- S - sign(S) * pmin(abs(S), 0.99 * rho)
  diag(U) <- diag(S) + 0.99 * penaltyDiagonal(rho, nrow(S))
  if (positiveDefinite(U)) U else NULL
}

# A warm start's dual matrix brought strictly inside the box: entries of width 0 set to
# S, the others pulled towards S (S + t (U - S)) until they lie inside.  NULL when the
# result is not positive definite.
warmStartDual <- function(S, U, rho) {
  D <- U - S
  if (length(rho) > 1L) D[rho == 0] <- 0
  ratio <- abs(D) / rho
  ratio[!is.finite(ratio)] <- 0
  far <- max(ratio)
  if (far >= 1) D <- D * (0.99 / far)
  U <- S + D
  if (positiveDefinite(U)) U else NULL
}
