# The data's matrix formed from the observations: the prepared columns, S of chosen
# columns, the screen of the pairs over a threshold and S at given pairs.

# S relative to its diagonal: |A_ij - B_ij| / sqrt(B_ii B_jj), largest over the entries.
scaledError <- function(A, B) max(abs(A - B) / outer(sqrt(diag(B)), sqrt(diag(B))))

test_that("S from the columns is the correlation or covariance matrix to rounding", {
  # raw variances from 1e-293 to 1e307, on which cor() and cov() of the data as given
  # underflow: the reference is that of the unscaled columns
  base <- datasets::state.x77
  scale <- c(rep(1, ncol(base)), 1e-150, 1e150)
  wide <- cbind(base, tiny = base[, 1], huge = base[, 3]) * rep(scale, each = nrow(base))
  cases <- list(list(x = as.matrix(datasets::mtcars)), list(x = as.matrix(datasets::swiss)),
                list(x = as.matrix(datasets::iris[, 1:4])),
                list(x = wide, base = cbind(base, tiny = base[, 1], huge = base[, 3])))
  for (case in cases) {
    x <- case$x
    for (type in c("correlation", "covariance")) {
      z <- Dornelt:::dataColumns(x, type)
      S <- Dornelt:::dataGram(z)
      ref <- if (is.null(case$base)) {
        if (type == "correlation") stats::cor(x) else stats::cov(x)
      } else if (type == "correlation") {
        stats::cor(case$base)
      } else {
        stats::cov(case$base) * outer(scale, scale)
      }
      expect_lt(scaledError(S, ref), 1e-13)
      expect_identical(S, t(S))
      expect_identical(dimnames(S), list(colnames(x), colnames(x)))
      if (type == "correlation") expect_identical(diag(S), setNames(rep(1, ncol(x)), colnames(x)))
    }
  }
  # one power of 2 scales the data and not the correlations' bits
  x <- as.matrix(datasets::swiss)
  expect_identical(Dornelt:::dataMatrix(x * 2^-900, "correlation"),
                   Dornelt:::dataMatrix(x, "correlation"))
  expect_identical(Dornelt:::dataMatrix(x * 2^-40, "covariance"),
                   Dornelt:::dataMatrix(x, "covariance") * 2^-80)
  # a variance beyond double precision is its own error, naming the columns
  expect_error(Dornelt:::dataColumns(cbind(a = c(1e200, -1e200, 0), b = 1:3), "covariance"),
               class = "dorneltOutOfRange", regexp = "variance of column a lies beyond")
})

test_that("the screen, the pairs and the Gram give one value per pair, on any threads", {
  set.seed(7)
  x <- matrix(stats::rnorm(40 * 500), 40)
  x[, 2] <- -x[, 1] + 0.01 * x[, 2]  # a strongly negative pair
  colnames(x) <- sprintf("g%03d", 1:500)
  z <- Dornelt:::dataColumns(x, "correlation")
  S <- Dornelt:::dataGram(z)
  hits <- which(upper.tri(S) & abs(S) > 0.45, arr.ind = TRUE)
  hits <- hits[order(hits[, "col"], hits[, "row"]), , drop = FALSE]
  expect_gt(nrow(hits), 10)
  for (threads in c(1L, 2L, 7L)) {
    expect_identical(Dornelt:::dataGram(z, threads = threads), S)
    found <- Dornelt:::dataScreen(z, 0.45, threads = threads)
    expect_identical(found, list(i = unname(hits[, "row"]), j = unname(hits[, "col"]),
                                 value = unname(S[hits])))
    i <- c(found$j, 3L, 500L, 1L)
    j <- c(found$i, 3L, 1L, 500L)  # the pairs turned round, a diagonal entry, both corners
    expect_identical(Dornelt:::dataPairs(z, i, j, threads = threads), unname(S[cbind(i, j)]))
  }
  expect_lt(found$value[1], -0.9)
  cols <- c(500L, 2L, 2L, 17L)
  expect_identical(Dornelt:::dataGram(z, cols), {
    A <- S[cols, cols]; A[2, 3] <- A[3, 2] <- 1; A
  })
  # ties at the threshold are left out; nothing is found above every pair or on one column
  found <- Dornelt:::dataScreen(z, min(abs(S[hits])))
  expect_identical(length(found$i), nrow(hits) - 1L)
  expect_identical(Dornelt:::dataScreen(z, 2)$i, integer())
  expect_identical(Dornelt:::dataScreen(z[, 1, drop = FALSE], 0)$value, numeric())
})

test_that("the data's entries refuse what they cannot form", {
  z <- Dornelt:::dataColumns(as.matrix(datasets::mtcars), "covariance")
  cases <- list(
    list(quote(Dornelt:::dataGram(z, columns = c(1, 12))), "column numbers from 1 to 11"),
    list(quote(Dornelt:::dataGram(z[, 0])), "at least one row and one column"),
    list(quote(Dornelt:::dataGram(z * NaN)), "must be finite"),
    list(quote(Dornelt:::dataScreen(z, NA)), "'threshold' must be one number"),
    list(quote(Dornelt:::dataPairs(z, 1:2, 1)), "'i' and 'j' must have one length"),
    list(quote(Dornelt:::dataPairs(z, 0, 1)), "column numbers from 1 to 11"),
    list(quote(Dornelt:::dataGram(z, threads = 0L)), "'threads' must be one positive"))
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], fixed = TRUE,
                                   info = deparse(case[[1]]))
})
