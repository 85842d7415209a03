# The default fit on several threads against one: dornelt(S, rho, threads = k) on
# problems.R's random graph (N = 2p) at the rho of 1.5 edges a variable (edgesRho, as in
# bench/fastest.R), p = 2000 at 1, 2 and 4 threads and p = 4000 at 1, 4 and 8, and the
# correlation of huge's 452 stock log returns at rho 0.05 on 1, 2 and 4.  The thread
# counts of a problem run in an order rotated by one per repetition, in this one
# process; medians of the fit's time and of its sweeps' time (the trace's sweep rows).
# identical(): precision, covariance and gap of every fit against the first one-thread
# fit, bit for bit.
#
#   R_LIBS=... Rscript bench/threads.R [--reps=3] [--reps-large=1] [--only=2000|4000|stock]
#
# Run without OMP_THREAD_LIMIT (it caps the threads).  reps-large is for p = 4000.

local({
  here <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1]))
  source(file.path(if (is.na(here)) "bench" else here, "problems.R"))
})

threadCases <- list(list(name = "2000", p = 2000, threads = c(1L, 2L, 4L)),
                    list(name = "4000", p = 4000, threads = c(1L, 4L, 8L)),
                    list(name = "stock", p = 452, threads = c(1L, 2L, 4L)))

threadProblem <- function(cs) {
  if (cs$name != "stock") return(edgesProblem(cs$p, "random", 1.5))
  S <- stats::cor(stockReturns())
  list(S = (S + t(S)) / 2, rho = 0.05, N = 1257L)
}

mainThreads <- function() {
  args <- commandArgs(trailingOnly = TRUE)
  reps <- 3L
  repsLarge <- 1L
  only <- ""
  for (a in args) {
    kv <- strsplit(sub("^--", "", a), "=", fixed = TRUE)[[1]]
    switch(kv[[1]], reps = reps <- as.integer(kv[[2]]),
           "reps-large" = repsLarge <- as.integer(kv[[2]]), only = only <- kv[[2]],
           stop("unknown option ", a))
  }
  cat("Command: R_LIBS=", Sys.getenv("R_LIBS"), " Rscript bench/threads.R ",
      paste(shQuote(args), collapse = " "), "\n", sep = "")
  if (nzchar(Sys.getenv("OMP_THREAD_LIMIT"))) stop("run without OMP_THREAD_LIMIT")
  cat(sprintf("Dornelt %s from %s; nproc %s; load %s\n", utils::packageVersion("Dornelt"),
              dirname(find.package("Dornelt")), parallel::detectCores(),
              paste(readLines("/proc/loadavg"), collapse = " ")))
  invisible(Dornelt::dornelt(stats::cor(datasets::mtcars), 0.3, threads = 1L))
  for (cs in threadCases) {
    if (nzchar(only) && !grepl(only, cs$name)) next
    pr <- threadProblem(cs)
    r <- if (cs$p >= 3000) repsLarge else reps
    times <- setNames(replicate(length(cs$threads), numeric(), simplify = FALSE), cs$threads)
    sweepTimes <- times
    first <- NULL
    same <- setNames(rep(TRUE, length(cs$threads)), cs$threads)
    for (rep in seq_len(r)) {
      ord <- cs$threads[(seq_along(cs$threads) + rep - 2L) %% length(cs$threads) + 1L]
      for (k in ord) {
        gc(FALSE)
        t <- system.time(f <- Dornelt::dornelt(pr$S, pr$rho, threads = k))[["elapsed"]]
        times[[as.character(k)]] <- c(times[[as.character(k)]], t)
        sw <- sum(f$trace$seconds[f$trace$phase == "sweep"])
        sweepTimes[[as.character(k)]] <- c(sweepTimes[[as.character(k)]], sw)
        # the first repetition runs one thread first: its fit is the reference
        bits <- list(f$precision, f$covariance, f$gap)
        if (is.null(first)) first <- bits
        same[[as.character(k)]] <- same[[as.character(k)]] && identical(bits, first)
        message(sprintf("%s, threads %d: %.2f s (sweeps %.2f s, %d), %s", cs$name, k, t, sw,
                        f$sweeps, f$status))
      }
    }
    med <- vapply(times, stats::median, 0)
    swMed <- vapply(sweepTimes, stats::median, 0)
    cat(sprintf("\n%s: p = %d (N = %d, rho %.4g), median of %d\n", cs$name, cs$p, pr$N, pr$rho,
                r))
    for (k in cs$threads) {
      kk <- as.character(k)
      cat(sprintf(paste("  threads %d: fit %7.2f s (speedup %.2f)  sweeps %7.3f s (speedup",
                        "%.2f)  identical to 1 thread: %s\n"), k, med[[kk]],
                  med[["1"]] / med[[kk]], swMed[[kk]], swMed[["1"]] / swMed[[kk]], same[[kk]]))
    }
  }
}

if (sys.nframe() == 0L) mainThreads()
