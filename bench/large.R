# One large block: dornelt() on an AR(1) chain of p variables from N draws, its
# correlation formed from the data, the fit on `threads` threads; prints the time of the
# correlation and of the fit, the fit's status, gap and edges a variable, and the
# process's peak memory (VmHWM) above the data, in p-by-p matrices of doubles, for cor()
# and for the fit apart.
#
#   cd bench && R_LIBS=<lib> Rscript large.R [p = 20000] [N = 500] [threads = 8] [rho = 0.3]
#
# The chain: x_j = phi x_{j-1} + sqrt(1 - phi^2) e_j, phi = 0.6, so the precision is
# tridiagonal and a penalty of 0.3 keeps about one edge a variable from N = 500 draws
# (noise correlations stay near 6 / sqrt(N) = 0.27 at the most).
args <- as.numeric(commandArgs(TRUE))
p <- if (length(args) >= 1) args[1] else 20000
N <- if (length(args) >= 2) args[2] else 500
threads <- if (length(args) >= 3) args[3] else 8
rho <- if (length(args) >= 4) args[4] else 0.3
suppressPackageStartupMessages(library(Dornelt))
peak <- function() {
  s <- readLines("/proc/self/status")
  as.numeric(sub("^VmHWM:\\s*([0-9]+) kB$", "\\1", grep("^VmHWM", s, value = TRUE))) * 1024
}
set.seed(1)
phi <- 0.6
x <- matrix(0, N, p)
x[, 1] <- stats::rnorm(N)
for (j in 2:p) x[, j] <- phi * x[, j - 1] + sqrt(1 - phi^2) * stats::rnorm(N)
base <- peak()
tS <- system.time(S <- stats::cor(x))[["elapsed"]]
rm(x)
invisible(gc())
# The high-water mark again from here (Linux: 5 into clear_refs resets it), so that the
# fit's own peak is told apart from cor()'s temporaries.
atS <- peak()
reset <- tryCatch({ writeLines("5", "/proc/self/clear_refs"); TRUE }, error = function(e) FALSE)
tFit <- system.time(fit <- dornelt(S, rho, threads = threads))[["elapsed"]]
edges <- (sum(fit$precision != 0) - p) / (2 * p)
cat(sprintf(paste("chain p = %d, N = %d, rho %.2f, %d threads: cor() %.1f s (peak %.2f p^2",
                  "doubles above the data), dornelt() %.1f s, %s, gap %.3g, %.2f edges a",
                  "variable, the fit's peak %.2f p^2 above the data (S included)\n"),
            p, N, rho, threads, tS, (atS - base) / (8 * p^2), tFit, fit$status, fit$gap,
            edges, if (reset) (peak() - base) / (8 * p^2) else NA))
