test_that("every graph gives a positive definite precision whose nonzeros are the graph", {
  cases <- list(chain  = list(graph = "chain"),
                random = list(graph = "random", prob = 0.2),
                hub    = list(graph = "hub", hubs = 3),
                signed = list(graph = "random", prob = 0.3, strength = -0.4))
  p <- 24L
  for (name in names(cases)) {
    sim <- do.call(dorneltSimulate, c(list(p = p, n = 50, seed = 11), cases[[name]]))
    A <- sim$graph
    expect_true(is.logical(A) && identical(A, t(A)) && !any(diag(A)), info = name)
    expect_gt(sum(A), 0)
    expect_identical(sim$precision != 0, A | diag(p) == 1, info = name)
    expect_identical(sim$precision, t(sim$precision), info = name)
    expect_gt(min(eigen(sim$precision, symmetric = TRUE, only.values = TRUE)$values), 0)
    expect_equal(sim$precision %*% sim$covariance, diag(p), tolerance = 1e-10, info = name)
    expect_equal(diag(sim$covariance), rep(1, p), tolerance = 1e-12, info = name)
    expect_identical(dim(sim$data), c(50L, p))
    expect_identical(sim$S, stats::cov(sim$data))
  }
})

test_that("the graphs have the documented shapes", {
  p <- 12
  chain <- dorneltSimulate(p, 5, "chain", seed = 1)$graph
  expect_identical(which(chain & upper.tri(chain), arr.ind = TRUE),
                   cbind(row = 1:(p - 1), col = 2:p))

  hub <- dorneltSimulate(p, 5, "hub", hubs = 3, seed = 1)$graph
  degree <- rowSums(hub)
  expect_identical(sort(degree, decreasing = TRUE)[1:3], c(3, 3, 3))   # 3 groups of 4
  expect_identical(sum(hub) / 2, p - 3)
  centres <- which(degree == 3)
  expect_true(all(hub[-centres, -centres] == FALSE))
  # the default of one hub below p = 15: a star
  star <- dorneltSimulate(p, 5, "hub", seed = 1)$graph
  expect_identical(sort(rowSums(star), decreasing = TRUE)[1:2], c(p - 1, 1))

  expect_false(any(dorneltSimulate(p, 5, "random", prob = 0, seed = 1)$graph))
  expect_equal(sum(dorneltSimulate(p, 5, "random", prob = 1, seed = 1)$graph),
                   p * (p - 1))
})

test_that("the draws have the model's covariance", {
  sim <- dorneltSimulate(6, 40000, "chain", seed = 5)
  expect_lt(max(abs(sim$S - sim$covariance)), 0.03)
  expect_lt(max(abs(colMeans(sim$data))), 0.03)
})

test_that("a seed reproduces the draw and leaves the session's random numbers alone", {
  a <- dorneltSimulate(8, 20, "random", seed = 42)
  b <- dorneltSimulate(8, 20, "random", seed = 42)
  expect_identical(a, b)
  expect_false(identical(a$data, dorneltSimulate(8, 20, "random", seed = 43)$data))

  set.seed(7); expected <- stats::runif(3)
  set.seed(7); dorneltSimulate(8, 20, seed = 1); expect_identical(stats::runif(3), expected)
})

test_that("bad arguments are rejected with a message", {
  expect_error(dorneltSimulate(1, 10), "`p` must be a whole number from 2 to 46340, not 1")
  expect_error(dorneltSimulate(5.5, 10), "`p` must be")
  expect_error(dorneltSimulate(2^31, 10), "`p` must be a whole number from 2 to 46340, not 2.1")
  expect_error(dorneltSimulate(5, 1), "`n` must be")
  expect_error(dorneltSimulate(5, 10, seed = 1e300), "`seed` must be NULL or a whole number")
  expect_error(dorneltSimulate(5, 10, "random", prob = 2), "'prob'")
  expect_error(dorneltSimulate(6, 10, "hub", hubs = 4), "'hubs'")
  expect_error(dorneltSimulate(5, 10, strength = 0), "'strength'")
  expect_error(dorneltSimulate(5, 10, graph = "star"), "`graph` must be one of")
})
