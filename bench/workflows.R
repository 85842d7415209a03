# Two selection workflows as their users run them, Dornelt against the peer's own, on one
# thread, each timed from the matrix (or the data) to the choice:
#
#   psychometric  qgraph's big5 (500 people, 240 items), S = cor(big5):
#                 qgraph::EBICglasso(S, n = 500) at its defaults (gamma 0.5, 100 penalties
#                 log-spaced from 0.01 to 1 of max |S_ij|, diagonal unpenalised, EBIC of
#                 the penalised estimates, no refit; returnAllResults = TRUE to read the
#                 choice) against dorneltPath(S, rho = the same 100 penalties,
#                 penalizeDiagonal = FALSE) with path$N = 500 and dorneltSelect(path,
#                 "ebic", gamma = 0.5): the same criterion (qgraph's EBIC counts the
#                 nonzeros of the precision's lower triangle, -2 loglik + E log n + 4 E
#                 gamma log p).
#   stars         the 1257 x 452 daily log returns of huge's stockdata:
#                 huge::huge(x, method = "glasso") and huge::huge.select(est, criterion =
#                 "stars") at their defaults (10 penalties from max |S_ij| down to 0.1 of
#                 it, 20 subsamples of floor(10 sqrt(N)) rows, stars.thresh 0.1 on huge's
#                 variability 4 mean theta (1 - theta)) against dorneltPath(x = x, nrho =
#                 10, rhoMinRatio = 0.1: huge's grid; the path's own default is 100
#                 penalties down to 0.01) and dorneltSelect(path, "stars") at its defaults
#                 (the same penalties, subsamples and sizes; threshold 0.05 on the mean of
#                 2 theta (1 - theta), the same cut).  Both draw their subsamples from
#                 set.seed(1); the draws differ, so the instabilities agree only to the
#                 subsamples' noise.
#
#   OMP_THREAD_LIMIT=1 R_LIBS=... Rscript bench/workflows.R [--reps=1] [--only=psychometric|stars]
#
# The two calls of a workflow alternate (rotated by one per repetition) in this one
# process; the median is reported.

local({
  here <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1]))
  source(file.path(if (is.na(here)) "bench" else here, "problems.R"))
})

psychometric <- function() {
  e <- new.env()
  utils::data("big5", package = "qgraph", envir = e)
  S <- stats::cor(e$big5)
  n <- nrow(e$big5)
  lmax <- max(abs(S[upper.tri(S)]))
  lambda <- exp(seq(log(0.01 * lmax), log(lmax), length.out = 100))
  list(name = "psychometric (big5, EBIC)",
       peer = list(name = "qgraph::EBICglasso", run = function() {
         r <- suppressWarnings(suppressMessages(
           qgraph::EBICglasso(S, n, returnAllResults = TRUE, verbose = FALSE)))
         k <- which.min(r$ebic)
         list(rho = r$lambda[k], edges = sum(r$optnet[upper.tri(r$optnet)] != 0),
              value = r$ebic)
       }),
       dornelt = list(name = "dorneltPath + dorneltSelect(ebic)", run = function() {
         path <- dorneltPath(S, rho = lambda, penalizeDiagonal = FALSE)
         path$N <- n
         sel <- dorneltSelect(path, "ebic", gamma = 0.5)
         list(rho = sel$rho, edges = sel$table$edges[sel$index], value = rev(sel$table$value),
              gaps = max(path$summary$gap), converged = all(sel$converged))
       }))
}

stars <- function() {
  x <- stockReturns()
  list(name = "stars (stock log returns)",
       peer = list(name = "huge + huge.select(stars)", run = function() {
         set.seed(1)
         est <- huge::huge(x, method = "glasso", verbose = FALSE)
         sel <- huge::huge.select(est, criterion = "stars", verbose = FALSE)
         list(rho = sel$opt.lambda, edges = sum(sel$refit) / 2, value = sel$variability / 2,
              lambda = est$lambda)
       }),
       dornelt = list(name = "dorneltPath(x) + dorneltSelect(stars)", run = function() {
         # huge's grid (its defaults: 10 penalties down to 0.1 of the largest); the path's
         # own default is 100 down to 0.01
         path <- dorneltPath(x = x, nrho = 10L, rhoMinRatio = 0.1)
         sel <- dorneltSelect(path, "stars", seed = 1)
         list(rho = sel$rho, edges = sel$table$edges[sel$index],
              value = sel$table$instability, gaps = max(path$summary$gap),
              converged = all(sel$converged), lambda = path$rho)
       }))
}

runWorkflow <- function(w, reps) {
  calls <- list(peer = w$peer, dornelt = w$dornelt)
  times <- list(peer = numeric(), dornelt = numeric())
  out <- list()
  for (r in seq_len(reps)) {
    ord <- names(calls)[(seq_along(calls) + r - 2L) %% 2L + 1L]
    for (k in ord) {
      gc(FALSE)
      t <- system.time(out[[k]] <- calls[[k]]$run())[["elapsed"]]
      times[[k]] <- c(times[[k]], t)
      message(sprintf("%s: %s %.2f s", w$name, calls[[k]]$name, t))
    }
  }
  tp <- stats::median(times$peer)
  td <- stats::median(times$dornelt)
  cat(sprintf("\n%s, median of %d\n", w$name, reps))
  cat(sprintf("  %-40s %8.2f s  chosen rho %.5g, %d edges\n", w$peer$name, tp, out$peer$rho,
              as.integer(out$peer$edges)))
  cat(sprintf("  %-40s %8.2f s  chosen rho %.5g, %d edges (worst gap %.1e, all converged: %s)\n",
              w$dornelt$name, td, out$dornelt$rho, as.integer(out$dornelt$edges),
              out$dornelt$gaps, out$dornelt$converged))
  cat(sprintf("  dornelt / peer %.2f; the same choice: %s\n", td / tp,
              isTRUE(all.equal(out$peer$rho, out$dornelt$rho))))
  if (!is.null(out$peer$lambda))
    cat(sprintf("  penalties the same: %s\n",
                isTRUE(all.equal(out$peer$lambda, out$dornelt$lambda))))
  if (length(out$peer$value) == length(out$dornelt$value) && length(out$peer$value) <= 10) {
    cat("  criterion by penalty (largest first): peer / dornelt\n")
    cat(sprintf("    %.4g / %.4g\n", out$peer$value, out$dornelt$value), sep = "")
  } else {
    cat(sprintf("  criterion at the chosen penalties: peer's min %.6g, dornelt's min %.6g\n",
                min(out$peer$value), min(out$dornelt$value)))
  }
}

mainWorkflows <- function() {
  args <- commandArgs(trailingOnly = TRUE)
  reps <- 1L
  only <- ""
  for (a in args) {
    kv <- strsplit(sub("^--", "", a), "=", fixed = TRUE)[[1]]
    switch(kv[[1]], reps = reps <- as.integer(kv[[2]]), only = only <- kv[[2]],
           stop("unknown option ", a))
  }
  cat("Command: OMP_THREAD_LIMIT=1 R_LIBS=", Sys.getenv("R_LIBS"),
      " Rscript bench/workflows.R ", paste(shQuote(args), collapse = " "), "\n", sep = "")
  if (Sys.getenv("OMP_THREAD_LIMIT") != "1") stop("run with OMP_THREAD_LIMIT=1 (one thread)")
  options(Dornelt.threads = 1L)
  suppressPackageStartupMessages(library(Dornelt))
  cat(sprintf("Dornelt %s from %s; nproc %s; load %s\n", utils::packageVersion("Dornelt"),
              dirname(find.package("Dornelt")), parallel::detectCores(),
              paste(readLines("/proc/loadavg"), collapse = " ")))
  for (w in list(psychometric = psychometric, stars = stars)[
         if (nzchar(only)) only else c("psychometric", "stars")])
    runWorkflow(w(), reps)
}

if (sys.nframe() == 0L) mainWorkflows()
