# The estimated graph as a table of edges and as sparse matrices.

# A fit with a known precision matrix: a chain 1-2-3 and the edge 1-4, plus an entry
# (3, 4) that is nonzero but outside the support, as in an interior solution.
edgeFit <- function(diagonal = TRUE, names = c("a", "b", "c", "d")) {
  X <- matrix(c( 2.0, -0.8,  0.0,  0.5,
                -0.8,  3.0,  1.2,  0.0,
                 0.0,  1.2,  1.5,  1e-9,
                 0.5,  0.0,  1e-9, 1.0), 4, dimnames = list(names, names))
  sup <- X != 0 & abs(X) > 1e-6
  diag(sup) <- diagonal
  structure(list(precision = X, support = sup), class = "dornelt")
}

test_that("edges are the support's pairs with their partial correlations, strongest first", {
  for (diagonal in c(TRUE, FALSE)) {
    e <- dorneltEdges(edgeFit(diagonal))
    expect_identical(e$i, c(2L, 1L, 1L), info = diagonal)
    expect_identical(e$j, c(3L, 4L, 2L))
    expect_identical(e$from, c("b", "a", "a"))
    expect_identical(e$to, c("c", "d", "b"))
    expect_equal(e$partialCorrelation,
                 c(-1.2 / sqrt(4.5), -0.5 / sqrt(2), 0.8 / sqrt(6)), tolerance = 1e-15)
    expect_identical(names(e), c("i", "j", "from", "to", "partialCorrelation"))
  }
  e <- dorneltEdges(edgeFit(names = NULL))
  expect_identical(e$from, c("V2", "V1", "V1"))

  # an empty graph has a table with no rows but the same columns
  fit <- edgeFit()
  fit$support[] <- FALSE
  empty <- dorneltEdges(fit)
  expect_identical(nrow(empty), 0L)
  expect_identical(vapply(empty, class, ""),
                   c(i = "integer", j = "integer", from = "character", to = "character",
                     partialCorrelation = "numeric"))
})

test_that("the edges of a real fit match its support and its precision", {
  fit <- dornelt(stats::cor(datasets::swiss), rho = 0.15)
  e <- dorneltEdges(fit)
  expect_identical(nrow(e), as.integer(sum(fit$support[upper.tri(fit$support)])))
  expect_true(all(fit$support[cbind(e$i, e$j)]) && all(e$i < e$j))
  expect_identical(e$from, colnames(datasets::swiss)[e$i])
  expect_equal(e$partialCorrelation, -stats::cov2cor(fit$precision)[cbind(e$i, e$j)],
               tolerance = 1e-14)
  expect_false(is.unsorted(-abs(e$partialCorrelation)))
})

test_that("the sparse precision holds the diagonal and the support, exact zeros elsewhere", {
  skip_if_not_installed("Matrix")
  for (diagonal in c(TRUE, FALSE)) {
    fit <- edgeFit(diagonal)
    P <- dorneltSparse(fit)
    expect_s4_class(P, "dsCMatrix")
    expected <- fit$precision
    expected[3, 4] <- expected[4, 3] <- 0
    expect_identical(as.matrix(P), expected, info = diagonal)
    expect_identical(Matrix::nnzero(P), 4L + 2L * 3L)

    G <- dorneltSparse(fit, "graph")
    expect_s4_class(G, "nsCMatrix")
    adjacency <- fit$support
    diag(adjacency) <- FALSE
    expect_identical(as.matrix(G), adjacency)
  }
  fit <- edgeFit(names = NULL)
  expect_null(dimnames(as.matrix(dorneltSparse(fit)))[[1]])
  expect_identical(dim(dorneltSparse(fit, "graph")), c(4L, 4L))
  expect_error(dorneltSparse(fit, "adjacency"),
               "`what` must be one of \"precision\", \"graph\", not \"adjacency\"", fixed = TRUE)

  real <- dornelt(stats::cor(datasets::mtcars), rho = 0.4)
  G <- dorneltSparse(real, "graph")
  expect_equal(sum(G) / 2, nrow(dorneltEdges(real)))
  P <- as.matrix(dorneltSparse(real))
  keep <- real$support | diag(nrow(P)) == 1
  expect_identical(P[keep], real$precision[keep])
  expect_true(all(P[!keep] == 0))
})

test_that("objects that are not fits are clear errors", {
  for (f in c(dorneltEdges, dorneltSparse)) {
    expect_error(f(list(precision = diag(2), support = diag(2) == 1)),
                 "`fit` must be a \"dornelt\" fit", fixed = TRUE)
    expect_error(f(structure(list(precision = diag(2)), class = "dornelt")),
                 "`fit` is not a complete \"dornelt\" fit: `support` is missing", fixed = TRUE)
  }
})
