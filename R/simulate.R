#' Simulate data from a sparse Gaussian graphical model
#'
#' Builds a sparse precision matrix whose off-diagonal nonzero pattern is a known
#' graph, and draws N = `n` independent rows from the zero-mean normal distribution
#' with that precision. The draws use the Cholesky factor of the precision matrix
#' (if \eqn{\Theta = R^\top R}{Theta = R'R} then \eqn{x = R^{-1} z}{x = solve(R, z)}
#' has covariance \eqn{\Theta^{-1}}{solve(Theta)} for standard normal `z`), so the
#' covariance matrix is never factorised.
#'
#' The graph is one of
#' \describe{
#'   \item{`"chain"`}{node `i` joined to node `i + 1`;}
#'   \item{`"random"`}{each of the \eqn{p(p-1)/2}{p(p-1)/2} pairs joined independently
#'     with probability `prob` (default `min(1, 3 / p)`);}
#'   \item{`"hub"`}{the nodes split into `hubs` consecutive groups (default
#'     `max(1, round(p / 10))`), the first node of each group joined to the others.}
#' }
#' Every edge gets the weight `strength`; the diagonal is then raised until the
#' smallest eigenvalue is 0.1, and the matrix is rescaled so that the covariance
#' has a unit diagonal. The rescaling multiplies entries and so keeps the zeros
#' exact: `precision[i, j] != 0` exactly when `graph[i, j]` or `i == j`.
#'
#' @param p the dimension p, the number of variables (at least 2).
#' @param n the sample size N, the number of draws (at least 2).
#' @param graph the kind of graph: `"chain"`, `"random"` or `"hub"`.
#' @param prob edge probability of the `"random"` graph.
#' @param hubs number of hubs of the `"hub"` graph.
#' @param strength weight of every edge in the precision matrix before the
#'   rescaling; a nonzero number.
#' @param seed `NULL`, or an integer passed to [set.seed()] for a reproducible draw;
#'   the random number state of the session is restored afterwards.
#' @return A list with elements
#'   \item{precision}{the true precision matrix, `p` by `p`;}
#'   \item{covariance}{its inverse, with unit diagonal;}
#'   \item{graph}{the true graph as a logical `p` by `p` adjacency matrix
#'     (symmetric, diagonal `FALSE`);}
#'   \item{data}{the N-by-p matrix of draws, one observation a row;}
#'   \item{S}{the sample covariance of `data`, [stats::cov()] (divisor N - 1).}
#' @examples
#' sim <- dorneltSimulate(p = 10, n = 200, graph = "chain", seed = 1)
#' sum(sim$graph) / 2                  # 9 edges
#' round(sim$precision[1:4, 1:4], 3)
#' all(eigen(sim$precision, only.values = TRUE)$values > 0)
#' @export
dorneltSimulate <- function(p, n, graph = c("chain", "random", "hub"), prob = NULL,
                            hubs = NULL, strength = 0.3, seed = NULL) {
  graph <- checkChoice(graph, "graph", c("chain", "random", "hub"))
  # p * p and N * p entries, each count within R's matrix dimensions
  p <- checkCount(p, "p", upper = 46340L, lower = 2)
  n <- checkCount(n, "n", upper = floor(.Machine$integer.max / p), lower = 2)
  seed <- checkSeed(seed)
  if (!is.numeric(strength) || length(strength) != 1L || !is.finite(strength) ||
      strength == 0)
    stopWith("dorneltInvalidArgument", "'strength' must be a finite nonzero number")

  if (!is.null(seed)) {
    hadSeed <- exists(".Random.seed", envir = globalenv(), inherits = FALSE)
    if (hadSeed) oldSeed <- get(".Random.seed", envir = globalenv())
    on.exit(if (hadSeed) assign(".Random.seed", oldSeed, envir = globalenv())
            else rm(".Random.seed", envir = globalenv()))
    set.seed(seed)
  }

  A <- matrix(FALSE, p, p)
  if (graph == "chain") {
    A[cbind(1:(p - 1), 2:p)] <- TRUE
  } else if (graph == "random") {
    if (is.null(prob)) prob <- min(1, 3 / p)
    if (!is.numeric(prob) || length(prob) != 1L || is.na(prob) || prob < 0 || prob > 1)
      stopWith("dorneltInvalidArgument", "'prob' must be a probability in [0, 1]")
    up <- upper.tri(A)
    A[up] <- stats::runif(sum(up)) < prob
  } else {
    if (is.null(hubs)) hubs <- max(1L, round(p / 10))
    if (!is.numeric(hubs) || length(hubs) != 1L || is.na(hubs) || hubs < 1 ||
        hubs > p / 2 || hubs != round(hubs))
      stopWith("dorneltInvalidArgument", "'hubs' must be a whole number between 1 and p / 2")
    # cut() takes no single interval: one hub is one group.
    group <- if (hubs == 1L) rep(1L, p) else cut(seq_len(p), breaks = hubs, labels = FALSE)
    for (g in seq_len(hubs)) {
      members <- which(group == g)
      A[members[1L], members[-1L]] <- TRUE
    }
  }
  A <- A | t(A)

  theta <- strength * A
  shift <- min(eigen(theta, symmetric = TRUE, only.values = TRUE)$values)
  diag(theta) <- 0.1 - shift
  # D theta D with D = sqrt(diag(solve(theta))) gives a covariance with unit diagonal;
  # the products keep every zero of theta exactly.
  d <- sqrt(diag(chol2inv(chol(theta))))
  theta <- theta * outer(d, d)
  theta <- (theta + t(theta)) / 2
  R <- chol(theta)
  sigma <- chol2inv(R)
  sigma <- (sigma + t(sigma)) / 2

  Z <- matrix(stats::rnorm(n * p), p, n)
  data <- t(backsolve(R, Z))
  list(precision = theta, covariance = sigma, graph = A, data = data,
       S = stats::cov(data))
}
