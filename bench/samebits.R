# The fits of one build on the standard problems, saved for a bit-for-bit comparison with
# another build's (a regrouping or a renaming must leave every bit as it was):
#
#   cd bench && R_LIBS=<lib of build A> Rscript samebits.R --save=a.rds
#   cd bench && R_LIBS=<lib of build B> Rscript samebits.R --save=b.rds --against=a.rds
#
# The problems: big5 with the diagonal unpenalised, the 452 stock returns, a p > N slice
# of them, raw covariances of state.x77, a random graph at p = 1000, a tiny penalty on
# mtcars, a path and a stability selection; each fit on 1 and on 4 threads.  What is
# compared: the precision, the covariance, the gap, the certificate, the support, the
# status and the counts of sweeps and steps (identical(), so the last bit counts).
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE),
                                                     value = TRUE)[1])), "problems.R"))
suppressPackageStartupMessages(library(Dornelt))
args <- commandArgs(TRUE)
opt <- function(name) {
  a <- grep(paste0("^--", name, "="), args, value = TRUE)
  if (length(a)) sub(paste0("^--", name, "="), "", a[1]) else NULL
}

data("big5", package = "qgraph")
stocks <- stockReturns()
random <- edgesProblem(1000, "random", 1.5)
problems <- list(
  big5 = list(S = cor(big5), rho = 0.01, penalizeDiagonal = FALSE),
  stocks = list(S = cor(stocks), rho = 0.05),
  slice = list(S = cor(stocks[1:100, ]), rho = 0.2),
  raw = list(S = cov(datasets::state.x77), rho = 10),
  random = list(S = random$S, rho = random$rho),
  tiny = list(S = cor(datasets::mtcars), rho = 1e-4))

keep <- function(f) f[intersect(names(f), c("precision", "covariance", "gap", "certificate",
                                             "support", "status", "sweeps", "calls", "rounds"))]
res <- list()
for (threads in c(1L, 4L)) {
  for (name in names(problems)) {
    pr <- problems[[name]]
    f <- do.call(dornelt, c(pr, list(threads = threads)))
    res[[sprintf("%s/%d", name, threads)]] <- keep(f)
  }
  path <- dorneltPath(x = stocks[, 1:120], nrho = 8, threads = threads)
  res[[sprintf("path/%d", threads)]] <- lapply(path$fits, keep)
}
set.seed(3)
x <- stocks[, 1:60]
sel <- dorneltSelect(dorneltPath(x = x, nrho = 6), criterion = "stars", subsamples = 6, seed = 3)
sel <- unclass(sel)
sel$fit <- keep(sel$fit)
res[["stars"]] <- sel[setdiff(names(sel), c("path", "call"))]

if (!is.null(opt("save"))) saveRDS(res, opt("save"))
if (!is.null(opt("against"))) {
  ref <- readRDS(opt("against"))
  same <- vapply(names(ref), function(k) identical(ref[[k]], res[[k]]), logical(1))
  for (k in names(ref)) cat(sprintf("%-10s %s\n", k, if (same[[k]]) "identical" else "DIFFERENT"))
  cat(sprintf("%d of %d identical\n", sum(same), length(same)))
}
