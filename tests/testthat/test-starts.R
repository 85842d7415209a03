# The starts of the dual: inside the box with a margin, positive definite with a margin
# whatever the rank of S, and a clear error naming the cause where the box holds no
# positive definite matrix.

# A sample covariance of N draws of p independent variables (singular when p >= N),
# with standard deviations sd.
wideCov <- function(seed, N = 20, p = 50, sd = rep(1, p)) {
  set.seed(seed)
  stats::cov(matrix(stats::rnorm(N * p), N) %*% diag(sd, p))
}

# A penalty matrix with an unpenalised diagonal.
freeDiagonal <- function(p, r) {
  R <- matrix(r, p, p)
  diag(R) <- 0
  R
}

# R with the pairs (i, j) of the two-column matrix ij set to `value`, both ways.
setPairs <- function(R, ij, value) {
  R[ij] <- value
  R[ij[, 2:1, drop = FALSE]] <- value
  R
}

startObjective <- function(S, X, R) {
  X <- (X + t(X)) / 2
  -as.numeric(determinant(X, logarithm = TRUE)$modulus) + sum(S * X) + sum(R * abs(X))
}

# The smallest eigenvalue of M in its unit-diagonal scale.
unitLambda <- function(M) {
  min(eigen(stats::cov2cor(M), symmetric = TRUE, only.values = TRUE)$values)
}

startCases <- function() {
  raw <- wideCov(5, sd = 10^seq(-1.5, 3, length.out = 50))   # variances 1e-3 .. 1e6
  pairwise <- local({
    set.seed(9)
    x <- matrix(stats::rnorm(30 * 40), 30)
    x[sample(length(x), 500)] <- NA
    stats::cor(x, use = "pairwise.complete.obs")               # smallest eigenvalue -2.4
  })
  cases <- list()
  for (seed in 1:4) for (r in c(0.1, 0.01))
    cases[[sprintf("p > N, rho %g, diagonal free, seed %d", r, seed)]] <-
      list(S = wideCov(seed), rho = freeDiagonal(50, r), psd = TRUE)
  # S barely positive definite: the start is not S
  cases[["S + 1e-12 I, diagonal free"]] <-
    list(S = wideCov(1) + diag(1e-12, 50), rho = freeDiagonal(50, 0.1), psd = TRUE)
  cases[["raw variances 1e-3 to 1e6, diagonal free"]] <-
    list(S = raw, rho = freeDiagonal(50, 0.1), psd = TRUE)
  cases[["raw variances, scalar rho"]] <- list(S = raw, rho = 0.1, psd = TRUE)
  cases[["raw variances, rho in their scale, diagonal free"]] <-
    list(S = raw, rho = 0.1 * sqrt(outer(diag(raw), diag(raw))) * (1 - diag(50)), psd = TRUE)
  cases[["scalar rho, penalised diagonal"]] <- list(S = wideCov(6), rho = 0.1, psd = TRUE)
  cases[["mtcars, scalar rho"]] <- list(S = stats::cor(datasets::mtcars), rho = 0.2, psd = TRUE)
  # Pairs of width 0 stay at S: a few disjoint ones, a block of 8 < N variables, and 150
  # random ones that join most variables (whose block of S is singular).
  cases[["zero diagonal and 5 pairs of width 0"]] <-
    list(S = wideCov(7), rho = setPairs(freeDiagonal(50, 0.1), cbind(1:5, 11:15), 0),
         psd = TRUE)
  R <- freeDiagonal(50, 0.1)
  R[1:8, 1:8] <- 0
  cases[["zero diagonal and a block of width 0"]] <- list(S = wideCov(8), rho = R, psd = TRUE)
  set.seed(10)
  ij <- which(upper.tri(R), arr.ind = TRUE)
  cases[["zero diagonal and 150 pairs of width 0"]] <-
    list(S = wideCov(8), rho = setPairs(freeDiagonal(50, 0.1), ij[sample(nrow(ij), 150), ], 0),
         psd = TRUE)
  # entries held at zero in the precision: free in the dual
  cases[["free entries"]] <-
    list(S = wideCov(2), rho = setPairs(freeDiagonal(50, 0.1), cbind(1:3, 4:6), Inf),
         psd = TRUE)
  cases[["rho 0, S positive definite"]] <-
    list(S = stats::cor(datasets::mtcars), rho = matrix(0, 11, 11), psd = TRUE)
  # S indefinite, with boxes wide enough to hold positive definite matrices
  cases[["2 by 2 indefinite, rho 1.2"]] <- list(S = matrix(c(1, 2, 2, 1), 2), rho = 1.2, psd = FALSE)
  cases[["pairwise correlations, rho 0.5"]] <- list(S = pairwise, rho = 0.5, psd = FALSE)
  cases
}

test_that("a cold start lies inside the box with a margin and is positive definite with a margin", {
  margin <- 1 - Dornelt:::startSettings()$reach
  expect_gte(margin, 0.05)
  for (name in names(cases <- startCases())) {
    cs <- cases[[name]]
    S <- cs$S
    p <- nrow(S)
    R <- if (length(cs$rho) == 1L) matrix(cs$rho, p, p) else cs$rho
    st <- Dornelt:::coldStart(S, cs$rho)
    expect_false(is.null(st), info = name)
    if (is.null(st)) next
    U <- st$U
    expect_identical(Dornelt:::coldStartDual(S, cs$rho), U, info = name)
    expect_true(isSymmetric(U), info = name)
    held <- R == 0
    expect_identical(U[held], S[held], info = name)
    boxed <- is.finite(R) & !held
    expect_true(all(abs(U - S)[boxed] <= (1 - margin) * R[boxed] * (1 + 1e-12)), info = name)
    # positive definite with the margin it reports, in the unit-diagonal scale
    lam <- unitLambda(U)
    expect_gt(st$bound, 1e3 * p * .Machine$double.eps, label = name)
    expect_gte(lam, st$bound * (1 - 1e-9), label = name)
    if (cs$psd && !any(held & row(R) != col(R))) {
      # and as well conditioned as the widths allow: an entry can move by rho_ij of S_ij
      off <- boxed & row(R) != col(R)
      reachable <- min(1, (R / abs(S))[off])
      expect_gte(lam, 0.5 * reachable, label = name)
    }
  }
})

test_that("a warm start that is not positive definite starts cold with a warning; a fit warms the next", {
  S <- wideCov(3)
  wider <- dornelt(S, 0.2, penalizeDiagonal = FALSE)
  # S itself, singular here, is no start: the fit starts cold with a warning
  expect_warning(fit <- dornelt(S, 0.1, penalizeDiagonal = FALSE, start = list(U = S)),
                 "starting cold")
  expect_identical(fit$status, "converged")
  warm <- dornelt(S, 0.1, penalizeDiagonal = FALSE, start = wider)
  expect_identical(warm$status, "converged")
  expect_equal(warm$objective, fit$objective, tolerance = 1e-7)
})

test_that("p > N with an unpenalised diagonal converges to glasso's objective", {
  skip_if_not_installed("glasso")
  for (seed in 1:8) {
    S <- wideCov(seed)
    fit <- dornelt(S, 0.1, penalizeDiagonal = FALSE)
    g <- glasso::glasso(S, 0.1, penalize.diagonal = FALSE, thr = 1e-10)
    fg <- startObjective(S, g$wi, freeDiagonal(50, 0.1))
    expect_identical(fit$status, "converged", info = seed)
    expect_lte(abs(fit$objective - fg) / abs(fg), 1e-7, label = paste("seed", seed))
  }
  # pairs of width 0 off the diagonal, few and many
  cases <- startCases()[c("zero diagonal and 5 pairs of width 0",
                           "zero diagonal and 150 pairs of width 0")]
  for (name in names(cases)) {
    cs <- cases[[name]]
    fit <- dornelt(cs$S, cs$rho)
    g <- glasso::glasso(cs$S, cs$rho, penalize.diagonal = TRUE, thr = 1e-10)
    fg <- startObjective(cs$S, g$wi, cs$rho)
    expect_identical(fit$status, "converged", info = name)
    expect_lte(abs(fit$objective - fg) / abs(fg), 1e-7, label = name)
  }
})

test_that("a box that holds no positive definite matrix is an error naming the cause", {
  S <- wideCov(4, N = 10, p = 15)                  # rank 9
  held <- freeDiagonal(15, 0.1)
  held[1:11, 1:11] <- 0                             # 11 variables held at S
  almost <- setPairs(held, cbind(1, 2), 0.1)       # all but one pair of them
  pairwise <- startCases()[["pairwise correlations, rho 0.5"]]$S
  zeroVariance <- S
  zeroVariance[1, ] <- zeroVariance[, 1] <- 0
  infeasible <- list(
    list(S = S, rho = matrix(0, 15, 15), msg = "S is singular .* and rho is 0: the problem has no solution"),
    list(S = pairwise, rho = matrix(0, 40, 40), msg = "S is not positive semidefinite .* and rho is 0"),
    list(S = matrix(c(1, 2, 2, 1), 2), rho = 0.1, msg = "variables 1 and 2.*no solution"),
    list(S = S, rho = held, msg = "no positive definite dual matrix: S is singular.*variables 1, 2, 3"),
    list(S = S, rho = almost, msg = "no positive definite dual matrix: S is singular.*no solution"),
    list(S = pairwise, rho = 0.1, msg = "S is not positive semidefinite.*no solution"),
    list(S = zeroVariance, rho = 0.1, penalizeDiagonal = FALSE, msg = "zero variance")
  )
  for (case in infeasible) {
    args <- case[setdiff(names(case), "msg")]
    expect_error(do.call(dornelt, args), case$msg, class = "dorneltNoSolution",
                 info = case$msg)
  }
  # each of them is feasible with a penalty on the diagonal or a larger one
  expect_identical(dornelt(S, 0.1)$status, "converged")
  expect_identical(dornelt(S, held + diag(0.1, 15))$status, "converged")
  expect_identical(dornelt(matrix(c(1, 2, 2, 1), 2), 1.2)$status, "converged")
  # rho 0 on a positive definite S is the inverse of S
  S <- stats::cor(datasets::mtcars)
  fit <- dornelt(S, matrix(0, 11, 11))
  expect_identical(fit$status, "converged")
  expect_equal(unname(fit$precision), unname(solve(S)), tolerance = 1e-7)
})

test_that("the native start says why no start exists, and the error carries that reason", {
  S <- wideCov(4, N = 10, p = 15)                  # rank 9
  held <- freeDiagonal(15, 0.1)
  held[1:11, 1:11] <- 0
  almost <- setPairs(held, cbind(1, 2), 0.1)
  pairwise <- startCases()[["pairwise correlations, rho 0.5"]]$S
  zeroVariance <- S
  zeroVariance[c(1, 4), ] <- zeroVariance[, c(1, 4)] <- 0
  # cause, and what the reason must hold besides
  cases <- list(
    list(S = S, rho = matrix(0, 15, 15), cause = "widthsZero", indefinite = FALSE),
    list(S = pairwise, rho = matrix(0, 40, 40), cause = "widthsZero", indefinite = TRUE),
    list(S = matrix(c(1, 2, 2, 1), 2), rho = 0.1, cause = "pair", i = 1L, j = 2L,
         excess = 1.9, reach = 1.1),
    list(S = S, rho = held, cause = "direction", count = 11L, variables = 1:8),
    list(S = S, rho = almost, cause = "direction", variables = 2:9),
    # indefinite, with no pair or direction found: the problem may have no solution
    list(S = pairwise, rho = 0.1, cause = "unknown", indefinite = TRUE),
    list(S = zeroVariance, rho = freeDiagonal(15, 0.1), cause = "zeroVariance", count = 2L,
         variables = c(1L, 4L)))
  for (case in cases) {
    st <- Dornelt:::coldStart(case$S, case$rho)
    expect_null(st$U)
    why <- st$reason
    expect_identical(why$cause, case$cause)
    for (k in intersect(names(case), c("indefinite", "i", "j", "count", "variables")))
      expect_identical(why[[k]], case[[k]], info = paste(case$cause, k))
    for (k in intersect(names(case), c("excess", "reach")))
      expect_equal(why[[k]], case[[k]], tolerance = 1e-12, info = k)
    if (case$cause != "zeroVariance") {
      # S's smallest eigenvalue, to its rounding
      lmin <- min(eigen(case$S, symmetric = TRUE, only.values = TRUE)$values)
      expect_lte(abs(why$smallest - lmin), 1e-12 * max(abs(case$S)) * nrow(case$S))
    }
    # the fit's error is formed from the same reason
    e <- tryCatch(dornelt(case$S, case$rho), error = function(e) e)
    expect_s3_class(e, "dorneltNoSolution")
    expect_identical(e$reason$cause, case$cause)
    expect_identical(conditionMessage(e), Dornelt:::noStartMessage(e$reason))
  }
  # a block without a start names its variables as those of S
  A <- matrix(c(1, 0.5, 0.5, 1), 2)
  blocks <- matrix(0, 6, 6)
  blocks[1:2, 1:2] <- A
  blocks[3:4, 3:4] <- matrix(c(1, 2, 2, 1), 2)
  blocks[5:6, 5:6] <- A
  e <- tryCatch(dornelt(blocks, 0.1), error = function(e) e)
  expect_s3_class(e, "dorneltNoSolution")
  expect_identical(e$reason$cause, "pair")
  expect_match(conditionMessage(e), "for variables 3 and 4")
})
