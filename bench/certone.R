# The certificate of one factor against the one before it: time of the certificate alone
# (the dorneltCertify entry on the fit's converged pair, chain problems of problems.R,
# N = 2p) and its decisions on the standard problems.  Run once per build:
#
#   R_LIBS=<library> Rscript bench/certone.R <label> [threads ...]
#
# The pairs are fitted once and cached in $DORNELT_BENCH_PAIRS (default /tmp), so that
# every build certifies the same matrices.  A build whose entry takes no threads
# argument (the certificate before) is timed on one thread only.
args <- commandArgs(TRUE)
label <- args[1]
threads <- if (length(args) > 1) as.integer(args[-1]) else 1L
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])),
                 "problems.R"))
dir <- Sys.getenv("DORNELT_BENCH_PAIRS", "/tmp")
pairOf <- function(key, make) {
  path <- file.path(dir, paste0("certone-", key, ".rds"))
  if (file.exists(path)) return(readRDS(path))
  pr <- make()
  seconds <- system.time(fit <- Dornelt::dornelt(pr$S, pr$rho))[["elapsed"]]
  cat(sprintf("  (fitted %s: %.2f s)\n", key, seconds))
  out <- list(S = unname(pr$S), rho = fit$rho, U = unname(fit$covariance),
              X = unname(fit$precision))
  saveRDS(out, path, compress = FALSE)
  out
}
library(Dornelt)
newEntry <- tryCatch({ .Call("dorneltCertify", diag(2), 0.1, diag(2), diag(2), NULL, FALSE, 1L,
                   PACKAGE = "Dornelt"); TRUE }, error = function(e) FALSE)
# A build whose entry takes the factor (0 automatic, 1 dense) is timed with both, in
# rotation: the dense factor of U is the certificate before the sparse path.
factorEntry <- tryCatch({ .Call("dorneltCertify", diag(2), 0.1, diag(2), diag(2), NULL, FALSE,
                                1L, 0L, PACKAGE = "Dornelt"); TRUE }, error = function(e) FALSE)
# A build whose entry also takes the form of the masks is given the masks (0).
maskEntry <- tryCatch({ .Call("dorneltCertify", diag(2), 0.1, diag(2), diag(2), NULL, FALSE,
                              1L, 0L, 0L, PACKAGE = "Dornelt"); TRUE }, error = function(e) FALSE)
if (maskEntry) factorEntry <- TRUE
if (factorEntry) newEntry <- TRUE
certify <- function(p, t, factor = 0L) {
  if (maskEntry) .Call("dorneltCertify", p$S, p$rho, p$U, p$X, NULL, FALSE, as.integer(t),
                       as.integer(factor), 0L, PACKAGE = "Dornelt")
  else if (factorEntry) .Call("dorneltCertify", p$S, p$rho, p$U, p$X, NULL, FALSE, as.integer(t),
                         as.integer(factor), PACKAGE = "Dornelt")
  else if (newEntry) .Call("dorneltCertify", p$S, p$rho, p$U, p$X, NULL, FALSE, as.integer(t),
                           PACKAGE = "Dornelt")
  else .Call("dorneltCertify", p$S, p$rho, p$U, p$X, NULL, FALSE, PACKAGE = "Dornelt")
}
cat(sprintf("build %s (threads argument: %s)\n", label, newEntry))
# Decisions on the standard problems.
stocks <- if (requireNamespace("huge", quietly = TRUE)) {
  e <- new.env(); utils::data("stockdata", package = "huge", envir = e)
  stats::cor(log(e$stockdata$data[-1, ] / e$stockdata$data[-nrow(e$stockdata$data), ]))
}
cases <- list(
  "mtcars rho 0.2" = function() list(S = stats::cor(datasets::mtcars), rho = 0.2),
  "chain p 500" = function() makeProblem(500, "chain", 2),
  "random p 500" = function() makeProblem(500, "random", 2))
# The fit's total time is printed with each of the timed pairs below (fitted once, then
# cached).
if (!is.null(stocks)) {
  cases[["stocks rho 0.3953"]] <- function() list(S = stocks, rho = 0.3953)
  cases[["stocks rho 0.05"]] <- function() list(S = stocks, rho = 0.05)
}
for (name in names(cases)) {
  p <- pairOf(gsub("[^a-z0-9.]", "", name), cases[[name]])
  ct <- certify(p, 1L)
  n <- nrow(p$U)
  cat(sprintf("%-18s n %4d valid %d gap %.3g absGap %.3g undecided %d nonzero %d zero %d radius %s |XU-I| %.3g\n",
              name, n, ct$valid, ct$gap, ct$absGap, ct$undecidedPairs, ct$provenNonzero,
              ct$provenZero, ct$radius, max(abs(p$X %*% p$U - diag(n)))))
}
# Time of the certificate alone: medians of 3 after one warm-up, threads (and, where the
# entry takes it, the dense factor against the automatic choice) in rotation.
factors <- if (factorEntry) c(dense = 1L, auto = 0L) else c(before = 0L)
for (graph in c("chain", "random")) for (pp in c(1000, 2000, 3000)) {
  # The samples of problems.R at rho 0.1 (no reference solution: its glasso run at
  # thr 1e-12 would take longer than the whole benchmark).
  p <- pairOf(paste0(graph, "sample", pp),
              function() list(S = sampleProblem(pp, graph, 2, 1L)$S, rho = 0.1))
  ts <- if (newEntry) threads else 1L
  runs <- expand.grid(t = ts, f = factors)
  times <- matrix(NA_real_, 3, nrow(runs))
  for (k in seq_len(nrow(runs))) invisible(certify(p, runs$t[k], runs$f[k]))
  for (r in 1:3) for (k in seq_len(nrow(runs))) {
    gc()
    times[r, k] <- system.time(ct <- certify(p, runs$t[k], runs$f[k]))[["elapsed"]]
  }
  taken <- if (factorEntry) certify(p, 1L, 0L)$factor else "dense"
  cat(sprintf("%s p %d (nnz(X) %d, automatic: %s): %s  (gap %.3g, undecided %d)\n", graph, pp,
              sum(p$X != 0), taken,
              paste(sprintf("%s %d thread(s) %.3f s", names(factors)[match(runs$f, factors)],
                            runs$t, apply(times, 2, median)), collapse = ", "),
              ct$gap, ct$undecidedPairs))
}
