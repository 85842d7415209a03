# What a user of the other graphical lasso packages meets: arguments by their names here,
# R's conventions for models, a session left as it was, and interrupts that reach the
# caller with what was finished.

mt <- stats::cor(datasets::mtcars)

test_that("unknown and misspelt arguments are errors that name what was meant", {
  path <- dorneltPath(mt, nrho = 3, N = 32)
  cases <- list(
    list(quote(dornelt(mt, 0.2, thr = 1e-4)), "dornelt() has no argument `thr`: the tolerance is `tol`"),
    list(quote(dornelt(s = mt, rho = 0.2)), "dornelt() has no argument `s`: the matrix is `S`"),
    list(quote(dornelt(mt, 0.2, lambda = 0.1)), "no argument `lambda`: the penalty is `rho`"),
    list(quote(dornelt(mt, 0.2, tols = 1e-4)), "no argument `tols`: did you mean `tol`?"),
    list(quote(dornelt(mt, 0.2, 1e-4)), "the further arguments of dornelt() must be named"),
    list(quote(dorneltPath(mt, thr = 1e-4)), "dorneltPath() has no argument `thr`: the tolerance is `tol`"),
    list(quote(dorneltPath(mt, nlambda = 5)), "the number of penalties is `nrho`"),
    list(quote(dorneltSelect(path, "ebic", gama = 0.9)), "dorneltSelect() has no argument `gama`: the EBIC parameter is `gamma`"),
    list(quote(dorneltSelect(path, "stars", stars.thresh = 0.1)), "the instability threshold (half huge's scale) is `threshold`"))
  for (case in cases)
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, class = "dorneltUnknownArgument",
                 info = case[[2]])
})

test_that("a choice among words names its argument and the words", {
  path <- dorneltPath(mt, nrho = 3, N = 32)
  fit <- path$fits[[2]]
  cases <- list(
    list(quote(dorneltSelect(path, criterion = matrix(1:9, 3))), "`criterion` must be one of \"ebic\", \"stars\", \"cv\""),
    list(quote(dorneltSelect(path, criterion = "bic")), "`criterion` must be one of \"ebic\", \"stars\", \"cv\", not \"bic\""),
    list(quote(dorneltSimulate(5, 10, graph = 1)), "`graph` must be one of \"chain\", \"random\", \"hub\""),
    list(quote(dorneltSparse(fit, what = NA)), "`what` must be one of \"precision\", \"graph\""),
    list(quote(dornelt(x = datasets::mtcars, rho = 0.2, type = TRUE)), "`type` must be one of"),
    list(quote(plot(fit, what = 1)), "`what` must be one or more of"))
  for (case in cases)
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, info = case[[2]])
  # prefixes still match, as with match.arg()
  expect_identical(dorneltSelect(path, "eb")$criterion, "ebic")
})

test_that("numbers out of range are refused once, in the user's words", {
  sim <- dorneltSimulate(6, 40, seed = 1)
  path <- dorneltPath(x = sim$data, nrho = 3)
  cases <- list(
    list(quote(dornelt(mt, 0.2, maxCalls = 1e7)), "`maxCalls` must be a whole number from 1 to 1000000, not 1e+07"),
    list(quote(dorneltSelect(path, "cv", seed = 1e300)), "`seed` must be NULL or a whole number from -2147483647 to 2147483647, not 1e+300"),
    list(quote(dorneltSimulate(p = 2^31, n = 10)), "`p` must be a whole number from 2 to 46340, not 2.14748e+09"),
    list(quote(dornelt(mt, 0.2, N = 1)), "`N`, the sample size, must be a whole number of at least 2, not 1"),
    list(quote(dornelt(x = datasets::mtcars, rho = 0.2, N = 30)), "`N` = 30, but `x` has 32 observations"),
    list(quote(dorneltSelect(dorneltPath(x = datasets::mtcars, nrho = 3), "stars",
                             subsampleSize = 3, seed = 1)),
         "`subsampleSize` = 3 leaves a training set of 3 rows on which"))
  for (case in cases)
    expect_error(suppressWarnings(eval(case[[1]])), case[[2]], fixed = TRUE, info = case[[2]])
  # the range check is R's alone: the largest budget reaches the native fit
  expect_true(dornelt(mt, 0.2, maxCalls = 1e6)$converged)
})

test_that("rho = 0 gives the maximum likelihood estimate where it exists, and a start may be X", {
  fit <- dornelt(mt, 0)
  expect_true(fit$converged)
  expect_equal(fit$precision, solve(mt), tolerance = 1e-8, ignore_attr = TRUE)
  expect_error(dornelt(matrix(1, 3, 3), 0), class = "dorneltNoSolution")
  K <- solve(mt + diag(0.3, 11))
  warm <- dornelt(mt, 0.2, start = list(X = K))
  cold <- dornelt(mt, 0.2)
  expect_true(warm$converged)
  expect_identical(warm$support, cold$support)
  expect_equal(warm$precision, cold$precision, tolerance = 1e-7)
})

test_that("the sample size is given once and travels: fit, path, choice, likelihood", {
  path <- dorneltPath(mt, N = 32, nrho = 20)
  expect_identical(path$N, 32L)
  expect_identical(path$fits[[5]]$N, 32L)
  sel <- suppressWarnings(dorneltSelect(path, "ebic"), classes = "dorneltGridEnd")
  fromData <- suppressWarnings(dorneltSelect(dorneltPath(x = datasets::mtcars, nrho = 20), "ebic"),
                               classes = "dorneltGridEnd")
  expect_identical(sel$index, fromData$index)
  expect_identical(sel$N, 32L)
  expect_equal(logLik(dornelt(mt, 0.3, N = 32)), logLik(dornelt(x = datasets::mtcars, rho = 0.3)))
  expect_error(dorneltSelect(dorneltPath(mt, nrho = 3), "ebic"), "dorneltPath(S, N = )", fixed = TRUE)
})

test_that("logLik, AIC, BIC, nobs, coef and update follow R's model conventions", {
  fit <- dornelt(x = datasets::mtcars, rho = 0.3)
  X <- fit$precision
  N <- 32
  p <- 11
  edges <- sum(fit$support[upper.tri(fit$support)])
  byHand <- N / 2 * (determinant(X)$modulus - sum(mt * X) - p * log(2 * pi))
  ll <- logLik(fit)
  expect_s3_class(ll, "logLik")
  expect_equal(as.numeric(ll), as.numeric(byHand), tolerance = 1e-10)
  expect_equal(attr(ll, "df"), p + edges)
  expect_identical(nobs(fit), 32L)
  expect_equal(AIC(fit), -2 * as.numeric(byHand) + 2 * (p + edges), tolerance = 1e-10)
  expect_equal(BIC(fit), -2 * as.numeric(byHand) + log(N) * (p + edges), tolerance = 1e-10)
  expect_identical(coef(fit), fit$precision)
  expect_error(logLik(dornelt(mt, 0.3)), "needs the sample size N")
  expect_identical(nobs(dornelt(mt, 0.3)), NA_integer_)
  # update() refits from the recorded call, for a fit and for a fit of a path
  strip <- function(f) { f$seconds <- f$call <- NULL; f$trace$seconds <- NULL; f }
  expect_identical(strip(update(fit, rho = 0.2)), strip(dornelt(x = datasets::mtcars, rho = 0.2)))
  path <- dorneltPath(x = datasets::mtcars, nrho = 4)
  again <- update(path$fits[[3]])                   # a cold fit of the warm one's problem
  expect_identical(again$support, path$fits[[3]]$support)
  expect_equal(again$precision, path$fits[[3]]$precision, tolerance = 1e-8)
  expect_identical(update(path$fits[[3]], rho = 0.3)$support, dornelt(mt, 0.3)$support)
})

test_that("print follows getOption(\"digits\") and the summary's time is the fit's", {
  fit <- dornelt(mt, 1 / 3)
  old <- options(digits = 10)
  on.exit(options(old))
  expect_match(capture.output(print(fit))[1], "rho = 0.3333333,")
  options(digits = 5)
  expect_match(capture.output(print(fit))[1], "rho = 0.333,")
  expect_identical(summary(fit)$seconds, fit$seconds)
  expect_gte(fit$seconds + 1e-3, sum(fit$trace$seconds))  # to the clock's resolution
})

test_that("a choice has a summary, and a choice at the grid's end says so", {
  sim <- dorneltSimulate(10, 200, graph = "chain", seed = 1)
  short <- dorneltPath(x = sim$data, nrho = 4, rhoMinRatio = 0.5)
  expect_warning(sel <- dorneltSelect(short, "ebic"), "smallest penalty of the path",
                 class = "dorneltGridEnd")
  expect_warning(dorneltSelect(short, "cv", seed = 1, folds = 3), class = "dorneltGridEnd")
  # the default grid reaches the optimum of common data
  full <- dorneltPath(x = sim$data)
  expect_no_warning(best <- dorneltSelect(full, "ebic"))
  expect_lt(best$index, length(full$rho))
  s <- summary(best)
  expect_s3_class(s, "summary.dorneltSelect")
  expect_identical(s$edges, sum(best$fit$support[upper.tri(best$fit$support)]))
  expect_false(s$atGridEnd)
  out <- capture.output(print(s))
  expect_match(out[1], "Penalty choice")
  expect_match(out, sprintf("chosen rho +%s \\(fit %d of 100\\)", format(best$rho, digits = 4),
                            best$index), all = FALSE)
  expect_true(summary(sel)$atGridEnd)
  # a long table prints around the choice
  printed <- capture.output(print(best))
  expect_length(grep("<\\s*$", printed), 1L)
  expect_match(printed[length(printed)], "of 100 shown")
  stars <- dorneltSelect(full, "stars", subsamples = 4, seed = 1)
  expect_match(capture.output(print(stars))[1], "threshold 0.05, which is huge's stars.thresh = 0.1")
})

test_that("warnings that callers handle are classed", {
  expect_warning(dornelt(mt, 0.2, maxCalls = 2), class = "dorneltNotConverged")
  expect_warning(dornelt(mt, 0.2, start = list(U = -diag(11))), class = "dorneltColdStart")
  expect_warning(dornelt(mt, 0.2, threads = 1e6), "above the most a fit takes: 64 threads",
                 class = "dorneltThreadsCapped")
  # a path's refits muffle their fits' own warning by its class, and report once
  path <- dorneltPath(x = datasets::mtcars, nrho = 3)
  classes <- list()
  withCallingHandlers(dorneltSelect(path, "cv", folds = 2, seed = 1, maxCalls = 1),
                      warning = function(w) {
                        classes[[length(classes) + 1L]] <<- class(w)
                        invokeRestart("muffleWarning")
                      })
  expect_length(classes, 1L)
  expect_identical(classes[[1]][1], "dorneltNotConverged")
})

test_that("the session's random number generator is left alone", {
  old <- RNGkind()
  on.exit(do.call(RNGkind, as.list(old)))
  RNGkind("Mersenne-Twister", "Inversion", "Rejection")
  set.seed(1)
  expected <- stats::rnorm(2)
  set.seed(1)
  stats::rnorm(1)
  dorneltPath(mt, nrho = 3, warmStart = FALSE)
  expect_identical(RNGkind()[1], "Mersenne-Twister")
  expect_identical(stats::rnorm(1), expected[2])
  # with no state yet, none is left, and the kind is the user's
  rm(".Random.seed", envir = globalenv())
  dorneltPath(mt, nrho = 3, warmStart = FALSE)
  expect_false(exists(".Random.seed", envir = globalenv()))
  expect_identical(RNGkind()[1], "Mersenne-Twister")
  sim <- dorneltSimulate(6, 60, seed = 1)
  path <- dorneltPath(x = sim$data, nrho = 3)
  set.seed(5)
  dorneltSelect(path, "stars", subsamples = 2)
  expect_identical(RNGkind()[1], "Mersenne-Twister")
})

test_that("an interrupt reaches the caller whatever the gap; a path keeps its finished fits", {
  interrupted <- function(orig) function(...) {
    r <- orig(...)
    r$status[] <- "interrupted"
    r
  }
  e <- withBinding("solveBlocks", interrupted,
                   tryCatch(dornelt(mt, 0.2), interrupt = function(e) e))
  expect_s3_class(e, "dorneltInterrupt")
  expect_identical(e$fit$status, "interrupted")
  expect_lte(e$fit$gap, 1e-7)                       # the gap met tol; the interrupt wins
  stopAt3 <- function(orig) function(S, rho, k, ...) {
    if (k == 3) Dornelt:::interruptWith(NULL)
    orig(S, rho, k, ...)
  }
  for (warm in c(TRUE, FALSE)) {
    e <- withBinding("pathFit", stopAt3,
                     tryCatch(dorneltPath(mt, nrho = 6, N = 32, warmStart = warm),
                              interrupt = function(e) e))
    expect_s3_class(e, "dorneltInterrupt")
    expect_match(conditionMessage(e), "interrupted after 2 of 6 fits")
    expect_s3_class(e$path, "dorneltPath")
    expect_identical(e$path$rho, dorneltPath(mt, nrho = 6)$rho[1:2])
    expect_identical(e$path$N, 32L)
  }
  # a selection stops with it
  sim <- dorneltSimulate(6, 60, seed = 1)
  path <- dorneltPath(x = sim$data, nrho = 4)
  e <- withBinding("pathFit", stopAt3,
                   tryCatch(dorneltSelect(path, "cv", folds = 2, seed = 1),
                            interrupt = function(e) "stopped"))
  expect_identical(e, "stopped")
})

test_that("the default threads follow the problem's size and the usual variables", {
  check <- Dornelt:::checkThreads
  env <- function(vars, code) {
    old <- Sys.getenv(names(vars), unset = NA)
    on.exit(for (v in names(old)) if (is.na(old[[v]])) Sys.unsetenv(v) else
      do.call(Sys.setenv, as.list(old[v])))
    do.call(Sys.setenv, as.list(vars))
    code
  }
  none <- c(OMP_NUM_THREADS = "", OMP_THREAD_LIMIT = "", "_R_CHECK_LIMIT_CORES_" = "false")
  old <- options(Dornelt.threads = NULL)
  on.exit(options(old))
  expect_identical(env(none, check(NULL, 4L)), 1L)
  expect_identical(env(none, check(NULL, 999L)), 1L)
  cores <- parallel::detectCores()
  expect_identical(env(none, check(NULL, 1000L)),
                   if (is.na(cores)) 1L else as.integer(max(1L, min(4L, cores %/% 2L))))
  expect_identical(env(c(none, OMP_NUM_THREADS = "3"), check(NULL, 2000L)), 3L)
  expect_identical(env(c(none, OMP_NUM_THREADS = "3"), check(NULL, 20L)), 1L)
  expect_identical(env(c(none, OMP_THREAD_LIMIT = "2"), check(8L, 20L)), 2L)
  expect_identical(env(none, suppressWarnings(check(1e6))), 64L)
})

test_that("a matrix scaled by any power of ten is solved alike", {
  base <- dornelt(mt, 0.2 / 1e250)
  expect_identical(base$status, "converged")
  for (k in c(1e250, 1e300, 1e40)) {
    big <- dornelt(mt * k, 0.2)
    same <- dornelt(mt, 0.2 / k)
    expect_identical(big$status, "converged", info = format(k))
    expect_identical(big$support, same$support, info = format(k))
    expect_lte(big$gap, 1e-7)
    expect_equal(big$precision * k, same$precision, tolerance = 1e-9, info = format(k))
    # the objective of the unscaled problem, f(X) = f'(X') - 2 sum log d
    X <- big$precision
    f <- -determinant(X)$modulus + sum(mt * k * X) + 0.2 * sum(abs(X))
    expect_equal(big$objective, as.numeric(f), tolerance = 1e-12)
  }
})

test_that("data beyond double precision give the right correlations or a clear error", {
  x <- cbind(c(1e308, -1e308, 0, 1), c(1, 2, 3, 5))
  ref <- dornelt(x = x / 2^1023, rho = 0.2)
  fit <- dornelt(x = x, rho = 0.2)
  expect_identical(fit$support, ref$support)
  expect_identical(sum(fit$support) / 2, 1)
  expect_identical(fit$precision, ref$precision)
  fit <- dornelt(x = diag(1e308, 3), rho = 0.2)
  expect_equal(fit$precision, dornelt(x = diag(3), rho = 0.2)$precision)
  expect_error(dornelt(x = diag(1e308, 3), rho = 0.2, type = "covariance"),
               "the variance of columns V1, V2, V3 lies beyond double precision")
  # a covariance whose entries fit is formed without overflow in between
  small <- cbind(c(1e-150, 3e-150, -2e-150, 0), c(1, 4, 2, 3))
  expect_equal(dornelt(x = small, rho = 0.1, type = "covariance")$covariance[2, 2],
               stats::var(small[, 2]) + 0.1)
})

test_that("every native entry refuses what it cannot solve instead of looping on it", {
  p <- smallProblem(4)
  S <- p$S
  S[1, 2] <- S[2, 1] <- Inf
  control <- Dornelt:::barrierControl(1e-7, 0, 10L, maxSeconds = 5)
  expect_error(.Call("dorneltBarrier", S, p$U, p$rho, control, NULL, PACKAGE = "Dornelt"),
               "'S' must be finite")
  expect_error(Dornelt:::barrierCall(S, p$U, p$rho, 1e-7, 0, 10L), "'S' must be finite")
  U <- p$U
  U[2, 3] <- U[3, 2] <- NaN
  expect_error(Dornelt:::barrierCall(p$S, U, p$rho, 1e-7, 0, 10L), "'U' must be finite")
  nan <- matrix(NaN, 4, 4)
  expect_error(Dornelt:::solveBlocks(nan, 0.1, NULL, NULL, NULL, 100L, rho = 0.1),
               "'S' must be finite")
  expect_error(Dornelt:::solveBlocks(p$S, -0.1, NULL, NULL, NULL, 100L), "'rho' must be nonnegative")
  expect_error(Dornelt:::solveBlocks(p$S, NaN, NULL, NULL, NULL, 100L), "'rho' must not hold")
  # a width of Inf is a free entry, and stays allowed
  free <- matrix(0.1, 4, 4)
  free[1, 4] <- free[4, 1] <- Inf
  expect_identical(Dornelt:::solveBlocks(p$S, free, NULL, NULL, NULL, 100L)$status, "converged")
})

test_that("partial correlations for qgraph and an igraph graph are one call away", {
  fit <- dornelt(x = datasets::mtcars, rho = 0.3)
  P <- dorneltPartial(fit)
  X <- fit$precision
  expect_identical(dimnames(P), dimnames(X))
  expect_equal(P[fit$support], (-stats::cov2cor(X))[fit$support])
  expect_true(all(P[!fit$support & row(P) != col(P)] == 0))
  expect_identical(unname(diag(P)), rep(1, 11))
  edges <- dorneltEdges(fit)
  expect_equal(P[cbind(edges$i, edges$j)], edges$partialCorrelation)
  skip_if_not_installed("igraph")
  g <- dorneltIgraph(fit)
  expect_identical(igraph::vcount(g), 11L)
  expect_equal(igraph::ecount(g), nrow(edges))
  expect_false(igraph::is_directed(g))
  ends <- igraph::ends(g, igraph::E(g))
  expect_equal(igraph::E(g)$partialCorrelation, P[ends])
  expect_equal(igraph::E(g)$weight, abs(P[ends]))
  expect_equal(igraph::ecount(dorneltIgraph(dornelt(mt, 2))), 0)
})
