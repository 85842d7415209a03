# Seeded benchmark problems for the l1-penalised log-determinant problem
#
#   minimise f(X) = -log det X + <S, X> + rho * sum_ij |X_ij|     (diagonal penalised)
#
# S is the sample correlation matrix of N draws from N(0, Theta^-1), Theta a sparse
# precision matrix on a chain or a random graph.  rho is searched so that the solution
# has 1 to 10 % off-diagonal nonzeros, and the reference value fstar comes from a very
# tight solve, with a certified lower bound from the dual:
#
#   f* >= p + log det W   for every W with |W_ij - S_ij| <= rho,
#
# evaluated at the solver's covariance estimate clipped into that box.
#
# Problems are cached as .rds files in DORNELT_BENCH_CACHE (default: a folder under
# /tmp), keyed by p, graph, N/p and seed; delete the folder to rebuild them.

benchCacheDir <- function() {
  d <- Sys.getenv("DORNELT_BENCH_CACHE", file.path("/tmp", "dornelt-bench-cache"))
  dir.create(d, recursive = TRUE, showWarnings = FALSE)
  d
}

# f(X), evaluated on the symmetric part of X; +Inf when X is not positive definite.
objective <- function(S, X, rho) {
  X <- (X + t(X)) / 2
  R <- tryCatch(chol(X), error = function(e) NULL)
  if (is.null(R)) return(Inf)
  -2 * sum(log(diag(R))) + sum(S * X) + rho * sum(abs(X))
}

# Dual bound p + log det W at W clipped into the box |W - S| <= rho; -Inf if not PD.
dualBound <- function(S, W, rho) {
  W <- (W + t(W)) / 2
  W <- S + pmin(pmax(W - S, -rho), rho)
  R <- tryCatch(chol(W), error = function(e) NULL)
  if (is.null(R)) return(-Inf)
  nrow(S) + 2 * sum(log(diag(R)))
}

offdiagNnzPct <- function(X, zero = 0) {
  p <- nrow(X)
  100 * (sum(abs(X) > zero) - sum(abs(diag(X)) > zero)) / (p * (p - 1))
}

# Sparse precision matrices.  The chain is the inverse of the AR(1) covariance
# 0.5^|i-j|; the random graph has about 3 edges per node with weights of either sign,
# and its diagonal is raised until the smallest eigenvalue is 0.2.
truePrecision <- function(p, graph) {
  if (graph == "chain") {
    a <- 0.5
    Theta <- diag(c(1, rep(1 + a^2, p - 2), 1), p)
    Theta[cbind(1:(p - 1), 2:p)] <- -a
    Theta[cbind(2:p, 1:(p - 1))] <- -a
    return(Theta / (1 - a^2))
  }
  prob <- min(1, 3 / (p - 1))
  B <- matrix(0, p, p)
  up <- upper.tri(B)
  B[up] <- stats::rbinom(sum(up), 1, prob) *
    sample(c(-1, 1), sum(up), replace = TRUE) * stats::runif(sum(up), 0.3, 0.6)
  B <- B + t(B)
  ev <- eigen(B, symmetric = TRUE, only.values = TRUE)$values
  B + diag(0.2 - min(ev), p)
}

sampleCorrelation <- function(Theta, N) {
  p <- nrow(Theta)
  Sigma <- solve(Theta)
  Sigma <- (Sigma + t(Sigma)) / 2
  Z <- matrix(stats::rnorm(N * p), N, p) %*% chol(Sigma)
  S <- stats::cor(Z)
  (S + t(S)) / 2
}

# rho with 1 to 10 % off-diagonal nonzeros in a quick glasso solve (thr = 1e-4),
# aiming at 4 %, starting from the matching quantile of |S_ij|.
chooseRho <- function(S, target = 4, lo = 1, hi = 10) {
  p <- nrow(S)
  a <- abs(S[upper.tri(S)])
  rho <- unname(stats::quantile(a, 1 - target / 100))
  for (it in 1:12) {
    fit <- glasso::glasso(S, rho, penalize.diagonal = TRUE, thr = 1e-4, maxit = 1e4)
    nz <- offdiagNnzPct(fit$wi)
    if (nz >= lo + 1 && nz <= hi - 2) break
    rho <- rho * if (nz > hi - 2) 1.12 else 0.9
  }
  signif(rho, 4)
}

# A very tight solve: glasso at thr = 1e-10 and 1e-12 (or thrs), the better value kept, with
# the dual bound of its covariance estimate as the certificate.
referenceSolution <- function(S, rho, thrs = c(1e-10, 1e-12)) {
  best <- list(f = Inf)
  for (thr in thrs) {
    t <- system.time(fit <- glasso::glasso(S, rho, penalize.diagonal = TRUE, thr = thr,
                                           maxit = 1e5))[["elapsed"]]
    f <- objective(S, fit$wi, rho)
    if (f < best$f) {
      best <- list(f = f, thr = thr, X = fit$wi, W = fit$w, seconds = t)
    }
  }
  lb <- dualBound(S, best$W, rho)
  list(fstar = best$f, lower = lb, certGap = (best$f - lb) / abs(best$f),
       refThr = best$thr, refSeconds = best$seconds,
       nnzPct = offdiagNnzPct(best$X, 1e-10 * max(abs(best$X))))
}

# The sample of a problem: N = nOverP * p draws from the graph's precision, seeded by
# p, graph, N / p and seed; list(N, S).
sampleProblem <- function(p, graph, nOverP, seed) {
  N <- as.integer(round(nOverP * p))
  set.seed(seed * 100003L + p * 7L + (graph == "random") * 3L + round(nOverP * 10))
  list(N = N, S = sampleCorrelation(truePrecision(p, graph), N))
}

# One problem: list(S, rho, fstar, ...), built or read from the cache.
makeProblem <- function(p, graph = c("chain", "random"), nOverP = 2, seed = 1L) {
  graph <- match.arg(graph)
  key <- sprintf("p%d-%s-N%gp-s%d.rds", p, graph, nOverP, seed)
  path <- file.path(benchCacheDir(), key)
  if (file.exists(path)) return(readRDS(path))
  drawn <- sampleProblem(p, graph, nOverP, seed)
  S <- drawn$S
  rho <- chooseRho(S)
  ref <- referenceSolution(S, rho)
  prob <- c(list(p = p, graph = graph, N = drawn$N, seed = seed, S = S, rho = rho), ref)
  saveRDS(prob, path)
  prob
}

# The daily log returns of the 452 stocks of huge's stockdata: 1257 days by 452.
stockReturns <- function() {
  e <- new.env()
  utils::data("stockdata", package = "huge", envir = e)
  diff(log(e$stockdata$data))
}

# The 452 stock returns of huge's stockdata: S is the correlation of the daily log
# returns (1257 days), rho the one that gives 2 to 4 % off-diagonal nonzeros in a quick
# glasso solve (aiming at 3 %), and f* from glasso at thr = 1e-12.
makeStockProblem <- function() {
  path <- file.path(benchCacheDir(), "stock-s0.rds")
  if (file.exists(path)) return(readRDS(path))
  R <- stockReturns()
  S <- stats::cor(R)
  S <- (S + t(S)) / 2
  a <- abs(S[upper.tri(S)])
  rho <- unname(stats::quantile(a, 0.97))
  for (it in 1:20) {
    fit <- glasso::glasso(S, rho, penalize.diagonal = TRUE, thr = 1e-4, maxit = 1e4)
    nz <- offdiagNnzPct(fit$wi)
    if (nz >= 2.2 && nz <= 3.8) break
    rho <- rho * if (nz > 3.8) 1.05 else 0.95
  }
  rho <- signif(rho, 4)
  ref <- referenceSolution(S, rho, thrs = 1e-12)
  prob <- c(list(p = nrow(S), graph = "stock", N = nrow(R), seed = 0L, S = S, rho = rho), ref)
  saveRDS(prob, path)
  prob
}

# Edges a variable of the graph of a precision matrix: off-diagonal nonzero pairs / p.
edgesPerVariable <- function(X) (sum(X != 0) - sum(diag(X) != 0)) / (2 * nrow(X))

# The rho at which glassoFast's default fit (thr 1e-4, diagonal penalised) has `edges`
# edges a variable, to 5 %: bisection on log rho, from the quantile of |S_ij| that
# leaves that many pairs above it, with the bracket widened until it holds the target;
# list(rho, edges) with the edges a variable of the fit at the rho kept (signif 4).
edgesRho <- function(S, edges, rel = 0.05, maxFits = 30L) {
  p <- nrow(S)
  a <- abs(S[upper.tri(S)])
  at <- function(rho) edgesPerVariable(glassoFast::glassoFast(S, rho)$wi)
  rho <- signif(unname(stats::quantile(a, max(0, 1 - 2 * edges / (p - 1)))), 4)
  lo <- hi <- NA   # lo: a rho with too many edges, hi: one with too few
  e <- at(rho)
  for (k in seq_len(maxFits)) {
    if (abs(e / edges - 1) <= rel) break
    if (e > edges) lo <- rho else hi <- rho
    rho <- signif(if (is.na(hi)) lo * 1.25 else if (is.na(lo)) hi / 1.25
                  else sqrt(lo * hi), 4)
    if ((!is.na(lo) && rho == lo) || (!is.na(hi) && rho == hi)) break
    e <- at(rho)
  }
  list(rho = rho, edges = e)
}

# A seeded problem of problems.R's graphs and samples (N = nOverP * p) at the rho of
# edgesRho: about `edges` edges a variable in the fit (e.g. 1.5 on the random graph,
# whose true graph has 1.5).  Cached; list(p, graph, N, seed, S, rho, edges).
edgesProblem <- function(p, graph = c("random", "chain"), edges = 1.5, nOverP = 2,
                         seed = 1L) {
  graph <- match.arg(graph)
  key <- sprintf("edges-p%d-%s-e%g-N%gp-s%d.rds", p, graph, edges, nOverP, seed)
  path <- file.path(benchCacheDir(), key)
  if (file.exists(path)) return(readRDS(path))
  drawn <- sampleProblem(p, graph, nOverP, seed)
  found <- edgesRho(drawn$S, edges)
  prob <- list(p = p, graph = graph, N = drawn$N, seed = seed, S = drawn$S, rho = found$rho,
               edges = found$edges)
  saveRDS(prob, path)
  prob
}

# The ill-conditioned small case: 10 observations of 60 variables whose standard
# deviations span e^-3 .. e^3 ("seq": exp(seq(-3, 3, length.out = 60)); "rand":
# exp(runif(60, -3, 3))), S their raw covariance, fitted at rho = 0.01.
illConditionedCase <- function(kind = c("seq", "rand"), seed) {
  kind <- match.arg(kind)
  set.seed(seed)
  sc <- if (kind == "seq") exp(seq(-3, 3, length.out = 60)) else exp(stats::runif(60, -3, 3))
  list(S = stats::cov(matrix(stats::rnorm(600), 10) %*% diag(sc)), rho = 0.01)
}

problemGrid <- function(ps = c(50, 100, 200, 500, 1000), graphs = c("chain", "random"),
                         nOverP = c(2, 0.5)) {
  expand.grid(nOverP = nOverP, graph = graphs, p = ps, stringsAsFactors = FALSE)[, 3:1]
}

# Rscript bench/problems.R [p ...] [stock]: builds (or reads) the problems and prints them.
if (sys.nframe() == 0L) {
  args <- commandArgs(trailingOnly = TRUE)
  stock <- "stock" %in% args
  args <- setdiff(args, "stock")
  ps <- if (length(args)) as.numeric(args) else if (stock) numeric() else c(50, 100, 200, 500, 1000)
  grid <- problemGrid(ps)
  cat(sprintf("%5s %-6s %5s %8s %7s %16s %9s %6s %8s\n", "p", "graph", "N", "rho", "nnz%",
              "fstar", "certGap", "refThr", "refSec"))
  probs <- lapply(seq_len(nrow(grid)), function(r)
    makeProblem(grid$p[r], grid$graph[r], grid$nOverP[r]))
  if (stock) probs <- c(probs, list(makeStockProblem()))
  for (pr in probs) {
    cat(sprintf("%5d %-6s %5d %8.4g %7.2f %16.10g %9.2e %6.0e %8.2f\n", pr$p, pr$graph,
                pr$N, pr$rho, pr$nnzPct, pr$fstar, pr$certGap, pr$refThr, pr$refSeconds))
  }
}
