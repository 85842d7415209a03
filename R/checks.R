# Argument checks shared by the exported functions.  Each stops with a message that names
# the argument as the user wrote it.

checkMatrix <- function(M, what, n = NULL) {
  if (!is.matrix(M) || !(is.numeric(M) || is.logical(M)) || is.object(M))
    stop(sprintf("`%s` must be a numeric matrix", what), call. = FALSE)
  if (nrow(M) != ncol(M))
    stop(sprintf("`%s` must be square, not %d by %d", what, nrow(M), ncol(M)), call. = FALSE)
  if (!is.null(n) && nrow(M) != n)
    stop(sprintf("`%s` must be %d by %d like `S`, not %d by %d", what, n, n,
                 nrow(M), ncol(M)), call. = FALSE)
  if (nrow(M) > 46340L)
    stop(sprintf("`%s` is too large: n * n must fit in a 32-bit integer", what), call. = FALSE)
  if (anyNA(M)) stop(sprintf("`%s` must not contain NA or NaN", what), call. = FALSE)
  if (any(is.infinite(M))) stop(sprintf("`%s` must be finite", what), call. = FALSE)
  storage.mode(M) <- "double"
  M
}

# A symmetric matrix, symmetrised exactly (the native code relies on exact symmetry).  An
# exactly symmetric M is returned as it is, and the asymmetry is measured a band of
# columns at a time, so that a large M is neither copied nor matched by n-by-n temporaries.
checkSymmetric <- function(M, what, n = NULL) {
  M <- checkMatrix(M, what, n)
  asym <- 0
  width <- max(64L, as.integer(ceiling(nrow(M) / 16)))
  for (s in seq_len(ceiling(nrow(M) / width))) {
    j <- ((s - 1L) * width + 1L):min(nrow(M), s * width)
    asym <- max(asym, abs(M[, j, drop = FALSE] - t(M[j, , drop = FALSE])))
  }
  if (asym == 0) return(M)
  if (asym > 1e-10 * max(1, abs(M)))
    stop(sprintf("`%s` must be symmetric (largest asymmetry %.3g)", what, asym), call. = FALSE)
  (M + t(M)) / 2
}

checkCovariance <- function(S) {
  S <- checkSymmetric(S, "S")
  if (nrow(S) < 1L) stop("`S` must have at least one row and column", call. = FALSE)
  if (any(diag(S) < 0))
    stop("`S` must have a nonnegative diagonal (a covariance or correlation matrix)",
         call. = FALSE)
  S
}

checkScalar <- function(x, what, lower = -Inf, upper = Inf, open = TRUE, finite = TRUE) {
  if (!is.numeric(x) || length(x) != 1L || is.na(x))
    stop(sprintf("`%s` must be a single number", what), call. = FALSE)
  if (finite && !is.finite(x)) stop(sprintf("`%s` must be finite", what), call. = FALSE)
  tooLow <- if (open) x <= lower else x < lower
  if (tooLow || x > upper) {
    range <- if (is.finite(upper)) sprintf("in %s%g, %g]", if (open) "(" else "[", lower, upper)
             else sprintf("%s %g", if (open) ">" else ">=", lower)
    stop(sprintf("`%s` must be %s, not %g", what, range, x), call. = FALSE)
  }
  as.double(x)
}

checkFlag <- function(x, what) {
  if (!is.logical(x) || length(x) != 1L || is.na(x))
    stop(sprintf("`%s` must be TRUE or FALSE", what), call. = FALSE)
  x
}

checkCount <- function(x, what) {
  if (!is.numeric(x) || length(x) != 1L || is.na(x) || x < 1 || x != round(x))
    stop(sprintf("`%s` must be a positive whole number", what), call. = FALSE)
  as.integer(x)
}
