# Selection on a path by components of many modules from data (the problem of modules.R):
# dorneltSelect() by EBIC (the likelihoods off the fits) and by StARS (each subsample
# refitted by its components), timed, with the process's peak memory (VmHWM).
#
#   cd bench && R_LIBS=<lib> Rscript modulesselect.R [modules = 100] [size = 200] [N = 200] \
#     [threads = 8] [subsamples = 4]
args <- as.numeric(commandArgs(TRUE))
arg <- function(k, default) if (length(args) >= k) args[k] else default
modules <- arg(1, 100); size <- arg(2, 200); N <- arg(3, 200); threads <- arg(4, 8)
subsamples <- arg(5, 4)
suppressPackageStartupMessages(library(Dornelt))
source("largedata.R")
x <- moduleData(modules, size, N)
p <- ncol(x)
base <- peakBytes()
rho <- c(0.7, 0.6, 0.55)
tPath <- system.time(path <- dorneltPath(x = x, rho = rho, threads = threads))[["elapsed"]]
tEbic <- system.time(ebic <- dorneltSelect(path, criterion = "ebic"))[["elapsed"]]
tStars <- system.time(stars <- suppressWarnings(
  dorneltSelect(path, criterion = "stars", subsamples = subsamples, seed = 1,
                threads = threads)))[["elapsed"]]
cat(sprintf(paste("p = %d: path of %d %.1f s; EBIC %.2f s (rho %.2f); StARS with %d subsamples",
                  "%.1f s (rho %.2f, instabilities %s); peak %.2f GB above the data\n"),
            p, length(rho), tPath, tEbic, ebic$rho, subsamples, tStars, stars$rho,
            paste(sprintf("%.2g", stars$table$instability), collapse = ", "),
            (peakBytes() - base) / 2^30))
