# The default fit against the fastest peers, each at its default, on one thread, as a
# new user would call them: dornelt(S, rho) (threads = 1), glassoFast::glassoFast(S,
# rho), and huge's glasso core (compare.R's huge_core: the native entry
# .Call("_huge_hugeglasso", S, rho, scr = FALSE, verbose = FALSE, cov.output = FALSE)
# that huge::huge(S, lambda = rho, method = "glasso") reaches through huge.glasso() for
# one lambda, without the wrapper's isSymmetric() and its two gc() calls; the same
# solve, penalised diagonal, huge's fixed tolerance); glasso::glasso(S, rho) too on the
# 35 % problem.
#
#   OMP_THREAD_LIMIT=1 R_LIBS=... Rscript bench/fastest.R [--reps=3] [--reps-large=1]
#          [--only=REGEX] [--solvers=dornelt_default,glassoFast,huge_core,...]
#          [--ref-max-p=1000] [--csv=FILE]
#
# Every problem's solvers run in an order rotated by one per repetition, all in this one
# process; a fit under 0.2 s is repeated until 0.2 s have passed and the mean kept
# (compare.R's runOnce), and the median of the repetitions is reported: reps of them,
# reps-large for p >= 3000 and the 35 % problem.  --only keeps the problems whose name
# matches.
#
# Problems (names for --only; N = 2p draws of problems.R's graphs and seeds, rho from
# problems.R's edgesRho: the rho at which glassoFast's default fit has the edges a
# variable asked, to 5 %):
#   random500 .. random4000  the random graph (1.5 true edges a variable), 1.5 edges a variable
#   chain1000                the chain, 1.5 edges a variable
#   stock                    huge's stockdata, the correlation of the 1257 x 452 daily log
#                            returns, rho = 0.05
#   dense1000                the random graph, p = 1000, about 12 edges a variable
#   stock100-RHO             the first 100 rows of the log returns (p = 452 > N = 100),
#                            their correlation, rho = 0.05, 0.1, 0.2, 0.3, 0.4, 0.5
#   dense35                  the random graph, p = 1000, 35 % of the pairs edges, with glasso
#   illcond                  bench/illconditioned.R's 10 x 60 raw covariances at rho 0.01,
#                            seeds 1 .. 10 of "seq" and "rand": exactness only, one line
#                            of worst cases
#
# Columns of dornelt's fit (the last timed one; bench/exact.R's measures): status, the
# certified gap, gapR the gap recomputed here in plain R from the returned pair, (f(X) -
# log det U - p) / max(1, |f(X)|) with Cholesky log determinants (sparse for a sparse X),
# invSc max |D (X U - I) D^-1|, D = diag(S)^1/2 (the pair on the unit-diagonal scale),
# edges (pairs of fit$support) and supMis, the pairs outside fit$undecided whose
# membership of the support differs from glasso's at thr 1e-12 on the unit-diagonal
# rescaling (problems with p <= ref-max-p, the 35 % one apart; references cached), und
# the undecided pairs.  Then the time growth from p = 1000 to 4000 of the random graphs:
# the least-squares slope of log seconds on log p, and the slope between the end points.

local({
  here <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1]))
  here <- if (is.na(here)) "bench" else here
  source(file.path(here, "compare.R"))
  source(file.path(here, "exact.R"))
})

fastestArgs <- function(args) {
  opt <- list(reps = 3L, repsLarge = 1L, only = "", refMaxP = 1000,
              solvers = c("dornelt_default", "glassoFast", "huge_core"), csv = "")
  for (a in args) {
    kv <- strsplit(sub("^--", "", a), "=", fixed = TRUE)[[1]]
    val <- if (length(kv) > 1) kv[[2]] else ""
    switch(kv[[1]],
           reps = opt$reps <- as.integer(val),
           "reps-large" = opt$repsLarge <- as.integer(val),
           only = opt$only <- val,
           solvers = opt$solvers <- strsplit(val, ",")[[1]],
           "ref-max-p" = opt$refMaxP <- as.numeric(val),
           csv = opt$csv <- val,
           stop("unknown option ", a))
  }
  opt
}

# The problems, each a function building list(name, S, rho, N, ...) (large = reps-large;
# extra = peers beyond the default ones; ref = whether a glasso reference is affordable).
fastestProblems <- function() {
  edges <- function(name, p, graph, e, large = p >= 3000, extra = character(), ref = TRUE)
    list(name = name, make = function() {
      pr <- edgesProblem(p, graph, e)
      c(pr, list(name = name, large = large, extra = extra, ref = ref))
    })
  stockSlice <- function(rho) list(name = sprintf("stock100-%g", rho), make = function() {
    S <- stats::cor(stockReturns()[1:100, ])
    list(name = sprintf("stock100-%g", rho), p = ncol(S), graph = "stock100", N = 100L,
         S = (S + t(S)) / 2, rho = rho, large = FALSE, extra = character(), ref = TRUE)
  })
  c(lapply(c(500, 1000, 2000, 3000, 4000), function(p)
      edges(sprintf("random%d", p), p, "random", 1.5)),
    list(edges("chain1000", 1000, "chain", 1.5),
         list(name = "stock", make = function() {
           S <- stats::cor(stockReturns())
           list(name = "stock", p = ncol(S), graph = "stock", N = 1257L, S = (S + t(S)) / 2,
                rho = 0.05, large = FALSE, extra = character(), ref = TRUE)
         }),
         edges("dense1000", 1000, "random", 12)),
    lapply(c(0.05, 0.1, 0.2, 0.3, 0.4, 0.5), stockSlice),
    list(edges("dense35", 1000, "random", 0.35 * 999 / 2, large = TRUE,
               extra = "glasso_default", ref = FALSE),
         list(name = "illcond", make = function() list(name = "illcond"))))
}

# glasso's reference at thr 1e-12 (exact.R's glassoReference), cached by problem name.
cachedReference <- function(pr) {
  path <- file.path(benchCacheDir(), sprintf("fastest-ref-%s.rds", pr$name))
  if (file.exists(path)) return(readRDS(path))
  ref <- glassoReference(pr$S, widthMatrix(pr$rho, pr$p, TRUE), TRUE)
  saveRDS(ref, path)
  ref
}

# The exactness of dornelt's fit on the 20 ill-conditioned cases: worst values.
illconditionedRow <- function() {
  rows <- NULL
  for (kind in c("seq", "rand")) for (s in 1:10) {
    cs <- illConditionedCase(kind, s)
    t <- system.time(fit <- suppressWarnings(Dornelt::dornelt(cs$S, cs$rho, threads = 1)))
    R <- widthMatrix(cs$rho, 60, TRUE)
    m <- pairExactness(cs$S, R, fit, glassoReference(cs$S, R, TRUE))
    rows <- rbind(rows, data.frame(kind = kind, seed = s, seconds = t[["elapsed"]],
                                   status = fit$status, gap = fit$gap, gapR = m$gapR,
                                   invSc = m$invSc, supMis = m$supMis, und = m$und,
                                   subopt = m$subopt))
  }
  rows
}

fastestRow <- function(pr, opt) {
  solvers <- solverTable(list(solvers = c(opt$solvers, pr$extra)))
  pr$reps <- if (pr$large) opt$repsLarge else opt$reps
  res <- benchProblem(pr, solvers, list(reps = pr$reps, repsLarge = pr$reps, target = Inf))
  sec <- setNames(res$seconds, res$solver)
  peersHere <- setdiff(names(sec), "dornelt_default")
  fast <- peersHere[which.min(sec[peersHere])]
  fit <- attr(res, "last")$dornelt_default$result$fit
  R <- widthMatrix(pr$rho, pr$p, TRUE)
  ref <- if (pr$ref && pr$p <= opt$refMaxP) cachedReference(pr) else NULL
  m <- pairExactness(pr$S, R, fit, ref)
  data.frame(problem = pr$name, p = pr$p, N = pr$N, rho = pr$rho, reps = pr$reps,
             dornelt = sec[["dornelt_default"]],
             glassoFast = if ("glassoFast" %in% names(sec)) sec[["glassoFast"]] else NA,
             huge = if ("huge_core" %in% names(sec)) sec[["huge_core"]] else NA,
             glasso = if ("glasso_default" %in% names(sec)) sec[["glasso_default"]] else NA,
             ratio = sec[["dornelt_default"]] / sec[[fast]], fastest = fast,
             status = fit$status, gap = fit$gap, gapR = m$gapR, invSc = m$invSc,
             edges = sum(fit$support[upper.tri(fit$support)]) / pr$p,
             supMis = if (is.null(m$supMis)) NA_integer_ else m$supMis, und = m$und,
             stringsAsFactors = FALSE)
}

printFastest <- function(res) {
  e <- function(x) ifelse(is.na(x), "-", sprintf("%.1e", x))
  s <- function(x) ifelse(is.na(x), "-", sprintf("%.3f", x))
  fmt <- "%-15s %5s %5s %6s %4s %9s %10s %9s %9s %8s %-10s %-11s %8s %8s %8s %6s %6s %5s\n"
  cat(sprintf(fmt, "problem", "p", "N", "rho", "reps", "dornelt", "glassoFast", "huge core",
              "glasso", "d/fast", "fastest", "status", "gap", "gapR", "invSc", "edges/p",
              "supMis", "und"))
  for (i in seq_len(nrow(res))) {
    r <- res[i, ]
    cat(sprintf(fmt, r$problem, r$p, r$N, sprintf("%.4g", r$rho), r$reps, s(r$dornelt),
                s(r$glassoFast), s(r$huge), s(r$glasso), sprintf("%.2f", r$ratio),
                sub("_default|_core", "", r$fastest), r$status, e(r$gap), e(r$gapR),
                e(r$invSc), sprintf("%.2f", r$edges),
                ifelse(is.na(r$supMis), "-", r$supMis), r$und))
  }
}

# The slope of log seconds on log p over the random graphs from p = 1000 to 4000.
printGrowth <- function(res) {
  g <- res[grepl("^random[0-9]+$", res$problem) & res$p >= 1000, ]
  if (nrow(g) < 2 || !any(g$p == 1000) || !any(g$p == 4000)) return(invisible())
  cat("\nTime growth, random graphs p = 1000 .. 4000: seconds ~ p^k\n")
  for (s in c("dornelt", "glassoFast", "huge")) {
    ok <- !is.na(g[[s]])
    if (sum(ok) < 2) next
    k <- unname(stats::coef(stats::lm(log(g[[s]][ok]) ~ log(g$p[ok])))[2])
    ends <- log(g[[s]][g$p == 4000] / g[[s]][g$p == 1000]) / log(4)
    cat(sprintf("  %-10s k = %.2f (least squares over p = %s), %.2f (end points)\n", s, k,
                paste(g$p[ok], collapse = ", "), ends))
  }
}

mainFastest <- function() {
  opt <- fastestArgs(commandArgs(trailingOnly = TRUE))
  cat("Command: OMP_THREAD_LIMIT=1 R_LIBS=", Sys.getenv("R_LIBS"), " Rscript bench/fastest.R ",
      paste(shQuote(commandArgs(trailingOnly = TRUE)), collapse = " "), "\n", sep = "")
  if (Sys.getenv("OMP_THREAD_LIMIT") != "1") stop("run with OMP_THREAD_LIMIT=1 (one thread)")
  options(Dornelt.threads = 1L)
  cat(sprintf("Dornelt %s from %s; nproc %s; load %s\n", utils::packageVersion("Dornelt"),
              dirname(find.package("Dornelt")), parallel::detectCores(),
              paste(readLines("/proc/loadavg"), collapse = " ")))
  # a first small fit of each solver, so that no timing counts loading a package
  warm <- makeProblem(50, "random", 2)
  for (s in solverTable(list(solvers = c(opt$solvers, "glasso_default")))) s$fit(warm$S, warm$rho, NA)
  res <- NULL
  ill <- NULL
  for (pp in fastestProblems()) {
    if (nzchar(opt$only) && !grepl(opt$only, pp$name)) next
    if (pp$name == "illcond") {
      ill <- illconditionedRow()
      next
    }
    pr <- pp$make()
    row <- fastestRow(pr, opt)
    message(sprintf("%s: dornelt %.3g s, ratio %.3g (%s), %s", row$problem, row$dornelt,
                    row$ratio, row$fastest, row$status))
    if (nzchar(opt$csv)) utils::write.table(row, opt$csv, sep = ",", row.names = FALSE,
                                            col.names = !file.exists(opt$csv),
                                            append = file.exists(opt$csv))
    res <- rbind(res, row)
  }
  cat(sprintf("\nMedian seconds, one thread; d/fast = dornelt / the fastest peer (%s)\n",
              paste(setdiff(opt$solvers, "dornelt_default"), collapse = ", ")))
  if (!is.null(res)) {
    printFastest(res)
    printGrowth(res)
  }
  if (!is.null(ill)) {
    cat(sprintf(paste("\nIll-conditioned 10 x 60 raw covariances, rho 0.01, 20 fits: %d",
                      "converged; worst gap %.1e, |gapR| %.1e, invSc %.1e, subopt %.1e;",
                      "supMis %d in all, und %d; %.2f to %.2f s a fit\n"),
                sum(ill$status == "converged"), max(ill$gap), max(abs(ill$gapR)),
                max(ill$invSc), max(ill$subopt), sum(ill$supMis), sum(ill$und),
                min(ill$seconds), max(ill$seconds)))
  }
  invisible(res)
}

if (sys.nframe() == 0L) mainFastest()
