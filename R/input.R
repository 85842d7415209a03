# The data a fit starts from: a covariance or correlation matrix, or the observations
# it is computed from.

# A Matrix-package object as a base matrix.  Matrix is only suggested: an object of its
# classes can exist only when it is installed, but the namespace is loaded here so that
# as.matrix() finds its methods.
baseMatrix <- function(M, what) {
  if (!inherits(M, "Matrix")) return(M)
  if (!requireNamespace("Matrix", quietly = TRUE))
    stopWith("dorneltMissingPackage",
             sprintf("`%s` is a Matrix-package object, but the Matrix package is not installed",
                     what))
  as.matrix(M)
}

# The p-by-p matrix S of a fit, with its variable names (for x, V1, V2, ... when it has none)
# and the sample size N it was computed from (NA when S is given).  Exactly one of S and
# x is given: x holds N observations of p variables, one a row, and S is their
# correlation matrix (type = "correlation") or covariance matrix (divisor N - 1).  S as
# given is checked by checkCovariance(); `type` then plays no part.  S from x is formed on
# the fit's threads (inputThreads()).  With formS = FALSE,
# x's columns prepared instead of S: z (dataColumns()), with S = z'z, for a fit that
# forms S only on its components.
covarianceInput <- function(S = NULL, x = NULL, type = c("correlation", "covariance"),
                            N = NULL, formS = TRUE, threads = NULL) {
  type <- checkChoice(type, "type", c("correlation", "covariance"))
  N <- checkSampleSize(N)
  if (is.null(S) == is.null(x))
    stopWith("dorneltInvalidArgument",
             paste("give exactly one of `S` (a covariance or correlation matrix) and `x`",
                   "(observations in rows),", if (is.null(S)) "not neither" else "not both"))
  if (!is.null(S)) {
    if (is.data.frame(S))
      stopWith("dorneltInvalidArgument",
               paste("`S` must be a numeric matrix, not a data frame; to fit observations",
                     "(one a row), pass them as `x`"))
    S <- baseMatrix(S, "S")
    if (is.matrix(S) && nrow(S) != ncol(S))
      stopWith("dorneltInvalidArgument",
               sprintf(paste("`S` must be square (a covariance or correlation matrix), not %d by",
                             "%d; to fit observations (one a row), pass them as `x`"),
                       nrow(S), ncol(S)))
    S <- checkCovariance(S)
    names <- colnames(S)
    if (is.null(names)) names <- rownames(S)
    if (!is.null(rownames(S)) && !is.null(colnames(S)) &&
        !identical(rownames(S), colnames(S)))
      stopWith("dorneltInvalidArgument",
               "the row and column names of `S` differ; a covariance matrix has one set of names")
    # An unnamed S stays unnamed (as glasso's results are), and is not copied.
    if (!is.null(names) && !identical(dimnames(S), list(names, names)))
      dimnames(S) <- list(names, names)
    return(list(S = S, N = if (is.null(N)) NA_integer_ else N, names = names))
  }

  x <- baseMatrix(x, "x")
  if (is.data.frame(x)) {
    numeric <- vapply(x, is.numeric, NA)
    if (!all(numeric))
      stopWith("dorneltInvalidArgument",
               sprintf("`x` has non-numeric columns: %s; drop them or code them as numbers",
                       paste(sprintf("%s (%s)", names(x)[!numeric],
                                     vapply(x[!numeric], function(v) class(v)[1L], "")),
                             collapse = ", ")))
    x <- as.matrix(x)
  }
  if (is.matrix(x) && ncol(x) < 1L)
    stopWith("dorneltInvalidArgument", "`x` must have at least one column (variable)")
  if (!is.matrix(x) || !is.numeric(x))
    stopWith("dorneltInvalidArgument",
             "`x` must be a numeric matrix or data frame of observations, one a row")
  if (nrow(x) < 2L)
    stopWith("dorneltInvalidArgument",
             sprintf("`x` must have at least 2 observations (rows), not %d", nrow(x)))
  names <- colnames(x)
  if (is.null(names)) names <- paste0("V", seq_len(ncol(x)))
  if (anyNA(x))
    stopWith("dorneltInvalidArgument",
             sprintf("`x` has missing values (NA or NaN) in %s; remove or impute them first",
                     columnList(names[colSums(is.na(x)) > 0])))
  if (any(is.infinite(x)))
    stopWith("dorneltInvalidArgument",
             sprintf("`x` has infinite values in %s", columnList(names[colSums(is.infinite(x)) > 0])))
  if (type == "correlation") {
    flat <- apply(x, 2L, function(v) all(v == v[1L]))
    if (any(flat))
      stopWith("dorneltInvalidArgument",
               sprintf(paste("`x` has constant %s: a correlation with a constant is undefined;",
                             "drop it or use type = \"covariance\""), columnList(names[flat])))
  }
  if (!is.null(N) && N != nrow(x))
    stopWith("dorneltInvalidArgument",
             sprintf("`N` = %d, but `x` has %d observations (rows): N is taken from `x`",
                     N, nrow(x)))
  if (!formS) return(list(z = dataColumns(x, type, names), N = nrow(x), names = names))
  S <- dataMatrix(x, type, names, inputThreads(threads, ncol(x)))
  dimnames(S) <- list(names, names)
  list(S = S, N = nrow(x), names = names)
}

# The correlation or covariance matrix of the observations x, formed natively from their
# prepared columns (dataColumns: scaled by powers of 2 against overflow, a clear error for a
# variance beyond double precision) on `threads` threads, exactly symmetric, with a unit
# diagonal for a correlation.
dataMatrix <- function(x, type, names = colnames(x), threads = 1L) {
  dataGram(dataColumns(x, type, names), threads = threads)
}

# The threads that form S from the data: the fit's (checkThreads() for p variables), or
# one where they are not a valid count (the fit's own check then says so, once).
inputThreads <- function(threads, p) {
  tryCatch(suppressWarnings(checkThreads(threads, p)), dorneltError = function(e) 1L)
}

# "column a" or "columns a, b, c", at most six names.
columnList <- function(names) {
  shown <- if (length(names) > 6L) c(names[1:6], "...") else names
  sprintf("column%s %s", if (length(names) > 1L) "s" else "", paste(shown, collapse = ", "))
}
