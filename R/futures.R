# The fits that do not depend on each other, run through the futures of the user's plan.

# future_lapply() over X, seeded (future.seed = TRUE), with the session's random number
# generator left as it was: future's seeding switches the generator to L'Ecuyer-CMRG and
# moves its stream, which a package must not do to its user.  A failure of the plan's
# workers (they cannot load Dornelt, or one of them died) is said in those terms.
futureLapply <- function(X, FUN, ...) {
  had <- exists(".Random.seed", envir = globalenv(), inherits = FALSE)
  if (had) seed <- get(".Random.seed", envir = globalenv())
  kinds <- RNGkind()
  on.exit(restoreRandom(had, if (had) seed, kinds))
  tryCatch(future.apply::future_lapply(X, FUN, ..., future.seed = TRUE),
           FutureError = function(e) stop(workerFailure(e)))
}

# The session's generator as it was: its state when it had one, else its kinds (and no
# state, so that the next draw seeds itself as it would have).
restoreRandom <- function(had, seed, kinds) {
  if (had) {
    assign(".Random.seed", seed, envir = globalenv())
  } else {
    do.call(RNGkind, as.list(kinds))
    if (exists(".Random.seed", envir = globalenv(), inherits = FALSE))
      rm(".Random.seed", envir = globalenv())
  }
}

# The error for a failure of the plan's futures: a probe that needs nothing of Dornelt
# asks a worker whether it can load the package; a probe that fails too means a worker
# is gone.  Any other failure is the future's own error.
workerFailure <- function(e) {
  plan <- setdiff(class(future::plan()), c("FutureStrategy", "tweaked", "uniprocess", "multiprocess",
                                            "future", "function"))[1L]
  probe <- tryCatch(
    future::value(future::future(requireNamespace("Dornelt", quietly = TRUE),
                                 globals = FALSE, packages = character(0), seed = NULL)),
    error = function(e2) e2)
  if (inherits(probe, "error"))
    return(structure(class = c("dorneltWorkerDied", "dorneltError", "error", "condition"),
                     list(message = sprintf(paste(
                       "a worker of the future plan (%s) stopped, killed or crashed, and the",
                       "plan cannot run futures until it is set again: call future::plan()",
                       "with your plan (e.g. future::plan(future::multisession)) and rerun.",
                       "The future's error: %s"), plan, conditionMessage(e)), call = NULL)))
  if (isFALSE(probe))
    return(structure(class = c("dorneltWorkerPackage", "dorneltError", "error", "condition"),
                     list(message = sprintf(paste(
                       "the workers of the future plan (%s) cannot load Dornelt: install it",
                       "in a library that they see (R_LIBS, or .libPaths() of each worker)",
                       "and set the plan again"), plan), call = NULL)))
  e
}
