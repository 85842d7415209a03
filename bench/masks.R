# The certificate's support and undecided entries in their two forms, on one large block:
# the fit of an AR(1) chain of p variables from N draws (made as large.R makes it), with
# the masks as two p-by-p logical matrices (form 0) or as the lists of their pairs i < j
# (form 1).  Prints the fit's peak memory (VmHWM) above the data, in p-by-p matrices of
# doubles (S included), whether the certificate's precision is X itself or a copy, and
# the seconds of the certificate of the fit's pair on its own in either form (certifyFit,
# medians of `reps` calls in rotated order, in this one process): the masks' stage is the
# only part in which the two differ.
#
#   cd bench && R_LIBS=<lib> Rscript masks.R [p = 3000] [N = 500] [threads = 4] [form = 0]
#                                            [reps = 5] [rho = 0.3]
#
# The peak is that of the form asked for; run the script once for each form (a fresh
# process each, so that neither inherits the other's heap).
args <- as.numeric(commandArgs(TRUE))
arg <- function(k, default) if (length(args) >= k) args[k] else default
p <- arg(1, 3000)
N <- arg(2, 500)
threads <- as.integer(arg(3, 4))
form <- as.integer(arg(4, 0))
reps <- as.integer(arg(5, 5))
rho <- arg(6, 0.3)
suppressPackageStartupMessages(library(Dornelt))
source("largedata.R")
peak <- peakBytes
address <- function(x) {
  a <- tracemem(x)
  untracemem(x)
  a
}
x <- chainData(p, N)
base <- peak()
S <- stats::cor(x)
rm(x)
invisible(gc())
reset <- tryCatch({ writeLines("5", "/proc/self/clear_refs"); TRUE }, error = function(e) FALSE)
# The fit as dornelt() runs it on this problem (one block, unit variances: no scale),
# with its certificate in the form asked for.
tFit <- system.time(
  fit <- Dornelt:::solveBlocks(S, rho, NULL, NULL, NULL, 1000L, threads, rho = rho,
                               maskForm = form))[["elapsed"]]
fitPeak <- if (reset) (peak() - base) / (8 * p^2) else NA
cert <- fit$certificate
sameX <- identical(address(cert$precision), address(fit$X))
support <- if (form == 1L) nrow(cert$support) else sum(cert$support[upper.tri(cert$support)])
cat(sprintf(paste("chain p = %d, N = %d, rho %.2f, %d threads, form %d: fit %.1f s, %s, exact %s,",
                  "gap %.3g, %d pairs in the support, %d undecided; the fit's peak %.2f p^2",
                  "above the data (S included); the precision is %s\n"),
            p, N, rho, threads, form, tFit, paste(unique(fit$status), collapse = "/"), fit$exact,
            cert$gap, support, cert$undecidedPairs, fitPeak,
            if (sameX) "X itself" else "a copy"))
# The certificate of the pair alone, in both forms, rotated.
U <- fit$U
X <- fit$X
rm(fit, cert)
invisible(gc())
seconds <- matrix(NA_real_, reps, 2, dimnames = list(NULL, c("masks", "pairs")))
for (r in seq_len(reps)) {
  for (k in if (r %% 2L == 1L) 0:1 else 1:0) {
    seconds[r, k + 1L] <- system.time(
      Dornelt:::certifyFit(S, rho, U, X, checked = TRUE, maskForm = k))[["elapsed"]]
    invisible(gc())
  }
}
med <- apply(seconds, 2, stats::median)
cat(sprintf("certificate of the pair alone (1 thread, median of %d): masks %.3f s, pairs %.3f s\n",
            reps, med[["masks"]], med[["pairs"]]))
