# Times dornelt() against glasso, glassoFast and huge's glasso on the seeded problems of
# problems.R and on huge's stock returns, every solver measured by its relative
# suboptimality (f(X) - f*) / |f*| against the problem's certified reference f*, target 1e-6.
#
#   dornelt          dornelt(S, rho, tol = 1e-6): a certified relative gap <= 1e-6 bounds
#                    the suboptimality by 1e-6 (the fit itself goes on to rounding)
#   glasso           glasso at its default thr (1e-4), penalize.diagonal = TRUE, maxit = 1e5
#   glasso_tuned     glasso at the loosest thr of 1e-4, 1e-5, ..., 1e-10 that reaches 1e-6
#   glassoFast       glassoFast::glassoFast(S, rho) at its default thr (1e-4); it always
#                    penalises the diagonal (its W_ii = S_ii + rho)
#   huge             huge::huge.glasso(S, rho, scr = FALSE, verbose = FALSE), the cheapest
#                    documented call of huge's glasso (penalised diagonal, fixed tolerance)
#   huge_core        the native entry that huge.glasso() calls, without its two gc() calls
#   (also selectable: huge_wrapper = huge::huge(), huge_scr = huge_core with screening,
#    glassoFast_tuned = glassoFast on the ladder of glasso_tuned, and the calls of
#    --defaults below)
#
#   Rscript bench/compare.R [p ...] [--stock | --stock-only] [--reps=3] [--reps-large=1]
#          [--graphs=chain,random] [--n=2,0.5] [--solvers=...] [--target=1e-6]
#          [--csv=FILE] [--budget=120] [--fix=solver:tol,...] [--defaults]
#   Rscript bench/compare.R --from-csv=FILE[,FILE...]   reprints the tables of saved rows
#
# --defaults: every solver called as a new user would, with no argument but S and rho:
#
#   dornelt_default  dornelt(S, rho)
#   glasso_default   glasso::glasso(S, rho)         (thr 1e-4, maxit 1e4, diagonal penalised)
#   glassoFast       glassoFast::glassoFast(S, rho)  (thr 1e-4, maxIt 1e4)
#   huge_core        huge's native glasso entry, as above
#
# and the table has one row per problem: the four median times, dornelt/glasso and
# dornelt/fastest (the fastest of the three peers at their defaults, whatever accuracy
# they reached; the accuracy table below it shows what each call reached).
#
# Sizes default to 200 500 (1000 and 2000 are optional: `compare.R 1000 2000`; building
# their references takes minutes); --stock adds the stock problem (p = 452), --stock-only
# times it alone (for more repetitions of the one problem closest to parity).  Problems
# with p <= 500 are timed reps times, larger ones reps-large times, the solvers in an
# order rotated by one per repetition, all in this one R process; the median is kept.
# A fit under 0.2 s is repeated within one repetition until 0.2 s have passed and the
# mean is taken.  Tolerance searches run before the timed repetitions; a solver whose
# single run took more than budget seconds is not tightened further.  --fix=glasso_tuned:1e-6
# skips the search for that solver.  The package Dornelt is loaded from the library
# path (R_LIBS); without dornelt() the peers alone are timed.

local({
  here <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1]))
  source(file.path(if (is.na(here)) "bench" else here, "problems.R"))
})

parseArgs <- function(args) {
  opt <- list(p = c(200, 500), stock = FALSE, defaults = FALSE, reps = 3L, repsLarge = 1L,
              graphs = c("chain", "random"), n = c(2, 0.5),
              solvers = c("dornelt", "glasso", "glasso_tuned", "glassoFast",
                          "huge", "huge_core"),
              target = 1e-6, csv = "", budget = 120, fix = list())
  num <- suppressWarnings(as.numeric(args))
  if (any(!is.na(num))) opt$p <- num[!is.na(num)]
  for (a in args[is.na(num)]) {
    kv <- strsplit(sub("^--", "", a), "=", fixed = TRUE)[[1]]
    val <- if (length(kv) > 1) kv[[2]] else ""
    switch(kv[[1]],
           reps = opt$reps <- as.integer(val),
           "reps-large" = opt$repsLarge <- as.integer(val),
           stock = opt$stock <- TRUE,
           "stock-only" = { opt$stock <- TRUE; opt$p <- numeric(0) },
           graphs = opt$graphs <- strsplit(val, ",")[[1]],
           n = opt$n <- as.numeric(strsplit(val, ",")[[1]]),
           solvers = opt$solversGiven <- strsplit(val, ",")[[1]],
           target = opt$target <- as.numeric(val),
           csv = opt$csv <- val,
           budget = opt$budget <- as.numeric(val),
           "from-csv" = opt$fromCsv <- strsplit(val, ",")[[1]],
           defaults = opt$defaults <- TRUE,
           fix = for (f in strsplit(val, ",")[[1]]) {
             st <- strsplit(f, ":", fixed = TRUE)[[1]]
             opt$fix[[st[[1]]]] <- as.numeric(st[[2]])
           },
           stop("unknown option ", a))
  }
  if (opt$defaults) opt$solvers <- defaultCalls
  if (!is.null(opt$solversGiven)) opt$solvers <- opt$solversGiven
  opt
}

# The calls of --defaults, in the order of its table's columns.
defaultCalls <- c("dornelt_default", "glasso_default", "glassoFast", "huge_core")

haveDornelt <- function() {
  requireNamespace("Dornelt", quietly = TRUE) &&
    exists("dornelt", envir = asNamespace("Dornelt"), inherits = FALSE)
}

# Each solver: fit(S, rho, tol) -> list(X, info, gap); tol: the tolerance it runs at
# (NA: none to set); tols: the ladder searched for the loosest tolerance that reaches
# the target, NULL for none.
solverTable <- function(opt) {
  ladder <- 10^-(4:10)
  dorneltWith <- function(...) {
    extra <- list(...)
    list(tol = 1e-6, tols = NULL,
         fit = function(S, rho, tol) {
           r <- suppressWarnings(do.call(Dornelt::dornelt, c(list(S, rho, tol = tol), extra)))
           list(X = r$precision, gap = r$gap,
                info = sprintf("calls=%d %s", r$calls, r$status))
         })
  }
  glassoFit <- function(S, rho, tol) {
    r <- if (is.na(tol)) glasso::glasso(S, rho, penalize.diagonal = TRUE, maxit = 1e5)
         else glasso::glasso(S, rho, penalize.diagonal = TRUE, thr = tol, maxit = 1e5)
    list(X = r$wi, gap = NA, info = sprintf("niter=%d", r$niter))
  }
  glassoFastFit <- function(S, rho, tol) {
    r <- if (is.na(tol)) glassoFast::glassoFast(S, rho)
         else glassoFast::glassoFast(S, rho, thr = tol)
    list(X = r$wi, gap = NA, info = sprintf("niter=%d", as.integer(r$niter)))
  }
  all <- list(
    dornelt = dorneltWith(),
    # the calls of --defaults: S and rho, nothing else
    dornelt_default = list(tol = NA, tols = NULL,
                           fit = function(S, rho, tol) {
                             r <- suppressWarnings(Dornelt::dornelt(S, rho))
                             list(X = r$precision, gap = r$gap,
                                  info = sprintf("calls=%d %s", r$calls, r$status), fit = r)
                           }),
    glasso_default = list(tol = NA, tols = NULL,
                          fit = function(S, rho, tol) {
                            r <- glasso::glasso(S, rho)
                            list(X = r$wi, gap = NA, info = sprintf("niter=%d", r$niter))
                          }),
    glassoFast = list(tol = NA, tols = NULL, fit = glassoFastFit),
    glassoFast_tuned = list(tol = NA, tols = ladder, fit = glassoFastFit),
    glasso = list(tol = NA, tols = NULL, fit = glassoFit),
    glasso_tuned = list(tol = NA, tols = ladder, fit = glassoFit),
    # huge's glasso penalises the diagonal (its W_ii = S_ii + rho) and takes no
    # tolerance.  huge.glasso() calls gc() twice around the solve; huge_core times the
    # native entry it calls, huge_wrapper the general huge().
    huge = list(tol = NA, tols = NULL,
                fit = function(S, rho, tol) {
                  r <- huge::huge.glasso(S, lambda = rho, scr = FALSE, verbose = FALSE)
                  list(X = r$icov[[1]], gap = NA, info = "")
                }),
    huge_core = list(tol = NA, tols = NULL, fit = function(S, rho, tol) hugeCore(S, rho, FALSE)),
    huge_scr = list(tol = NA, tols = NULL, fit = function(S, rho, tol) hugeCore(S, rho, TRUE)),
    huge_wrapper = list(tol = NA, tols = NULL,
                        fit = function(S, rho, tol) {
                          r <- huge::huge(S, lambda = rho, method = "glasso", scr = FALSE,
                                          verbose = FALSE)
                          list(X = r$icov[[1]], gap = NA, info = "")
                        }))
  keep <- intersect(opt$solvers, names(all))
  avail <- vapply(keep, function(s) switch(s,
    dornelt = , dornelt_default = haveDornelt(),
    glasso = , glasso_tuned = , glasso_default = requireNamespace("glasso", quietly = TRUE),
    glassoFast = , glassoFast_tuned = requireNamespace("glassoFast", quietly = TRUE),
    huge = , huge_core = , huge_scr = , huge_wrapper = requireNamespace("huge", quietly = TRUE)), logical(1))
  for (s in keep[!avail]) message("skipping ", s, ": not available")
  all[keep[avail]]
}

hugeCore <- function(S, rho, scr) {
  r <- .Call("_huge_hugeglasso", S, rho, scr, FALSE, FALSE, PACKAGE = "huge")
  list(X = r$icov[[1]], gap = NA, info = "")
}

# One timed fit.  A fit faster than minTime seconds is repeated until the repetitions
# together take minTime, and their mean is returned (the clock ticks in milliseconds),
# with the last repetition's result (result: the solver's list).  Without prob$fstar
# (a problem with no reference) subopt is NA and f(X) is not evaluated.
runOnce <- function(solver, prob, tol, minTime = 0.2) {
  gc(FALSE)
  k <- 0L
  t0 <- proc.time()[["elapsed"]]
  repeat {
    res <- solver$fit(prob$S, prob$rho, tol)
    k <- k + 1L
    t <- proc.time()[["elapsed"]] - t0
    if (t >= minTime) break
  }
  subopt <- if (is.null(prob$fstar)) NA_real_
            else (objective(prob$S, res$X, prob$rho) - prob$fstar) / abs(prob$fstar)
  list(seconds = t / k, subopt = subopt, info = res$info, gap = res$gap, inner = k,
       result = res)
}

# The loosest tolerance of the ladder that reaches the target.
findTolerance <- function(solver, prob, opt, fixed = NULL) {
  if (!is.null(fixed)) return(list(tol = fixed, reached = NA, subopt = NA))
  if (is.null(solver$tols)) return(list(tol = solver$tol, reached = NA, subopt = NA))
  r <- NULL
  for (tol in solver$tols) {
    r <- runOnce(solver, prob, tol)
    if (r$subopt <= opt$target) return(list(tol = tol, reached = TRUE, subopt = r$subopt))
    if (r$seconds > opt$budget) break
  }
  list(tol = tol, reached = FALSE, subopt = r$subopt)
}

benchProblem <- function(prob, solvers, opt) {
  use <- solvers
  reps <- if (!is.null(prob$reps)) prob$reps else if (prob$p <= 500) opt$reps else opt$repsLarge
  tols <- lapply(names(use), function(s) findTolerance(use[[s]], prob, opt, opt$fix[[s]]))
  names(tols) <- names(use)
  times <- setNames(replicate(length(use), numeric(), simplify = FALSE), names(use))
  last <- list()
  for (rep in seq_len(reps)) {
    ord <- names(use)[(seq_along(use) + rep - 2L) %% length(use) + 1L]   # rotate
    for (s in ord) {
      r <- runOnce(use[[s]], prob, tols[[s]]$tol)
      times[[s]] <- c(times[[s]], r$seconds)
      last[[s]] <- r
    }
  }
  # the row of each solver; attribute "last": its last runOnce (with its result)
  structure(data.frame(p = prob$p, graph = prob$graph, N = prob$N, rho = prob$rho,
             nnzPct = if (is.null(prob$nnzPct)) NA_real_ else prob$nnzPct, solver = names(use),
             seconds = vapply(times, stats::median, 0),
             tol = vapply(tols, function(x) x$tol, 0),
             reached = vapply(names(use), function(s) last[[s]]$subopt <= opt$target, TRUE),
             subopt = vapply(last, function(x) x$subopt, 0),
             gap = vapply(last, function(x) as.numeric(x$gap), 0),
             info = vapply(last, function(x) x$info, ""),
             reps = reps, row.names = NULL, stringsAsFactors = FALSE), last = last)
}

peers <- c("glasso", "glasso_tuned", "glasso_default", "glassoFast", "glassoFast_tuned", "huge",
           "huge_core", "huge_scr", "huge_wrapper")

# The table of --defaults: one row per problem, the median seconds of the four default
# calls, dornelt / glasso and dornelt / the fastest peer (at its default accuracy, which
# the accuracy table shows; "*" marks a call that missed the target).
printDefaults <- function(res, opt) {
  key <- unique(res[c("p", "graph", "N", "rho")])
  labels <- c(dornelt_default = "dornelt default", glasso_default = "glasso default",
              glassoFast = "glassoFast default", huge_core = "huge core")
  cols <- intersect(names(labels), unique(res$solver))
  peersHere <- setdiff(cols, "dornelt_default")
  cat(sprintf(paste("\nDefault calls: median seconds (reps as in the tables below); * = relative",
                    "suboptimality above %g\n"), opt$target))
  hdr <- sprintf("%-30s", "problem")
  for (s in cols) hdr <- paste(hdr, sprintf("%18s", labels[[s]]))
  hdr <- paste(hdr, sprintf("%15s %15s  %s", "dornelt/glasso", "dornelt/fastest", "fastest"))
  cat(hdr, "\n")
  for (i in seq_len(nrow(key))) {
    k <- key[i, ]
    here <- res[res$p == k$p & res$graph == k$graph & res$N == k$N, ]
    sec <- setNames(here$seconds, here$solver)
    ok <- setNames(here$reached, here$solver)
    line <- sprintf("%-30s", sprintf("%s p=%d N=%d rho=%.4g", k$graph, k$p, k$N, k$rho))
    for (s in cols) line <- paste(line, if (is.na(sec[s])) sprintf("%18s", "-")
                                        else sprintf("%17.4f%s", sec[[s]],
                                                     if (isTRUE(ok[[s]])) " " else "*"))
    tp <- sec[intersect(peersHere, names(sec))]
    fast <- if (length(tp)) names(tp)[which.min(tp)] else NA
    line <- paste(line, sprintf("%15.3g %15.3g  %s",
                                sec["dornelt_default"] / sec["glasso_default"],
                                sec["dornelt_default"] / if (is.na(fast)) NA else tp[[fast]],
                                if (is.na(fast)) "-" else labels[[fast]]))
    cat(line, "\n")
  }
}

printTables <- function(res, opt) {
  solvers <- unique(res$solver)
  # the dornelt column of the ratios: dornelt, else dornelt_default
  dn <- intersect(c("dornelt", "dornelt_default"), solvers)[1]
  key <- unique(res[c("p", "graph", "N", "rho", "nnzPct")])
  cell <- function(k, s, col) {
    v <- res[res$p == k$p & res$graph == k$graph & res$N == k$N & res$solver == s, col]
    if (length(v)) v else NA
  }
  cat(sprintf(paste("\nMedian seconds; relative suboptimality target %g (* = not reached);",
                    "reps = timed repetitions\n"), opt$target))
  hdr <- sprintf("%5s %-6s %5s %7s %5s %4s", "p", "graph", "N", "rho", "nnz%", "reps")
  wid <- pmax(13L, nchar(solvers))
  names(wid) <- solvers
  for (s in solvers) hdr <- paste(hdr, sprintf("%*s", wid[[s]], s))
  ratios <- intersect(peers, solvers)
  if (!is.na(dn) && length(ratios))
    hdr <- paste(hdr, paste(sprintf("%*s", pmax(10L, nchar(c(ratios, "fastest")) + 2L),
                                    c(paste0("d/", ratios), "d/fastest")),
                            collapse = " "))
  cat(hdr, "\n")
  for (i in seq_len(nrow(key))) {
    k <- key[i, ]
    line <- sprintf("%5d %-6s %5d %7.4g %5.2f %4d", k$p, k$graph, k$N, k$rho, k$nnzPct,
                    as.integer(max(res$reps[res$p == k$p & res$graph == k$graph & res$N == k$N])))
    for (s in solvers) {
      t <- cell(k, s, "seconds")
      ok <- cell(k, s, "reached")
      line <- paste(line, if (is.na(t)) sprintf("%*s", wid[[s]], "-")
                          else sprintf("%*.4f%s", wid[[s]] - 1L, t, if (isTRUE(ok)) " " else "*"))
    }
    if (!is.na(dn) && length(ratios)) {
      td <- cell(k, dn, "seconds")
      tp <- vapply(ratios, function(s) cell(k, s, "seconds"), 0)
      ok <- vapply(ratios, function(s) isTRUE(cell(k, s, "reached")), TRUE)
      fastest <- if (any(ok)) min(tp[ok]) else NA
      line <- paste(line, paste(sprintf("%*.3g", pmax(10L, nchar(c(ratios, "fastest")) + 2L),
                                        c(td / tp, td / fastest)), collapse = " "))
    }
    cat(line, "\n")
  }
  cat("\nTolerance used / relative suboptimality reached (dornelt: certified relative gap in [])\n")
  hdr <- sprintf("%5s %-6s %5s", "p", "graph", "N")
  for (s in solvers) hdr <- paste(hdr, sprintf("%19s", s))
  cat(hdr, "\n")
  for (i in seq_len(nrow(key))) {
    k <- key[i, ]
    line <- sprintf("%5d %-6s %5d", k$p, k$graph, k$N)
    for (s in solvers) {
      tol <- cell(k, s, "tol")
      so <- cell(k, s, "subopt")
      line <- paste(line, if (is.na(so)) sprintf("%19s", "-")
                          else sprintf("%8s / %9.2e", if (is.na(tol)) "fixed"
                                       else format(tol, digits = 2), so))
      gp <- cell(k, s, "gap")
      if (!is.na(gp)) line <- paste0(line, sprintf(" [%8.2e]", gp))
    }
    cat(line, "\n")
  }
}

main <- function() {
  opt <- parseArgs(commandArgs(trailingOnly = TRUE))
  if (!is.null(opt$fromCsv)) {
    res <- do.call(rbind, lapply(opt$fromCsv, utils::read.csv, stringsAsFactors = FALSE))
    res <- res[order(res$p, res$graph, -res$N), ]
    opt$reps <- max(res$reps)
    if ("dornelt_default" %in% res$solver) printDefaults(res, opt)
    printTables(res, opt)
    return(invisible(res))
  }
  solvers <- solverTable(opt)
  if (!length(solvers)) stop("no solver available")
  grid <- problemGrid(opt$p, opt$graphs, opt$n)
  probs <- lapply(seq_len(nrow(grid)), function(r) function()
    makeProblem(grid$p[r], grid$graph[r], grid$nOverP[r]))
  if (opt$stock) probs <- c(list(makeStockProblem), probs)
  res <- NULL
  for (mk in probs) {
    prob <- mk()
    row <- benchProblem(prob, solvers, opt)
    res <- rbind(res, row)
    message(sprintf("p=%d %s N=%d: %s", prob$p, prob$graph, prob$N,
                    paste(sprintf("%s %.3gs", row$solver, row$seconds), collapse = ", ")))
    if (nzchar(opt$csv)) {
      utils::write.table(row, opt$csv, sep = ",", row.names = FALSE,
                         col.names = !file.exists(opt$csv), append = file.exists(opt$csv))
    }
  }
  if ("dornelt_default" %in% res$solver) printDefaults(res, opt)
  printTables(res, opt)
  invisible(res)
}

if (sys.nframe() == 0L) main()
