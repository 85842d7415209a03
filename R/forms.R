# The two forms of a fit.  A dense fit holds its precision, covariance, support and
# undecided pairs as p-by-p base matrices; a sparse fit holds them as Matrix objects: the
# precision a symmetric sparse matrix (dsCMatrix) of its diagonal and its support's
# entries, the support and the undecided pairs symmetric pattern matrices (nsCMatrix) with
# an empty diagonal, and the covariance block-diagonal over the screened components (a
# dsCMatrix holding every entry of each block), or a base matrix when the blocks fill a
# quarter of p^2 or more.  The helpers below read either form, so that the methods never
# form a p-by-p matrix of a sparse fit.

#' The sparse and the dense form of a fit
#'
#' `sparseForm()` turns a fit into its sparse form, whose matrices are objects of the
#' Matrix package: `precision` a symmetric sparse matrix (class `"dsCMatrix"`) holding the
#' diagonal and the entries of the support; `support` and `undecided` symmetric sparse
#' pattern matrices (class `"nsCMatrix"`) of the pairs, with an empty diagonal; and
#' `covariance` zero between the connected components of its nonzero pattern (the
#' screened blocks) and dense within each, stored as a `"dsCMatrix"` of every entry of
#' the blocks or as a base matrix (a fit without a covariance, as a path may keep its
#' fits, stays without). `denseForm()` turns a fit back into base matrices.
#' Every method of a fit ([print.dornelt()], [summary.dornelt()], [plot.dornelt()],
#' [dorneltEdges()], [dorneltPartial()], [dorneltIgraph()], [dorneltSparse()],
#' [logLik.dornelt()]) and of a path or a choice gives the same answers on both forms.
#'
#' Sparse matrices keep what dense code reads off a fit: `fit$support[1:4, 1:4]`,
#' `sum(fit$support)` (each pair counted twice, as in the dense matrix), `as.matrix()`
#' and `igraph::graph_from_adjacency_matrix(fit$support, mode = "undirected")` work on
#' either form, and so do `which(fit$support, arr.ind = TRUE)` (the pairs in another
#' order) and `isSymmetric()` once the Matrix package is attached (`library(Matrix)`),
#' or called as `Matrix::which()` and `Matrix::isSymmetric()`. [dorneltPartial()] of a
#' sparse fit is a sparse matrix too.
#'
#' @param fit a fit of class `"dornelt"`, in either form.
#' @param covariance how the sparse form stores the covariance: `"auto"` as a sparse
#'   matrix when its blocks hold fewer than `p^2 / 4` entries (the sum of the squared
#'   block sizes), else as a base matrix; `"sparse"` or `"dense"` to choose.
#' @return The fit in the chosen form, with `fit$form` set to `"sparse"` or `"dense"` (a
#'   fit without `form` is dense). The round trip `denseForm(sparseForm(fit))` gives back
#'   the dense fit's matrices exactly when its precision is exactly symmetric.
#' @examples
#' fit <- dornelt(x = datasets::mtcars, rho = 0.3)
#' small <- sparseForm(fit)
#' class(small$precision)
#' small$support[1:4, 1:4]
#' identical(denseForm(small)$precision, fit$precision)
#' @export
sparseForm <- function(fit, covariance = c("auto", "sparse", "dense")) {
  covariance <- checkChoice(covariance, "covariance", c("auto", "sparse", "dense"))
  checkFit(fit, "fit", c("precision", "support"))
  U <- fit$covariance
  formSparse(fit, covariance,
             if (!is.null(U) && !inherits(U, "sparseMatrix")) componentsOf(U))
}

# sparseForm() of a checked fit whose dense covariance (if any) is block diagonal over
# the variables' sets `blocks` (componentsOf()'s, or the fit's own components).
formSparse <- function(fit, covariance, blocks) {
  X <- fit$precision
  p <- nrow(X)
  names <- colnames(X)
  if (!inherits(X, "sparseMatrix")) {
    # the diagonal, kept where it is zero too, and the nonzeros above it
    e <- upperEntries(X, diagonal = FALSE)
    fit$precision <- tripletMatrix(list(i = c(seq_len(p), e$i), j = c(seq_len(p), e$j),
                                        x = c(diag(X), e$x)), p, names)
  }
  fit$support <- patternOf(fit$support, names)
  if (!is.null(fit$undecided)) fit$undecided <- patternOf(fit$undecided, names)
  U <- fit$covariance
  if (!is.null(U)) {
    idx <- blocks
    if (covariance == "auto")
      covariance <- if (sparseBlocks(lengths(idx), p)) "sparse" else "dense"
    fit$covariance <- if (covariance == "dense") denseOf(U)
      else if (inherits(U, "sparseMatrix")) U
      else blockDiagonal(lapply(idx, function(v) U[v, v, drop = FALSE]), idx, p, names)
  }
  fit$form <- "sparse"
  fit
}

#' @rdname sparseForm
#' @export
denseForm <- function(fit) {
  checkFit(fit, "fit", c("precision", "support"))
  for (k in c("precision", "covariance", "support", "undecided"))
    if (!is.null(fit[[k]])) fit[[k]] <- denseOf(fit[[k]])
  fit$form <- "dense"
  fit
}

# The rule of the sparse covariance: its blocks of these sizes hold under a quarter of
# p^2 entries.
sparseBlocks <- function(sizes, p) sum(as.double(sizes)^2) < as.double(p)^2 / 4

# The covariance of a fit from its blocks, in the form that `covariance` ("auto",
# "sparse" or "dense") chooses: the blocks as blockDiagonal() takes them.
blockCovariance <- function(blocks, index, p, names = NULL, covariance = "auto") {
  if (covariance == "auto")
    covariance <- if (sparseBlocks(lengths(index), p)) "sparse" else "dense"
  U <- blockDiagonal(blocks, index, p, names)
  if (covariance == "dense") denseOf(U) else U
}

# A symmetric p-by-p dsCMatrix from dense symmetric blocks: blocks[[k]] holds the entries
# of the variables index[[k]] (in that order), every entry of a block stored, zeros
# included; variables in no block have zero rows.  Only the upper triangle of each block
# is read, in the variables' own order.
blockDiagonal <- function(blocks, index, p, names = NULL) {
  if (length(blocks) != length(index))
    stopWith("dorneltInvalidArgument", "`blocks` and `index` must have the same length")
  parts <- lapply(seq_along(blocks), function(k) {
    v <- as.integer(index[[k]])
    B <- blocks[[k]]
    if (!identical(dim(B), c(length(v), length(v))))
      stopWith("dorneltInvalidArgument",
               sprintf("block %d must be %d-by-%d, as its index", k, length(v), length(v)))
    r <- rep(v, length(v))
    s <- rep(v, each = length(v))
    keep <- r <= s
    list(i = r[keep], j = s[keep], x = as.double(B)[keep])
  })
  tripletMatrix(bindTriplets(parts), p, names)
}

# The symmetric p-by-p dsCMatrix of the triplets t (i, j, x: entries of one triangle, a
# pair given once), with the names.
tripletMatrix <- function(t, p, names = NULL) {
  Matrix::sparseMatrix(i = t$i, j = t$j, x = as.double(t$x), dims = c(p, p),
                       symmetric = TRUE, dimnames = list(names, names))
}

# The triplets of a list of them (each a list i, j and optionally x), bound into one.
bindTriplets <- function(parts) {
  parts <- Filter(Negate(is.null), parts)
  pick <- function(name) unlist(lapply(parts, `[[`, name), use.names = FALSE)
  out <- list(i = pick("i"), j = pick("j"), x = pick("x"))
  if (is.null(out$i)) out$i <- out$j <- integer(0)
  out
}

# The upper triangle's entries of a base matrix M, column by column, with no dense
# temporary: list(i, j, x) of the nonzeros of a double M (x dropped for a logical M, whose
# TRUE entries they are), with the diagonal when diagonal = TRUE; with either = TRUE the
# pairs i < j whose entry [i, j] or [j, i] is nonzero or TRUE.
upperEntries <- function(M, diagonal = TRUE, either = FALSE) {
  if (!is.double(M) && !is.logical(M)) storage.mode(M) <- "double"
  .Call("dorneltUpperEntries", M, diagonal, either, PACKAGE = "Dornelt")
}

# The symmetric p-by-p pattern matrix (nsCMatrix) of the pairs (i[k], j[k]), each pair
# read unordered; pairs on the diagonal are dropped, a pair given twice is one.
pairMatrix <- function(i, j, p, names = NULL) {
  i <- as.integer(i)
  j <- as.integer(j)
  if (length(i) != length(j))
    stopWith("dorneltInvalidArgument", "`i` and `j` must have the same length")
  off <- i != j
  lo <- pmin(i, j)[off]
  hi <- pmax(i, j)[off]
  keep <- !duplicated(lo + (hi - 1) * as.double(p))
  Matrix::sparseMatrix(i = lo[keep], j = hi[keep], dims = c(p, p), symmetric = TRUE,
                       dimnames = list(names, names))
}

# A support or undecided matrix of either form as its pattern matrix.
patternOf <- function(M, names) {
  if (methods::is(M, "nsCMatrix") && identical(dimnames(M), list(names, names)))
    return(M)  # pairMatrix()'s already
  e <- upperPairs(M)
  pairMatrix(e$i, e$j, nrow(M), names)
}

# A matrix of either form as a base matrix.
denseOf <- function(M) if (inherits(M, "Matrix")) as.matrix(M) else M

# Whether a fit is in its sparse form.
isSparseFit <- function(fit) inherits(fit$precision, "sparseMatrix")

# The pairs i < j of a matrix of either form whose entry [i, j] or [j, i] is nonzero (or
# TRUE), in the order of the upper triangle taken column by column; the diagonal is
# ignored, whatever it holds.
upperPairs <- function(M) {
  if (!inherits(M, "Matrix")) return(upperEntries(M, diagonal = FALSE, either = TRUE)[c("i", "j")])
  T <- methods::as(M, "TsparseMatrix")
  i <- T@i + 1L
  j <- T@j + 1L
  if (!inherits(M, "nMatrix")) {
    x <- T@x
    keep <- !is.na(x) & x != 0
    i <- i[keep]
    j <- j[keep]
  }
  lo <- pmin(i, j)
  hi <- pmax(i, j)
  off <- lo != hi
  lo <- lo[off]
  hi <- hi[off]
  key <- lo + (hi - 1) * as.double(nrow(M))
  keep <- !duplicated(key)
  o <- order(key[keep])
  list(i = lo[keep][o], j = hi[keep][o])
}

# The entries X[i[k], j[k]] of a matrix of either form.
entriesAt <- function(X, i, j) {
  if (!length(i)) return(numeric(0))
  as.vector(X[cbind(i, j)])
}

# log det X of a positive definite matrix of either form, from its Cholesky factor (an
# error when X is not positive definite).
logDet <- function(X) {
  if (!inherits(X, "sparseMatrix")) return(2 * sum(log(diag(chol(X)))))
  L <- Matrix::Cholesky(X, LDL = FALSE, perm = TRUE)
  2 * as.numeric(Matrix::determinant(L, logarithm = TRUE, sqrt = TRUE)$modulus)
}

# sum(W * X) over all entries, for a base matrix W and X of either form; a sparse X is
# read on its stored entries, each off-diagonal one of a symmetric X twice.
entrySum <- function(W, X) {
  if (!inherits(X, "sparseMatrix")) return(sum(W * X))
  T <- methods::as(X, "TsparseMatrix")
  i <- T@i + 1L
  j <- T@j + 1L
  w <- if (length(W) == 1L) rep(W, length(i)) else W[cbind(i, j)]
  v <- w * T@x
  if (inherits(X, "symmetricMatrix")) v <- ifelse(i == j, v, 2 * v)
  sum(v)
}

# The connected components of the nonzero pattern of a symmetric matrix of either form,
# each a sorted vector of its variables, in the order of their first variables.
componentsOf <- function(M) {
  e <- upperPairs(M)
  labels <- .Call("dorneltPairComponents", nrow(M), as.integer(e$i), as.integer(e$j),
                  PACKAGE = "Dornelt")
  unname(split(seq_len(nrow(M)), labels))
}
