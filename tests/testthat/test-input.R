# Data input: a covariance or correlation matrix, or the observations behind it.

test_that("observations give their correlation or covariance matrix, named, with N", {
  cases <- list(list(x = datasets::mtcars, N = 32L),
                list(x = datasets::iris[, 1:4], N = 150L),
                list(x = as.matrix(datasets::swiss), N = 47L))
  for (case in cases) {
    m <- as.matrix(case$x)
    cor <- covarianceInput(x = case$x)
    expect_equal(cor$S, stats::cor(m), tolerance = 1e-13)
    expect_identical(cor$N, case$N)
    expect_identical(cor$names, colnames(m))
    cov <- covarianceInput(x = case$x, type = "covariance")
    expect_equal(cov$S, stats::cov(m), tolerance = 1e-13)
    expect_identical(dimnames(cov$S), list(colnames(m), colnames(m)))
  }
  unnamed <- covarianceInput(x = matrix(c(1, 2, 4, 3, 1, 0, 5, 5, 7), 3))
  expect_identical(unnamed$names, c("V1", "V2", "V3"))
  expect_identical(dimnames(unnamed$S), list(unnamed$names, unnamed$names))
  # integer data are numeric
  expect_identical(covarianceInput(x = matrix(c(1:3, c(2L, 0L, 5L)), 3))$N, 3L)
})

test_that("a given S keeps its names (or stays unnamed) and has no sample size", {
  S <- stats::cor(datasets::swiss)
  out <- covarianceInput(S)
  expect_identical(out, list(S = S, N = NA_integer_, names = colnames(S)))
  plain <- covarianceInput(unname(S))
  expect_null(plain$names)
  expect_identical(plain$S, unname(S))
  rowsOnly <- S; colnames(rowsOnly) <- NULL
  expect_identical(covarianceInput(rowsOnly)$S, S)
  # S goes through the usual checks
  expect_error(covarianceInput(S[, -1]), "`S` must be square")
  other <- S; colnames(other)[1] <- "x"
  expect_error(covarianceInput(other), "row and column names of `S` differ")
})

test_that("Matrix-package matrices are read as base matrices", {
  skip_if_not_installed("Matrix")
  S <- stats::cor(datasets::mtcars)
  sparse <- S * (abs(S) > 0.5)
  cases <- list(Matrix::Matrix(S), Matrix::Matrix(sparse, sparse = TRUE),
                Matrix::forceSymmetric(Matrix::Matrix(sparse, sparse = TRUE)),
                Matrix::Diagonal(3))
  expected <- list(S, sparse, sparse, diag(3))
  for (k in seq_along(cases)) {
    out <- covarianceInput(cases[[k]])
    expect_true(is.matrix(out$S) && is.double(out$S), info = class(cases[[k]]))
    expect_equal(unname(out$S), unname(expected[[k]]), tolerance = 0,
                 info = class(cases[[k]]))
  }
  expect_identical(covarianceInput(Matrix::Matrix(S, sparse = TRUE))$names, colnames(S))
  expect_identical(covarianceInput(x = Matrix::Matrix(as.matrix(datasets::mtcars)))$S,
                   covarianceInput(x = as.matrix(datasets::mtcars))$S)
})

test_that("input that cannot give a covariance matrix is a clear error", {
  S <- stats::cor(datasets::mtcars)
  withNA <- datasets::mtcars; withNA$hp[3] <- NA; withNA$wt[1] <- NaN
  withInf <- as.matrix(datasets::mtcars); withInf[2, "qsec"] <- Inf
  constant <- datasets::mtcars; constant$vs <- 1
  bad <- list(
    list(list(), "give exactly one of `S` (a covariance or correlation matrix) and `x` (observations in rows), not neither"),
    list(list(S = S, x = datasets::mtcars), "give exactly one of `S`"),
    list(list(S = S, x = datasets::mtcars), "not both"),
    list(list(x = datasets::iris), "`x` has non-numeric columns: Species (factor)"),
    list(list(x = data.frame(a = 1:3, b = c(TRUE, FALSE, TRUE), c = letters[1:3])),
         "non-numeric columns: b (logical), c (character)"),
    list(list(x = matrix(letters[1:6], 3)), "`x` must be a numeric matrix or data frame"),
    list(list(x = 1:10), "`x` must be a numeric matrix or data frame"),
    list(list(x = datasets::mtcars[1, ]), "at least 2 observations (rows), not 1"),
    list(list(x = withNA), "missing values (NA or NaN) in columns hp, wt"),
    list(list(x = withInf), "infinite values in column qsec"),
    list(list(x = constant), "constant column vs"),
    list(list(x = datasets::mtcars[, 0]), "at least one column"),
    list(list(S = datasets::mtcars),
         "`S` must be a numeric matrix, not a data frame; to fit observations (one a row), pass them as `x`"),
    list(list(x = datasets::mtcars, type = "pearson"),
         "`type` must be one of \"correlation\", \"covariance\", not \"pearson\""),
    list(list(x = datasets::mtcars, type = 2),
         "`type` must be one of \"correlation\", \"covariance\""))
  for (case in bad)
    expect_error(do.call(covarianceInput, case[[1]]), case[[2]], fixed = TRUE,
                 info = case[[2]])
  # a constant column has a covariance
  expect_identical(covarianceInput(x = constant, type = "covariance")$S[, "vs"],
                   setNames(numeric(11), names(constant)))
})
