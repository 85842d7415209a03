# The certificate's radii and undecided pairs on the benchmark problems and the stock
# returns, and the certificate's time.
#
#   Rscript bench/radius.R [p ...] [--graphs=random,chain] [--reps=7] [--no-stock]
#
# The problems are those of problems.R at N = 2p (the same seeds, S and rho), built
# without their reference solutions (cached as quick-*.rds in DORNELT_BENCH_CACHE); the
# stock problem is huge's stockdata at rho = 0.3953.  Each row fits dornelt(S, rho) and
# times the certificate of its pair (certifyFit with checked = TRUE: precision and
# covariance held by the caller) over --reps runs, median and minimum.  An install from
# before the radius from the optimality conditions prints "-" for its fields.

scriptPath <- function() {
  f <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])
  if (is.na(f)) "bench/radius.R" else f
}

quickProblem <- function(p, graph, nOverP = 2, seed = 1L) {
  key <- sprintf("quick-p%d-%s-N%gp-s%d.rds", p, graph, nOverP, seed)
  path <- file.path(benchCacheDir(), key)
  if (file.exists(path)) return(readRDS(path))
  N <- as.integer(round(nOverP * p))
  # makeProblem's seed and draws.
  set.seed(seed * 100003L + p * 7L + (graph == "random") * 3L + round(nOverP * 10))
  S <- sampleCorrelation(truePrecision(p, graph), N)
  prob <- list(name = sprintf("%s %d", graph, p), S = S, rho = chooseRho(S))
  saveRDS(prob, path)
  prob
}

stockQuick <- function() {
  e <- new.env()
  utils::data("stockdata", package = "huge", envir = e)
  S <- stats::cor(diff(log(e$stockdata$data)))
  list(name = "stock 452", S = (S + t(S)) / 2, rho = 0.3953)
}

if (sys.nframe() == 0L) {
  args <- commandArgs(trailingOnly = TRUE)
  opt <- function(name, default) {
    hit <- grep(sprintf("^--%s=", name), args, value = TRUE)
    if (length(hit)) sub(sprintf("^--%s=", name), "", hit[1]) else default
  }
  ps <- as.numeric(args[!startsWith(args, "--")])
  if (!length(ps)) ps <- c(200, 500, 1000)
  graphs <- strsplit(opt("graphs", "random,chain"), ",")[[1]]
  reps <- as.integer(opt("reps", "7"))
  source(file.path(dirname(scriptPath()), "problems.R"))
  suppressMessages(library(Dornelt))
  certify <- get("certifyFit", asNamespace("Dornelt"))
  probs <- list()
  for (graph in graphs) for (p in ps) probs[[length(probs) + 1L]] <- quickProblem(p, graph)
  if (!"--no-stock" %in% args) probs[[length(probs) + 1L]] <- stockQuick()
  field <- function(ct, m, fmt) if (is.null(ct[[m]])) "-" else sprintf(fmt, ct[[m]])
  cat(sprintf("%-11s %8s %9s %10s %10s %10s %9s %9s %9s\n", "problem", "rho", "gap",
              "radius", "deltaGap", "deltaKkt", "undecided", "cert s", "min s"))
  for (pr in probs) {
    fit <- dornelt(pr$S, pr$rho)
    S <- unname(pr$S)
    U <- unname(fit$covariance)
    P <- unname(fit$precision)
    seconds <- numeric(reps)
    for (k in seq_len(reps))
      seconds[k] <- system.time(ct <- certify(S, pr$rho, U, P, checked = TRUE))[["elapsed"]]
    # An older certificate has one radius, the gap's.
    deltaGap <- if (is.null(ct$deltaGap)) ct$delta else ct$deltaGap
    cat(sprintf("%-11s %8.4g %9.2e %10s %10.3e %10s %9d %9.3f %9.3f\n", pr$name, pr$rho,
                fit$gap, field(ct, "radius", "%s"), deltaGap, field(ct, "deltaKkt", "%.3e"),
                ct$undecidedPairs, stats::median(seconds), min(seconds)))
  }
}
