# Fits from the data by their screened components, in the sparse form, against the dense
# fit of S: the same problem, so the same optimum, counts and graph.

moduleData <- function(p = 60, N = 120, modules = 4, size = 8, seed = 1) {
  set.seed(seed)
  x <- matrix(stats::rnorm(N * p), N, p)
  for (m in seq_len(modules)) {
    idx <- (m - 1) * size + seq_len(size)
    x[, idx] <- x[, idx] + 0.9 * stats::rnorm(N)
  }
  x[, p] <- x[, p] * 1e3  # a wide variance for the covariance cases
  colnames(x) <- sprintf("v%02d", seq_len(p))
  x
}

test_that("the components of a pair list are those of the dense screen, numbered alike", {
  x <- moduleData()
  S <- stats::cor(x)
  for (rho in c(0.05, 0.3, 0.99)) {
    w <- which(abs(S) > rho & upper.tri(S), arr.ind = TRUE)
    w <- w[sample(nrow(w)), , drop = FALSE]  # the order of the pairs plays no part
    comp <- .Call("dorneltPairComponents", ncol(S), as.integer(w[, 1]), as.integer(w[, 2]),
                  PACKAGE = "Dornelt")
    expect_identical(comp, componentLabels(S, rho))
  }
  expect_identical(.Call("dorneltPairComponents", 3L, integer(0), integer(0), PACKAGE = "Dornelt"),
                   1:3)
  expect_error(.Call("dorneltPairComponents", 3L, 1L, 4L, PACKAGE = "Dornelt"), "1 .. 3")
})

test_that("a fit by components is the dense fit in the sparse form", {
  x <- moduleData()
  cases <- list(
    list(rho = 0.3, type = "correlation", penalizeDiagonal = TRUE, order = 2000L),
    list(rho = 0.3, type = "correlation", penalizeDiagonal = FALSE, order = 10L),
    list(rho = 0.2, type = "covariance", penalizeDiagonal = TRUE, order = 10L),
    list(rho = 0.02, type = "correlation", penalizeDiagonal = TRUE, order = 2000L),  # one block
    list(rho = 0.999, type = "correlation", penalizeDiagonal = TRUE, order = 2000L)) # lone only
  for (cs in cases) {
    dense <- dornelt(x = x, rho = cs$rho, type = cs$type, penalizeDiagonal = cs$penalizeDiagonal,
                     form = "dense")
    settings <- Dornelt:::checkFitSettings(list(), ncol(x))
    z <- Dornelt:::covarianceInput(NULL, x, cs$type, NULL, formS = FALSE)$z
    fitted <- Dornelt:::componentFit(z, cs$rho, cs$penalizeDiagonal, settings, order = cs$order,
                                     progress = FALSE)
    label <- sprintf("rho %g, %s, diagonal %s, batches of %d", cs$rho, cs$type,
                     cs$penalizeDiagonal, cs$order)
    cert <- fitted$certificate
    expect_true(cert$valid, label = label)
    expect_lte(cert$gap, 1e-7)
    expect_equal(as.matrix(cert$precision), dense$precision, tolerance = 1e-9, label = label)
    expect_equal(as.matrix(fitted$U), dense$covariance, tolerance = 1e-9, label = label)
    expect_identical(as.matrix(cert$support), dense$support, label = label)
    expect_identical(c(cert$provenZero, cert$provenNonzero, cert$undecidedPairs),
                     as.numeric(c(dense$provenZero, dense$provenNonzero, dense$undecidedPairs)),
                     label = label)
    expect_equal(cert$objective, dense$objective, tolerance = 1e-12, label = label)
  }
})

test_that("dornelt and dorneltPath fit data by components when the form is sparse", {
  x <- moduleData()
  fit <- dornelt(x = x, rho = 0.3, form = "sparse")
  expect_s4_class(fit$precision, "sparseMatrix")
  expect_identical(fit$form, "sparse")
  expect_identical(rownames(fit$precision), colnames(x))
  warm <- dornelt(x = x, rho = 0.25, form = "sparse", start = fit)
  cold <- dornelt(x = x, rho = 0.25, form = "sparse")
  expect_equal(as.matrix(warm$precision), as.matrix(cold$precision), tolerance = 1e-9)

  rho <- c(0.5, 0.3, 0.25)
  path <- dorneltPath(x = x, rho = rho, form = "sparse")
  dense <- dorneltPath(x = x, rho = rho, form = "dense")
  expect_identical(path$summary$edges, dense$summary$edges)
  expect_true(all(path$summary$gap <= 1e-7))
  # cold fits through the futures give the fits in turn, bit for bit
  cold <- dorneltPath(x = x, rho = rho, form = "sparse", warmStart = FALSE)
  future::plan(future::multisession, workers = 2)
  on.exit(future::plan(future::sequential), add = TRUE)
  spread <- dorneltPath(x = x, rho = rho, form = "sparse", warmStart = FALSE)
  expect_identical(lapply(spread$fits, `[[`, "precision"), lapply(cold$fits, `[[`, "precision"))
  # the default sequence, from S, in the sparse form too
  default <- dorneltPath(x = x, nrho = 4, form = "sparse")
  expect_identical(default$summary$edges, dorneltPath(x = x, nrho = 4)$summary$edges)
  expect_s4_class(default$fits[[4]]$precision, "sparseMatrix")
})

test_that("a fit of S in the sparse form is the dense fit made sparse", {
  x <- moduleData()
  for (S in list(stats::cor(x), stats::cor(datasets::mtcars))) {
    sparse <- dornelt(S, rho = 0.3, form = "sparse")
    made <- sparseForm(dornelt(S, rho = 0.3))
    for (k in c("precision", "covariance", "support", "undecided"))
      expect_identical(sparse[[k]], made[[k]], label = k)
    expect_identical(sparse$form, "sparse")
  }
})

test_that("likelihoods and EBIC of fits by components are the dense fits', diagonal unpenalised too", {
  x <- moduleData()
  rho <- c(0.5, 0.3, 0.25)
  for (penalizeDiagonal in c(TRUE, FALSE)) {
    sparse <- dorneltPath(x = x, rho = rho, form = "sparse", penalizeDiagonal = penalizeDiagonal,
                          keepData = FALSE)
    dense <- dorneltPath(x = x, rho = rho, form = "dense", penalizeDiagonal = penalizeDiagonal,
                         keepData = FALSE)
    expect_equal(as.numeric(logLik(sparse$fits[[2]])), as.numeric(logLik(dense$fits[[2]])),
                 tolerance = 1e-10)
    a <- suppressWarnings(dorneltSelect(sparse, criterion = "ebic"))
    b <- suppressWarnings(dorneltSelect(dense, criterion = "ebic"))
    expect_equal(a$table, b$table, tolerance = 1e-10)
    # with the data given, the sparse path still reads its likelihoods off its fits, and
    # a refit forms S from the data
    for (refit in c(FALSE, TRUE)) {
      a <- suppressWarnings(dorneltSelect(sparse, criterion = "ebic", x = x, refit = refit))
      b <- suppressWarnings(dorneltSelect(dense, criterion = "ebic", x = x, refit = refit))
      expect_equal(a$table, b$table, tolerance = 1e-9)
    }
  }
})

test_that("StARS refits a path by components from each subsample, as the dense path's", {
  x <- moduleData()
  rho <- c(0.5, 0.3, 0.25)
  sparse <- dorneltPath(x = x, rho = rho, form = "sparse")
  dense <- dorneltPath(x = x, rho = rho, form = "dense")
  a <- suppressWarnings(dorneltSelect(sparse, criterion = "stars", subsamples = 4, seed = 2))
  b <- suppressWarnings(dorneltSelect(dense, criterion = "stars", subsamples = 4, seed = 2))
  # the same refits; the instabilities summed over the pairs found against averaged over
  # every pair, so equal to rounding
  expect_identical(as.matrix(a$frequency), b$frequency)
  expect_equal(a$table, b$table, tolerance = 1e-12)
})
