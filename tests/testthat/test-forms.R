# A fit's dense and sparse forms: the round trip, the covariance's choice, the builders
# from parts, and every method giving the same answers on both forms.

# Six blocks of ten correlated variables, with weak correlations between the blocks that
# the penalty screens away.
blockS <- function(p = 60L, size = 10L) {
  i <- seq_len(p)
  same <- outer((i - 1L) %/% size, (i - 1L) %/% size, "==")
  S <- ifelse(same, 0.45, 0) + 0.04 * cos(outer(i, i, "+")) * !same
  diag(S) <- 1
  dimnames(S) <- list(paste0("g", i), paste0("g", i))
  S
}

formFits <- local({
  fits <- NULL
  function() {
    if (!is.null(fits)) return(fits)
    mt <- datasets::mtcars
    fits <<- list(
      mtcars = dornelt(x = mt, rho = 0.3),
      blocks = dornelt(blockS(), rho = 0.2, N = 200),
      # stopped after two steps: the certificate leaves some pairs undecided
      undecided = suppressWarnings(dornelt(x = mt, rho = 0.3, tol = 1e-3, maxCalls = 2L)),
      zero = dornelt(x = mt, rho = 0.2, zero = cbind(c(1, 2, 3), c(2, 5, 4))),
      lone = dornelt(matrix(2, 1, 1), rho = 0.1, N = 10))
    fits
  }
})

test_that("the table of fits reaches the cases it is there for", {
  f <- formFits()
  expect_gt(f$undecided$undecidedPairs, 0L)
  expect_lt(f$undecided$undecidedPairs, 55L)
  expect_false(any(f$zero$precision[cbind(c(1, 2, 3), c(2, 5, 4))] != 0))
  expect_identical(length(Dornelt:::componentsOf(f$blocks$covariance)), 6L)
  expect_identical(dim(f$lone$precision), c(1L, 1L))
})

test_that("the sparse form holds Matrix objects and its round trip is exact", {
  for (name in names(formFits())) {
    fit <- formFits()[[name]]
    s <- sparseForm(fit)
    expect_identical(s$form, "sparse")
    expect_s4_class(s$precision, "dsCMatrix")
    expect_s4_class(s$support, "nsCMatrix")
    expect_s4_class(s$undecided, "nsCMatrix")
    # only the diagonal and the support's entries are stored
    expect_identical(Matrix::nnzero(s$precision), sum(fit$precision != 0), info = name)
    d <- denseForm(s)
    expect_identical(d$form, "dense")
    for (k in c("precision", "covariance", "support", "undecided"))
      expect_identical(d[[k]], fit[[k]], info = paste(name, k))
    # a sparse fit taken to the sparse form again is unchanged
    expect_identical(sparseForm(s), s, info = name)
    expect_identical(denseForm(d), d, info = name)
  }
})

test_that("the covariance is sparse when its blocks fill under a quarter of p^2", {
  f <- formFits()
  # blocks: 6 * 10^2 = 600 < 3600 / 4; mtcars: one block of 11; p = 1: 1 >= 1 / 4
  expect_s4_class(sparseForm(f$blocks)$covariance, "dsCMatrix")
  expect_identical(Matrix::nnzero(sparseForm(f$blocks)$covariance), 600L)
  expect_true(is.matrix(sparseForm(f$mtcars)$covariance))
  expect_true(is.matrix(sparseForm(f$lone)$covariance))
  expect_true(is.matrix(sparseForm(f$blocks, covariance = "dense")$covariance))
  expect_s4_class(sparseForm(f$mtcars, covariance = "sparse")$covariance, "dsCMatrix")
  expect_identical(denseForm(sparseForm(f$mtcars, "sparse"))$covariance, f$mtcars$covariance)
  # the rule at its edge: exactly a quarter is dense
  sparseBlocks <- Dornelt:::sparseBlocks
  expect_false(sparseBlocks(c(15, 15, 15, 15), 60))
  expect_true(sparseBlocks(c(15, 15, 15, 14, 1), 60))
  expect_error(sparseForm(f$mtcars, covariance = "banded"), "`covariance` must be one of")
})

test_that("the builders from parts give the sparse form of the dense fit", {
  fit <- formFits()$blocks
  s <- sparseForm(fit, covariance = "sparse")
  p <- 60L
  names <- colnames(fit$precision)
  # blocks in a shuffled order, each with its variables reversed
  idx <- rev(lapply(split(seq_len(p), (seq_len(p) - 1L) %/% 10L), rev))
  U <- Dornelt:::blockDiagonal(lapply(idx, function(v) fit$covariance[v, v]), idx, p, names)
  expect_identical(U, s$covariance)
  X <- Dornelt:::blockDiagonal(lapply(idx, function(v) fit$precision[v, v]), idx, p, names)
  expect_identical(as.matrix(X), fit$precision)
  expect_identical(Dornelt:::blockCovariance(lapply(idx, function(v) fit$covariance[v, v]),
                                             idx, p, names), s$covariance)

  # pairs in either orientation, repeated, with a diagonal entry that is dropped
  e <- which(fit$support & upper.tri(fit$support), arr.ind = TRUE)
  flip <- seq_len(nrow(e)) %% 2L == 0L
  i <- c(ifelse(flip, e[, 2], e[, 1]), e[1, 1], 7L)
  j <- c(ifelse(flip, e[, 1], e[, 2]), e[1, 2], 7L)
  expect_identical(Dornelt:::pairMatrix(i, j, p, names), s$support)
  # the pairs of any storage, in the dense support's order
  up <- Dornelt:::upperPairs(fit$support)
  for (M in list(s$support, Matrix::t(s$support), methods::as(s$support, "generalMatrix"),
                 s$precision))
    expect_identical(Dornelt:::upperPairs(M), up)
  # a variable in no block has zero rows
  B <- Dornelt:::blockDiagonal(list(matrix(c(2, 1, 1, 3), 2)), list(c(3L, 1L)), 4L)
  expect_identical(as.matrix(B), matrix(c(3, 0, 1, 0, 0, 0, 0, 0, 1, 0, 2, 0, 0, 0, 0, 0), 4))
  expect_error(Dornelt:::blockDiagonal(list(diag(2)), list(1:3), 4L), "block 1 must be 3-by-3")
})

test_that("every method of a fit gives the same answers on both forms", {
  for (name in names(formFits())) {
    fit <- formFits()[[name]]
    s <- sparseForm(fit)
    # a support stored as TRUE entries rather than as a pattern reads the same
    if (name == "undecided") s$support <- methods::as(s$support, "lMatrix")
    text <- function(f) c(capture.output(print(f)), capture.output(print(summary(f))))
    expect_identical(text(s), text(fit), info = name)
    expect_identical(dorneltEdges(s), dorneltEdges(fit), info = name)
    P <- dorneltPartial(s)
    expect_s4_class(P, "dsCMatrix")
    expect_identical(as.matrix(P), dorneltPartial(fit), info = name)
    for (what in c("precision", "graph"))
      expect_identical(dorneltSparse(s, what), dorneltSparse(fit, what), info = name)
    expect_identical(as.matrix(coef(s)), coef(fit), info = name)
    expect_identical(nobs(s), nobs(fit))
    # the log determinant comes from another Cholesky factor: equal to rounding
    expect_equal(logLik(s), logLik(fit), tolerance = 1e-12, info = name)
    expect_identical(supportRates(s, fit), supportRates(fit, fit), info = name)
    expect_identical(supportRates(fit$support, s$support), supportRates(fit, fit$support))
    if (requireNamespace("igraph", quietly = TRUE))
      expect_identical(igraph::as_data_frame(dorneltIgraph(s), "both"),
                       igraph::as_data_frame(dorneltIgraph(fit), "both"), info = name)
  }
  # a sparse fit starts a fit as the dense one does
  fit <- formFits()$mtcars
  S <- stats::cor(datasets::mtcars)
  expect_identical(dornelt(S, 0.25, start = sparseForm(fit, "sparse"))$precision,
                   dornelt(S, 0.25, start = fit)$precision)
})

test_that("users' idioms read the sparse support as the dense one", {
  fit <- formFits()$mtcars
  s <- sparseForm(fit)
  expect_identical(as.matrix(s$support[1:4, 1:4]), fit$support[1:4, 1:4])
  expect_identical(sum(s$support), sum(fit$support))
  expect_true(Matrix::isSymmetric(s$support))
  w <- Matrix::which(s$support, arr.ind = TRUE)
  expect_identical(unname(w[order(w[, 2], w[, 1]), ]),
                   unname(which(fit$support, arr.ind = TRUE)))
})

test_that("the plots of a fit draw on both forms", {
  file <- tempfile(fileext = ".png")
  on.exit(unlink(file))
  for (name in names(formFits())) {
    fit <- formFits()[[name]]
    for (f in list(fit, sparseForm(fit))) {
      grDevices::png(file, width = 1400, height = 400)
      expect_silent(plot(f, what = c("support", "precision", "graph", "trace"), truth = fit))
      grDevices::dev.off()
    }
  }
})

test_that("a sparse fit of many variables draws its entries as points", {
  p <- 400L
  S <- blockS(p, 10L)
  fit <- sparseForm(dornelt(S, rho = 0.2))
  truth <- Dornelt:::pairMatrix(c(1, 11, 300), c(2, 12, 390), p)
  file <- tempfile(fileext = ".png")
  on.exit(unlink(file))
  grDevices::png(file, width = 1400, height = 500)
  # every entry a point: neither a cell image nor a dense matrix of the fit is formed
  ns <- asNamespace("Dornelt")
  saved <- mget(c("denseOf", "matrixImage"), envir = ns)
  on.exit(for (k in names(saved)) utils::assignInNamespace(k, saved[[k]], "Dornelt"),
          add = TRUE)
  utils::assignInNamespace("denseOf", function(M) {
    if (inherits(M, "Matrix")) stop("a dense matrix formed")
    M
  }, "Dornelt")
  utils::assignInNamespace("matrixImage", function(...) stop("a cell image drawn"), "Dornelt")
  expect_silent(plot(fit, what = c("support", "precision", "graph"), truth = truth))
  grDevices::dev.off()
  for (k in names(saved)) utils::assignInNamespace(k, saved[[k]], "Dornelt")
  # the same figure from the dense form
  grDevices::png(file, width = 1400, height = 500)
  expect_silent(plot(denseForm(fit), what = c("support", "precision"), truth = truth))
  grDevices::dev.off()
  rates <- supportRates(fit, truth)
  expect_identical(rates[c("tp", "fp", "edges")],
                   c(tp = 2, fp = Dornelt:::edgeCount(fit$support) - 2, edges = 3))
})

test_that("a path and a choice of sparse fits read as those of dense fits", {
  sim <- dorneltSimulate(p = 12, n = 80, graph = "chain", seed = 4)
  # an edge of the chain held at zero: StARS leaves it out of its mean
  path <- dorneltPath(x = sim$data, nrho = 5, zero = cbind(1, 2))
  sparse <- path
  sparse$fits <- lapply(path$fits, sparseForm)
  # a path may keep its fits without their covariance
  sparse$fits[[2]]$covariance <- NULL
  expect_identical(denseForm(sparseForm(sparse$fits[[2]]))$precision, path$fits[[2]]$precision)
  text <- function(x) c(capture.output(print(x)), capture.output(print(summary(x))))
  expect_identical(text(sparse), text(path))
  expect_identical(Dornelt:::pathPartials(sparse), Dornelt:::pathPartials(path))
  expect_gt(ncol(Dornelt:::pathPartials(path)), 0L)
  file <- tempfile(fileext = ".png")
  on.exit(unlink(file))
  grDevices::png(file, width = 900, height = 400)
  expect_silent(plot(sparse))
  grDevices::dev.off()
  choose <- function(x, ...) suppressWarnings(dorneltSelect(x, ...))
  for (args in list(list("ebic"), list("ebic", refit = TRUE),
                    list("stars", subsamples = 4L, seed = 1))) {
    a <- do.call(choose, c(list(sparse), args))
    b <- do.call(choose, c(list(path), args))
    expect_equal(a$table, b$table, tolerance = 1e-12, info = args[[1]])
    expect_identical(a$index, b$index)
    expect_identical(text(a), text(b))
    if (!is.null(b$frequency)) {
      expect_s4_class(a$frequency, "dsCMatrix")
      expect_identical(as.matrix(a$frequency), b$frequency)
    }
  }
})
