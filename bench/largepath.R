# A path of penalties on one large block from data: the AR(1) chain of large.R (p
# variables from N draws), dorneltPath(x = x) over `nrho` penalties from rhoHigh down to
# rhoLow on `threads` threads, in the sparse form: the data screened once at the smallest
# penalty, each fit warm-started from the previous one.  Prints the time of the path, each
# fit's seconds, status and edges, and the process's peak memory (VmHWM) above the data
# in p-by-p matrices of doubles.
#
#   cd bench && R_LIBS=<lib> Rscript largepath.R [p = 20000] [N = 500] [threads = 8] \
#     [nrho = 10] [rhoHigh = 0.5] [rhoLow = 0.3] [warm = 1]
args <- as.numeric(commandArgs(TRUE))
arg <- function(k, default) if (length(args) >= k) args[k] else default
p <- arg(1, 20000); N <- arg(2, 500); threads <- arg(3, 8); nrho <- arg(4, 10)
rhoHigh <- arg(5, 0.5); rhoLow <- arg(6, 0.3); warm <- arg(7, 1) == 1
suppressPackageStartupMessages(library(Dornelt))
source("largedata.R")
peak <- peakBytes
x <- chainData(p, N)
invisible(gc())
base <- peak()
rho <- exp(seq(log(rhoHigh), log(rhoLow), length.out = nrho))
t0 <- proc.time()[["elapsed"]]
path <- dorneltPath(x = x, rho = rho, threads = threads, warmStart = warm, keepData = FALSE)
seconds <- proc.time()[["elapsed"]] - t0
print(path$summary)
cat(sprintf(paste("chain p = %d, N = %d, %d penalties %.2f to %.2f, %d threads, %s: path %.1f s,",
                  "%d converged, peak %.2f p^2 doubles above the data\n"),
            p, N, nrho, rhoHigh, rhoLow, threads, if (warm) "warm starts" else "cold fits",
            seconds, sum(vapply(path$fits, `[[`, NA, "converged")), (peak() - base) / (8 * p^2)))
