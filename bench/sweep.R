# Time per sweep of the native barrier against the old corrector's incremental exchange,
# on the random-graph problems of problems.R (N = 2p; at n >= 500 one block of n).
#
#   Rscript bench/sweep.R [n ...] [--reps=3] [--reps-large=1]
#
# barrier per sweep   = seconds of one .Call("dorneltBarrier") from the cold start to a
#                       relative gap of 1e-6, divided by its column exchanges / n; with the
#                       barrier's 3 coordinate passes per column and with 1 (the fused
#                       exchange alone: one pass, then X updated)
# corrector per sweep = seconds of one bcdStep(S, U, X, rho, mu, tol = -Inf,
#                       incremental = TRUE) call, which makes 5 full sweeps, divided by 5
# U is the barrier's cold start and X its inverse (given, so the call does not invert U);
# mu is the barrier's first weight.  The barrier makes 3 coordinate passes per
# column (the setting passes), the corrector its own subproblem passes.  Sizes up to
# 500 are timed reps times, larger ones reps-large times; medians are printed.
local({
  f <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])
  source(file.path(if (is.na(f)) "bench" else dirname(f), "problems.R"))
})
args <- commandArgs(trailingOnly = TRUE)
num <- suppressWarnings(as.numeric(args))
ns <- if (any(!is.na(num))) num[!is.na(num)] else c(200, 500, 1000)
opt <- function(name, default) {
  a <- grep(paste0("^--", name, "="), args, value = TRUE)
  if (length(a)) as.integer(sub(".*=", "", a[1])) else default
}
reps <- opt("reps", 3L)
repsLarge <- opt("reps-large", 1L)
ns_ <- asNamespace("Dornelt")
cat(sprintf("%5s %4s %9s %9s %7s %12s %12s %12s %8s %12s %8s\n", "n", "reps", "exchanges",
            "sweeps", "barrier s", "barrier/sweep", "bcdStep s", "corr/sweep", "ratio",
            "1pass/sweep", "ratio1"))
# One barrier call with `passes` coordinate passes per column, the other settings the
# package's.
barrierWith <- function(S, U0, rho, passes) {
  control <- replace(ns_$barrierControl(1e-6, 0, 10000L), "passes", passes)
  .Call("dorneltBarrier", S, U0, rho, control, NULL, PACKAGE = "Dornelt")
}
for (n in ns) {
  prob <- makeProblem(n, "random", 2)
  S <- prob$S
  rho <- prob$rho
  U0 <- ns_$coldStartDual(S, rho)
  X0 <- chol2inv(chol(U0))
  X0 <- (X0 + t(X0)) / 2
  k <- if (n <= 500) reps else repsLarge
  eng <- cor <- one <- numeric()
  for (r in seq_len(k)) {
    # the order rotates each repetition
    runs <- list(
      barrier = function() {
        t <- system.time(res <- ns_$barrierCall(S, U0, rho, 1e-6, 0, 10000))[["elapsed"]]
        list(t = t, res = res)
      },
      onePass = function() {
        t <- system.time(res <- barrierWith(S, U0, rho, 1))[["elapsed"]]
        list(t = t, res = res)
      },
      corrector = function() {
        t <- system.time(bcdStepRes <- Dornelt::bcdStep(S, U0, X0, rho = rho, mu = mu0,
                                                        tol = -Inf, incremental = TRUE))[["elapsed"]]
        list(t = t)
      })
    if (r == 1L) mu0 <- ns_$barrierCall(S, U0, rho, 1e-6, 0, 1)$trace[1, 1]
    ord <- c("barrier", "onePass", "corrector")
    ord <- ord[(seq_along(ord) + r - 2L) %% length(ord) + 1L]  # rotated each repetition
    for (o in ord) {
      gc(FALSE)
      out <- runs[[o]]()
      if (o == "barrier") {
        eng <- c(eng, out$t / (out$res$exchanges / n))
        last <- out$res
        lastT <- out$t
      } else if (o == "onePass") {
        one <- c(one, out$t / (out$res$exchanges / n))
      } else cor <- c(cor, out$t / 5)
    }
  }
  cat(sprintf("%5d %4d %9.0f %9.1f %7.2f %12.4f %12.2f %12.4f %8.3f %12.4f %8.3f\n", n, k,
              last$exchanges, last$exchanges / n, lastT, stats::median(eng),
              5 * stats::median(cor), stats::median(cor),
              stats::median(eng) / stats::median(cor), stats::median(one),
              stats::median(one) / stats::median(cor)))
  cat(sprintf("      barrier: status %s, rounds %d, relGap %.3g, mu0 %.3g\n", last$status,
              as.integer(last$rounds), last$relGap, mu0))
}
