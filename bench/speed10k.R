# One large block on one thread against glassoFast at its default: the chain of large.R
# (AR(1), phi = 0.6) from N draws, its correlation, at a rho that keeps about 1.1 edges a
# variable; dornelt(S, rho, threads = 1) and glassoFast::glassoFast(S, rho), in one
# process, in an order rotated by one per repetition, medians of the repetitions.
#
#   cd bench && OMP_THREAD_LIMIT=1 R_LIBS=<lib> Rscript speed10k.R [--p=4000,8000,10000]
#          [--N=1000] [--rho=0.34] [--reps=3] [--solvers=dornelt,glassoFast] [--profile]
#          [--warmup=6]
#
# Each line: p, the solver, its median seconds and the single times; for dornelt its
# status, certified gap, undecided pairs, edges a variable, and from its trace the
# seconds of the sweeps and of the Newton steps (the rest of the call is the checks, the
# scale, the pair and the certificate); for glassoFast its edges a variable and the
# pairs whose membership of the support differs from dornelt's (glassoFast's wi, exact
# zeros, symmetrised by either entry being nonzero). Then the ratio of the medians.
# --profile times the R side of one dornelt() call (Rprof, by function) instead.
# --warmup: before the first problem, that many matrices of the largest p are written and
# freed, untimed: on this machine memory that the system has never handed out before costs
# some 3 s of the kernel's page initialisation at p = 10,000 when first touched, which the
# first solver to run would pay alone (0 for none).
opt <- list(p = c(4000, 8000, 10000), N = 1000, rho = 0.34, reps = 3L,
            solvers = c("dornelt", "glassoFast"), profile = FALSE, warmup = 6)
for (a in commandArgs(TRUE)) {
  kv <- strsplit(sub("^--", "", a), "=", fixed = TRUE)[[1]]
  val <- if (length(kv) > 1) kv[[2]] else ""
  switch(kv[[1]],
         p = opt$p <- as.numeric(strsplit(val, ",")[[1]]),
         N = opt$N <- as.numeric(val),
         rho = opt$rho <- as.numeric(val),
         reps = opt$reps <- as.integer(val),
         solvers = opt$solvers <- strsplit(val, ",")[[1]],
         profile = opt$profile <- TRUE,
         warmup = opt$warmup <- as.numeric(val),
         stop("unknown option ", a))
}
suppressPackageStartupMessages(library(Dornelt))

chainCor <- function(p, N, phi = 0.6, seed = 1) {
  set.seed(seed)
  x <- matrix(0, N, p)
  x[, 1] <- stats::rnorm(N)
  for (j in 2:p) x[, j] <- phi * x[, j - 1] + sqrt(1 - phi^2) * stats::rnorm(N)
  stats::cor(x)
}

edgesPerVariable <- function(X) (sum(X != 0) - nrow(X)) / (2 * nrow(X))

if (opt$warmup > 0) {
  touched <- lapply(seq_len(opt$warmup), function(k) matrix(as.double(k), max(opt$p), max(opt$p)))
  rm(touched)
  invisible(gc())
}

for (p in opt$p) {
  S <- chainCor(p, opt$N)
  invisible(gc())
  if (opt$profile) {
    out <- tempfile()
    Rprof(out, interval = 0.01)
    fit <- dornelt(S, opt$rho, threads = 1)
    Rprof(NULL)
    s <- summaryRprof(out)
    print(utils::head(s$by.total, 25))
    tr <- fit$trace
    cat(sprintf("p = %d: dornelt %.2f s, sweeps %.2f s, newton %.2f s\n", p, fit$seconds,
                sum(tr$seconds[tr$phase == "sweep"]), sum(tr$seconds[tr$phase == "newton"])))
    next
  }
  runs <- list(
    dornelt = function() dornelt(S, opt$rho, threads = 1),
    glassoFast = function() glassoFast::glassoFast(S, opt$rho))[opt$solvers]
  times <- matrix(NA_real_, opt$reps, length(runs), dimnames = list(NULL, names(runs)))
  last <- list()
  for (r in seq_len(opt$reps)) {
    order <- (seq_along(runs) + r - 2L) %% length(runs) + 1L
    for (k in order) {
      last[[names(runs)[k]]] <- NULL
      invisible(gc())
      times[r, k] <- system.time(last[[names(runs)[k]]] <- runs[[k]]())[["elapsed"]]
    }
  }
  med <- apply(times, 2, stats::median)
  fit <- last$dornelt
  if (!is.null(fit)) {
    tr <- fit$trace
    cat(sprintf(paste("p = %5d  dornelt    %7.2f s (%s)  %s, gap %.2g, undecided %d, %.3f",
                      "edges a variable; sweeps %.2f s (%d), newton %.2f s (%d)\n"),
                p, med[["dornelt"]], paste(sprintf("%.2f", times[, "dornelt"]), collapse = " "),
                fit$status, fit$gap, fit$undecidedPairs, edgesPerVariable(fit$precision),
                sum(tr$seconds[tr$phase == "sweep"]), sum(tr$phase == "sweep"),
                sum(tr$seconds[tr$phase == "newton"]), sum(tr$phase == "newton")))
  }
  g <- last$glassoFast
  if (!is.null(g)) {
    gs <- g$wi != 0 | t(g$wi != 0)
    diag(gs) <- FALSE
    mis <- if (is.null(fit)) NA else sum(gs != fit$support) / 2
    cat(sprintf("p = %5d  glassoFast %7.2f s (%s)  %.3f edges a variable, %s pairs apart\n",
                p, med[["glassoFast"]],
                paste(sprintf("%.2f", times[, "glassoFast"]), collapse = " "),
                sum(gs) / (2 * p), mis))
  }
  if (length(med) == 2L)
    cat(sprintf("p = %5d  ratio dornelt / glassoFast %.3f\n", p, med[["dornelt"]] / med[["glassoFast"]]))
  rm(S, fit, g, last)
  invisible(gc())
}
