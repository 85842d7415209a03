# Problems for the tests of the .Call boundary: small, well conditioned, no random numbers.

# S a Toeplitz correlation matrix; U inside the box |U - S| < rho; X its exactly
# symmetric inverse.
smallProblem <- function(n = 5, rho = 0.1) {
  S <- stats::toeplitz(0.6^(0:(n - 1)))
  U <- S + diag(rho / 2, n)
  X <- solve(U)
  X <- (X + t(X)) / 2
  list(S = S, U = U, X = X, rho = rho, n = n)
}

# A denser problem: S a covariance with unequal variances, U = S plus a symmetric
# perturbation strictly inside the box.
mixedProblem <- function(n = 10, rho = 0.1) {
  i <- seq_len(n)
  S <- 0.5^abs(outer(i, i, "-")) * sqrt(outer(1 + i / n, 1 + i / n))
  E <- 0.4 * rho * cos(outer(i, i, "+")) / sqrt(n)
  U <- S + E + diag(0.3 * rho, n)
  X <- solve(U)
  X <- (X + t(X)) / 2
  list(S = S, U = U, X = X, rho = rho, n = n)
}

# The unnormalised duality gap of a pair.
relativeGap <- function(S, X, rho) sum(S * X) - nrow(S) + rho * sum(abs(X))

correct <- function(p, mu = 1e-3, tol = 0, colFraction = 1, gapScale = 1,
                    entry = "bcdCorrector") {
  .Call(entry, p$S, p$U, p$rho, mu, tol, colFraction, p$X, gapScale, PACKAGE = "Dornelt")
}

# Largest entry of |X U - I|, and the condition number that bounds it.
inverseError <- function(X, U) max(abs(X %*% U - diag(nrow(U))))
condition <- function(U) kappa(U, exact = TRUE)

# Runs the R code `lines` in a child R process with this session's library paths; returns
# its output lines, with the attribute "status" when the child did not exit cleanly.
runChildR <- function(lines) {
  script <- tempfile(fileext = ".R")
  on.exit(unlink(script))
  writeLines(lines, script)
  suppressWarnings(system2(file.path(R.home("bin"), "R"),
                           c("--vanilla", "--slave", "-f", shQuote(script)),
                           stdout = TRUE, stderr = TRUE,
                           env = paste0("R_LIBS=", paste(.libPaths(), collapse = ":"))))
}

# The corrector as an oracle: bcdStep chained along a falling barrier weight from
# S + rho / 2 on the diagonal (a scalar rho, penalised diagonal), certified from its pair.
correctorOptimum <- function(S, rho, incremental = TRUE, mus = rho * 10^-(1:10)) {
  U <- S
  diag(U) <- diag(S) + rho / 2
  X <- NULL
  for (mu in mus) {
    step <- bcdStep(S, U, X, rho = rho, mu = mu, tol = -Inf, incremental = incremental)
    U <- step$Uk
    X <- step$Xk
  }
  Dornelt:::certifyFit(S, rho, U, X)
}
