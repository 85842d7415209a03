# The package's conditions are classed: each error carries a class of its own and
# "dorneltError", each warning one of its own and "dorneltWarning", so that callers
# handle them by class and never by their words.

test_that("each cause of an error or a warning has its class", {
  mt <- stats::cor(datasets::mtcars)
  pathS <- dorneltPath(mt, nrho = 3)
  pathX <- dorneltPath(x = datasets::mtcars, nrho = 3)
  flat <- datasets::mtcars
  flat$am <- c(rep(0, 31), 1)                      # constant but on one row
  wide <- diag(c(1e-305, 1, 1))
  errors <- list(
    list(quote(dornelt(mt, -1)), "dorneltInvalidArgument"),
    list(quote(dornelt(mt, 0.2, tol = 1e-20)), "dorneltInvalidArgument"),
    list(quote(dornelt(mt, 0.2, thr = 1e-4)), "dorneltUnknownArgument"),
    list(quote(dornelt(matrix(1, 3, 3), 0)), "dorneltNoSolution"),
    list(quote(dornelt(wide, 0)), "dorneltOutOfRange"),
    list(quote(dorneltPath(mt, rho = -1)), "dorneltInvalidArgument"),
    list(quote(dorneltPath(mt, nrho = 3, tol = -1)), "dorneltInvalidArgument"),
    list(quote(dorneltSelect(pathS, "ebic")), "dorneltMissingSampleSize"),
    list(quote(dorneltSelect(pathS, "stars")), "dorneltMissingData"),
    list(quote(dorneltSelect(pathX, "cv", x = datasets::mtcars[, 11:1])), "dorneltDataMismatch"),
    list(quote(dorneltSelect(pathX, "cv", folds = 1)), "dorneltInvalidArgument"),
    list(quote(logLik(dornelt(mt, 0.2))), "dorneltMissingSampleSize"),
    list(quote(dorneltEdges(unclass(dornelt(mt, 0.2)))), "dorneltInvalidArgument"),
    list(quote(dornelt(mt, 0.2, start = structure(list(), class = "dornelt"))),
         "dorneltIncompleteObject"))
  for (case in errors) {
    e <- tryCatch(eval(case[[1]]), error = function(e) e)
    expect_s3_class(e, case[[2]])
    expect_s3_class(e, "dorneltError")
    expect_identical(class(e)[1], case[[2]], label = deparse(case[[1]]))
  }
  # a training set with a constant column
  pathFlat <- dorneltPath(x = flat, nrho = 3)
  e <- tryCatch(dorneltSelect(pathFlat, "cv", folds = 2, seed = 1), error = function(e) e)
  expect_identical(class(e)[1:2], c("dorneltSplitError", "dorneltError"))

  chain <- dorneltSimulate(10, 200, graph = "chain", seed = 1)
  short <- dorneltPath(x = chain$data, nrho = 4, rhoMinRatio = 0.5)
  warnings <- list(
    list(quote(dornelt(mt, 0.2, maxCalls = 2)), "dorneltNotConverged"),
    list(quote(dornelt(mt, 0.2, start = list(U = -diag(11)))), "dorneltColdStart"),
    list(quote(dornelt(mt, 0.2, threads = 1e6)), "dorneltThreadsCapped"),
    list(quote(dorneltSelect(pathX, "ebic", folds = 3)), "dorneltIgnoredArgument"),
    list(quote(dorneltSelect(pathX, "stars", subsamples = 2, threshold = 1e-9, seed = 1)),
         "dorneltUnstable"),
    list(quote(dorneltSelect(short, "ebic")), "dorneltGridEnd"))
  for (case in warnings) {
    seen <- character(0)
    withCallingHandlers(eval(case[[1]]), warning = function(w) {
      if (inherits(w, case[[2]])) seen <<- class(w)
      invokeRestart("muffleWarning")
    })
    expect_identical(seen[1:2], c(case[[2]], "dorneltWarning"), label = deparse(case[[1]]))
  }
})

test_that("a refit's warning is muffled by its class whatever its words", {
  # the refit of a support that stops short warns in its own words, not the fit's
  sim <- dorneltSimulate(p = 8, n = 60, graph = "chain", seed = 3)
  S <- stats::cor(sim$data)
  A <- abs(solve(S)) > 0.2
  diag(A) <- FALSE
  seen <- list()
  withCallingHandlers(Dornelt:::supportLoglik(S, A, maxCalls = 1L), warning = function(w) {
    seen[[length(seen) + 1L]] <<- w
    invokeRestart("muffleWarning")
  })
  expect_length(seen, 1L)
  expect_s3_class(seen[[1]], "dorneltNotConverged")
  expect_match(conditionMessage(seen[[1]]), "the likelihood on a support of")
})
