# Agreement with glasso on problems of several shapes, including p > N and real data.

glassoProblems <- function() {
  gen <- function(seed, N, p, Omega) {
    set.seed(seed)
    Z <- matrix(stats::rnorm(N * p), N) %*% chol(solve(Omega))
    stats::cov(Z)
  }
  chain <- function(p) {
    Om <- diag(2, p)
    Om[cbind(1:(p - 1), 2:p)] <- Om[cbind(2:p, 1:(p - 1))] <- -0.8
    Om
  }
  random <- function(p, seed) {
    set.seed(seed)
    A <- matrix(0, p, p)
    A[upper.tri(A)] <- (stats::runif(p * (p - 1) / 2) < 0.06) * 0.3
    A + t(A) + diag(2, p)
  }
  list(
    chainN2p = list(S = stats::cov2cor(gen(1, 60, 30, chain(30))), rho = 0.1),
    chainPGtN = list(S = stats::cov2cor(gen(2, 20, 40, chain(40))), rho = 0.15),
    randomCov = list(S = gen(3, 120, 50, random(50, 3)), rho = 0.05),
    mtcars = list(S = stats::cor(datasets::mtcars), rho = 0.2),
    swiss = list(S = stats::cor(datasets::swiss), rho = 0.1)
  )
}

objectiveOf <- function(S, X, rho) {
  -as.numeric(determinant(X, logarithm = TRUE)$modulus) + sum(S * X) + rho * sum(abs(X))
}

test_that("dornelt matches glasso's objective and zero pattern, with X the inverse of U on it", {
  skip_if_not_installed("glasso")
  for (name in names(probs <- glassoProblems())) {
    p <- probs[[name]]
    n <- nrow(p$S)
    g <- glasso::glasso(p$S, p$rho, thr = 1e-12, maxit = 1e5, penalize.diagonal = TRUE)
    fit <- dornelt(p$S, p$rho)
    fg <- objectiveOf(p$S, g$wi, p$rho)
    expect_true(fit$converged, info = name)
    expect_lte(abs(fit$objective - fg) / abs(fg), 1e-7)
    gs <- g$wi != 0
    diag(gs) <- FALSE
    expect_identical(unname(fit$support), gs, info = name)
    expect_gt(min(eigen(fit$precision, symmetric = TRUE, only.values = TRUE)$values), 0)
    # the inverse of U on the support and the diagonal, exact zeros elsewhere
    W <- solve(fit$covariance)
    on <- fit$support | diag(n) == 1
    expect_equal(fit$precision[on], W[on], tolerance = 1e-8, info = name)
    expect_true(all(fit$precision[!on] == 0), info = name)
    expect_lte(max(abs(fit$covariance - p$S)), p$rho + 4 * .Machine$double.eps)
  }
})

test_that("the corrector's steps, exact and incremental, chained down mu reach the fit's optimum", {
  skip_if_not_installed("glasso")
  p <- glassoProblems()$chainPGtN
  fit <- dornelt(p$S, p$rho)
  for (inc in c(TRUE, FALSE)) {
    oracle <- correctorOptimum(p$S, p$rho, incremental = inc)
    expect_lt(oracle$gap, 1e-7)
    expect_lte(abs(oracle$objective - fit$objective),
               (oracle$gap + fit$gap) * max(1, abs(fit$objective)) + 1e-12)
    expect_false(any(xor(oracle$support, fit$support) & !(oracle$undecided | fit$undecided)))
  }
})
