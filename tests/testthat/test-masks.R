# The certificate's support and undecided entries in their two forms: p-by-p logical
# masks (maskForm 0) or the two-column integer matrices (i, j) of the pairs i < j that
# the masks hold, in column-major order of the upper triangle (maskForm 1).  Both forms
# take the same decisions: every other element of the certificate is the same.

# The pairs i < j of a mask, as the pairs form lists them.
maskPairs <- function(M) unname(which(upper.tri(M) & M, arr.ind = TRUE))

expectSameCertificate <- function(masks, pairs, info) {
  expect_true(is.integer(pairs$support) && is.integer(pairs$undecided), info = info)
  expect_identical(colnames(pairs$support), c("i", "j"), info = info)
  expect_identical(unname(pairs$support), maskPairs(masks$support), info = info)
  expect_identical(unname(pairs$undecided), maskPairs(masks$undecided), info = info)
  # the masks are symmetric with a FALSE diagonal: their upper triangles say it all
  expect_identical(masks$support, t(masks$support), info = info)
  expect_identical(masks$undecided, t(masks$undecided), info = info)
  expect_false(any(diag(masks$support)) || any(diag(masks$undecided)), info = info)
  expect_identical(nrow(pairs$undecided), masks$undecidedPairs, info = info)
  rest <- setdiff(names(masks), c("support", "undecided"))
  expect_identical(pairs[rest], masks[rest], info = info)
}

test_that("a fit's certificate lists exactly the pairs of its masks, with the same numbers", {
  set.seed(3)
  S60 <- stats::cor(matrix(stats::rnorm(100 * 60), 100))
  S300 <- stats::cor(matrix(stats::rnorm(200 * 300), 200))
  held <- matrix(FALSE, 60, 60)
  held[cbind(c(1, 2, 7, 30), c(2, 9, 8, 59))] <- TRUE
  held <- held | t(held)
  fits <- list(
    mtcars = list(S = stats::cor(mtcars), rho = 0.3),
    random60 = list(S = S60, rho = 0.1),
    held = list(S = S60, rho = 0.1, zero = held),
    # stopped on its budget: a pair that proves less, with undecided pairs
    stopped = list(S = S60, rho = 0.1, maxSteps = 2L),
    # its passes in chunks of columns on threads
    threads300 = list(S = S300, rho = 0.12, threads = 3L))
  undecided <- 0L
  for (name in names(fits)) {
    f <- fits[[name]]
    width <- f$rho
    if (!is.null(f$zero)) width <- replace(matrix(f$rho, nrow(f$S), nrow(f$S)), f$zero, Inf)
    fit <- function(form)
      Dornelt:::solveBlocks(f$S, width, NULL, NULL, NULL,
                            if (is.null(f$maxSteps)) 1000L else f$maxSteps,
                            threads = if (is.null(f$threads)) 1L else f$threads,
                            rho = f$rho, zero = f$zero, maskForm = form)
    masks <- fit(0L)
    pairs <- fit(1L)
    expectSameCertificate(masks$certificate, pairs$certificate, name)
    # the fit itself is the same, but for its clock
    steady <- function(res) {
      res$trace$seconds <- NULL
      res[names(res) != "certificate"]
    }
    expect_identical(steady(pairs), steady(masks), info = name)
    if (!is.null(f$zero))  # held entries are never in the support
      expect_false(any(f$zero[pairs$certificate$support]), info = name)
    undecided <- undecided + masks$certificate$undecidedPairs
  }
  expect_gt(undecided, 0L)
})

test_that("the pairs form of a pair certified on its own matches its masks", {
  # A converged pair moved off its optimum inside the box: a gap that leaves pairs
  # undecided, and an X that loses entries to the keep (a precision of its own).
  set.seed(4)
  S <- stats::cor(matrix(stats::rnorm(100 * 40), 100))
  rho <- 0.12
  fit <- dornelt(S, rho)
  E <- matrix(stats::runif(40 * 40, -1, 1), 40) * 1e-3
  U <- fit$covariance + (E + t(E)) / 2
  U <- pmin(pmax(U, S - rho), S + rho)
  X <- solve(U)
  X <- (X + t(X)) / 2
  cases <- list(loose = list(U = U, X = X), converged = list(U = fit$covariance, X = fit$precision),
                sparse = list(U = fit$covariance, X = fit$precision, factor = "sparse"),
                dense = list(U = U, X = X, factor = "dense"))
  for (name in names(cases)) {
    k <- cases[[name]]
    factor <- if (is.null(k$factor)) "auto" else k$factor
    masks <- certifyFit(S, rho, k$U, k$X, factor = factor)
    pairs <- certifyFit(S, rho, k$U, k$X, factor = factor, maskForm = 1L)
    expectSameCertificate(masks, pairs, name)
  }
  loose <- certifyFit(S, rho, U, X, maskForm = 1L)
  expect_true(loose$valid)
  expect_gt(nrow(loose$undecided), 0L)
  expect_false(identical(loose$precision, X))
  expect_error(certifyFit(S, rho, U, X, maskForm = 2L), "'maskForm' must be 0L or 1L")
})
