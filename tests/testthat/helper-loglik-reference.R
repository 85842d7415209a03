# The refit's likelihood computed independently of the fit: coordinate ascent on the
# covariance W one column at a time, each column the regression of variable j on its
# neighbours (W keeps S's diagonal and S's entries on the support), until W changes by at
# most tol * max S_ii; then log det X - tr(S X) for X = W^-1.  Starting from W = S, it
# needs S nonsingular on every neighbourhood (the estimate may exist without that).
# -Inf when a regression or the final factor fails.
loopLoglik <- function(S, A, tol = 1e-12, maxit = 5000L) {
  A <- A | t(A)
  diag(A) <- FALSE
  lone <- rowSums(A) == 0
  total <- -sum(log(diag(S)[lone])) - sum(lone)
  idx <- which(!lone)
  if (!length(idx)) return(total)
  S <- S[idx, idx, drop = FALSE]
  A <- A[idx, idx, drop = FALSE]
  p <- nrow(S)
  W <- S
  scale <- max(abs(diag(S)))
  neighbours <- lapply(seq_len(p), function(j) which(A[, j]))
  for (it in seq_len(maxit)) {
    change <- 0
    for (j in seq_len(p)) {
      nb <- neighbours[[j]]
      beta <- tryCatch(solve(W[nb, nb, drop = FALSE], S[nb, j]), error = function(e) NULL)
      if (is.null(beta) || anyNA(beta)) return(-Inf)
      w <- W[-j, nb, drop = FALSE] %*% beta
      change <- max(change, abs(W[-j, j] - w))
      W[-j, j] <- W[j, -j] <- w
    }
    if (change <= tol * scale) break
  }
  R <- tryCatch(chol(W), error = function(e) NULL)
  if (is.null(R)) return(-Inf)
  total - 2 * sum(log(diag(R))) - sum(S * chol2inv(R))
}
