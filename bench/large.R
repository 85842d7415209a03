# One large block: dornelt() on an AR(1) chain of p variables from N draws, data to
# result: dornelt(x = x) forms the correlation natively on `threads` threads and (from
# 5000 variables, the sparse form) screens the data, finds one component and fits it.
# Prints the time from x to the fit, the fit's status, gap and edges a variable, its
# form, and the process's peak memory (VmHWM) above the data, in p-by-p matrices of
# doubles.  With `from` = "S" the correlation is formed first (by the same native
# product) and dornelt(S) is timed and measured apart, as before.
#
#   cd bench && R_LIBS=<lib> Rscript large.R [p = 20000] [N = 500] [threads = 8] [rho = 0.3] [from = x]
#
# The chain: x_j = phi x_{j-1} + sqrt(1 - phi^2) e_j, phi = 0.6, so the precision is
# tridiagonal and a penalty of 0.3 keeps about one edge a variable from N = 500 draws
# (noise correlations stay near 6 / sqrt(N) = 0.27 at the most).
args <- commandArgs(TRUE)
num <- function(k, default) if (length(args) >= k) as.numeric(args[k]) else default
p <- num(1, 20000); N <- num(2, 500); threads <- num(3, 8); rho <- num(4, 0.3)
from <- if (length(args) >= 5) args[5] else "x"
suppressPackageStartupMessages(library(Dornelt))
source("largedata.R")
peak <- peakBytes
x <- chainData(p, N)
invisible(gc())
base <- peak()
tS <- NA
if (from == "S") {
  tS <- system.time(S <- Dornelt:::dataMatrix(x, "correlation", threads = threads))[["elapsed"]]
  rm(x)
  invisible(gc())
  # The high-water mark again from here (Linux: 5 into clear_refs resets it), so that
  # the fit's own peak is told apart.
  writeLines("5", "/proc/self/clear_refs")
  tFit <- system.time(fit <- dornelt(S, rho, threads = threads))[["elapsed"]]
} else {
  tFit <- system.time(fit <- dornelt(x = x, rho = rho, threads = threads))[["elapsed"]]
}
edges <- fit$provenNonzero / p
cat(sprintf(paste("chain p = %d, N = %d, rho %.2f, %d threads, from %s: %sdornelt() %.1f s, %s,",
                  "gap %.3g, %.2f edges a variable (%d undecided pairs), form %s; peak %.2f p^2",
                  "doubles above the data\n"),
            p, N, rho, threads, from, if (is.na(tS)) "" else sprintf("S %.1f s, ", tS), tFit,
            fit$status, fit$gap, edges, fit$undecidedPairs, fit$form, (peak() - base) / (8 * p^2)))
