# The default fit against the peers' defaults at large p (2000, 3000), where the tight
# reference solves of problems.R would take hours: the problems are those of problems.R
# (same graphs, seeds and samples) with rho at the 96 % quantile of |S_ij| (the first
# value chooseRho tries, which it kept at every p <= 1000), and each fit is scored by
# its objective against the best objective of the fits of the same run.
#
#   Rscript bench/scaling.R [p ...] [--graphs=random,chain] [--n=2] [--reps=1]
#          [--solvers=dornelt_default,glasso_default,glassoFast,huge_core] [--csv=FILE]
#
# Solvers are those of compare.R --defaults (dornelt_default is dornelt(S, rho) with no
# other argument; run under OMP_THREAD_LIMIT=1 for one thread).  Every timed fit appends
# its row to the CSV at once, so that a long run can be read while it goes on; the
# solvers run in an order rotated by one per repetition, all in this one process.

local({
  here <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1]))
  source(file.path(if (is.na(here)) "bench" else here, "compare.R"))
})

scalingProblem <- function(p, graph, nOverP = 2, seed = 1L) {
  key <- sprintf("scale-p%d-%s-N%gp-s%d.rds", p, graph, nOverP, seed)
  path <- file.path(benchCacheDir(), key)
  if (file.exists(path)) return(readRDS(path))
  drawn <- sampleProblem(p, graph, nOverP, seed)
  S <- drawn$S
  rho <- signif(unname(stats::quantile(abs(S[upper.tri(S)]), 0.96)), 4)
  prob <- list(p = p, graph = graph, N = drawn$N, seed = seed, S = S, rho = rho)
  saveRDS(prob, path)
  prob
}

if (sys.nframe() == 0L) {
  args <- commandArgs(trailingOnly = TRUE)
  num <- suppressWarnings(as.numeric(args))
  ps <- if (any(!is.na(num))) num[!is.na(num)] else c(2000, 3000)
  graphs <- "random"; nOverP <- 2; reps <- 1L; csv <- ""
  solvers <- defaultCalls
  for (a in args[is.na(num)]) {
    kv <- strsplit(sub("^--", "", a), "=", fixed = TRUE)[[1]]
    switch(kv[[1]],
           graphs = graphs <- strsplit(kv[[2]], ",")[[1]],
           n = nOverP <- as.numeric(kv[[2]]),
           reps = reps <- as.integer(kv[[2]]),
           solvers = solvers <- strsplit(kv[[2]], ",")[[1]],
           csv = csv <- kv[[2]],
           stop("unknown option ", a))
  }
  table <- solverTable(list(solvers = solvers))
  for (p in ps) for (graph in graphs) {
    prob <- scalingProblem(p, graph, nOverP)
    rows <- list()
    for (rep in seq_len(reps)) {
      ord <- names(table)[(seq_along(table) + rep - 2L) %% length(table) + 1L]
      for (s in ord) {
        gc(FALSE)
        t <- system.time(res <- table[[s]]$fit(prob$S, prob$rho, NA))[["elapsed"]]
        row <- data.frame(p = p, graph = graph, N = prob$N, rho = prob$rho, solver = s,
                          rep = rep, seconds = t, f = objective(prob$S, res$X, prob$rho),
                          nnzPct = offdiagNnzPct(res$X), info = res$info,
                          stringsAsFactors = FALSE)
        rows[[length(rows) + 1L]] <- row
        cat(sprintf("p %d %s %-16s rep %d %9.2f s  f %.12g  nnz%% %.2f  %s\n", p, graph, s,
                    rep, t, row$f, row$nnzPct, row$info))
        if (nzchar(csv)) utils::write.table(row, csv, sep = ",", append = file.exists(csv),
                                            col.names = !file.exists(csv), row.names = FALSE)
      }
    }
    d <- do.call(rbind, rows)
    fBest <- min(d$f)
    med <- tapply(d$seconds, d$solver, stats::median)
    rel <- tapply((d$f - fBest) / abs(fBest), d$solver, max)
    cat(sprintf("\np = %d %s, rho %g: median seconds, relative objective above the best\n",
                p, graph, prob$rho))
    for (s in names(med)) {
      cat(sprintf("  %-16s %9.2f  %.2e  %s\n", s, med[[s]], rel[[s]],
                  if ("dornelt_default" %in% names(med) && s != "dornelt_default")
                    sprintf("dornelt / %s = %.3f", s, med[["dornelt_default"]] / med[[s]])
                  else ""))
    }
  }
}
