# Time of the refit's likelihood (supportLoglik, the maximum likelihood estimate with the
# zeros of a support, as EBIC with refit = TRUE takes it) against the coordinate ascent in
# R loops it replaced (kept as the tests' oracle), on supports of paths at p = 100..200,
# one thread; `largest` is the largest connected component of the support.  The loop runs
# with the settings it had in the package (W changing by at most 1e-10, 1000 sweeps).
#   R_LIBS=<library> Rscript bench/refit.R
suppressPackageStartupMessages(library(Dornelt))
source(file.path("tests", "testthat", "helper-loglik-reference.R"))
options(Dornelt.threads = 1L)
cat(sprintf("%-10s %5s %6s %9s %12s %12s %10s\n", "graph", "p", "edges", "largest", "native (s)",
            "R loop (s)", "|diff|"))
cases <- expand.grid(p = c(100L, 150L, 200L), graph = c("hub", "random", "hub p > N"),
                     stringsAsFactors = FALSE)
for (r in seq_len(nrow(cases))) {
  p <- cases$p[r]
  graph <- cases$graph[r]
  n <- if (graph == "hub p > N") p %/% 2L else 2L * p
  sim <- dorneltSimulate(p = p, n = n, graph = sub(" .*", "", graph), seed = 1)
  S <- stats::cor(sim$data)
  path <- dorneltPath(S, nrho = 6, rhoMinRatio = 0.2)
  for (k in c(4L, 6L)) {
    A <- path$fits[[k]]$support
    largest <- max(lengths(Dornelt:::components(A + 0, 0.5)))
    tn <- system.time(vn <- Dornelt:::supportLoglik(S, A))[["elapsed"]]
    tl <- system.time(vl <- loopLoglik(S, A, tol = 1e-10, maxit = 1000L))[["elapsed"]]
    cat(sprintf("%-10s %5d %6d %9d %12.3f %12.3f %10.2g\n", graph, p, sum(A[upper.tri(A)]),
                largest, tn, tl, abs(vn - vl)))
  }
}
