# What the corrector entries accept: malformed arguments are R errors that name the
# argument; other storage is coerced; NA, NaN and Inf values flow through.

callWith <- function(entry = "bcdCorrector", ...) {
  p <- smallProblem(2)
  a <- list(S = p$S, Uk = p$U, rho = p$rho, mu = 1e-3, tol = 0, colFraction = 1,
            Xk = p$X, gapScale = 1)
  a[names(list(...))] <- list(...)
  .Call(entry, a$S, a$Uk, a$rho, a$mu, a$tol, a$colFraction, a$Xk, a$gapScale,
        PACKAGE = "Dornelt")
}

test_that("malformed arguments are R errors that name the argument", {
  cases <- list(
    list("S", S = 1:4),                                  # no dim
    list("S", S = matrix(0, 2, 3)),
    list("S", S = array(0, c(2, 2, 1))),
    list("S", S = matrix("a", 2, 2)),
    list("S", S = matrix(0i, 2, 2)),
    list("S", S = NULL),
    list("S", S = data.frame(a = 1:2, b = 3:4)),
    list("Uk", Uk = numeric(3)),
    list("Uk", Uk = matrix("1", 2, 2)),
    list("Uk", Uk = NULL),
    list("Xk", Xk = 1),
    list("Xk", Xk = list(1, 2, 3, 4)),
    list("rho", rho = numeric(0)),
    list("rho", rho = "0.1"),
    list("mu", mu = NULL),
    list("tol", tol = list(0)),
    list("colFraction", colFraction = integer(0)),
    list("colFraction", colFraction = "all"),
    list("gapScale", gapScale = logical(0)),
    list("gapScale", gapScale = sum)
  )
  for (entry in c("bcdCorrector", "bcdCorrectorInc")) {
    for (case in cases) {
      arg <- case[[1]]
      expect_error(do.call(callWith, c(list(entry = entry), case[-1])),
                   paste0("'", arg, "'"), fixed = TRUE, info = paste(entry, arg))
    }
  }
  expect_silent(callWith())   # nothing is left behind by the failed calls
})

test_that("integer and logical storage is read as double", {
  S <- matrix(c(3L, 1L, 1L, 2L), 2)
  U <- S + diag(0.05, 2); X <- solve(U); X <- (X + t(X)) / 2
  asDouble <- callWith(S = S + 0, Uk = U, Xk = X, tol = -Inf)
  expect_identical(callWith(S = S, Uk = U, Xk = X, tol = -Inf), asDouble)
  expect_identical(callWith(S = S, Uk = U, Xk = X, tol = -Inf, colFraction = 1L,
                             gapScale = TRUE), asDouble)
  expect_identical(S, matrix(c(3L, 1L, 1L, 2L), 2))
  # Integer Uk and Xk (an identity pair) come back as double copies.
  I <- diag(2L)
  res <- callWith(S = diag(2), Uk = I, Xk = I, colFraction = 0)
  expect_identical(res[c("Uk", "Xk")], list(Uk = diag(2), Xk = diag(2)))
  expect_identical(I, diag(2L))
})

test_that("longer vectors are read by their first n*n elements and first setting", {
  p <- smallProblem(2)
  expect_identical(callWith(Uk = c(p$U, 99), Xk = c(p$X, -1), rho = c(p$rho, 5),
                             mu = c(1e-3, 7), tol = c(-Inf, 1), gapScale = c(1, 0)),
                   callWith(tol = -Inf))
})

test_that("NA, NaN and Inf are not errors: they flow through to the gap", {
  p <- smallProblem(2)
  nanS <- p$S; nanS[1, 2] <- nanS[2, 1] <- NaN
  naX <- p$X; naX[2, 2] <- NA
  for (case in list(list(S = nanS), list(Xk = naX), list(gapScale = NaN),
                    list(rho = NA_real_), list(rho = NA))) {
    res <- do.call(callWith, c(case, list(tol = -Inf)))
    expect_true(is.nan(res$relGap) || is.na(res$relGap), info = names(case)[1])
  }
  # A NaN tol stops before any sweep; NA settings of the subproblem move nothing.
  expect_identical(callWith(tol = NaN)[c("Uk", "Xk")], list(Uk = p$U, Xk = p$X))
  expect_identical(callWith(tol = -Inf, colFraction = NA)[c("Uk", "Xk")],
                   list(Uk = p$U, Xk = p$X))
  res <- callWith(tol = -Inf, mu = NaN)
  expect_identical(res[c("Uk", "Xk")], list(Uk = p$U, Xk = p$X))
  expect_true(is.finite(res$relGap))
  expect_identical(callWith(gapScale = Inf)$relGap, 0)
  expect_identical(callWith(gapScale = 0, colFraction = 0)$relGap, Inf)
})
