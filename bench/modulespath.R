# A path of cold fits by components on many modules from data (the problem of modules.R),
# in turn and through the futures of plan(multisession): the two give the same fits, bit
# for bit.  Prints the times and whether every fit's precision, covariance and support
# are identical().
#
#   cd bench && R_LIBS=<lib> Rscript modulespath.R [modules = 500] [size = 200] [N = 200] \
#     [workers = 3] [threads = 2]
args <- as.numeric(commandArgs(TRUE))
arg <- function(k, default) if (length(args) >= k) args[k] else default
modules <- arg(1, 500); size <- arg(2, 200); N <- arg(3, 200); workers <- arg(4, 3)
threads <- arg(5, 2)
suppressPackageStartupMessages(library(Dornelt))
source("largedata.R")
p <- modules * size
x <- moduleData(modules, size, N)
rho <- c(0.7, 0.6, 0.55)
options(future.globals.maxSize = 2 * 1024^3)
tSeq <- system.time(inTurn <- dorneltPath(x = x, rho = rho, warmStart = FALSE,
                                          threads = threads, keepData = FALSE))[["elapsed"]]
future::plan(future::multisession, workers = workers)
tFut <- system.time(spread <- dorneltPath(x = x, rho = rho, warmStart = FALSE,
                                          threads = threads, keepData = FALSE))[["elapsed"]]
future::plan(future::sequential)
same <- vapply(seq_along(rho), function(k) {
  a <- inTurn$fits[[k]]
  b <- spread$fits[[k]]
  identical(a$precision, b$precision) && identical(a$covariance, b$covariance) &&
    identical(a$support, b$support) && identical(a$gap, b$gap)
}, NA)
print(inTurn$summary)
cat(sprintf(paste("p = %d, %d cold fits: in turn %.1f s, multisession (%d workers, %d threads",
                  "each) %.1f s; identical fits: %d of %d\n"),
            p, length(rho), tSeq, workers, threads, tFut, sum(same), length(same)))
