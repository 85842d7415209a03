# The corrector entries through .Call: the result list, the stop rules, and what a call
# does to a pair.

test_that("the result is a list of new n-by-n matrices and the gap, named exactly", {
  for (n in c(1, 2, 5)) {
    p <- smallProblem(n)
    res <- correct(p, colFraction = 1)
    expect_identical(names(res), c("Uk", "Xk", "relGap"), info = n)
    expect_identical(attributes(res$Uk), list(dim = as.integer(c(n, n))), info = n)
    expect_identical(attributes(res$Xk), list(dim = as.integer(c(n, n))), info = n)
    expect_true(is.double(res$Uk) && is.double(res$Xk), info = n)
    expect_true(is.double(res$relGap) && length(res$relGap) == 1, info = n)
  }
})

test_that("an empty problem returns empty matrices and a gap of 0", {
  e <- matrix(numeric(0), 0, 0)
  for (entry in c("bcdCorrector", "bcdCorrectorInc")) {
    res <- .Call(entry, e, e, 0.1, 1e-3, 0, 1, e, 1, PACKAGE = "Dornelt")
    expect_identical(res, list(Uk = e, Xk = e, relGap = 0), info = entry)
  }
})

test_that("the gap is ((<S, X> - n) + rho * sum|X|) / gapScale of the inputs", {
  # Every term exact in binary: <S, X> = 1.5, sum|X| = 1.25.
  p <- list(S = matrix(c(2, 1, 1, 4), 2), U = matrix(c(2, 1, 1, 4), 2),
            X = matrix(c(0.5, -0.25, -0.25, 0.25), 2), rho = 0.5)
  expect_identical(correct(p, colFraction = 0, gapScale = 0.25)$relGap, 0.5)
  expect_identical(correct(p, colFraction = 0, gapScale = -1)$relGap, -0.125)
  q <- mixedProblem()
  expect_equal(correct(q, colFraction = 0, gapScale = 3)$relGap,
               relativeGap(q$S, q$X, q$rho) / 3, tolerance = 1e-12)
})

test_that("fewer than one column per sweep returns the inputs and their gap", {
  p <- smallProblem()
  for (cf in c(0, -1, 0.19, -1e300, -Inf, NaN)) {  # floor(5 * 0.19) == 0
    res <- correct(p, tol = -Inf, colFraction = cf)
    expect_identical(res[c("Uk", "Xk")], list(Uk = p$U, Xk = p$X), info = cf)
    expect_equal(res$relGap, relativeGap(p$S, p$X, p$rho), tolerance = 1e-12, info = cf)
  }
})

test_that("a pair whose gap is at most tol comes back unchanged, arguments untouched", {
  p <- mixedProblem()
  gap <- correct(p, colFraction = 0)$relGap
  expect_gt(gap, 0)
  S0 <- p$S + 0; U0 <- p$U + 0; X0 <- p$X + 0              # real copies of the arguments
  for (tol in c(gap, 2 * gap, Inf)) {
    res <- correct(p, tol = tol)
    expect_identical(res, list(Uk = p$U, Xk = p$X, relGap = gap), info = tol)
  }
  expect_identical(list(p$S, p$U, p$X), list(S0, U0, X0))
})

test_that("colFraction above 1 exchanges every column, as 1 does", {
  p <- mixedProblem()
  expect_identical(correct(p, colFraction = 3.5), correct(p, colFraction = 1))
  expect_identical(correct(p, colFraction = Inf), correct(p, colFraction = 1))
})

test_that("a correction keeps U in the box and X its exactly symmetric inverse", {
  for (p in list(smallProblem(1), smallProblem(2), smallProblem(), mixedProblem())) {
    U0 <- p$U + 0; X0 <- p$X + 0
    res <- correct(p, mu = 1e-2, tol = -Inf)
    expect_identical(list(p$U, p$X), list(U0, X0))
    expect_false(identical(res$Uk, p$U))
    expect_lt(max(abs(res$Uk - p$S)), p$rho)
    expect_identical(res$Uk, t(res$Uk))
    expect_identical(res$Xk, t(res$Xk))
    expect_lt(inverseError(res$Xk, res$Uk), 1e-13 * condition(res$Uk))
    expect_lt(res$relGap, correct(p, colFraction = 0)$relGap)
  }
})

test_that("a barrier loop with a falling mu drives the gap below 1e-6", {
  p <- mixedProblem(10)
  rho <- p$rho
  mu <- rho / 10
  pair <- p
  gaps <- numeric(0)
  while (mu > 1e-14 * rho) {
    res <- correct(pair, mu = mu, tol = -Inf)
    pair$U <- res$Uk; pair$X <- res$Xk
    gaps <- c(gaps, res$relGap)
    expect_lt(max(abs(pair$U - p$S)), rho)
    expect_identical(pair$X, t(pair$X))
    expect_lt(inverseError(pair$X, pair$U), 1e-12 * condition(pair$U))
    if (res$relGap < 1e-6) break
    mu <- mu / 10
  }
  expect_lt(tail(gaps, 1), 1e-6)
  expect_lt(tail(gaps, 1), gaps[1])
  # The gap is a difference of terms of order n: compare it absolutely.
  expect_lt(abs(tail(gaps, 1) - relativeGap(p$S, pair$X, rho)), 1e-12)
})

test_that("the incremental entry agrees with the exact one to 1e-10", {
  for (p in list(smallProblem(2), smallProblem(), mixedProblem(), mixedProblem(25))) {
    for (mu in c(1e-2, 1e-4)) {
      exact <- correct(p, mu = mu, tol = -Inf)
      inc <- correct(p, mu = mu, tol = -Inf, entry = "bcdCorrectorInc")
      expect_identical(names(inc), names(exact))
      expect_equal(inc$Uk, exact$Uk, tolerance = 1e-10)
      expect_equal(inc$Xk, exact$Xk, tolerance = 1e-10)
      expect_equal(inc$relGap, exact$relGap, tolerance = 1e-8)
    }
  }
})

test_that("bcdStep refuses an X that is not the inverse of U, and accepts a rounded one", {
  S <- stats::cor(datasets::mtcars)
  U <- S + diag(0.1, 11)
  expect_error(bcdStep(S, U, X = diag(11), rho = 0.2, mu = 1e-3),
               "`X` must be the inverse of `U`: max \\|X U - I\\| is [0-9.e+-]+, above")
  X <- solve(U)
  X <- (X + t(X)) / 2
  # A relative error of 1e-4 in X is far beyond rounding; the rounded inverse passes.
  expect_error(bcdStep(S, U, X = X * (1 + 1e-4), rho = 0.2, mu = 1e-3), "inverse of `U`")
  expect_identical(bcdStep(S, U, X = X, rho = 0.2, mu = 1e-3),
                   .Call("bcdCorrector", S, U, 0.2, 1e-3, 0, 1, X, 1, PACKAGE = "Dornelt"))
  # An ill-conditioned U: the scale follows its condition number.
  p <- mixedProblem(10)
  Ui <- p$U + diag(c(1e6, rep(0, 9)))
  Xi <- solve(Ui)
  Xi <- (Xi + t(Xi)) / 2
  expect_silent(bcdStep(p$S, Ui, X = Xi, rho = 1e7, mu = 1e-3))
})
