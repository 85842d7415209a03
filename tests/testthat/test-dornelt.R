# The estimator: its certificate, screening, warm starts, budget and input checks.

arProblem <- function(p = 12, N = 40, seed = 11) {
  set.seed(seed)
  Z <- matrix(stats::rnorm(N * p), N) %*% chol(stats::toeplitz(0.6^(0:(p - 1))))
  stats::cor(Z)
}

# Two correlated blocks of 4 and 3 variables and three lone variables: at rho = 0.3
# the graph |S_ij| > rho has exactly these components.
blockProblem <- function() {
  S <- diag(10)
  S[1:4, 1:4] <- stats::toeplitz(c(1, 0.6, 0.45, 0.35))
  S[5:7, 5:7] <- stats::toeplitz(c(1, -0.5, 0.4))
  S[1, 5] <- S[5, 1] <- 0.2                       # below rho: does not join the blocks
  S[8, 9] <- S[9, 8] <- 0.25
  S * 2                                           # variances 2, so rho = 0.6 below
}

test_that("the reported gap is the certified duality gap of the returned pair over max(1, |f(X)|)", {
  S <- arProblem()
  rho <- 0.15
  fit <- dornelt(S, rho)
  X <- fit$precision
  U <- fit$covariance
  f <- -as.numeric(determinant(X)$modulus) + sum(S * X) + rho * sum(abs(X))
  expect_equal(fit$objective, f, tolerance = 1e-12)
  dual <- as.numeric(determinant(U)$modulus) + nrow(S)
  expect_lt(abs(fit$gap - (f - dual) / max(1, abs(f))), 1e-13)
  expect_lte(fit$gap, 1e-7)
  expect_true(fit$converged)
  expect_identical(fit$status, "converged")
  # U dual feasible (on the box of an active pair, to rounding): the gap is certified
  expect_lte(max(abs(fit$covariance - S)), rho + 4 * .Machine$double.eps)
  # the pair is exact: precision and covariance inverses, the gap at rounding
  expect_lt(max(abs(X %*% U - diag(nrow(S)))), 1e-12)
  expect_lt(fit$gap, 1e-13)
  expect_named(fit, c("precision", "covariance", "rho", "gap", "converged", "status",
                      "support", "undecided", "provenZero", "provenNonzero",
                      "undecidedPairs", "objective", "sweeps", "calls", "rounds", "trace", "N",
                      "type",
                      "zero", "penalizeDiagonal", "form", "seconds", "call"))
  expect_s3_class(fit, "dornelt")
  # exact zeros off the support, whose diagonal is FALSE
  expect_false(any(diag(fit$support)))
  off <- row(X) != col(X)
  expect_identical(fit$support[off], X[off] != 0)
  expect_identical(fit$undecidedPairs, sum(fit$undecided[upper.tri(X)]))
  expect_identical(fit$provenZero + fit$provenNonzero + fit$undecidedPairs,
                   as.integer(choose(nrow(S), 2)))
  # one block solved by sweeps alone: a row a sweep, the last one's pair checked and exact
  expect_identical(names(fit$trace), c("block", "round", "phase", "mu", "gap", "zeroedGap",
                                       "active", "seconds", "change", "residual"))
  expect_identical(fit$calls, 0L)
  expect_identical(nrow(fit$trace), fit$sweeps)
  expect_identical(fit$trace$round, 0:(fit$sweeps - 1L))
  expect_true(all(fit$trace$phase == "sweep"))
  expect_lte(fit$trace$residual[nrow(fit$trace)], 1e-12)
  expect_lt(fit$trace$change[nrow(fit$trace)], fit$trace$change[1])
  expect_identical(fit$trace$active[nrow(fit$trace)], as.double(sum(fit$support) / 2))
  expect_true(all(fit$trace$seconds >= 0))
})

test_that("tol: the default and below go on to an exact pair, a larger one stops sooner", {
  S <- arProblem()
  fits <- lapply(c(1e-2, 1e-5, 1e-7, 1e-13), function(tol) dornelt(S, 0.15, tol = tol))
  exact <- fits[[3]]
  expect_identical(fits[[4]]$precision, exact$precision)
  expect_identical(fits[[4]]$covariance, exact$covariance)
  expect_lte(exact$gap, 1e-13)
  expect_lt(max(abs(exact$precision %*% exact$covariance - diag(nrow(S)))), 1e-12)
  for (f in fits[1:2]) {
    # fewer sweeps, still a pair that belongs together, certified as returned
    expect_lt(f$sweeps, exact$sweeps)
    expect_true(f$converged)
    expect_lt(max(abs(f$precision %*% f$covariance - diag(nrow(S)))), 1e-8)
    expect_identical(f$support | f$undecided, f$support | f$undecided | exact$support)
  }
})

test_that("an ill-conditioned fit ends on Newton's pair, each matrix the other's inverse to rounding", {
  # Ten observations of 60 variables with variances over e^-3 .. e^3 at a small rho: the
  # Hessian of the Newton steps is conditioned like 1e10, their conjugate gradients stop
  # short, and a step cut at a pair's breakpoint leaves it short of zero.  The steps must
  # still reach the rounding floor of the scaled gradient, so that the covariance (W
  # clipped into the box) is X^-1 to rounding: it was 1e-4 away when the steps stopped on
  # a stagnant decrement (seed 1), and seed 4 stalled on the barrier's pair.
  # glasso's reference takes some 10 s a seed here, minutes under memcheck
  # (scripts/valgrind-tests.R sets DORNELT_MEMCHECK), which then checks the fits alone.
  peer <- requireNamespace("glasso", quietly = TRUE) && !nzchar(Sys.getenv("DORNELT_MEMCHECK"))
  for (seed in c(1L, 4L)) {
    set.seed(seed)
    x <- matrix(stats::rnorm(600), 10) %*% diag(exp(seq(-3, 3, length.out = 60)))
    S <- stats::cov(x)
    fit <- dornelt(S, 0.01)
    expect_true(fit$converged)
    expect_lt(fit$gap, 1e-12)
    # X U - I in the scale of unit variances: D X U D^-1 - I, D = diag(sqrt(diag(S)))
    d <- sqrt(diag(S))
    expect_lt(max(abs(sweep(d * (fit$precision %*% fit$covariance), 2, d, "/") - diag(60))), 1e-8)
    # the sweeps, Newton steps and barrier rounds are counted and said apart
    expect_identical(fit$sweeps, sum(fit$trace$phase == "sweep"))
    expect_identical(fit$rounds, max(0L, sum(fit$trace$phase == "barrier") - 1L))
    expect_output(print(fit), sprintf("converged after %s", Dornelt:::formatCalls(
      fit$calls, fit$rounds, fit$sweeps)))
    if (!peer) next
    g <- glasso::glasso(S, 0.01, thr = 1e-10, maxit = 1e5, penalize.diagonal = TRUE)
    fg <- -as.numeric(determinant(g$wi)$modulus) + sum(S * g$wi) + 0.01 * sum(abs(g$wi))
    fd <- -as.numeric(determinant(fit$precision)$modulus) + sum(S * fit$precision) +
      0.01 * sum(abs(fit$precision))
    expect_lt(abs(fd - fg) / abs(fg), 1e-11)
    expect_identical(fit$precision != 0, abs(g$wi) > 1e-12 * max(abs(g$wi)))
  }
})

test_that("screening solves the components apart and assembles the same solution", {
  S <- blockProblem()
  rho <- 0.6
  scr <- dornelt(S, rho)
  whole <- dornelt(S, rho, screen = FALSE)
  expect_true(scr$converged)
  expect_equal(scr$objective, whole$objective, tolerance = 1e-7)
  expect_identical(scr$support, whole$support)
  lone <- 8:10
  expect_equal(diag(scr$precision)[lone], 1 / (diag(S)[lone] + rho), tolerance = 1e-15)
  expect_true(all(scr$precision[1:4, 5:10] == 0))
  expect_true(all(scr$precision[5:7, 8:10] == 0))
  # precision is the inverse of covariance on the support and the diagonal, exactly zero
  # elsewhere (where the inverse is within the certified bound of 0)
  W <- solve(scr$covariance)
  on <- scr$support | diag(10) == 1
  expect_equal(scr$precision[on], W[on], tolerance = 1e-8)
  expect_true(all(scr$precision[!on] == 0))
  expect_lt(max(abs(W[!on])), 1e-5)
  # everything screened out: no Newton step at all
  empty <- dornelt(S, 2 * max(abs(S[upper.tri(S)])))
  expect_identical(empty$calls, 0L)
  expect_equal(empty$precision, diag(1 / (diag(S) + empty$rho)), tolerance = 1e-15)
  expect_false(any(empty$support))
})

test_that("warm starts from a fit or from U and X take fewer calls than a cold start", {
  S <- arProblem(p = 20)
  first <- dornelt(S, 0.2)
  cold <- dornelt(S, 0.18)
  warmFit <- dornelt(S, 0.18, start = first)
  warmUx <- dornelt(S, 0.18, start = list(U = first$covariance, X = first$precision))
  for (warm in list(warmFit, warmUx)) {
    expect_true(warm$converged)
    expect_lt(warm$sweeps + warm$calls, cold$sweeps + cold$calls)
    expect_equal(warm$objective, cold$objective, tolerance = 1e-7)
    expect_identical(warm$support, cold$support)
  }
  # a start whose precision is not positive definite is refused block by block: the block
  # starts cold, with a warning, and reaches the same optimum
  bad <- first$precision
  bad[1, 2] <- bad[2, 1] <- 50
  expect_warning(refused <- dornelt(S, 0.18, start = list(U = first$covariance, X = bad)),
                 "not positive definite on a block; starting cold")
  expect_equal(refused$objective, cold$objective, tolerance = 1e-12)
  expect_identical(refused$support, cold$support)
  # the solution itself as start is already certified
  expect_identical(dornelt(S, 0.2, start = first)$calls, 0L)
  expect_identical(dornelt(S, 0.2, start = first, screen = FALSE)$calls, 0L)
})

test_that("a call budget that runs out warns and reports no convergence", {
  S <- arProblem()
  expect_warning(fit <- dornelt(S, 0.15, maxCalls = 2),
                 "maxCalls column sweeps, then maxCalls Newton steps.*raise `maxCalls`")
  expect_false(fit$converged)
  expect_identical(fit$status, "maxCalls")
  expect_identical(fit$calls, 2L)
  expect_gt(fit$gap, 1e-7)
  # the precision of a fit stopped short is the inverse of its covariance
  expect_lt(max(abs(fit$precision %*% fit$covariance - diag(nrow(S)))), 1e-10)
})

test_that("a time limit stops the fit with a certified pair and names the cause", {
  sim <- dorneltSimulate(p = 400, n = 200, graph = "random", seed = 3)
  expect_warning(fit <- dornelt(sim$S, 0.05, maxSeconds = 1e-3, threads = 1),
                 "time allowed by `maxSeconds` ran out")
  expect_identical(fit$status, "maxSeconds")
  expect_false(fit$converged)
  expect_true(is.finite(fit$gap) && fit$gap > 1e-7)
  expect_lt(max(abs(fit$precision %*% fit$covariance - diag(400))), 1e-8)
  expect_match(capture.output(print(fit)), "time \\(maxSeconds\\) ran out", all = FALSE)
  expect_error(dornelt(sim$S, 0.05, maxSeconds = 0), "maxSeconds")
})

test_that("a large block stopped short keeps its precision with its inverse, which proves nothing", {
  # denseStopOrder 0 takes the path of a block above 1600 variables on 400: the sweeps'
  # precision as it was at the stop, and its inverse from a sparse factor as the
  # covariance, outside the box this early; so no gap, no proven pair, the cause named.
  sim <- dorneltSimulate(p = 400, n = 200, graph = "random", seed = 3)
  sparseStop <- function(orig) function(...)
    utils::modifyList(orig(...), list(denseStopOrder = 0L, interruptSeconds = 1e-3))
  asInterrupt <- function(orig) function(...) {
    r <- orig(...)
    r$status[r$status == "maxSeconds"] <- "interrupted"
    r
  }
  withBinding("fitControl", sparseStop,
    expect_warning(stoppedFit <- dornelt(sim$S, 0.05, maxSeconds = 1e-3, threads = 1),
                   "maxSeconds.*proves nothing: U lies outside the box"))
  fitted <- list(maxSeconds = stoppedFit)
  fitted$interrupted <- withBinding("fitControl", sparseStop,
    withBinding("solveBlocks", asInterrupt,
      tryCatch(dornelt(sim$S, 0.05, maxSeconds = 1e-3, threads = 1),
               interrupt = function(e) e$fit)))
  for (cause in names(fitted)) {
    fit <- fitted[[cause]]
    expect_s3_class(fit, "dornelt")
    expect_identical(fit$status, cause)
    expect_false(fit$converged)
    expect_identical(fit$gap, Inf)
    expect_identical(c(fit$provenZero, fit$provenNonzero, fit$undecidedPairs),
                     c(0L, 0L, 79800L), info = cause)  # 400 choose 2
    expect_true(all(fit$undecided[upper.tri(fit$undecided)]), info = cause)
    U <- fit$covariance
    expect_lt(max(abs(fit$precision %*% U - diag(400))), 1e-10)
    expect_identical(U, t(U))
    expect_gt(mean(fit$precision == 0), 0.5)                  # the sweeps' sparse precision
    expect_gt(max(abs(U - sim$S)[upper.tri(U)]), 0.05, label = cause)  # outside the box
  }
})

test_that("the default fit is one native call, whose settings are read by name", {
  S <- arProblem()
  control <- Dornelt:::fitControl(10L, 1L, Inf, 1e-7)
  estimate <- function(control, rho = 0.15)
    .Call("dorneltFit", S, rho, 0.15, NULL, NULL, NULL, NULL, control, PACKAGE = "Dornelt")
  # the components found, every block fitted and the pair certified in the one call
  res <- estimate(control)
  expect_identical(res$status, rep("converged", max(res$comp)))
  expect_identical(res$comp, Dornelt:::componentLabels(S, 0.15))
  expect_lt(res$certificate$gap, 1e-12)
  expect_identical(res$certificate$precision, res$X)
  expect_true(res$exact)
  expect_null(estimate(control, rho = NULL)$certificate)
  # a misspelt, missing or out-of-range setting is an error, not a default
  bad <- list(list(c(control, maxStep = 1), "unknown setting 'maxStep'"),
              list(control[-1], "setting 'maxSteps' is missing"),
              list(replace(control, "threads", 0), "'threads' = 0 is out of range"),
              list(unlist(control), "named list"))
  for (b in bad) expect_error(estimate(b[[1]]), b[[2]])
})

test_that("trace prints one line per row of the trace table", {
  S <- arProblem()
  out <- capture.output(fit <- dornelt(S, 0.15, trace = TRUE))
  expect_length(out, nrow(fit$trace))
  expect_match(out, paste0("^sweep +[0-9]+  block 1 +change [0-9.e+-]+",
                           "(  residual [0-9.e+-]+)?  active [0-9]+  [0-9.]+ s$"))
  expect_match(out[length(out)], "residual")
})

test_that("a positive definite start that cannot be formed is a clear error", {
  S <- matrix(c(1, 2, 2, 1), 2)                   # eigenvalues 3 and -1
  expect_error(dornelt(S, 0.1), "no positive definite dual matrix")
  # a larger rho makes the box contain a positive definite matrix
  expect_true(dornelt(S, 1.2)$converged)
})

test_that("bad input gives clear errors", {
  S <- arProblem(p = 4)
  bad <- list(
    list(S = S[, 1:3], rho = 0.1, msg = "square"),
    list(S = S + upper.tri(S) * 0.1, rho = 0.1, msg = "symmetric"),
    list(S = replace(S, 2, NA), rho = 0.1, msg = "NA"),
    list(S = replace(S, c(2, 5), Inf), rho = 0.1, msg = "finite"),
    list(S = as.data.frame(S), rho = 0.1, msg = "numeric matrix"),
    list(S = matrix(letters[1:4], 2), rho = 0.1, msg = "numeric matrix"),
    list(S = -S, rho = 0.1, msg = "nonnegative diagonal"),
    list(S = S, rho = -1, msg = "`rho` must be >= 0, not -1"),
    list(S = S, rho = c(0.1, 0.2), msg = "single number"),
    list(S = S, rho = "0.1", msg = "single number"),
    list(S = S, rho = NA_real_, msg = "single number")
  )
  for (case in bad) expect_error(dornelt(case$S, case$rho), case$msg, info = case$msg)
  expect_error(dornelt(S, 0.1, tol = -1), "tol")
  expect_error(dornelt(S, 0.1, maxCalls = 0), "maxCalls")
  expect_error(dornelt(S, 0.1, start = list(U = diag(3))), "3 like `S`|4 by 4")
  expect_error(dornelt(S, 0.1, start = "fit"), "start")
})

test_that("bcdStep is one corrector call with its arguments in place", {
  S <- stats::toeplitz(0.6^(0:4))
  U <- S + diag(0.05, 5)
  X <- solve(U); X <- (X + t(X)) / 2
  for (inc in c(FALSE, TRUE)) {
    entry <- if (inc) "bcdCorrectorInc" else "bcdCorrector"
    raw <- .Call(entry, S, U, 0.1, 1e-3, 0, 0.6, X, 2, PACKAGE = "Dornelt")
    step <- bcdStep(S, U, X, rho = 0.1, mu = 1e-3, tol = 0, colFraction = 0.6, gapScale = 2,
                    incremental = inc)
    expect_identical(step, raw)
  }
  # X defaults to the inverse of U, and the step keeps it so
  step <- bcdStep(S, U, rho = 0.1, mu = 1e-3, tol = -Inf)
  expect_equal(step$Xk %*% step$Uk, diag(5), tolerance = 1e-10)
  expect_lt(step$relGap, bcdStep(S, U, rho = 0.1, mu = 1e-3, colFraction = 0)$relGap)
  expect_error(bcdStep(S, S + 0.2, X, rho = 0.1, mu = 1e-3), "inside the box")
  expect_error(bcdStep(S, U, X[1:4, 1:4], rho = 0.1, mu = 1e-3), "5 by 5")
  expect_error(bcdStep(S, U, X, rho = 0.1, mu = 0), "mu")
  expect_error(bcdStep(S, U, X, rho = 0.1, mu = 1e-3, colFraction = 2), "colFraction")
  expect_error(bcdStep(S, U, X, rho = 0.1, mu = 1e-3, gapScale = 0), "gapScale")
  expect_error(bcdStep(S, U, X, rho = 0.1, mu = 1e-3, tol = NA), "tol")
  expect_error(bcdStep(S, S - diag(0.9, 5), rho = 0.95, mu = 1e-3), "positive definite")
})

test_that("bcdStep on one variable: the diagonal step reaches the barrier minimiser", {
  s <- 0.8; rho <- 0.3; mu <- 0.01
  step <- bcdStep(matrix(s), matrix(s + rho / 2), rho = rho, mu = mu)
  u <- step$Uk[1, 1]
  barrier <- function(u) -log(u) - mu * log(rho^2 - (u - s)^2)
  expect_equal(u, stats::optimize(barrier, c(s - rho, s + rho), tol = 1e-12)$minimum,
               tolerance = 1e-7)
  expect_equal(step$Xk[1, 1], 1 / u)
})

test_that("an exactly symmetric S is taken as it is; a slightly asymmetric one is symmetrised", {
  set.seed(5)
  S <- stats::cor(matrix(stats::rnorm(300 * 150), 300))
  expect_identical(Dornelt:::checkSymmetric(S, "S"), S)
  A <- S
  A[2, 1] <- A[2, 1] + 1e-13
  expect_identical(Dornelt:::checkSymmetric(A, "S"), (A + t(A)) / 2)
})

test_that("the rescaling D M D is M * outer(d, d) bit for bit, names kept", {
  set.seed(3)
  M <- crossprod(matrix(rnorm(36), 6))
  dimnames(M) <- list(letters[1:6], letters[1:6])
  for (d in list(2^c(-3, 0, 5, 1, -1, 2), exp(rnorm(6)))) {
    expect_identical(Dornelt:::scaleSymmetric(M, d), M * outer(d, d))
  }
  expect_identical(Dornelt:::scaleSymmetric(M, rep(1, 6)), M)
  expect_identical(Dornelt:::scaleSymmetric(0.5, rep(2, 6)), 2)
})

test_that("a fit is the same, bit for bit, for every number of threads; the count is bounded", {
  set.seed(4)
  S <- stats::cor(matrix(stats::rnorm(150 * 300), 150))   # three panels of the products
  strip <- function(f) { f$trace$seconds <- f$seconds <- f$call <- NULL; f }
  one <- dornelt(S, 0.12, threads = 1)
  # the column sweeps, with columns wide enough that their work is split in row bands
  expect_true(all(one$trace$phase == "sweep"))
  expect_gt(max(one$trace$active), 10 * ncol(S))
  for (k in c(2L, 3L, 7L)) expect_identical(strip(dornelt(S, 0.12, threads = k)), strip(one))
  # Screened blocks side by side, each on one thread, and lone variables among them.
  B <- matrix(0, 130, 130)
  for (k in 0:2) B[k * 40 + 1:40, k * 40 + 1:40] <- stats::cor(matrix(stats::rnorm(80 * 40), 80))
  diag(B) <- 1
  blocks <- dornelt(B, 0.15, threads = 1)
  expect_gt(max(blocks$trace$block), 2L)
  for (k in c(2L, 4L)) expect_identical(strip(dornelt(B, 0.15, threads = k)), strip(blocks))
  withrEnv <- function(vars, code) {
    old <- Sys.getenv(names(vars), unset = NA)
    on.exit(for (v in names(old)) if (is.na(old[[v]])) Sys.unsetenv(v) else
      do.call(Sys.setenv, as.list(old[v])))
    do.call(Sys.setenv, as.list(vars))
    code
  }
  check <- Dornelt:::checkThreads
  expect_identical(withrEnv(c(OMP_THREAD_LIMIT = "3", "_R_CHECK_LIMIT_CORES_" = "false"),
                             check(8)), 3L)
  expect_identical(withrEnv(c(OMP_THREAD_LIMIT = "", "_R_CHECK_LIMIT_CORES_" = "TRUE"),
                             check(8)), 2L)
  old <- options(Dornelt.threads = 5L)
  on.exit(options(old))
  expect_identical(withrEnv(c(OMP_THREAD_LIMIT = "", "_R_CHECK_LIMIT_CORES_" = "false"),
                             check(NULL)), 5L)
  expect_error(dornelt(S, 0.12, threads = 0), "threads")
})
