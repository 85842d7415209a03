# Times dornelt() against glasso, huge's glasso and QUIC on the seeded problems of
# problems.R, every solver brought to the same accuracy: relative suboptimality
# (f(X) - f*) / |f*| <= target (1e-6).  For each solver with a tolerance the loosest
# one that reaches the target is found first, tightening by factors of 10; then the
# solvers are timed in alternating order, and the median of the repetitions is kept.
#
#   Rscript bench/compare.R [p ...] [--reps=3] [--graphs=chain,random] [--n=2,0.5]
#          [--solvers=dornelt,dornelt_exact,glasso,huge,huge_scr,QUIC]
#          (also dornelt_s0: dornelt(supportCalls = 0); huge_wrapper: huge::huge())
#          [--exact-max=100] [--target=1e-6] [--csv=FILE] [--budget=120]
#          [--fix=solver:tol,...]
#   Rscript bench/compare.R --from-csv=FILE[,FILE...]   reprints the tables of saved rows
#
# Sizes default to 50 100 200 500 1000.  A fit under 0.2 s is repeated within one
# repetition until 0.2 s have passed and the mean is taken.  dornelt_exact runs only for p <= exact-max.
# A solver whose single run took more than budget seconds is not tightened further.
# --fix=dornelt:1e-7 skips the search for that solver and times it at the given
# tolerance (for sizes where one fit takes minutes).
# The package Dornelt is loaded from the library path (R_LIBS); without dornelt() the
# peers alone are timed.

local({
  here <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1]))
  source(file.path(if (is.na(here)) "bench" else here, "problems.R"))
})

parse_args <- function(args) {
  opt <- list(p = c(50, 100, 200, 500, 1000), reps = 3L, graphs = c("chain", "random"),
              n = c(2, 0.5), solvers = c("dornelt", "dornelt_exact", "glasso", "huge",
                                         "huge_scr", "QUIC"),
              exactMax = 100, target = 1e-6, csv = "", budget = 120, fix = list())
  num <- suppressWarnings(as.numeric(args))
  if (any(!is.na(num))) opt$p <- num[!is.na(num)]
  for (a in args[is.na(num)]) {
    kv <- strsplit(sub("^--", "", a), "=", fixed = TRUE)[[1]]
    val <- if (length(kv) > 1) kv[[2]] else ""
    switch(kv[[1]],
           reps = opt$reps <- as.integer(val),
           graphs = opt$graphs <- strsplit(val, ",")[[1]],
           n = opt$n <- as.numeric(strsplit(val, ",")[[1]]),
           solvers = opt$solvers <- strsplit(val, ",")[[1]],
           "exact-max" = opt$exactMax <- as.numeric(val),
           target = opt$target <- as.numeric(val),
           csv = opt$csv <- val,
           budget = opt$budget <- as.numeric(val),
           "from-csv" = opt$fromCsv <- strsplit(val, ",")[[1]],
           fix = for (f in strsplit(val, ",")[[1]]) {
             st <- strsplit(f, ":", fixed = TRUE)[[1]]
             opt$fix[[st[[1]]]] <- as.numeric(st[[2]])
           },
           stop("unknown option ", a))
  }
  opt
}

have_dornelt <- function() {
  requireNamespace("Dornelt", quietly = TRUE) &&
    exists("dornelt", envir = asNamespace("Dornelt"), inherits = FALSE)
}

# Each solver: fit(S, rho, tol) -> list(X, info); tols: the ladder, NULL when the
# solver has no tolerance to set; applies(p): whether it runs at this size.
solver_table <- function(opt) {
  ladder <- 10^-(2:10)
  # dornelt with some of its arguments fixed, brought to the accuracy through its tol.
  dornelt_with <- function(applies, ...) {
    extra <- list(...)
    list(tols = ladder, applies = applies,
         fit = function(S, rho, tol) {
           r <- suppressWarnings(do.call(Dornelt::dornelt, c(list(S, rho, tol = tol), extra)))
           list(X = r$precision, info = dornelt_info(r))
         })
  }
  all <- list(
    dornelt = dornelt_with(function(p) TRUE, incremental = TRUE),
    # The same estimator stopping at tol, without its further calls that settle the
    # support (supportCalls = 0).
    dornelt_s0 = dornelt_with(function(p) TRUE, supportCalls = 0L),
    dornelt_exact = dornelt_with(function(p) p <= opt$exactMax, incremental = FALSE),
    glasso = list(tols = ladder, applies = function(p) TRUE,
                  fit = function(S, rho, tol) {
                    r <- glasso::glasso(S, rho, penalize.diagonal = TRUE, thr = tol,
                                        maxit = 1e5)
                    list(X = r$wi, info = sprintf("niter=%d", r$niter))
                  }),
    # huge's glasso penalises the diagonal (its W_ii = S_ii + rho) and takes no
    # tolerance: it runs at its built-in one.  huge() calls gc() twice around the
    # solve, about 0.2 s each here whatever p is, so "huge" and "huge_scr" time the
    # package's native entry that huge() calls, and "huge_wrapper" times huge() itself.
    huge = list(tols = NULL, applies = function(p) TRUE,
                fit = function(S, rho, tol) huge_core(S, rho, FALSE)),
    huge_scr = list(tols = NULL, applies = function(p) TRUE,
                    fit = function(S, rho, tol) huge_core(S, rho, TRUE)),
    huge_wrapper = list(tols = NULL, applies = function(p) TRUE,
                        fit = function(S, rho, tol) {
                          r <- huge::huge(S, lambda = rho, method = "glasso", scr = FALSE,
                                          verbose = FALSE)
                          list(X = r$icov[[1]], info = "")
                        }),
    QUIC = list(tols = ladder, applies = function(p) TRUE,
                fit = function(S, rho, tol) {
                  r <- QUIC::QUIC(S, rho, tol = tol, msg = 0, maxIter = 1e4)
                  list(X = r$X, info = sprintf("iter=%d", as.integer(r$iter)))
                }))
  keep <- intersect(opt$solvers, names(all))
  avail <- vapply(keep, function(s) switch(s,
    dornelt = , dornelt_s0 = , dornelt_exact = have_dornelt(),
    glasso = requireNamespace("glasso", quietly = TRUE),
    huge = , huge_scr = , huge_wrapper = requireNamespace("huge", quietly = TRUE),
    QUIC = requireNamespace("QUIC", quietly = TRUE)), logical(1))
  for (s in keep[!avail]) message("skipping ", s, ": not available")
  all[keep[avail]]
}

huge_core <- function(S, rho, scr) {
  r <- .Call("_huge_hugeglasso", S, rho, scr, FALSE, FALSE, PACKAGE = "huge")
  list(X = r$icov[[1]], info = "")
}

dornelt_info <- function(r) {
  bits <- character()
  for (nm in c("calls", "sweeps", "gap")) {
    if (!is.null(r[[nm]])) bits <- c(bits, sprintf("%s=%s", nm, format(r[[nm]], digits = 3)))
  }
  paste(bits, collapse = " ")
}

# One timed fit.  A fit faster than minTime seconds is repeated until the repetitions
# together take minTime, and their mean is returned (the clock ticks in milliseconds).
run_once <- function(solver, prob, tol, minTime = 0.2) {
  gc(FALSE)
  k <- 0L
  t0 <- proc.time()[["elapsed"]]
  repeat {
    res <- solver$fit(prob$S, prob$rho, tol)
    k <- k + 1L
    t <- proc.time()[["elapsed"]] - t0
    if (t >= minTime) break
  }
  f <- objective(prob$S, res$X, prob$rho)
  list(seconds = t / k, subopt = (f - prob$fstar) / abs(prob$fstar), info = res$info,
       inner = k)
}

# The loosest tolerance of the ladder that reaches the target.
find_tolerance <- function(solver, prob, opt, fixed = NULL) {
  if (!is.null(fixed)) return(list(tol = fixed, reached = NA, subopt = NA))
  if (is.null(solver$tols)) {
    r <- run_once(solver, prob, NA)
    return(list(tol = NA, reached = r$subopt <= opt$target, subopt = r$subopt))
  }
  r <- NULL
  for (tol in solver$tols) {
    r <- run_once(solver, prob, tol)
    if (r$subopt <= opt$target) return(list(tol = tol, reached = TRUE, subopt = r$subopt))
    if (r$seconds > opt$budget) break
  }
  list(tol = tol, reached = FALSE, subopt = r$subopt)
}

bench_problem <- function(prob, solvers, opt) {
  use <- Filter(function(s) s$applies(prob$p), solvers)
  tols <- lapply(names(use), function(s) find_tolerance(use[[s]], prob, opt, opt$fix[[s]]))
  names(tols) <- names(use)
  times <- setNames(replicate(length(use), numeric(), simplify = FALSE), names(use))
  last <- list()
  for (rep in seq_len(opt$reps)) {
    ord <- names(use)[(seq_along(use) + rep - 2L) %% length(use) + 1L]   # rotate
    for (s in ord) {
      r <- run_once(use[[s]], prob, tols[[s]]$tol)
      times[[s]] <- c(times[[s]], r$seconds)
      last[[s]] <- r
    }
  }
  data.frame(p = prob$p, graph = prob$graph, N = prob$N, rho = prob$rho,
             nnzPct = prob$nnzPct, solver = names(use),
             seconds = vapply(times, stats::median, 0),
             tol = vapply(tols, function(x) x$tol, 0),
             reached = vapply(names(use), function(s) last[[s]]$subopt <= opt$target, TRUE),
             subopt = vapply(last, function(x) x$subopt, 0),
             info = vapply(last, function(x) x$info, ""),
             reps = opt$reps, row.names = NULL, stringsAsFactors = FALSE)
}

peers <- c("glasso", "huge", "huge_scr", "huge_wrapper", "QUIC")

print_tables <- function(res, opt) {
  solvers <- unique(res$solver)
  key <- unique(res[c("p", "graph", "N", "rho", "nnzPct")])
  cell <- function(k, s, col) {
    v <- res[res$p == k$p & res$graph == k$graph & res$N == k$N & res$solver == s, col]
    if (length(v)) v else NA
  }
  cat(sprintf("\nMedian seconds to relative suboptimality <= %g (%d reps; * = not reached)\n",
              opt$target, opt$reps))
  hdr <- sprintf("%5s %-6s %5s %7s %5s", "p", "graph", "N", "rho", "nnz%")
  for (s in solvers) hdr <- paste(hdr, sprintf("%13s", s))
  ratios <- intersect(peers, solvers)
  if ("dornelt" %in% solvers && length(ratios))
    hdr <- paste(hdr, paste(sprintf("%10s", c(paste0("d/", ratios), "d/fastest")),
                            collapse = " "))
  cat(hdr, "\n")
  for (i in seq_len(nrow(key))) {
    k <- key[i, ]
    line <- sprintf("%5d %-6s %5d %7.4g %5.2f", k$p, k$graph, k$N, k$rho, k$nnzPct)
    for (s in solvers) {
      t <- cell(k, s, "seconds")
      ok <- cell(k, s, "reached")
      line <- paste(line, if (is.na(t)) sprintf("%13s", "-")
                          else sprintf("%12.4f%s", t, if (isTRUE(ok)) " " else "*"))
    }
    if ("dornelt" %in% solvers && length(ratios)) {
      td <- cell(k, "dornelt", "seconds")
      tp <- vapply(ratios, function(s) cell(k, s, "seconds"), 0)
      ok <- vapply(ratios, function(s) isTRUE(cell(k, s, "reached")), TRUE)
      fastest <- if (any(ok)) min(tp[ok]) else NA
      line <- paste(line, paste(sprintf("%10.3g", c(td / tp, td / fastest)), collapse = " "))
    }
    cat(line, "\n")
  }
  cat("\nTolerance used / relative suboptimality reached\n")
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
    }
    cat(line, "\n")
  }
}

main <- function() {
  opt <- parse_args(commandArgs(trailingOnly = TRUE))
  if (!is.null(opt$fromCsv)) {
    res <- do.call(rbind, lapply(opt$fromCsv, utils::read.csv, stringsAsFactors = FALSE))
    res <- res[order(res$p, res$graph, -res$N), ]
    opt$reps <- max(res$reps)
    print_tables(res, opt)
    return(invisible(res))
  }
  solvers <- solver_table(opt)
  if (!length(solvers)) stop("no solver available")
  grid <- problem_grid(opt$p, opt$graphs, opt$n)
  res <- NULL
  for (r in seq_len(nrow(grid))) {
    prob <- make_problem(grid$p[r], grid$graph[r], grid$nOverP[r])
    row <- bench_problem(prob, solvers, opt)
    res <- rbind(res, row)
    message(sprintf("p=%d %s N=%d: %s", prob$p, prob$graph, prob$N,
                    paste(sprintf("%s %.3gs", row$solver, row$seconds), collapse = ", ")))
    if (nzchar(opt$csv)) {
      utils::write.table(row, opt$csv, sep = ",", row.names = FALSE,
                         col.names = !file.exists(opt$csv), append = file.exists(opt$csv))
    }
  }
  print_tables(res, opt)
  invisible(res)
}

if (sys.nframe() == 0L) main()
