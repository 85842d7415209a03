# The argument checks shared by the exported functions, and the warm-start check.

test_that("a count that is not a finite positive whole number is a clear error", {
  cases <- list(
    list(-Inf, "whole number from 1 to 2147483647, not -Inf"),
    list(0, "whole number from 1 to 2147483647, not 0"),
    list(2.5, "whole number from 1 to 2147483647, not 2.5"),
    list(Inf, "whole number from 1 to 2147483647, not Inf"),
    list(2^31, "whole number from 1 to 2147483647, not 2.14748e\\+09"),
    list(NaN, "whole number from 1 to 2147483647$"),
    list(NA, "whole number from 1 to 2147483647$"),
    list("3", "whole number from 1 to 2147483647$"),
    list(c(1, 2), "whole number from 1 to 2147483647$"))
  for (case in cases)
    expect_error(checkCount(case[[1]], "maxCalls"), paste0("^`maxCalls` must be .*", case[[2]]),
                 info = format(case[[1]]))
  expect_identical(checkCount(3, "maxCalls"), 3L)
  expect_identical(checkCount(.Machine$integer.max, "maxCalls"), .Machine$integer.max)

  S <- stats::cor(datasets::mtcars)
  expect_error(dornelt(S, 0.3, maxCalls = Inf), "`maxCalls` must be a whole number from 1 to 1000000, not Inf")
  expect_error(dorneltPath(S, nrho = Inf), "`nrho` must be a whole number from 1 to 2147483647, not Inf")
})

test_that("a scalar range states both of its ends", {
  expect_error(checkScalar(1, "r", lower = 0, upper = 1, upperOpen = TRUE),
               "`r` must be in (0, 1), not 1", fixed = TRUE)
  expect_error(checkScalar(0, "r", lower = 0, upper = 1, upperOpen = TRUE),
               "`r` must be in (0, 1), not 0", fixed = TRUE)
  expect_error(checkScalar(1.5, "r", lower = 0, upper = 1), "`r` must be in (0, 1], not 1.5",
               fixed = TRUE)
  expect_error(checkScalar(-1, "r", lower = 0, upper = 1, open = FALSE),
               "`r` must be in [0, 1], not -1", fixed = TRUE)
  expect_error(checkScalar(0, "r", lower = 0), "`r` must be > 0, not 0", fixed = TRUE)
  expect_identical(checkScalar(1L, "r", lower = 0, upper = 1), 1)
  expect_identical(checkScalar(0.999, "r", lower = 0, upper = 1, upperOpen = TRUE), 0.999)
})

test_that("checkStart returns the dual matrix and inverse of a fit or a list", {
  S <- stats::cor(datasets::swiss)
  fit <- dornelt(S, 0.3)
  expect_null(checkStart(NULL, 6L))
  expect_identical(checkStart(fit, 6L), list(U = fit$covariance, X = fit$precision))
  U <- unname(fit$covariance)
  expect_identical(checkStart(list(U = U), 6L), list(U = U, X = NULL))
  expect_identical(checkStart(list(U = U, X = fit$precision), 6L),
                   list(U = U, X = fit$precision))
  # a symmetric integer matrix is stored as double, as the native code reads it
  expect_identical(checkStart(list(U = diag(6L)), 6L)$U, diag(6))
})

test_that("a start that cannot be used says what is wrong with it", {
  S <- stats::cor(datasets::swiss)
  fit <- dornelt(S, 0.3)
  small <- dornelt(S[1:3, 1:3], 0.3)
  naFit <- fit; naFit$covariance[2, 3] <- naFit$covariance[3, 2] <- NA
  cut <- fit; cut$precision <- NULL
  bad <- list(
    list(structure(list(), class = "dornelt"),
         "`start` is not a complete \"dornelt\" fit: `precision`, `covariance` are missing"),
    list(cut, "`start` is not a complete \"dornelt\" fit: `precision` is missing"),
    list(small, "`start` is a fit with 3 variables; `S` has 6"),
    list(naFit, "`start$covariance` must not contain NA or NaN"),
    list(matrix(NA, 6, 6), "to start from a precision matrix K, pass list(X = K)"),
    list(list(U = matrix(NA_real_, 6, 6)), "`start$U` must not contain NA or NaN"),
    list(list(U = diag(6), X = diag(5)), "`start$X` must be 6 by 6 like `S`, not 5 by 5"),
    list(list(U = diag(3)), "`start$U` must be 6 by 6 like `S`, not 3 by 3"),
    list(list(X = diag(5)), "`start$X` must be 6 by 6 like `S`, not 5 by 5"),
    list(list(W = diag(6)), "a list with a precision `X` and/or a dual matrix `U`"),
    list("fit", "a list with a precision `X` and/or a dual matrix `U`"))
  for (case in bad)
    expect_error(checkStart(case[[1]], 6L), case[[2]], fixed = TRUE, info = case[[2]])
})

test_that("a matrix with an entry that is not finite is refused, one whose sum overflows is not", {
  M <- diag(2)
  cases <- list(
    list(replace(M, 2, NA), "must not contain NA or NaN"),
    list(replace(M, 3, NaN), "must not contain NA or NaN"),
    list(replace(M, 4, Inf), "must be finite"),
    list(replace(M, 2, -Inf), "must be finite"),
    list(replace(M, 2:3, c(Inf, -Inf)), "must be finite"),   # a sum of NaN, no NaN in it
    list(matrix(c(1L, NA, NA, 1L), 2), "must not contain NA or NaN"),
    list(matrix(c(TRUE, NA, NA, TRUE), 2), "must not contain NA or NaN"))
  for (case in cases)
    expect_error(checkMatrix(case[[1]], "S"), paste0("`S` ", case[[2]]), fixed = TRUE,
                 info = paste(format(case[[1]]), collapse = " "))
  # finite entries whose sum is beyond double precision, and integers whose sum is beyond
  # the integer range: accepted, as doubles, without a warning
  big <- matrix(.Machine$double.xmax, 2, 2)
  expect_identical(checkMatrix(big, "S"), big)
  wide <- matrix(.Machine$integer.max, 2, 2)
  expect_silent(res <- checkMatrix(wide, "S"))
  expect_identical(res, matrix(as.double(.Machine$integer.max), 2, 2))
})
