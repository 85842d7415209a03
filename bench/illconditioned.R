# The ill-conditioned small case: 10 observations of 60 variables whose variances span
# e^-3 .. e^3 ("seq": exp(seq(-3, 3, length.out = 60)); "rand": exp(runif(60, -3, 3))),
# dornelt(cov(x), 0.01) on one thread for seeds 1 .. 10 of each, against glasso at thr
# 1e-10 with the diagonal penalised.  Per fit: seconds, status, certified gap, the trace's
# rows by phase (newton, barrier), f(dornelt) - f(glasso) absolute and relative, the
# entries whose zero pattern differs from glasso's (|X_ij| > 1e-12 max |X|), and max
# |XU - I| of the returned pair in the scale of unit variances (D X D and D^-1 U D^-1,
# D = diag(sqrt(diag(S)))).
#
#   R_LIBS=... Rscript bench/illconditioned.R [seeds, e.g. 1:10]

args <- commandArgs(trailingOnly = TRUE)
seeds <- if (length(args)) eval(parse(text = args[[1]])) else 1:10
library(Dornelt)
local({
  here <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1]))
  source(file.path(if (is.na(here)) "bench" else here, "problems.R"))
})
for (kind in c("seq", "rand")) for (s in seeds) {
  S <- illConditionedCase(kind, s)$S
  # trace = TRUE prints a line per row as it goes; the rows are wanted, not the lines
  printed <- utils::capture.output(
    t <- system.time(f <- suppressWarnings(dornelt(S, 0.01, trace = TRUE, threads = 1)))[[3]])
  phases <- table(f$trace$phase)
  g <- glasso::glasso(S, 0.01, thr = 1e-10, maxit = 1e5, penalize.diagonal = TRUE)
  fd <- objective(S, f$precision, 0.01)
  fg <- objective(S, g$wi, 0.01)
  mis <- sum((f$precision != 0) != (abs(g$wi) > 1e-12 * max(abs(g$wi))))
  d <- sqrt(diag(S))
  inv <- max(abs(sweep(d * (f$precision %*% f$covariance), 2, d, "/") - diag(60)))
  cat(sprintf("%-4s %2d %6.2f s  %-9s calls %5d  gap %.1e  [%s]  f - fglasso %9.2e (rel %8.1e)  support %d  |XU-I| %.1e\n",
              kind, s, t, paste(f$status, collapse = ","), f$calls, f$gap,
              paste(names(phases), phases, collapse = " "), fd - fg, (fd - fg) / abs(fg), mis, inv))
}
