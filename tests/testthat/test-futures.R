# The refits under a plan whose workers cannot serve them: a message about the workers,
# not the future's bare error.

test_that("workers that lack Dornelt, or a worker that died, are said so", {
  skip_on_cran()
  skip_if_not_installed("parallelly")
  cl <- parallelly::makeClusterPSOCK(1L)
  oplan <- future::plan(future::cluster, workers = cl)
  on.exit({
    future::plan(oplan)
    try(parallel::stopCluster(cl), silent = TRUE)
  })
  S <- stats::cor(datasets::mtcars)
  # the worker's libraries without the one that holds Dornelt
  parallel::clusterEvalQ(cl, .libPaths(.Library))
  expect_error(dorneltPath(S, nrho = 2, warmStart = FALSE),
               "workers of the future plan \\(cluster\\) cannot load Dornelt",
               class = "dorneltWorkerPackage")
  # a worker killed: the message says to set the plan again
  pid <- parallel::clusterEvalQ(cl, Sys.getpid())[[1]]
  tools::pskill(pid)
  Sys.sleep(0.5)
  expect_error(dorneltPath(S, nrho = 2, warmStart = FALSE),
               "stopped, killed or crashed.*set again", class = "dorneltWorkerDied")
})
