# Penalty paths: the default sequence, warm starts along it, the summary and the checks.

pathCase <- function(p = 16, N = 10, seed = 5) {   # p > N: S is singular
  set.seed(seed)
  Z <- matrix(stats::rnorm(N * p), N) %*% chol(stats::toeplitz(0.6^(0:(p - 1))))
  stats::cor(Z)
}

test_that("the default path runs from the empty graph down, warm-started", {
  S <- pathCase()
  path <- dorneltPath(S, nrho = 6, rhoMinRatio = 0.2)
  rhoMax <- max(abs(S[upper.tri(S)]))
  expect_s3_class(path, "dorneltPath")
  expect_named(path, c("fits", "rho", "N", "type", "summary", "S", "x", "weights",
                       "penalizeDiagonal", "zero", "warmStart", "fitArgs", "call"))
  expect_equal(path$rho, rhoMax * 0.2^(0:5 / 5), tolerance = 1e-14)
  expect_named(path$summary, c("rho", "edges", "gap", "seconds"))
  expect_identical(path$summary$edges[1], 0L)
  expect_gt(path$summary$edges[6], 0L)
  expect_true(all(vapply(path$fits, `[[`, NA, "converged")))
  expect_true(all(path$summary$gap <= 1e-7))
  expect_identical(path$summary$edges,
                   vapply(path$fits, function(f) sum(f$support[upper.tri(f$support)]), 0L))
  # each fit is the cold solution at its penalty, reached in fewer calls overall
  cold <- lapply(path$rho, function(r) dornelt(S, r))
  for (k in seq_along(cold)) {
    expect_equal(path$fits[[k]]$objective, cold[[k]]$objective, tolerance = 1e-7)
    expect_identical(path$fits[[k]]$support, cold[[k]]$support)
  }
  work <- function(f) f$sweeps + f$calls
  warmCalls <- sum(vapply(path$fits, work, 0L))
  coldCalls <- sum(vapply(cold, work, 0L))
  expect_lte(warmCalls, coldCalls)
})

test_that("given penalties are sorted decreasing and the options reach every fit", {
  S <- pathCase()
  path <- dorneltPath(S, rho = c(0.2, 0.5, 0.3), tol = 1e-9, screen = FALSE)
  expect_identical(path$rho, c(0.5, 0.3, 0.2))
  expect_true(all(path$summary$gap <= 1e-9))
  bar <- capture.output(invisible(dorneltPath(S, rho = c(0.5, 0.4), progress = TRUE)),
                        type = "message")
  expect_match(paste(bar, collapse = ""), "100%")
  expect_silent(dorneltPath(S, rho = c(0.5, 0.4), progress = FALSE))
  expect_identical(path$fitArgs, list(tol = 1e-9, screen = FALSE))
})

test_that("a path rejects bad penalties and settings", {
  S <- pathCase()
  expect_error(dorneltPath(S, rho = c(0.3, -0.1)), "positive")
  expect_error(dorneltPath(S, rho = numeric(0)), "positive")
  expect_error(dorneltPath(S, rhoMinRatio = 1), "rhoMinRatio")
  expect_error(dorneltPath(S, rhoMinRatio = 0), "rhoMinRatio")
  expect_error(dorneltPath(S, nrho = 0), "nrho")
  expect_error(dorneltPath(S, start = NULL), "start")
  expect_error(dorneltPath(S[, -1]), "square")
})

test_that("a deep path with p > N stays certified down to its smallest penalty", {
  # On this problem a barrier weight near 1e-15 once broke the iterate (gap 3e-3 at the
  # ninth penalty): the floor tied to max|U| * max|X| keeps every fit converged.
  set.seed(2)
  Z <- matrix(stats::rnorm(20 * 40), 20) %*% chol(stats::toeplitz(0.6^(0:39)))
  path <- dorneltPath(stats::cor(Z), nrho = 10, rhoMinRatio = 0.1)
  expect_true(all(path$summary$gap <= 1e-7))
  expect_true(all(vapply(path$fits, `[[`, NA, "converged")))
  # inside the box up to the rounding of S_ii + rho in the closed form of lone variables
  for (f in path$fits)
    expect_lte(max(abs(f$covariance - stats::cor(Z))), f$rho * (1 + 4 * .Machine$double.eps))
})

test_that("the ratio of the default path is checked against one open range", {
  S <- pathCase()
  for (r in c(0, 1, 1.5, -0.2))
    expect_error(dorneltPath(S, rhoMinRatio = r),
                 sprintf("`rhoMinRatio` must be in (0, 1), not %g", r), fixed = TRUE)
})

test_that("the checks of a path name the argument the user passed", {
  S <- pathCase(p = 6, N = 30)
  W <- matrix(1, 6, 6)
  asym <- W
  asym[1, 2] <- 2
  cases <- list(
    list(list(weights = asym), "`weights` must be symmetric"),
    list(list(weights = -W), "`weights` must be nonnegative"),
    list(list(weights = W[-1, -1]), "`weights` must be 6 by 6"),
    list(list(weights = "a"), "`weights` must be a symmetric nonnegative 6-by-6 matrix"),
    list(list(weights = 0), "`weights` must be > 0"),
    list(list(rho = 0.2 * W), "pass `weights = W`"),
    list(list(penalizeDiagonal = NA), "`penalizeDiagonal` must be TRUE or FALSE"),
    list(list(warmStart = "no"), "`warmStart` must be TRUE or FALSE"),
    list(list(zero = cbind(1, 7)), "`zero` must hold index pairs between 1 and 6"),
    list(list(progress = NA), "`progress` must be TRUE or FALSE"))
  for (case in cases)
    expect_error(do.call(dorneltPath, c(list(S = S), case[[1]])), case[[2]], fixed = TRUE,
                 info = case[[2]])
})

test_that("weights, an unpenalised diagonal and forced zeros reach every fit", {
  S <- pathCase(p = 8, N = 40)
  W <- matrix(1, 8, 8)
  W[1, 2] <- W[2, 1] <- 0
  W[3, 5] <- W[5, 3] <- 2
  up <- which(upper.tri(S))
  ratio <- ifelse(W[up] > 0, abs(S[up]) / W[up], 0)
  # the pair of the largest ratio held at zero: the default path starts below it
  top <- arrayInd(up[which.max(ratio)], dim(S))
  path <- dorneltPath(S, nrho = 4, weights = W, penalizeDiagonal = FALSE, zero = top)
  second <- max(ratio[-which.max(ratio)])
  expect_equal(path$rho[1], second)
  for (k in seq_along(path$rho)) {
    f <- path$fits[[k]]
    direct <- dornelt(S, rho = path$rho[k] * W, penalizeDiagonal = FALSE, zero = top)
    expect_equal(f$rho, direct$rho)
    expect_equal(f$objective, direct$objective, tolerance = 1e-7)
    expect_identical(f$support, direct$support)
    expect_false(f$support[top])
    expect_true(f$support[1, 2])                      # unpenalised
    expect_identical(f$penalizeDiagonal, FALSE)
  }
  # at the largest penalty only the unpenalised pair is an edge
  expect_identical(path$summary$edges[1], 1L)
  expect_identical(path$weights, W)
  expect_false(path$penalizeDiagonal)
  expect_identical(which(path$zero), which(direct$zero))
})

test_that("a path from the data keeps the data, its matrix and N", {
  sim <- dorneltSimulate(p = 6, n = 40, seed = 3)
  frame <- as.data.frame(sim$data)
  path <- dorneltPath(x = frame, nrho = 3)
  expect_identical(path$x, as.matrix(frame))
  expect_equal(path$S, stats::cor(frame), tolerance = 1e-15)
  expect_identical(path$N, 40L)
  expect_identical(path$type, "correlation")
  expect_null(dorneltPath(x = frame, nrho = 3, keepData = FALSE)$x)
  expect_null(dorneltPath(stats::cor(frame), nrho = 3)$x)
  covPath <- dorneltPath(x = sim$data, nrho = 3, type = "covariance")
  expect_equal(unname(covPath$S), stats::cov(sim$data), tolerance = 1e-15)
  expect_identical(covPath$type, "covariance")
})

test_that("cold fits run through the plan, give the warm path's solutions and signal progress", {
  S <- pathCase()
  old <- options(progressr.enable = TRUE)
  on.exit(options(old))
  steps <- character(0)
  cold <- withCallingHandlers(dorneltPath(S, nrho = 5, rhoMinRatio = 0.2, warmStart = FALSE),
                              progression = function(cond) steps <<- c(steps, cond$type))
  warm <- dorneltPath(S, nrho = 5, rhoMinRatio = 0.2)
  expect_identical(sum(steps == "update"), 5L)
  expect_false(cold$warmStart)
  expect_identical(cold$rho, warm$rho)
  for (k in seq_along(cold$rho)) {
    expect_identical(cold$fits[[k]]$precision, dornelt(S, cold$rho[k])$precision)
    expect_identical(cold$fits[[k]]$support, warm$fits[[k]]$support)
  }
  steps <- character(0)
  withCallingHandlers(dorneltPath(S, nrho = 3), progression = function(cond)
    steps <<- c(steps, cond$type))
  expect_identical(sum(steps == "update"), 3L)
})

test_that("a path checks its inputs once and fits each penalty as dornelt() would", {
  S <- pathCase()
  counts <- new.env()
  counting <- function(name) function(original) function(...) {
    counts[[name]] <- (if (is.null(counts[[name]])) 0L else counts[[name]]) + 1L
    original(...)
  }
  checkers <- c("checkCovariance", "checkPenalty", "checkZero", "checkStart",
                "checkFitSettings", "checkThreads")
  run <- function() dorneltPath(S, nrho = 6, tol = 1e-9, zero = cbind(1, 2))
  for (name in checkers) run <- local({
    inner <- run
    n <- name
    function() withBinding(n, counting(n), inner())
  })
  path <- run()
  expect_identical(vapply(checkers, function(k) if (is.null(counts[[k]])) 0L else counts[[k]], 0L),
                   c(checkCovariance = 1L, checkPenalty = 0L, checkZero = 1L, checkStart = 0L,
                     checkFitSettings = 1L, checkThreads = 1L))
  # the same fits as the verb's, each warm-started from the one before
  previous <- NULL
  for (k in seq_along(path$rho)) {
    fit <- dornelt(S, path$rho[k], tol = 1e-9, zero = cbind(1, 2), start = previous)
    for (part in c("precision", "covariance", "gap", "support", "status", "sweeps", "calls"))
      expect_identical(path$fits[[k]][[part]], fit[[part]], info = paste(k, part))
    previous <- fit
  }
})
