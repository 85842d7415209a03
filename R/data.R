# The data's matrix formed from the observations rather than given: the columns z whose
# cross product z'z is the correlation or covariance matrix S, and three native passes
# over them, which give every entry the same bits (one sum over the rows in order) and
# give them on any number of threads: S of chosen columns (dataGram), the pairs whose
# |S_ij| exceeds a threshold without forming S (dataScreen), and S at given pairs
# (dataPairs).

# The observations x (N by p, numeric, finite; as covarianceInput checks them) as the
# N-by-p matrix z with z'z = S.  Each column is first scaled by a power of 2 that brings
# its largest value near 1 (exact), so that its sums cannot overflow, then centred; for
# "correlation" divided by its norm (a constant column has none), for "covariance" by
# sqrt(N - 1) and scaled back, which fails with an error of class dorneltOutOfRange when a
# variance lies beyond double precision.  z carries its type (attribute "type"): a
# correlation's S has a unit diagonal.
dataColumns <- function(x, type, names = colnames(x)) {
  N <- nrow(x)
  big <- apply(abs(x), 2L, max)
  d <- 2^-ceiling(log2(pmax(big, .Machine$double.xmin)))
  z <- x * rep(d, each = N)
  z <- z - rep(colMeans(z), each = N)
  squares <- colSums(z * z)
  if (type == "correlation") {
    z <- z / rep(sqrt(squares), each = N)
  } else {
    v <- squares / (N - 1) / d / d
    out <- !is.finite(v) | (squares > 0 & v == 0)
    if (any(out)) {
      if (is.null(names)) names <- paste0("V", seq_len(ncol(x)))
      stopWith("dorneltOutOfRange",
               sprintf(paste("the variance of %s lies beyond double precision (above 1e308",
                             "or below 1e-308): rescale the data, or use type = \"correlation\""),
                       columnList(names[out])))
    }
    # one power of 2 at a time, so that no product of the two under- or overflows
    z <- z / sqrt(N - 1) / rep(d, each = N)
  }
  dimnames(z) <- if (is.null(names)) NULL else list(NULL, names)
  attr(z, "type") <- type
  z
}

dataUnitDiagonal <- function(z) identical(attr(z, "type"), "correlation")

# S = z'z of the columns `columns` of z (all when NULL), exactly symmetric, named by z's
# column names.
dataGram <- function(z, columns = NULL, threads = 1L) {
  if (!is.null(columns)) columns <- as.integer(columns)
  S <- .Call("dorneltDataGram", z, columns, dataUnitDiagonal(z), as.integer(threads),
             PACKAGE = "Dornelt")
  names <- colnames(z)
  if (!is.null(names)) {
    if (!is.null(columns)) names <- names[columns]
    dimnames(S) <- list(names, names)
  }
  S
}

# Every pair i < j with |S_ij| > threshold, S = z'z, without forming S: list(i, j, value),
# by column j, then row i.
dataScreen <- function(z, threshold, threads = 1L) {
  .Call("dorneltDataScreen", z, as.double(threshold), as.integer(threads),
        PACKAGE = "Dornelt")
}

# S_ij at the pairs (i[k], j[k]), with the bits of dataGram's and dataScreen's entries.
dataPairs <- function(z, i, j, threads = 1L) {
  .Call("dorneltDataPairs", z, as.integer(i), as.integer(j), dataUnitDiagonal(z),
        as.integer(threads), PACKAGE = "Dornelt")
}
