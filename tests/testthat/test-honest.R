# Honest results: agreement with glasso within the certified gap, the certificate
# recomputed from the returned matrices, poisoned starts, covariance under rescaling,
# per-entry penalties, the Newton steps and the barrier, determinism, interrupts and the stop reasons.

# f(X) from a Cholesky factor of the symmetrised X (glasso's wi is symmetric only to its
# tolerance, and chol reads one triangle).
honestObjective <- function(S, X, rho) {
  X <- (X + t(X)) / 2
  -2 * sum(log(diag(chol(X)))) + sum(S * X) + sum(rho * abs(X))
}

# Rounding bound of log det A from a Cholesky factor, V an approximate inverse of A: a
# factor of A is exact for A + dA with |dA_ij| <= (n + 1) eps sqrt(A_ii A_jj), which moves
# log det A by at most (n + 1) eps sum_ij |V_ij| sqrt(A_ii A_jj).
honestLogdetRounding <- function(A, V) {
  a <- sqrt(diag(A))
  8 * .Machine$double.eps * ((nrow(A) + 1) * sum(abs(V) * outer(a, a)) +
                               abs(2 * sum(log(diag(chol(A))))) + nrow(A))
}

# Rounding of f(P) - f(G) and of the certified gap: both objectives, and log det U.
honestRounding <- function(S, rho, fit, G, W) {
  P <- fit$precision
  sums <- function(X) 8 * .Machine$double.eps * (sum(abs(S * X)) + sum(rho * abs(X)))
  honestLogdetRounding(P, fit$covariance) + sums(P) +
    honestLogdetRounding(fit$covariance, P) +
    honestLogdetRounding((G + t(G)) / 2, W) + sums(G)
}

honestChain <- function(p, N, seed) {
  set.seed(seed)
  Om <- diag(2, p)
  Om[cbind(1:(p - 1), 2:p)] <- Om[cbind(2:p, 1:(p - 1))] <- -0.8
  stats::cor(matrix(stats::rnorm(N * p), N) %*% chol(solve(Om)))
}

# Standard deviations from 1e-3 to 1e3 that are not powers of 2.
honestSd <- 10^seq(-3, 3, length.out = 11) * 1.37

# One comparison: every support mismatch is undecided, and the objectives differ by at
# most the certified absolute gap plus rounding.  Returns the numbers for the caller.
compareGlasso <- function(name, S, rho, fit, thr = 1e-12) {
  g <- glasso::glasso(S, rho, thr = thr, maxit = 1e5)
  gs <- g$wi != 0
  diag(gs) <- FALSE
  mismatch <- unname(fit$support) != gs
  expect_identical(fit$status, "converged", info = name)
  expect_false(any(mismatch & !unname(fit$undecided)), info = name)
  fd <- honestObjective(S, fit$precision, rho)
  fg <- honestObjective(S, g$wi, rho)
  expect_equal(fit$objective, fd, tolerance = 1e-12, info = name)
  absGap <- fit$gap * max(1, abs(fit$objective))
  tau <- honestRounding(S, rho, fit, g$wi, g$w)
  expect_lte(abs(fd - fg), absGap + tau, label = sprintf("%s: |f - f_glasso|", name))
  c(diff = fd - fg, absGap = absGap, tau = tau, undecided = fit$undecidedPairs,
    mismatch = sum(mismatch) / 2)
}

test_that("fits agree with glasso within the certified gap, from 1e-1 to 1e-12 and on wide scales", {
  skip_if_not_installed("glasso")
  mt <- stats::cor(datasets::mtcars)
  sw <- stats::cor(datasets::swiss)
  cases <- list()
  for (r in c(1e-1, 1e-3, 1e-6, 1e-9, 1e-12)) {
    cases[[sprintf("mtcars %g", r)]] <- list(S = mt, rho = r)
    cases[[sprintf("swiss %g", r)]] <- list(S = sw, rho = r)
  }
  # raw covariances: glasso's inner loop does not reach thr = 1e-12 on these (it runs
  # for minutes at maxit = 10), 1e-10 it reaches in three iterations
  cases[["state.x77 0.1"]] <- list(S = stats::cov(datasets::state.x77), rho = 0.1, thr = 1e-10)
  cases[["D S D 1e-3"]] <- list(S = mt * outer(honestSd, honestSd), rho = 1e-3, thr = 1e-10)
  cases[["chain p > N"]] <- list(S = honestChain(40, 20, 2), rho = 0.15)
  cases[["chain p > N small rho"]] <- list(S = honestChain(40, 20, 2), rho = 0.02)
  cases[["mtcars * 1e250"]] <- list(S = mt * 1e250, rho = 0.2e250, thr = 1e-10)
  cases[["mtcars * 1e-250"]] <- list(S = mt * 1e-250, rho = 0.2e-250, thr = 1e-10)
  seen <- list()
  for (name in names(cases)) {
    cs <- cases[[name]]
    fit <- dornelt(cs$S, cs$rho)
    seen[[name]] <- compareGlasso(name, cs$S, cs$rho, fit, if (is.null(cs$thr)) 1e-12 else cs$thr)
    if (name == "swiss 1e-09")        # all pairs are in the graph, or undecided
      expect_true(all(fit$support | fit$undecided | diag(nrow(cs$S)) == 1))
  }
  seen <- do.call(rbind, seen)
  if (nzchar(Sys.getenv("DORNELT_HONEST_REPORT"))) print(signif(seen, 3))
})

test_that("a path down to rhoMinRatio = 1e-8 agrees with glasso at every penalty", {
  skip_if_not_installed("glasso")
  S <- stats::cor(datasets::mtcars)
  path <- dorneltPath(S, nrho = 9, rhoMinRatio = 1e-8)
  seen <- t(vapply(seq_along(path$rho), function(k)
    compareGlasso(sprintf("path rho %.3g", path$rho[k]), S, path$rho[k], path$fits[[k]]),
    numeric(5)))
  expect_identical(path$summary$edges[9], 55L)
  if (nzchar(Sys.getenv("DORNELT_HONEST_REPORT"))) print(signif(seen, 3))
})

test_that("the certified gap recomputed from the returned matrices is fit$gap", {
  mt <- stats::cor(datasets::mtcars)
  R <- matrix(0.15, 11, 11)
  R[1, 2] <- R[2, 1] <- R[3, 7] <- R[7, 3] <- 0
  cases <- list(
    corr = list(S = mt, rho = 0.2, pd = TRUE),
    wide = list(S = mt * outer(honestSd, honestSd), rho = 1e-3, pd = TRUE),
    matrix = list(S = mt, rho = R, pd = FALSE),
    loose = list(S = honestChain(40, 20, 2), rho = 0.15, pd = TRUE, tol = 1e-3)
  )
  for (name in names(cases)) {
    cs <- cases[[name]]
    fit <- dornelt(cs$S, cs$rho, penalizeDiagonal = cs$pd,
                   tol = if (is.null(cs$tol)) 1e-7 else cs$tol)
    rho <- if (length(fit$rho) == 1L) matrix(fit$rho, nrow(cs$S), nrow(cs$S)) else fit$rho
    if (!cs$pd) diag(rho) <- 0
    U <- fit$covariance
    P <- fit$precision
    # inside the box, to a few ulps
    expect_true(all(abs(U - cs$S) <= rho * (1 + 4 * .Machine$double.eps) +
                      4 * .Machine$double.eps * abs(cs$S)), info = name)
    f <- -2 * sum(log(diag(chol(P)))) + sum(cs$S * P) + sum(rho * abs(P))
    dual <- 2 * sum(log(diag(chol(U)))) + nrow(U)
    gap <- max(f - dual, 0) / max(1, abs(f))
    tau <- (honestLogdetRounding(P, U) + honestLogdetRounding(U, P) +
              8 * .Machine$double.eps * (sum(abs(cs$S * P)) + sum(rho * abs(P)))) /
      max(1, abs(f))
    expect_lte(abs(fit$gap - gap), tau, label = paste(name, "gap difference"))
    expect_lte(fit$gap, if (is.null(cs$tol)) 1e-7 else cs$tol)
  }
})

test_that("a poisoned start gives the optimum or an error, never a wrong convergence", {
  S <- stats::cor(datasets::mtcars)
  p <- nrow(S)
  ref <- dornelt(S, 0.2)
  expect_equal(ref$objective, 9.1294, tolerance = 1e-4)
  starts <- list(
    wrongX = list(U = S + diag(0.1, p), X = 0.5 * ref$precision),  # X not U's inverse
    outside = list(U = S + 0.5),                                   # outside the box
    notPD = list(U = S - diag(2, p)),
    withNA = list(U = replace(S, 2, NA)),
    fakeFit = structure(list(precision = diag(p), covariance = 3 * S), class = "dornelt"),
    wrongX = list(U = ref$covariance, X = diag(p)),
    huge = list(U = S * 1e8),
    singular = list(U = matrix(1, p, p))
  )
  for (name in names(starts)) {
    res <- tryCatch(suppressWarnings(dornelt(S, 0.2, start = starts[[name]])),
                    error = function(e) e)
    if (inherits(res, "error")) {
      expect_match(conditionMessage(res), "start", info = name)
    } else {
      expect_identical(res$status, "converged", info = name)
      expect_lte(abs(res$objective - ref$objective),
                 (res$gap + ref$gap) * max(1, abs(ref$objective)) + 1e-12, label = name)
    }
  }
  # bcdStep checks its pair instead of trusting it
  bad <- list(
    list(U = S + diag(0.1, p), X = diag(p), msg = "inverse of `U`"),
    list(U = S + diag(0.1, p), X = replace(solve(S + diag(0.1, p)), 1, NA), msg = "NA"),
    list(U = S + diag(0.5, p), X = NULL, msg = "inside the box"),
    list(U = S - diag(0.19, p), X = NULL, msg = "positive definite"),
    list(U = replace(S, 2, NA), X = NULL, msg = "NA")
  )
  for (b in bad)
    expect_error(bcdStep(S, b$U, X = b$X, rho = 0.2, mu = 1e-3), b$msg, fixed = TRUE,
                 info = b$msg)
})

test_that("the estimate is covariant under rescaling, and per-entry penalties match glasso", {
  S <- stats::cor(datasets::mtcars)
  d <- honestSd
  base <- dornelt(S, 0.2, tol = 1e-12)
  scaled <- dornelt(S * outer(d, d), 0.2 * outer(d, d), tol = 1e-12)
  expect_identical(scaled$status, "converged")
  back <- scaled$precision * outer(d, d)            # D X_D D is the estimate of S
  expect_equal(unname(back), unname(base$precision), tolerance = 1e-8)
  expect_equal(unname(scaled$covariance / outer(d, d)), unname(base$covariance),
               tolerance = 1e-8)
  # f moves by 2 sum log d exactly; the rest is within the two gaps
  expect_lte(abs(scaled$objective - 2 * sum(log(d)) - base$objective),
             2e-12 * max(1, abs(base$objective)) + 1e-11)
  expect_false(any(xor(scaled$support, base$support) & !(scaled$undecided | base$undecided)))
  # powers of 2 are exact: the same fit bit for bit.  The scales multiply to 1, so the
  # objective does not move and a relative gap stands for the same absolute one.
  d2 <- 2^c(-9, -5, -2, 0, 1, 3, 4, 6, 8, -6, 0)
  pow <- dornelt(S * outer(d2, d2), 0.2 * outer(d2, d2))
  ref <- dornelt(S, 0.2)
  expect_identical(unname(pow$precision * outer(d2, d2)), unname(ref$precision))

  skip_if_not_installed("glasso")
  R <- matrix(0.12, 11, 11)
  R[1, 2] <- R[2, 1] <- R[4, 9] <- R[9, 4] <- 0   # unpenalised pairs
  R[3, 5] <- R[5, 3] <- 0.4
  fit <- dornelt(S, R, penalizeDiagonal = FALSE)
  expect_true(fit$support[1, 2] && fit$support[4, 9])
  R0 <- R
  diag(R0) <- 0
  compareGlasso("rho matrix, diagonal free", S, R0, fit)
  g <- glasso::glasso(S, R, penalize.diagonal = FALSE, thr = 1e-12, maxit = 1e5)
  expect_lte(abs(fit$objective - honestObjective(S, g$wi, R0)), 1e-9)
})

test_that("entries held at zero match glasso's zero on real and synthetic data", {
  skip_if_not_installed("glasso")
  cases <- list(
    mtcars = list(S = stats::cor(datasets::mtcars), rho = 0.1,
                  zero = rbind(c(1, 2), c(3, 4), c(5, 9), c(10, 11))),
    # a forced zero on a strong edge of the chain, and on a pair far apart
    chain = list(S = honestChain(20, 60, 4), rho = 0.05, zero = rbind(c(3, 4), c(1, 20))))
  for (name in names(cases)) {
    cs <- cases[[name]]
    fit <- dornelt(cs$S, cs$rho, zero = cs$zero)
    g <- glasso::glasso(cs$S, cs$rho, zero = cs$zero, thr = 1e-12, maxit = 1e5)
    expect_identical(fit$status, "converged", info = name)
    expect_true(all(fit$precision[cs$zero] == 0), info = name)
    expect_false(any(fit$support[cs$zero]), info = name)
    gs <- g$wi != 0
    diag(gs) <- FALSE
    expect_false(any(unname(fit$support) != gs & !unname(fit$undecided)), info = name)
    fg <- honestObjective(cs$S, (g$wi + t(g$wi)) / 2, cs$rho)
    expect_lte(abs(fit$objective - fg), fit$gap * max(1, abs(fit$objective)) + 1e-10,
               label = name)
  }
  expect_error(dornelt(stats::cor(datasets::mtcars), 0.1, zero = cbind(1, 1)), "diagonal")
  expect_error(dornelt(stats::cor(datasets::mtcars), 0.1, zero = cbind(1, 12)), "index pairs")
})

test_that("the fit and the corrector's steps reach the same optimum; fits are deterministic", {
  problems <- list(
    chain = list(S = honestChain(20, 60, 4), rho = 0.1),
    covariance = list(S = stats::cov(datasets::mtcars[, 1:7]), rho = 0.5)  # unequal variances
  )
  for (name in names(problems)) {
    pr <- problems[[name]]
    nat <- dornelt(pr$S, pr$rho)
    cor <- correctorOptimum(pr$S, pr$rho)
    expect_identical(nat$status, "converged", info = name)
    expect_lt(cor$gap, 1e-7)
    expect_lte(abs(nat$objective - cor$objective),
               (nat$gap + cor$gap) * max(1, abs(nat$objective)) + 1e-12, label = name)
    expect_false(any(xor(nat$support, cor$support) & !(nat$undecided | cor$undecided)),
                 info = name)
  }
  strip <- function(f) { f$trace$seconds <- f$seconds <- NULL; f }
  S <- honestChain(40, 20, 2)
  one <- dornelt(S, 0.05)
  two <- dornelt(S, 0.05)
  expect_identical(strip(one), strip(two))
})

test_that("SIGINT during a long fit ends the call; the interrupt carries the certified fit", {
  skip_on_cran()
  skip_on_os("windows")
  timeout <- Sys.which("timeout")
  skip_if(!nzchar(timeout), "no timeout command")
  script <- tempfile(fileext = ".R")
  on.exit(unlink(script))
  run <- function(lines) {
    writeLines(c("library(Dornelt)", "set.seed(1)",
                 "S <- cor(matrix(rnorm(300 * 1500), 300))",  # seconds to its optimum
                 lines), script)
    suppressWarnings(system2(timeout, c("--preserve-status", "-s", "INT", "2",
                                        file.path(R.home("bin"), "Rscript"), script),
                             stdout = TRUE, stderr = TRUE,
                             env = paste0("R_LIBS=", paste(.libPaths(), collapse = ":"))))
  }
  # Handled: the partial fit, certified, with its stop reason.
  out <- run(c("fit <- tryCatch(dornelt(S, 0.02), interrupt = function(e) {",
               "  cat('CLASS:', class(e), '\\n'); e$fit })",
               "cat('STATUS:', fit$status, '\\n')",
               "cat('GAP:', fit$gap, '\\n')"))
  expect_null(attr(out, "status"))                     # the child exited normally
  expect_true(any(grepl("^CLASS: dorneltInterrupt interrupt condition", out)),
              label = paste(out, collapse = "\n"))
  expect_true(any(grepl("^STATUS: interrupted", out)))
  gap <- as.numeric(sub("^GAP: ", "", grep("^GAP:", out, value = TRUE)))
  expect_true(length(gap) == 1L && is.finite(gap) && gap > 1e-14)
  # Unhandled: the script stops there, as R's own interrupt stops it.
  out <- run(c("fit <- dornelt(S, 0.02)", "cat('AFTER\\n')"))
  expect_false(any(grepl("^AFTER", out)), label = paste(out, collapse = "\n"))
  expect_false(is.null(attr(out, "status")))
})

test_that("stop reasons: a spent budget warns and names maxCalls; an unreachable tol is an error", {
  S <- stats::cor(datasets::mtcars)
  expect_warning(fit <- dornelt(S, 0.2, maxCalls = 2), "maxCalls")
  expect_identical(fit$status, "maxCalls")
  expect_false(fit$converged)
  expect_gt(fit$gap, 1e-7)
  expect_identical(fit$calls, 2L)
  expect_error(dornelt(S, 0.2, tol = 1e-15), "tol >= 1e-14", fixed = TRUE)
  # S scaled by 1e300 or 1e-300 (rho alike) is the same fit, scaled; beyond the range of
  # double precision a clear error, not a fit.  The objective moves by 11 log k, so the
  # relative gaps are taken tight enough for the precisions to agree closely.
  base <- dornelt(S, 0.2, tol = 1e-12)
  for (k in c(1e300, 1e-300)) {
    big <- dornelt(S * k, 0.2 * k, tol = 1e-12)
    expect_identical(big$status, "converged")
    expect_identical(big$support, base$support)
    expect_equal(big$precision * k, base$precision, tolerance = 1e-6)
  }
  expect_error(dornelt(S * 1e305, 0.2 * 1e305), "rescale the variables")
  expect_error(dornelt(S * 1e-305, 0.2 * 1e-305), "rescale the variables")
})
