# Peak memory of one fit, in units of an n-by-n matrix of doubles (8 p^2 bytes).
#
#   Rscript bench/memory.R [p] [--solvers=dornelt,dornelt_noscreen,glasso,huge] [--graph=random]
#                          [--edges=1.5]
#
# dornelt is dornelt(S, rho) with its defaults (native fit, tol = 1e-7, screening);
# dornelt_noscreen the same with screen = FALSE; dornelt_raw the same on the problem as a
# raw covariance (S times s_i s_j for seeded variable scales s = exp(N(0, 0.5^2)), rho a
# number times the median s^2); dornelt_blocks the same on the problem cut into two
# unrelated halves (S_ij = 0 between them), which screening and the certificate take
# block by block; glasso and glassoFast run at
# their default thr, huge is huge's native glasso entry.
#
#   Rscript bench/memory.R [p] --stages [--graph=random]
#
# R's "max used" vector memory, in the same units, of the steps of a native fit run one
# by one in a fresh process: the cold start, the barrier's .Call, the certificate of its
# matrices, and dornelt(S, rho) as a whole (native scratch not counted).
#
# The problem is problems.R's makeProblem (rho from chooseRho, with glasso's reference
# solution, computed once and cached), or with --edges=k edgesProblem's: the rho of k
# edges a variable (as bench/fastest.R and bench/threads.R), without a reference fit, for
# large p.
#
# Every fit runs in a fresh R process: it loads the packages and the problem of
# problems.R (S and nothing else kept), collects garbage, resets the kernel's peak
# resident set (writing 5 to /proc/self/clear_refs), and then reads VmHWM after the
# fit.  "above baseline" = (VmHWM after the fit - VmRSS before it) / (8 p^2).  Before
# that, the same solver fits a 10-variable problem, so that loading its code is not
# counted.
# R's own view is printed too: the most vector memory R had in use during the fit
# (gc()'s "max used", reset before the fit), which leaves out native scratch.

scriptPath <- function() {
  f <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])
  if (is.na(f)) "bench/memory.R" else f
}

statusKb <- function(field) {
  line <- grep(paste0("^", field, ":"), readLines("/proc/self/status"), value = TRUE)
  as.numeric(gsub("[^0-9]", "", line))
}

fitter <- function(solver) {
  switch(solver,
    dornelt = function(S, rho) Dornelt::dornelt(S, rho)$precision,
    dornelt_noscreen = function(S, rho) Dornelt::dornelt(S, rho, screen = FALSE)$precision,
    dornelt_raw = function(S, rho) Dornelt::dornelt(S, rho)$precision,
    dornelt_blocks = function(S, rho) Dornelt::dornelt(S, rho)$precision,
    glasso = function(S, rho) glasso::glasso(S, rho, penalize.diagonal = TRUE)$wi,
    glassoFast = function(S, rho) glassoFast::glassoFast(S, rho)$wi,
    huge = function(S, rho) .Call("_huge_hugeglasso", S, rho, FALSE, FALSE, FALSE,
                                  PACKAGE = "huge")$icov[[1]],
    stop("unknown solver ", solver))
}

# The problem of a run: makeProblem's, or edgesProblem's at `edges` a variable (not NA).
memoryProblem <- function(p, graph, edges) {
  if (is.na(edges)) makeProblem(p, graph, 2) else edgesProblem(p, graph, edges)
}

child <- function(solver, p, graph, edges = NA) {
  source(file.path(dirname(scriptPath()), "problems.R"))
  fit <- fitter(solver)
  pkg <- switch(solver, glasso = "glasso", glassoFast = "glassoFast", huge = "huge", "Dornelt")
  loadNamespace(pkg)
  prob <- memoryProblem(p, graph, edges)
  S <- prob$S
  rho <- prob$rho
  rm(prob)
  if (solver == "dornelt_raw") {
    set.seed(7)
    s <- exp(stats::rnorm(p, 0, 0.5))
    S <- S * outer(s, s)
    rho <- rho * stats::median(s)^2
    rm(s)
  }
  if (solver == "dornelt_blocks") {  # two unrelated halves: the certificate's blocks
    h <- p %/% 2
    S[1:h, (h + 1):p] <- 0
    S[(h + 1):p, 1:h] <- 0
  }
  # A first fit of a small problem loads the solver's own code (a package's functions
  # come from its lazy-load database on first use: some 1.4 MB for Dornelt, 0.17 of a
  # matrix at p = 1000), which is not the fit's memory.
  set.seed(1)
  invisible(fit(stats::cov(matrix(stats::rnorm(400), 40)), 0.1))
  invisible(gc(reset = TRUE))
  base <- statusKb("VmRSS")
  reset <- tryCatch({ writeLines("5", "/proc/self/clear_refs"); TRUE },
                    error = function(e) FALSE)
  hwm0 <- statusKb("VmHWM")
  gc0 <- gc(reset = TRUE)
  t <- system.time(X <- fit(S, rho))[["elapsed"]]
  hwm <- statusKb("VmHWM")
  g <- gc()
  # column 6 of gc()'s matrix is "max used" in Mb (Ncells row 1, Vcells row 2)
  rMax <- g[2, 6] - gc0[2, 2]
  unit <- 8 * p^2 / 1024^2
  cat(sprintf("%-17s %5d %8.1f %8.1f %8.1f %10.2f %12.2f %7.2f %s\n", solver, p,
              base / 1024, hwm / 1024, (hwm - base) / 1024, (hwm - base) / 1024 / unit,
              rMax / unit, t, if (reset) "" else "(peak not reset: baseline peak may be higher)"))
  if (!reset && hwm0 > base) cat("  VmHWM before the fit already", hwm0 / 1024, "MB\n")
}

stages <- function(p, graph, edges = NA) {
  source(file.path(dirname(scriptPath()), "problems.R"))
  ns <- asNamespace("Dornelt")
  prob <- memoryProblem(p, graph, edges)
  S <- prob$S
  rho <- prob$rho
  rm(prob)
  unit <- 8 * p^2 / 1024^2
  peak <- function(label, expr) {
    g0 <- gc(reset = TRUE)
    force(expr)
    g <- gc()
    cat(sprintf("%-42s %8.2f\n", label, (g[2, 6] - g0[2, 2]) / unit))
    invisible(expr)
  }
  cat(sprintf("p = %d, %s graph, N = 2p: R max used above the start, in %.2f MB matrices\n",
              p, graph, unit))
  res <- peak("newtonCall(S, NULL, NULL, rho, 1000)", ns$newtonCall(S, NULL, NULL, rho, 1000L))
  U <- res$U
  X <- res$X
  rm(res)
  peak("certifyFit(S, rho, U, X, checked = TRUE)", ns$certifyFit(S, rho, U, X, checked = TRUE))
  rm(U, X)
  peak("dornelt(S, rho)", Dornelt::dornelt(S, rho))
}

main <- function() {
  args <- commandArgs(trailingOnly = TRUE)
  if (length(args) && args[[1]] == "--child") {
    return(child(args[[2]], as.numeric(args[[3]]), args[[4]], as.numeric(args[[5]])))
  }
  if (length(args) && args[[1]] == "--stages-child") {
    return(stages(as.numeric(args[[2]]), args[[3]], as.numeric(args[[4]])))
  }
  p <- 1000
  solvers <- c("dornelt", "dornelt_noscreen", "glasso", "huge")
  graph <- "random"
  edges <- NA
  doStages <- FALSE
  for (a in args) {
    if (a == "--stages") doStages <- TRUE
    else if (grepl("^--solvers=", a)) solvers <- strsplit(sub("^--solvers=", "", a), ",")[[1]]
    else if (grepl("^--graph=", a)) graph <- sub("^--graph=", "", a)
    else if (grepl("^--edges=", a)) edges <- as.numeric(sub("^--edges=", "", a))
    else p <- as.numeric(a)
  }
  if (doStages) {
    out <- system2(file.path(R.home("bin"), "Rscript"),
                   c(shQuote(scriptPath()), "--stages-child", p, graph, edges), stdout = TRUE)
    return(cat(out, sep = "\n"))
  }
  cat(sprintf("p = %d, %s graph, N = 2p%s; one n-by-n matrix = %.2f MB\n", p, graph,
              if (is.na(edges)) "" else sprintf(", rho of %g edges a variable", edges),
              8 * p^2 / 1024^2))
  cat(sprintf("%-17s %5s %8s %8s %8s %10s %12s %7s\n", "solver", "p", "RSS0 MB", "peak MB",
              "extra MB", "matrices", "R max used", "seconds"))
  for (s in solvers) {
    if (s %in% c("dornelt", "dornelt_noscreen", "dornelt_raw", "dornelt_blocks") &&
        !requireNamespace("Dornelt", quietly = TRUE)) {
      cat(sprintf("%-17s skipped: Dornelt not installed\n", s))
      next
    }
    out <- system2(file.path(R.home("bin"), "Rscript"),
                   c(shQuote(scriptPath()), "--child", s, p, graph, edges), stdout = TRUE)
    cat(out, sep = "\n")
  }
}

main()
