# Many independent modules from data: p = modules * size variables, each module an AR(1)
# chain (phi = 0.8) of `size` variables from N draws, the modules independent.  dornelt()
# fits x by its components (the sparse form), never forming a p-by-p matrix; the penalty
# splits the modules (null correlations from N = 200 draws stay below 0.5 over 5e9 pairs).
# Prints the time from x to the fit, the process's peak memory (VmHWM), the components,
# the gap, and whether the graph equals that of fitting every module alone.
#
#   cd bench && R_LIBS=<lib> Rscript modules.R [modules = 500] [size = 200] [N = 200] \
#     [threads = 8] [rho = 0.55] [alone = 50]
#
# `alone`: the modules (the first ones) fitted alone to compare the graph with.
args <- as.numeric(commandArgs(TRUE))
arg <- function(k, default) if (length(args) >= k) args[k] else default
modules <- arg(1, 500); size <- arg(2, 200); N <- arg(3, 200); threads <- arg(4, 8)
rho <- arg(5, 0.55); alone <- arg(6, 50)
suppressPackageStartupMessages(library(Dornelt))
source("largedata.R")
peak <- peakBytes
p <- modules * size
x <- moduleData(modules, size, N)
base <- peak()
t0 <- proc.time()[["elapsed"]]
fit <- dornelt(x = x, rho = rho, threads = threads)
seconds <- proc.time()[["elapsed"]] - t0
top <- peak()
same <- vapply(seq_len(min(alone, modules)), function(m) {
  idx <- (m - 1) * size + seq_len(size)
  one <- dornelt(x = x[, idx], rho = rho, form = "dense")
  identical(as.matrix(fit$support[idx, idx]), one$support) &&
    isTRUE(all.equal(as.matrix(fit$precision[idx, idx]), one$precision, tolerance = 1e-9,
                     check.attributes = FALSE))
}, NA)
edges <- sum(fit$provenNonzero)
cat(sprintf(paste("modules %d x %d = %d variables, N = %d, rho %.2f, %d threads: x to fit %.1f s,",
                  "peak %.2f GB (%.2f GB above the data), %s, gap %.3g, form %s, %d edges proven,",
                  "%d undecided; the graph of %d modules alone: %s\n"),
            modules, size, p, N, rho, threads, seconds, top / 2^30, (top - base) / 2^30,
            fit$status, fit$gap, fit$form, edges, fit$undecidedPairs, length(same),
            if (all(same)) "equal" else sprintf("%d differ", sum(!same))))
