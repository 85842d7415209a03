# How a fit answers a user interrupt and maxSeconds, seen from outside: a child Rscript
# (this file with --child) fits on one thread; the parent sends it SIGINT
# (tools::pskill(pid, tools::SIGINT)) at a random moment of the call and measures how
# long the child takes to end.
#
#   R_LIBS=... Rscript bench/interrupt.R [--trials=10] [--only=fit2500,fit2500fill,fit1500,path1500,maxSeconds]
#                                        [--max-seconds=2[,0.3,...]]
#
# Cases (problems.R's random graph, N = 2p):
#   fit2500     dornelt(S, rho) at p = 2500, rho from edgesRho (1.5 edges a variable)
#   fit2500fill the same with 3 edges a variable, whose precision fills in under a sparse
#               factor (a stopped block's covariance then comes from the dense kernel)
#   fit1500     dornelt(S, 0.1) at p = 1500
#   path1500    dorneltPath(S, rho = 6 penalties log-spaced from 0.3 down to 0.1), p = 1500
#   maxSeconds  dornelt(S, rho, maxSeconds = m) at p = 2500 for each limit m of
#               --max-seconds (2 by default), elapsed - m (trials fits in one child a limit);
#               a limit above the fit's own time does not bind, and its fits say so
#
# The child prints READY once its problem is read and a small fit has loaded the code;
# the call and the marker "RETURNED <time>" are one top-level expression, so the marker
# is printed only when the call returned normally, and "RANON" after it only when the
# script went on.  Trial k waits a delay drawn from set.seed(k): uniform between 0.05
# and 0.95 of the case's uninterrupted seconds (timed in this process first), measured
# from READY.  An interrupt is lost when RETURNED comes after the signal; a call that
# returned before the signal is not a trial and is counted apart.  Times are wall clock
# (Sys.time) in both processes.

local({
  here <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1]))
  source(file.path(if (is.na(here)) "bench" else here, "problems.R"))
})

interruptCases <- function() {
  p1500 <- function() sampleProblem(1500, "random", 2, 1L)$S
  list(
    fit2500 = list(S = function() edgesProblem(2500, "random", 1.5)$S,
                   rho = function() edgesProblem(2500, "random", 1.5)$rho, kind = "fit"),
    fit2500fill = list(S = function() edgesProblem(2500, "random", 3)$S,
                       rho = function() edgesProblem(2500, "random", 3)$rho, kind = "fit"),
    fit1500 = list(S = p1500, rho = function() 0.1, kind = "fit"),
    path1500 = list(S = p1500, rho = function() exp(seq(log(0.3), log(0.1), length.out = 6)),
                    kind = "path"),
    maxSeconds = list(S = function() edgesProblem(2500, "random", 1.5)$S,
                      rho = function() edgesProblem(2500, "random", 1.5)$rho,
                      kind = "maxSeconds"))
}

# The call of a case.
caseCall <- function(kind, S, rho, maxSeconds = Inf) {
  if (kind == "path") Dornelt::dorneltPath(S, rho = rho)
  else Dornelt::dornelt(S, rho, maxSeconds = maxSeconds)
}

# Child: Rscript interrupt.R --child=KIND FILE [TRIALS [LIMIT]]; returns the problem read.
childMain <- function(kind, file, trials, limit = 2) {
  options(Dornelt.threads = 1L)
  pr <- readRDS(file)
  invisible(Dornelt::dornelt(stats::cor(datasets::mtcars), 0.3))
  cat("READY", Sys.getpid(), format(as.numeric(Sys.time()), digits = 17), "\n")
  if (kind == "maxSeconds") {
    for (k in seq_len(trials)) {
      t <- system.time(f <- suppressWarnings(caseCall("fit", pr$S, pr$rho, limit)))[["elapsed"]]
      cat("MAXSECONDS", t, f$status, "\n")
    }
    return(invisible())
  }
  pr
}

childArgs <- function(args) {
  kind <- sub("^--child=", "", grep("^--child=", args, value = TRUE))
  list(kind = kind, file = args[2], trials = if (length(args) > 2) as.integer(args[3]) else 1L,
       limit = if (length(args) > 3) as.numeric(args[4]) else 2)
}

readLinesSafe <- function(f) if (file.exists(f)) readLines(f, warn = FALSE) else character()

# One child; signalAfter: seconds after READY (NA: no signal, maxSeconds).
runChild <- function(script, kind, file, signalAfter, trials = 1L, limit = 2) {
  out <- tempfile(fileext = ".out")
  proc <- processx::process$new("Rscript", c(script, paste0("--child=", kind), file, trials,
                                             limit),
                                stdout = out, stderr = "2>&1")
  repeat {
    ready <- grep("^READY", readLinesSafe(out), value = TRUE)
    if (length(ready) || !proc$is_alive()) break
    Sys.sleep(0.01)
  }
  if (!length(ready)) stop("the child ended before READY: ", paste(readLinesSafe(out), collapse = "\n"))
  readyAt <- as.numeric(strsplit(ready, " ")[[1]][3])
  sentAt <- NA
  if (!is.na(signalAfter)) {
    wait <- readyAt + signalAfter - as.numeric(Sys.time())
    if (wait > 0) Sys.sleep(wait)
    sentAt <- as.numeric(Sys.time())
    tools::pskill(proc$get_pid(), tools::SIGINT)
  }
  while (proc$is_alive()) Sys.sleep(0.002)
  endedAt <- as.numeric(Sys.time())
  lines <- readLinesSafe(out)
  ret <- grep("^RETURNED", lines, value = TRUE)
  returnedAt <- if (length(ret)) as.numeric(strsplit(ret, " ")[[1]][2]) else NA
  list(sentAt = sentAt, endedAt = endedAt, readyAt = readyAt, returnedAt = returnedAt,
       ranOn = any(grepl("^RANON", lines)), status = proc$get_exit_status(), lines = lines)
}

parentMain <- function(args) {
  trials <- 10L
  limits <- 2
  only <- names(interruptCases())
  for (a in args) {
    kv <- strsplit(sub("^--", "", a), "=", fixed = TRUE)[[1]]
    switch(kv[[1]], trials = trials <- as.integer(kv[[2]]),
           only = only <- strsplit(kv[[2]], ",")[[1]],
           "max-seconds" = limits <- as.numeric(strsplit(kv[[2]], ",")[[1]]),
           stop("unknown option ", a))
  }
  script <- normalizePath(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1]))
  cat("Command: R_LIBS=", Sys.getenv("R_LIBS"), " Rscript bench/interrupt.R ",
      paste(shQuote(args), collapse = " "), "\n", sep = "")
  cat(sprintf("Dornelt %s from %s; nproc %s; load %s\n", utils::packageVersion("Dornelt"),
              dirname(find.package("Dornelt")), parallel::detectCores(),
              paste(readLines("/proc/loadavg"), collapse = " ")))
  options(Dornelt.threads = 1L)
  cases <- interruptCases()
  for (name in only) {
    cs <- cases[[name]]
    file <- file.path(benchCacheDir(), sprintf("interrupt-%s.rds", name))
    pr <- list(S = cs$S(), rho = cs$rho())
    saveRDS(pr, file)
    if (cs$kind == "maxSeconds") {
      for (limit in limits) {
        r <- runChild(script, "maxSeconds", file, NA, trials, limit)
        m <- grep("^MAXSECONDS", r$lines, value = TRUE)
        el <- as.numeric(vapply(strsplit(m, " "), `[`, "", 2))
        st <- vapply(strsplit(m, " "), `[`, "", 3)
        cat(sprintf(paste("\n%s %g (p = %d, rho %.4g): %d fits, elapsed - %g: median %.2f s,",
                          "max %.2f s (statuses: %s)\n"), name, limit, nrow(pr$S), pr$rho,
                    length(el), limit, stats::median(el - limit), max(el - limit),
                    paste(names(table(st)), table(st), sep = ":", collapse = " ")))
        cat(sprintf("  per fit (elapsed): %s\n", paste(sprintf("%.2f", el), collapse = " ")))
      }
      next
    }
    full <- system.time(invisible(suppressWarnings(caseCall(cs$kind, pr$S, pr$rho))))[["elapsed"]]
    res <- NULL
    for (k in seq_len(trials)) {
      set.seed(k)
      delay <- stats::runif(1, 0.05, 0.95) * full
      r <- runChild(script, cs$kind, file, delay)
      before <- !is.na(r$returnedAt) && r$returnedAt < r$sentAt
      res <- rbind(res, data.frame(trial = k, delay = delay, end = r$endedAt - r$sentAt,
                                   before = before,
                                   lost = !is.na(r$returnedAt) && r$returnedAt >= r$sentAt,
                                   ranOn = r$ranOn, status = r$status))
      message(sprintf("%s trial %d: signal %.2f s after READY, ended %.2f s later%s%s", name,
                      k, delay, r$endedAt - r$sentAt, if (before) " (returned before it)" else "",
                      if (!before && !is.na(r$returnedAt)) " LOST" else ""))
    }
    tr <- res[!res$before, ]
    cat(sprintf(paste("\n%s (p = %d, %s): uninterrupted %.2f s in this process; %d trials,",
                      "%d returned before the signal\n"), name, nrow(pr$S),
                if (length(pr$rho) == 1) sprintf("rho %.4g", pr$rho)
                else sprintf("%d penalties %.3g .. %.3g", length(pr$rho), max(pr$rho), min(pr$rho)),
                full, nrow(res), sum(res$before)))
    cat(sprintf(paste("  signal to the child's end: median %.2f s, max %.2f s; lost interrupts",
                      "(returned normally after the signal) %d of %d; script ran on %d;",
                      "exit statuses %s\n"),
                stats::median(tr$end), max(tr$end), sum(tr$lost), nrow(tr), sum(tr$ranOn),
                paste(names(table(tr$status)), table(tr$status), sep = ":", collapse = " ")))
    cat(sprintf("  per trial (delay -> end): %s\n",
                paste(sprintf("%.1f->%.2f%s", res$delay, res$end,
                              ifelse(res$lost, "L", ifelse(res$before, "b", ""))),
                      collapse = " ")))
  }
}

if (sys.nframe() == 0L) {
  args <- commandArgs(trailingOnly = TRUE)
  if (any(grepl("^--child=", args))) {
    ca <- childArgs(args)
    pr <- childMain(ca$kind, ca$file, ca$trials, ca$limit)
    if (ca$kind != "maxSeconds") {
      # one top-level expression: the marker only when the call returned normally
      { invisible(caseCall(ca$kind, pr$S, pr$rho))
        cat("RETURNED", format(as.numeric(Sys.time()), digits = 17), "\n") }
      cat("RANON\n")
    }
  } else {
    parentMain(args)
  }
}
