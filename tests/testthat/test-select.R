# Choosing a penalty along a path: the criteria against independent computations, the
# recovery of simulated graphs, determinism, and the checks of the data and settings.

selectCase <- function(graph, seed = 1, n = 200, type = c("correlation", "covariance")) {
  type <- match.arg(type)
  sim <- dorneltSimulate(p = 20, n = n, graph = graph, seed = seed)
  S <- if (type == "correlation") stats::cor(sim$data) else stats::cov(sim$data)
  sim$path <- dorneltPath(S, nrho = 8, rhoMinRatio = 0.1)
  sim
}
chain <- selectCase("chain")
hub <- selectCase("hub")

test_that("EBIC is the criterion of the penalised fits, or of the refitted supports", {
  x <- chain$data
  N <- nrow(x); p <- ncol(x); S <- stats::cor(x)
  edges <- chain$path$summary$edges
  for (gamma in c(0, 0.5, 1)) {
    sel <- dorneltSelect(chain$path, "ebic", x = x, gamma = gamma)
    direct <- vapply(chain$path$fits, function(f) {
      X <- f$precision
      N * (sum(S * X) - as.numeric(determinant(X)$modulus))
    }, 0) + edges * log(N) + 4 * gamma * edges * log(p)
    expect_equal(sel$table$value, direct, tolerance = 1e-9)
    expect_identical(sel$index, which.min(direct))
    expect_identical(sel$fit, chain$path$fits[[sel$index]])
    expect_identical(sel$rho, chain$path$rho[sel$index])
    expect_identical(sel$table$edges, edges)
  }
  # the sample size may come from the path instead of the data
  withN <- chain$path
  withN$N <- N
  expect_identical(dorneltSelect(withN, "ebic")$table,
                   dorneltSelect(chain$path, "ebic", x = x)$table)

  # On a tree the maximum likelihood estimate has a closed form: the precision is the sum of
  # the inverted 2 x 2 blocks of S on the edges, less (degree - 1) / S_ii on each node.
  refit <- dorneltSelect(chain$path, "ebic", x = x, refit = TRUE)
  isChain <- function(f) identical(unname(f$support | diag(p) == 1), chain$graph | diag(p) == 1)
  tree <- which(edges == p - 1L & vapply(chain$path$fits, isChain, NA))
  expect_length(tree, 1L)
  X <- matrix(0, p, p)
  for (i in seq_len(p - 1L)) {
    e <- c(i, i + 1L)
    X[e, e] <- X[e, e] + solve(S[e, e])
  }
  diag(X) <- diag(X) - (rowSums(chain$graph) - 1) / diag(S)
  loglik <- as.numeric(determinant(X)$modulus) - sum(S * X)
  expect_equal(sum(S * X), p, tolerance = 1e-12)
  expect_equal(refit$table$value[tree], -N * loglik + (p - 1) * (log(N) + 2 * log(p)),
               tolerance = 1e-9)
  # the empty graph: X = diag(1 / S_ii)
  expect_equal(refit$table$value[1], N * p, tolerance = 1e-9)
})

test_that("EBIC and StARS recover simulated chain and hub graphs", {
  # Seen at p = 20, N = 200: refitted EBIC and StARS at tpr 1 and fpr 0 to 0.041; EBIC on
  # the penalised fits at tpr 1 but fpr 0.22 (chain) and 0.27 (hub), the shrinkage of the
  # estimates costing more likelihood than the edges.
  for (case in list(chain, hub)) {
    refit <- dorneltSelect(case$path, "ebic", x = case$data, refit = TRUE)
    penalised <- dorneltSelect(case$path, "ebic", x = case$data)
    stars <- dorneltSelect(case$path, "stars", x = case$data, subsamples = 10, seed = 1)
    for (sel in list(refit, stars)) {
      rates <- supportRates(sel$fit, case$graph)
      expect_gte(rates[["tpr"]], 0.9)
      expect_lte(rates[["fpr"]], 0.06)
    }
    rates <- supportRates(penalised$fit, case$graph)
    expect_identical(rates[["tpr"]], 1)
    expect_lte(rates[["fpr"]], 0.4)
    expect_gte(penalised$index, refit$index)
  }
})

test_that("StARS takes the smallest penalty whose monotone instability is below the threshold", {
  sel <- dorneltSelect(hub$path, "stars", x = hub$data, subsamples = 10, seed = 3)
  tab <- sel$table
  expect_equal(sel$settings$subsampleSize, floor(10 * sqrt(200)))
  expect_identical(tab$value, cummax(tab$instability))
  expect_identical(sel$index, max(which(tab$value <= 0.05)))
  f <- sel$frequency
  expect_identical(f, t(f))
  expect_true(all(f >= 0 & f <= 1 & abs(f * 10 - round(f * 10)) < 1e-12))
  expect_equal(tab$instability[sel$index], mean(2 * f[upper.tri(f)] * (1 - f[upper.tri(f)])))
  loose <- dorneltSelect(hub$path, "stars", x = hub$data, subsamples = 10, seed = 3,
                         threshold = 0.2)
  expect_identical(loose$table, tab)
  expect_identical(loose$index, max(which(tab$value <= 0.2)))
  expect_gt(loose$index, sel$index)
  # no penalty is stable enough: the largest is taken, with a warning
  expect_warning(none <- dorneltSelect(hub$path, "stars", x = hub$data, subsamples = 10,
                                       seed = 3, threshold = 1e-9), "no penalty")
  expect_identical(none$index, 1L)
  expect_identical(dorneltSelect(hub$path, "stars", x = hub$data, subsamples = 10,
                                 subsampleSize = 150, seed = 3)$settings$subsampleSize, 150L)
  # down to nearly no penalty every subsample has nearly every edge: the raw instability
  # falls again, and only its monotone envelope keeps the choice at the sparse end
  dense <- dorneltSimulate(p = 6, n = 40, graph = "chain", seed = 1)
  long <- dorneltSelect(dorneltPath(stats::cor(dense$data),
                                    rho = c(0.5, 0.3, 0.2, 0.1, 0.03, 0.01, 0.001)),
                        "stars", x = dense$data, subsamples = 10, seed = 3, threshold = 0.15)
  expect_lt(long$table$instability[7], 0.15)
  expect_identical(long$index, 2L)
  small <- dorneltSimulate(p = 5, n = 40, seed = 2)$data
  expect_identical(dorneltSelect(dorneltPath(stats::cor(small), nrho = 3), "stars", x = small,
                                 subsamples = 2, seed = 1)$settings$subsampleSize, 32L)
})

test_that("cross-validation scores each fold's fits on the held-out rows", {
  x <- hub$data
  sel <- dorneltSelect(hub$path, "cv", x = x, folds = 3, seed = 11)
  set.seed(11)
  fold <- sample(rep_len(1:3, nrow(x)))
  scores <- t(vapply(1:3, function(v) {
    train <- x[fold != v, ]
    test <- x[fold == v, ]
    fits <- dorneltPath(stats::cor(train), rho = hub$path$rho)$fits
    z <- scale(test, center = colMeans(train), scale = apply(train, 2, stats::sd))
    St <- crossprod(z) / nrow(z)
    vapply(fits, function(f) as.numeric(determinant(f$precision)$modulus) -
             sum(St * f$precision), 0)
  }, numeric(8)))
  expect_equal(sel$table$value, colMeans(scores), tolerance = 1e-8)
  expect_equal(sel$table$sd, apply(scores, 2, stats::sd), tolerance = 1e-6)
  expect_identical(sel$index, which.max(sel$table$value))
  expect_named(sel$table, c("rho", "edges", "value", "sd"))
})

test_that("a seed makes the refits reproducible and leaves the session's generator alone", {
  set.seed(42)
  before <- .Random.seed
  a <- dorneltSelect(chain$path, "stars", x = chain$data, subsamples = 10, seed = 5)
  expect_identical(.Random.seed, before)
  b <- dorneltSelect(chain$path, "stars", x = chain$data, subsamples = 10, seed = 5)
  expect_identical(a, b)
  other <- dorneltSelect(chain$path, "stars", x = chain$data, subsamples = 10, seed = 6)
  expect_false(identical(a$table$instability, other$table$instability))
  cv1 <- dorneltSelect(chain$path, "cv", x = chain$data, folds = 3, seed = 5)
  expect_identical(.Random.seed, before)
  expect_identical(cv1, dorneltSelect(chain$path, "cv", x = chain$data, folds = 3, seed = 5))
})

test_that("a covariance path is refitted on covariances, whether or not it records its type", {
  covp <- selectCase("chain", type = "covariance")
  typed <- covp$path
  typed$type <- "covariance"
  settings <- list(stars = list(subsamples = 3), cv = list(folds = 3))
  for (criterion in c("stars", "cv")) {
    choose <- function(path) do.call(dorneltSelect, c(list(path, criterion, x = covp$data,
                                                           seed = 2), settings[[criterion]]))
    sel <- choose(covp$path)
    expect_identical(sel, choose(typed))
    expect_true(all(is.finite(sel$table$value)))
  }
  # a scaled copy of the data has another covariance matrix
  expect_error(dorneltSelect(covp$path, "cv", x = 2 * covp$data), "not the matrix")
  typed$type <- "correlation"
  expect_error(dorneltSelect(typed, "cv", x = covp$data), "correlation matrix of `x` is not")
})

test_that("a choice rejects missing data and bad settings", {
  path <- chain$path
  x <- chain$data
  badN <- path
  badN$N <- 150
  noMatrix <- badN
  noMatrix$S <- NULL
  badType <- path
  badType$type <- "pearson"
  text <- as.data.frame(x)
  text[[1]] <- as.character(text[[1]])
  cases <- list(
    list(list(path = path$fits[[1]]), "dorneltPath"),
    list(list(path = path, criterion = "stars"), "pass the data"),
    list(list(path = path, criterion = "cv"), "pass the data"),
    list(list(path = path, criterion = "ebic"), "sample size"),
    list(list(path = path, criterion = "ebic", refit = TRUE), "sample size"),
    list(list(path = noMatrix, criterion = "ebic", refit = TRUE), "needs the data"),
    list(list(path = badN, x = x), "150 observations"),
    list(list(path = badType, x = x), "path\\$type"),
    list(list(path = path, x = x[, -1]), "20 columns"),
    list(list(path = path, x = x[1:3, ]), "at least 4 rows"),
    list(list(path = path, x = dorneltSimulate(p = 20, n = 200, seed = 9)$data), "not the matrix"),
    list(list(path = path, x = replace(x, 1, NA)), "NA"),
    list(list(path = path, x = text), "numeric columns"),
    list(list(path = path, x = x, gamma = 2), "gamma"),
    list(list(path = path, x = x, criterion = "stars", threshold = 0.5), "threshold"),
    list(list(path = path, x = x, criterion = "stars", subsamples = 1), "subsamples"),
    list(list(path = path, x = x, criterion = "stars", subsampleSize = 200), "subsampleSize"),
    list(list(path = path, x = x, criterion = "cv", folds = 1), "folds"),
    list(list(path = path, x = x, criterion = "cv", folds = 201), "folds"),
    list(list(path = path, x = x, criterion = "cv", seed = 1.5), "seed"),
    list(list(path = path, x = x, criterion = "cv", rho = 0.1), "set by the path"),
    list(list(path = path, x = x, criterion = "cv", folds = 2, tol = -1), "tol"))
  for (case in cases)
    expect_error(do.call(dorneltSelect, case[[1]]), case[[2]], info = case[[2]])
  # a data frame of numeric columns is data
  expect_identical(dorneltSelect(path, x = as.data.frame(x))$index,
                   dorneltSelect(path, x = x)$index)
})

test_that("a choice prints its table with the chosen row marked and plots", {
  sel <- dorneltSelect(chain$path, "cv", x = chain$data, folds = 3, seed = 1)
  out <- capture.output(print(sel))
  expect_match(out[1], "3-fold cross-validated log-likelihood, N = 200")
  expect_match(out[2], sprintf("fit %d of 8", sel$index))
  marked <- grep("<\\s*$", out)
  expect_length(marked, 1L)
  expect_identical(marked, 3L + sel$index)
  bar <- capture.output(invisible(dorneltSelect(chain$path, "cv", x = chain$data, folds = 3,
                                                 progress = TRUE)), type = "message")
  expect_match(paste(bar, collapse = ""), "100%")
  expect_silent(suppressWarnings(
    dorneltSelect(chain$path, "cv", x = chain$data, folds = 3, progress = FALSE),
    classes = "dorneltGridEnd"))
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  settings <- list(ebic = list(), stars = list(subsamples = 3, seed = 1),
                   cv = list(folds = 3, seed = 1))
  for (criterion in c("ebic", "stars", "cv")) {
    chosen <- do.call(dorneltSelect, c(list(chain$path, criterion, x = chain$data),
                                       settings[[criterion]]))
    expect_identical(withVisible(plot(chosen)), list(value = chosen, visible = FALSE))
  }
})

# A small problem for the tests of where the data and the settings come from.
small <- dorneltSimulate(p = 8, n = 80, graph = "chain", seed = 7)

test_that("a path fitted from the data chooses by every criterion without `x`", {
  x <- chain$data
  fromX <- dorneltPath(x = x, nrho = 8, rhoMinRatio = 0.1)
  expect_equal(fromX$rho, chain$path$rho, tolerance = 1e-14)
  cases <- list(list("ebic"), list("ebic", refit = TRUE), list("stars", subsamples = 4, seed = 2),
                list("cv", folds = 3, seed = 2))
  for (case in cases) {
    own <- do.call(dorneltSelect, c(list(fromX), case))
    given <- do.call(dorneltSelect, c(list(chain$path, x = x), case))
    expect_equal(own$table, given$table, tolerance = 1e-6, info = case[[1]])
    expect_identical(own$index, given$index, info = case[[1]])
    # the path's own data passed again is the same data
    expect_identical(do.call(dorneltSelect, c(list(fromX, x = x), case)), own, info = case[[1]])
  }
  # rows in another order give the same matrix
  expect_identical(dorneltSelect(fromX, "ebic", x = x[nrow(x):1, ])$table,
                   dorneltSelect(fromX, "ebic")$table)
  lean <- dorneltPath(x = x, nrho = 3, keepData = FALSE)
  expect_error(dorneltSelect(lean, "stars"), "pass the\\s+data as `x`")
  expect_error(dorneltSelect(lean, "cv"), "keepData = FALSE")
  expect_s3_class(dorneltSelect(lean, "cv", x = x, folds = 2), "dorneltSelect")
  expect_s3_class(dorneltSelect(lean, "ebic", refit = TRUE), "dorneltSelect")
})

test_that("weights, an unpenalised diagonal and forced zeros carry through every criterion", {
  x <- small$data
  W <- matrix(1, 8, 8)
  W[1, 2] <- W[2, 1] <- 0
  W[3, 4] <- W[4, 3] <- 2
  Z <- cbind(2, 3)
  path <- dorneltPath(x = x, nrho = 5, weights = W, penalizeDiagonal = FALSE, zero = Z)
  S <- stats::cor(x)
  N <- nrow(x)

  # StARS: the pair held at zero is in no refit and is left out of the instability; the
  # unpenalised pair is in every refit
  stars <- dorneltSelect(path, "stars", subsamples = 4, seed = 1)
  f <- stars$frequency
  expect_identical(c(f[2, 3], f[3, 2], f[1, 2]), c(0, 0, 1))
  free <- upper.tri(f)
  free[2, 3] <- FALSE
  expect_equal(stars$table$instability[stars$index], mean(2 * f[free] * (1 - f[free])))

  # cross-validation: each fold's refits solve the path's problem
  cv <- dorneltSelect(path, "cv", folds = 3, seed = 4)
  set.seed(4)
  fold <- sample(rep_len(1:3, N))
  scores <- vapply(1:3, function(v) {
    train <- x[fold != v, ]
    z <- scale(x[fold == v, ], center = colMeans(train), scale = apply(train, 2, stats::sd))
    St <- crossprod(z) / nrow(z)
    vapply(path$rho, function(r) {
      X <- dornelt(stats::cor(train), rho = r * W, penalizeDiagonal = FALSE, zero = Z)$precision
      as.numeric(determinant(X)$modulus) - sum(St * X)
    }, 0)
  }, numeric(5))
  expect_equal(cv$table$value, rowMeans(scores), tolerance = 1e-6)

  # EBIC on the penalised fits, and refitted
  edges <- path$summary$edges
  direct <- vapply(path$fits, function(f)
    N * (sum(S * f$precision) - as.numeric(determinant(f$precision)$modulus)), 0) +
    edges * log(N) + 2 * edges * log(8)
  expect_equal(dorneltSelect(path, "ebic")$table$value, direct, tolerance = 1e-9)
  expect_true(all(is.finite(dorneltSelect(path, "ebic", refit = TRUE)$table$value)))

  # a path that keeps neither its matrix nor its data: `x` is checked against the fits'
  # boxes, and one that does not record its problem is refitted on its fits' penalties
  bare <- path
  bare$S <- bare$x <- NULL
  expect_identical(dorneltSelect(bare, "cv", x = x, folds = 3, seed = 4)$table, cv$table)
  expect_equal(dorneltSelect(bare, "ebic", x = x)$table$value, direct, tolerance = 1e-9)
  expect_error(dorneltSelect(bare, "cv", x = x[, 8:1], folds = 3), "not the matrix")
  old <- structure(path[c("fits", "rho", "N", "type", "summary", "x")], class = "dorneltPath")
  expect_identical(dorneltSelect(old, "cv", folds = 3, seed = 4)$table, cv$table)
  expect_identical(dorneltSelect(old, "stars", subsamples = 4, seed = 1)$frequency, f)
})

test_that("a choice from fits that did not converge says so, once", {
  x <- small$data
  loose <- suppressWarnings(dorneltPath(x = x, nrho = 4, maxCalls = 1))
  done <- vapply(loose$fits, `[[`, NA, "converged")
  expect_false(all(done))
  said <- character(0)
  collect <- function(code) withCallingHandlers(code, warning = function(w) {
    said <<- c(said, conditionMessage(w))
    invokeRestart("muffleWarning")
  })
  # the path's own data is accepted although its fits' diagonals are not at S_ii + rho
  sel <- collect(dorneltSelect(loose, "ebic", x = x))
  expect_identical(sel$converged, done)
  expect_false(sel$converged[sel$index])
  expect_length(said, 1L)
  expect_match(said, "the chosen fit \\(rho = .*did not converge|did not converge.*the chosen fit")
  # the refits take the path's maxCalls: one warning for all of them
  said <- character(0)
  stars <- collect(dorneltSelect(loose, "stars", subsamples = 3, seed = 1))
  expect_length(said, 1L)
  expect_match(said, "of its 12 refits on subsamples")
  expect_false(all(stars$converged))
  # a converged path whose refits run out of budget, and one whose do not
  good <- dorneltPath(x = x, nrho = 4)
  said <- character(0)
  cv <- collect(dorneltSelect(good, "cv", folds = 3, seed = 1, maxCalls = 1))
  expect_length(said, 1L)
  expect_match(said, "refits on folds")
  expect_false(all(cv$converged))
  expect_no_warning(cv <- dorneltSelect(good, "cv", folds = 3, seed = 1))
  expect_true(all(cv$converged))
})

test_that("the arguments a criterion ignores are named in a warning", {
  path <- dorneltPath(x = small$data, nrho = 3)
  cases <- list(
    list(list("stars", refit = TRUE, subsamples = 2, seed = 1, threshold = 0.45),
         "\"stars\" ignores `refit` (of \"ebic\")"),
    list(list("cv", refit = TRUE, folds = 2), "\"cv\" ignores `refit` (of \"ebic\")"),
    list(list("cv", subsamples = 5, threshold = 0.1, folds = 2),
         "`threshold` (of \"stars\"); `subsamples` (of \"stars\")"),
    list(list("ebic", folds = 3), "\"ebic\" ignores `folds` (of \"cv\")"),
    list(list("ebic", seed = 1), "`seed` (of \"stars\" and \"cv\")"),
    list(list("ebic", tol = 1e-9), "`tol` (arguments of the refits of \"stars\" and \"cv\")"),
    list(list("stars", gamma = 0, subsamples = 2, threshold = 0.45),
         "\"stars\" ignores `gamma` (of \"ebic\")"))
  for (case in cases)
    expect_warning(do.call(dorneltSelect, c(list(path), case[[1]])), case[[2]], fixed = TRUE,
                   info = case[[2]])
  expect_no_warning(dorneltSelect(path, "ebic", gamma = 1, refit = TRUE))
  expect_no_warning(dorneltSelect(path, "stars", threshold = 0.1, subsamples = 2,
                                  subsampleSize = 30, seed = 1, tol = 1e-8))
})

test_that("the threshold's range is one in the message and on the help page", {
  path <- dorneltPath(x = small$data, nrho = 3)
  for (t in c(0, 0.5, 0.7, -0.1))
    expect_error(dorneltSelect(path, "stars", threshold = t, subsamples = 2),
                 sprintf("`threshold` must be in (0, 0.5), not %g", t), fixed = TRUE)
  help <- paste(as.character(tools::Rd_db("Dornelt")[["dorneltSelect.Rd"]]), collapse = "")
  item <- regmatches(help, regexpr("item\\{threshold\\}\\{[^\n]*", help))
  expect_match(item, "(0, 0.5)", fixed = TRUE)
})

test_that("the choice is the same under every plan, and progress comes from the workers", {
  skip_on_cran()
  path <- dorneltPath(x = small$data, nrho = 4)
  old <- options(progressr.enable = TRUE)
  oplan <- future::plan(future::sequential)
  on.exit({
    future::plan(oplan)
    options(old)
  })
  run <- function() {
    steps <- character(0)
    res <- withCallingHandlers(
      list(stars = dorneltSelect(path, "stars", subsamples = 4, seed = 3),
           cv = dorneltSelect(path, "cv", folds = 3, seed = 3),
           cold = dorneltPath(x = small$data, nrho = 4, warmStart = FALSE)),
      progression = function(cond) steps <<- c(steps, cond$type))
    res$updates <- sum(steps == "update")
    res
  }
  serial <- run()
  future::plan(future::multisession, workers = 2)
  parallel <- run()
  for (criterion in c("stars", "cv"))
    for (part in c("index", "rho", "table", "frequency", "converged"))
      expect_identical(parallel[[criterion]][[part]], serial[[criterion]][[part]],
                       info = paste(criterion, part))
  expect_identical(lapply(parallel$cold$fits, `[[`, "precision"),
                   lapply(serial$cold$fits, `[[`, "precision"))
  expect_identical(serial$updates, 4L + 3L + 4L)
  expect_identical(parallel$updates, serial$updates)
})

test_that("the likelihood of a support splits over its components, as glasso finds it", {
  skip_if_not_installed("glasso")
  S <- stats::cor(small$data)
  A <- matrix(FALSE, 8, 8)
  A[cbind(c(1, 2, 1, 5, 6), c(2, 3, 3, 6, 7))] <- TRUE    # a triangle, a path, lone 4 and 8
  A <- A | t(A)
  zero <- which(!A & upper.tri(A), arr.ind = TRUE)
  mle <- suppressWarnings(glasso::glasso(S, rho = 0, zero = zero, thr = 1e-12, maxit = 1e5,
                                         penalize.diagonal = FALSE))$wi
  expect_equal(supportLoglik(S, A), as.numeric(determinant(mle)$modulus) - sum(S * mle),
               tolerance = 1e-8)
  # a lone variable of zero variance has no estimate
  S0 <- S
  S0[4, ] <- S0[, 4] <- 0
  expect_identical(supportLoglik(S0, A), -Inf)
})

test_that("the refit's likelihood is the coordinate ascent's on supports that it reaches", {
  S <- stats::cor(hub$data)
  p <- ncol(S)
  ring <- matrix(abs(row(S) - col(S)) %in% c(1, p - 1), p, p)
  set.seed(11)
  scattered <- matrix(stats::runif(p * p) < 0.15, p, p)
  supports <- c(lapply(hub$path$fits, `[[`, "support"),
                list(ring = ring, scattered = scattered, two = hub$path$fits[[3L]]$support[, ] &
                       row(S) <= 10 & col(S) <= 10))
  for (k in seq_along(supports))
    expect_equal(supportLoglik(S, supports[[k]]), loopLoglik(S, supports[[k]]),
                 tolerance = 1e-10, info = names(supports)[k])
  # the refits of EBIC take them
  sel <- dorneltSelect(hub$path, "ebic", x = hub$data, refit = TRUE)
  N <- nrow(hub$data)
  edges <- hub$path$summary$edges
  oracle <- vapply(hub$path$fits, function(f) loopLoglik(S, f$support), 0)
  expect_equal(sel$table$value, -N * oracle + edges * log(N) + 4 * 0.5 * edges * log(p),
               tolerance = 1e-10)
})

test_that("the refit's likelihood is -Inf exactly where no positive definite completion exists", {
  # 10 observations: S has rank 9, singular on any 10 variables
  few <- dorneltSimulate(p = 30, n = 10, graph = "hub", seed = 2)
  S <- stats::cor(few$data)
  block <- function(k, less = NULL) {
    A <- matrix(FALSE, 30, 30)
    A[seq_len(k), seq_len(k)] <- TRUE
    A[less] <- A[less[, 2:1, drop = FALSE]] <- FALSE
    A
  }
  none <- list(clique10 = block(10), clique12 = block(12),
               clique11LessAPair = block(11, cbind(1, 2)), full = matrix(TRUE, 30, 30))
  for (k in names(none)) expect_identical(supportLoglik(S, none[[k]]), -Inf, info = k)
  S0 <- S
  S0[2, ] <- S0[, 2] <- 0
  expect_identical(supportLoglik(S0, block(3)), -Inf)    # a joined variable of variance 0
  # cliques of 9 (the rank) have one: it agrees with the coordinate ascent
  for (A in list(block(9), block(10, cbind(1, 2))))
    expect_equal(supportLoglik(S, A), loopLoglik(S, A), tolerance = 1e-8)
  # a star of 19 leaves with a singular S on the leaves: the ascent fails at its first
  # regression, yet on a tree the estimate exists in closed form, the sum over the edges
  # of the inverses of their 2-by-2 blocks less the centre's 1 / S_11 18 times, and
  # 1 / S_jj for the lone variables
  star <- matrix(FALSE, 30, 30)
  star[1, 2:20] <- star[2:20, 1] <- TRUE
  K <- diag(1 / diag(S))
  K[1, 1] <- -18 / S[1, 1]
  for (j in 2:20) K[c(1, j), c(1, j)] <- K[c(1, j), c(1, j)] + solve(S[c(1, j), c(1, j)]) -
    diag(c(0, 1 / S[j, j]))
  expect_identical(loopLoglik(S, star), -Inf)
  expect_equal(supportLoglik(S, star), as.numeric(determinant(K)$modulus) - sum(S * K),
               tolerance = 1e-10)
})

test_that("a refit that does not converge warns and gives a lower bound", {
  S <- stats::cor(hub$data[1:40, ])
  A <- hub$path$fits[[length(hub$path$fits)]]$support
  best <- supportLoglik(S, A)
  expect_warning(short <- supportLoglik(S, A, maxCalls = 2L),
                 "likelihood on a support of \\d+ edges did not converge")
  expect_lt(short, best)
})

test_that("the examples of a choice leave no plot file behind", {
  skip_on_cran()
  dir <- tempfile("examples")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  out <- runChildR(c(sprintf("setwd(%s)", deparse(dir)), "library(Dornelt)",
                     "example('dorneltSelect', package = 'Dornelt', echo = FALSE)",
                     "example('print.dorneltSelect', package = 'Dornelt', echo = FALSE)",
                     "cat('devices', grDevices::dev.cur(), '\\n')"))
  expect_null(attr(out, "status"))
  expect_true(any(grepl("devices 1", out)), info = paste(out, collapse = "\n"))
  expect_identical(list.files(dir), character(0))
})

test_that("a selection checks the refits' problem and settings once for all of them", {
  sim <- dorneltSimulate(p = 8, n = 80, graph = "chain", seed = 2)
  path <- dorneltPath(x = sim$data, nrho = 5)
  counts <- new.env()
  counted <- function(code, names) {
    for (name in names) counts[[name]] <- 0L
    run <- function() code
    for (name in names) run <- local({
      inner <- run
      n <- name
      function() withBinding(n, function(original) function(...) {
        counts[[n]] <- counts[[n]] + 1L
        original(...)
      }, inner())
    })
    value <- suppressWarnings(run(), classes = "dorneltGridEnd")
    list(value = value, counts = unlist(mget(names, envir = counts)))
  }
  checkers <- c("checkCovariance", "checkPenalty", "checkStart", "checkFitSettings")
  # 4 subsamples of 5 penalties: 20 fits, one check of their settings
  stars <- counted(dorneltSelect(path, "stars", subsamples = 4, seed = 1, tol = 1e-8),
                   checkers)
  expect_identical(stars$counts, c(checkCovariance = 0L, checkPenalty = 0L, checkStart = 0L,
                                   checkFitSettings = 1L))
  cv <- counted(dorneltSelect(path, "cv", folds = 3, seed = 1), checkers)
  expect_identical(cv$counts[["checkFitSettings"]], 1L)
  expect_identical(cv$counts[["checkCovariance"]], 0L)
  # the refits on the supports check nothing again
  ebic <- counted(dorneltSelect(path, "ebic", refit = TRUE), checkers)
  expect_identical(sum(ebic$counts), 0L)
  # and the refits are the verb's fits: the support of each penalty on a subsample
  set.seed(7)
  train <- sort(sample.int(80, 40))
  S <- Dornelt:::selectS(sim$data[train, ], "correlation")
  refit <- Dornelt:::selectRefit(list(train = train), sim$data, "correlation", path$rho,
                                 Dornelt:::selectProblem(path, 8),
                                 Dornelt:::checkFitSettings(list(), 8))
  previous <- NULL
  for (k in seq_along(path$rho)) {
    fit <- dornelt(S, path$rho[k], start = previous)
    expect_identical(refit$edges[[k]], which(fit$support[upper.tri(fit$support)]), info = k)
    previous <- fit
  }
})
