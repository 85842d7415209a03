# The estimated graph as a list of edges and as sparse matrices.

# The off-diagonal support of a fit as the index pairs i < j of its upper triangle.  The
# support is read symmetrically and its diagonal ignored, whatever it holds.
supportPairs <- function(fit) {
  if (!inherits(fit, "dornelt"))
    stopWith("dorneltInvalidArgument",
             "`fit` must be a \"dornelt\" fit from dornelt(); for a path, take one of `path$fits`")
  checkFit(fit, "fit", c("precision", "support"))
  upperPairs(fit$support)
}

#' Edges of an estimated graph with their partial correlations
#'
#' Lists the pairs of variables joined in the estimated graph: the off-diagonal
#' entries of `fit$support`, each pair once.
#'
#' The partial correlation of variables i and j given the other p - 2 is
#' `-X[i, j] / sqrt(X[i, i] * X[j, j])` for the estimated precision matrix `X`; its sign
#' is the sign of the conditional association, and its magnitude how strong it is.
#'
#' @param fit a fit of class `"dornelt"` from [dornelt()] (for a path from
#'   [dorneltPath()], one of `path$fits`).
#' @return A data frame with one row per edge, sorted by decreasing absolute partial
#'   correlation, with columns `i` and `j` (the indices of the variables, `i < j`),
#'   `from` and `to` (their names: the column names of `fit$precision`, or `V1`, `V2`,
#'   ... when it has none) and `partialCorrelation`. An empty graph gives a data frame
#'   with no rows.
#' @seealso [dorneltSparse()] for the graph or the precision as a sparse matrix.
#' @examples
#' fit <- dornelt(stats::cor(datasets::swiss), rho = 0.2)
#' dorneltEdges(fit)
#' @export
dorneltEdges <- function(fit) {
  e <- supportPairs(fit)
  X <- fit$precision
  names <- variableNames(fit)
  d <- sqrt(diag(X))
  pc <- -entriesAt(X, e$i, e$j) / (d[e$i] * d[e$j])
  o <- order(-abs(pc), e$i, e$j)
  data.frame(i = e$i[o], j = e$j[o], from = names[e$i[o]], to = names[e$j[o]],
             partialCorrelation = pc[o], stringsAsFactors = FALSE)
}

# The names of a fit's variables: the column names of its precision (or support), else
# V1, V2, ...
variableNames <- function(fit) {
  names <- colnames(fit$precision)
  if (is.null(names)) names <- colnames(fit$support)
  if (is.null(names)) names <- paste0("V", seq_len(ncol(fit$precision)))
  names
}

#' Partial correlations of a fit, for qgraph and other network tools
#'
#' The matrix of partial correlations `-X[i, j] / sqrt(X[i, i] * X[j, j])` of the
#' estimated precision `X`, exactly zero for the pairs outside the support, with a unit
#' diagonal: the weighted network that `qgraph::qgraph(dorneltPartial(fit))` draws (a
#' precision matrix given to qgraph directly is drawn with its signs reversed, as the
#' partial correlations have the opposite sign of the precision's entries).
#'
#' @param fit a fit of class `"dornelt"` from [dornelt()] (for a path, one of
#'   `path$fits`; for a choice, `choice$fit`).
#' @return A symmetric p-by-p matrix with the dimnames of `fit$precision`: a base matrix
#'   for a dense fit, a symmetric sparse matrix (class `"dsCMatrix"`, the diagonal and the
#'   pairs of the support) for a fit in its sparse form ([sparseForm()]); `as.matrix()`
#'   of it is the dense fit's.
#' @seealso [dorneltIgraph()] for the graph as an igraph object, [dorneltEdges()] for
#'   the list of edges, [dorneltSparse()] for sparse matrices.
#' @examples
#' fit <- dornelt(x = datasets::mtcars, rho = 0.3)
#' round(dorneltPartial(fit)[1:4, 1:4], 3)
#' # qgraph::qgraph(dorneltPartial(fit), layout = "spring")
#' # (qgraph takes the sparse matrix of a fit in the sparse form as it is)
#' @export
dorneltPartial <- function(fit) {
  e <- supportPairs(fit)
  X <- fit$precision
  if (isSparseFit(fit)) {
    p <- nrow(X)
    d <- sqrt(diag(X))
    return(Matrix::sparseMatrix(i = c(seq_len(p), e$i), j = c(seq_len(p), e$j),
                                x = c(rep(1, p), -entriesAt(X, e$i, e$j) / (d[e$i] * d[e$j])),
                                dims = c(p, p), symmetric = TRUE, dimnames = dimnames(X)))
  }
  P <- matrix(0, nrow(X), ncol(X), dimnames = dimnames(X))
  d <- sqrt(diag(X))
  ij <- cbind(c(e$i, e$j), c(e$j, e$i))
  P[ij] <- -X[ij] / (d[ij[, 1L]] * d[ij[, 2L]])
  diag(P) <- 1
  P
}

#' A fit's graph as an igraph object
#'
#' The estimated graph as an undirected igraph graph (the igraph package must be
#' installed): a vertex per variable, named as the variables, and an edge per pair of
#' the support, with the edge attributes `partialCorrelation` (signed) and `weight` (its
#' absolute value, as igraph's weighted algorithms and layouts take weights to be
#' positive).
#'
#' @inheritParams dorneltPartial
#' @return An undirected `"igraph"` graph with p vertices.
#' @seealso [dorneltPartial()], [dorneltEdges()]
#' @examples
#' if (requireNamespace("igraph", quietly = TRUE)) {
#'   fit <- dornelt(x = datasets::mtcars, rho = 0.3)
#'   g <- dorneltIgraph(fit)
#'   print(g)
#'   igraph::degree(g)
#' }
#' @export
dorneltIgraph <- function(fit) {
  edges <- dorneltEdges(fit)
  if (!requireNamespace("igraph", quietly = TRUE))
    stopWith("dorneltMissingPackage",
             paste("dorneltIgraph() needs the igraph package, which is not installed:",
                   "install.packages(\"igraph\")"))
  igraph::graph_from_data_frame(
    data.frame(from = edges$from, to = edges$to,
               partialCorrelation = edges$partialCorrelation,
               weight = abs(edges$partialCorrelation), stringsAsFactors = FALSE),
    directed = FALSE, vertices = data.frame(name = variableNames(fit)))
}

#' A fit as a sparse matrix
#'
#' The precision estimate or the graph of a fit as a sparse matrix of the Matrix package.
#'
#' @param fit a fit of class `"dornelt"` from [dornelt()].
#' @param what `"precision"` for the estimated precision matrix, stored as a symmetric
#'   sparse matrix (class `"dsCMatrix"`) that holds the diagonal and the entries of the
#'   support, with exact zeros elsewhere; `"graph"` for the adjacency matrix of the
#'   estimated graph, a symmetric sparse pattern matrix (class `"nsCMatrix"`) with an
#'   empty diagonal.
#' @return The p-by-p sparse matrix, with the dimnames of `fit$precision`.
#' @seealso [dorneltEdges()] for the list of edges.
#' @examples
#' fit <- dornelt(stats::cor(datasets::mtcars), rho = 0.4)
#' P <- dorneltSparse(fit)
#' print(P[1:4, 1:4])
#' print(dorneltSparse(fit, "graph"))
#' @export
dorneltSparse <- function(fit, what = c("precision", "graph")) {
  what <- checkChoice(what, "what", c("precision", "graph"))
  e <- supportPairs(fit)
  X <- fit$precision
  p <- nrow(X)
  if (what == "graph")
    return(Matrix::sparseMatrix(i = e$i, j = e$j, dims = c(p, p), symmetric = TRUE,
                                dimnames = dimnames(X)))
  i <- c(seq_len(p), e$i)
  j <- c(seq_len(p), e$j)
  Matrix::sparseMatrix(i = i, j = j, x = entriesAt(X, i, j), dims = c(p, p), symmetric = TRUE,
                       dimnames = dimnames(X))
}
