# Argument checks shared by the exported functions.  Each stops with a message that names
# the argument as the user wrote it.

checkMatrix <- function(M, what, n = NULL) {
  if (!is.matrix(M) || !(is.numeric(M) || is.logical(M)) || is.object(M))
    stopWith("dorneltInvalidArgument", sprintf("`%s` must be a numeric matrix", what))
  if (nrow(M) != ncol(M))
    stopWith("dorneltInvalidArgument",
             sprintf("`%s` must be square, not %d by %d", what, nrow(M), ncol(M)))
  if (!is.null(n) && nrow(M) != n)
    stopWith("dorneltInvalidArgument",
             sprintf("`%s` must be %d by %d like `S`, not %d by %d", what, n, n,
                     nrow(M), ncol(M)))
  if (nrow(M) > 46340L)
    stopWith("dorneltInvalidArgument",
             sprintf("`%s` is too large: n * n must fit in a 32-bit integer", what))
  # A finite sum of doubles (in long double) has no NA and no infinite entry: one pass
  # over M where anyNA(), min() and max() take three; a sum that is not finite (or
  # overflows), and integers, are looked at entry by entry.
  if (length(M) && !(is.double(M) && is.finite(sum(M)))) {
    if (anyNA(M)) stopWith("dorneltInvalidArgument", sprintf("`%s` must not contain NA or NaN", what))
    # Without NA, an infinite entry is an infinite extreme (no n-by-n logical).
    if (is.infinite(min(M)) || is.infinite(max(M)))
      stopWith("dorneltInvalidArgument", sprintf("`%s` must be finite", what))
  }
  if (!is.double(M)) storage.mode(M) <- "double"  # a copy only when it is needed
  M
}

# A symmetric matrix, symmetrised exactly (the native code relies on exact symmetry).  An
# exactly symmetric M is returned as it is, and the asymmetry is measured natively, so
# that a large M is neither copied nor matched by n-by-n temporaries.
checkSymmetric <- function(M, what, n = NULL) {
  M <- checkMatrix(M, what, n)
  asym <- .Call("dorneltAsymmetry", M, PACKAGE = "Dornelt")
  if (asym == 0) return(M)
  if (asym > 1e-10 * max(1, abs(M)))
    stopWith("dorneltInvalidArgument",
             sprintf("`%s` must be symmetric (largest asymmetry %.3g)", what, asym))
  (M + t(M)) / 2
}

checkCovariance <- function(S) {
  S <- checkSymmetric(S, "S")
  if (nrow(S) < 1L) stopWith("dorneltInvalidArgument", "`S` must have at least one row and column")
  if (any(diag(S) < 0))
    stopWith("dorneltInvalidArgument",
             "`S` must have a nonnegative diagonal (a covariance or correlation matrix)")
  S
}

# A single number in a range: above `lower` (or at it when `open` is FALSE) and at most
# `upper` (below it when `upperOpen` is TRUE).  The message states the whole range.
checkScalar <- function(x, what, lower = -Inf, upper = Inf, open = TRUE, finite = TRUE,
                        upperOpen = FALSE) {
  if (!is.numeric(x) || length(x) != 1L || is.na(x))
    stopWith("dorneltInvalidArgument", sprintf("`%s` must be a single number", what))
  if (finite && !is.finite(x)) stopWith("dorneltInvalidArgument",
                                        sprintf("`%s` must be finite", what))
  tooLow <- if (open) x <= lower else x < lower
  tooHigh <- if (upperOpen) x >= upper else x > upper
  if (tooLow || tooHigh) {
    range <- if (is.finite(upper))
      sprintf("in %s%g, %g%s", if (open) "(" else "[", lower, upper, if (upperOpen) ")" else "]")
    else sprintf("%s %g", if (open) ">" else ">=", lower)
    stopWith("dorneltInvalidArgument", sprintf("`%s` must be %s, not %g", what, range, x))
  }
  as.double(x)
}

checkFlag <- function(x, what) {
  if (!is.logical(x) || length(x) != 1L || is.na(x))
    stopWith("dorneltInvalidArgument", sprintf("`%s` must be TRUE or FALSE", what))
  x
}

# A count stored as an integer, from `lower` to `upper`: Inf, NaN or a value past the
# integer range would turn into NA and break the loops that compare with it.  The message
# states the whole range.
checkCount <- function(x, what, upper = .Machine$integer.max, lower = 1) {
  range <- sprintf("a whole number from %s to %s", format(lower, scientific = FALSE),
                   format(upper, scientific = upper >= 1e6, big.mark = ""))
  if (!is.numeric(x) || length(x) != 1L || is.na(x))
    stopWith("dorneltInvalidArgument", sprintf("`%s` must be %s", what, range))
  if (!is.finite(x) || x < lower || x > upper || x != round(x))
    stopWith("dorneltInvalidArgument", sprintf("`%s` must be %s, not %g", what, range, x))
  as.integer(x)
}

# A seed for set.seed(): NULL, or a whole number in the integer range.
checkSeed <- function(seed) {
  if (is.null(seed)) return(NULL)
  if (!is.numeric(seed) || length(seed) != 1L || !is.finite(seed) || seed != round(seed) ||
      abs(seed) > .Machine$integer.max)
    stopWith("dorneltInvalidArgument",
             sprintf("`seed` must be NULL or a whole number from -%d to %d%s",
                     .Machine$integer.max, .Machine$integer.max,
                     if (is.numeric(seed) && length(seed) == 1L) sprintf(", not %g", seed) else ""))
  as.integer(seed)
}

# One of `choices` (several with several = TRUE), as match.arg() takes it (the default
# vector stands for its first element, a unique prefix for its word), with a message that
# names the argument.
checkChoice <- function(x, what, choices, several = FALSE) {
  if (identical(x, choices)) return(if (several) x else choices[1L])
  listed <- paste0("\"", choices, "\"", collapse = ", ")
  fail <- function() stopWith("dorneltInvalidArgument",
                              sprintf("`%s` must be %s of %s", what,
                                      if (several) "one or more" else "one", listed))
  if (!is.character(x) || !length(x) || anyNA(x) || (!several && length(x) != 1L)) fail()
  k <- pmatch(x, choices, duplicates.ok = TRUE)
  if (anyNA(k))
    stopWith("dorneltInvalidArgument",
             sprintf("`%s` must be %s of %s, not \"%s\"", what,
                     if (several) "one or more" else "one", listed, x[is.na(k)][1L]))
  choices[k]
}

# A sample size: NULL (unknown) or a whole number of at least 2.
checkSampleSize <- function(N) {
  if (is.null(N)) return(NULL)
  if (!is.numeric(N) || length(N) != 1L || !is.finite(N) || N < 2 || N != round(N) ||
      N > .Machine$integer.max)
    stopWith("dorneltInvalidArgument",
             sprintf("`N`, the sample size, must be a whole number of at least 2%s",
                     if (is.numeric(N) && length(N) == 1L) sprintf(", not %g", N) else ""))
  as.integer(N)
}

# The names that users of other graphical lasso packages pass: the argument that means
# the same here, and what it is.
argumentAliases <- list(
  s = c("S", "the matrix"), cov = c("S", "the matrix"), thr = c("tol", "the tolerance"),
  maxit = c("maxCalls", "the budget of sweeps and Newton steps"), lambda = c("rho", "the penalty"),
  w.init = c("start", "the warm start"), wi.init = c("start", "the warm start"),
  penalize.diagonal = c("penalizeDiagonal", "the diagonal's penalty"),
  data = c("x", "the data"), n = c("N", "the sample size"), nobs = c("N", "the sample size"),
  nlambda = c("nrho", "the number of penalties"),
  lambda.min.ratio = c("rhoMinRatio", "the smallest penalty's ratio"),
  gam = c("gamma", "the EBIC parameter"), gama = c("gamma", "the EBIC parameter"),
  stars.thresh = c("threshold", "the instability threshold (half huge's scale)"),
  rep.num = c("subsamples", "the number of subsamples"),
  nfolds = c("folds", "the number of folds"), ncores = c("threads", "the thread count"))

# The error for arguments that `fun` does not have (`given`, the names in its `...`): the
# argument meant, from the aliases or the nearest name of `known`.
checkUnknown <- function(given, fun, known) {
  if (length(given) && (is.null(names(given)) || any(names(given) == "")))
    stopWith("dorneltUnknownArgument",
             sprintf("the further arguments of %s() must be named", fun), argument = "")
  known <- setdiff(known, "...")
  bad <- setdiff(names(given), known)
  if (!length(bad)) return(invisible())
  a <- bad[1L]
  alias <- argumentAliases[[a]]
  hint <- if (!is.null(alias) && alias[1L] %in% known) {
    sprintf(": %s is `%s`", alias[2L], alias[1L])
  } else {
    d <- utils::adist(a, known, ignore.case = TRUE)[1L, ]
    if (min(d) <= 2) sprintf(": did you mean `%s`?", known[which.min(d)]) else ""
  }
  stopWith("dorneltUnknownArgument", sprintf("%s() has no argument `%s`%s", fun, a, hint),
           argument = a)
}

# An error of class c(class, "dorneltError", "error", "condition"), so that callers
# handle it by class; stopWith() signals it.
errorWith <- function(class, message, ...) {
  structure(class = c(class, "dorneltError", "error", "condition"),
            list(message = message, call = NULL, ...))
}

stopWith <- function(class, message, ...) stop(errorWith(class, message, ...))

# A warning of class c(class, "dorneltWarning", "warning", "condition"), so that callers
# handle it by class.
warnWith <- function(class, message, ...) {
  warning(structure(class = c(class, "dorneltWarning", "warning", "condition"),
                    list(message = message, call = NULL, ...)))
}

# The elements of a "dornelt" fit that the methods and warm starts read, with a test of
# each.  A list given the class by hand, or a fit cut down, fails here with the names of
# what it lacks instead of an error from deep inside a method.
fitParts <- list(
  precision = function(v) squareOf(v, "numeric"),
  covariance = function(v) squareOf(v, "numeric"),
  support = function(v) squareOf(v, "logical"),
  rho = function(v) is.numeric(v) && (length(v) == 1L || (is.matrix(v) && nrow(v) == ncol(v))),
  gap = function(v) is.numeric(v) && length(v) == 1L,
  converged = function(v) is.logical(v) && length(v) == 1L,
  calls = function(v) is.numeric(v) && length(v) == 1L && !is.na(v),
  objective = function(v) is.numeric(v) && length(v) == 1L)

# A square matrix of the kind ("numeric" or "logical"): a base matrix, or a sparse one of
# the Matrix package (a fit's sparse form).
squareOf <- function(v, kind) {
  square <- length(dim(v)) == 2L && nrow(v) == ncol(v)
  if (!square) return(FALSE)
  if (inherits(v, "Matrix"))
    return(if (kind == "numeric") methods::is(v, "dMatrix")
           else methods::is(v, "lMatrix") || methods::is(v, "nMatrix"))
  is.matrix(v) && if (kind == "numeric") is.numeric(v) else is.logical(v)
}

# `what` names the argument in the message; NULL for the object a method was called on.
checkFit <- function(x, what = NULL, need = names(fitParts)) {
  if (!is.list(x)) x <- list()
  bad <- need[!vapply(need, function(k) isTRUE(fitParts[[k]](x[[k]])), NA)]
  p <- x$precision
  for (k in intersect(c("covariance", "support"), setdiff(need, bad)))
    if (fitParts$precision(p) && !identical(dim(x[[k]]), dim(p))) bad <- c(bad, k)
  if (length(bad))
    stopWith("dorneltIncompleteObject",
             sprintf("%s is not a complete \"dornelt\" fit: %s %s missing or malformed",
                     if (is.null(what)) "the object" else paste0("`", what, "`"), paste0("`", bad, "`", collapse = ", "),
                     if (length(bad) == 1L) "is" else "are"))
  invisible(x)
}

# The dual matrix U and its inverse X (each NULL when not given) of a warm start for a
# problem with n variables; NULL for no start.  A fit gives its covariance and precision,
# a list its U and X (either or both); each must be a finite symmetric n-by-n matrix.
checkStart <- function(start, n) {
  if (is.null(start)) return(NULL)
  if (inherits(start, "dornelt")) {
    checkFit(start, "start", c("precision", "covariance"))
    if (nrow(start$covariance) != n)
      stopWith("dorneltInvalidArgument",
               sprintf("`start` is a fit with %d variables; `S` has %d",
                       nrow(start$covariance), n))
    return(list(U = checkSymmetric(denseOf(start$covariance), "start$covariance", n),
                X = checkSymmetric(denseOf(start$precision), "start$precision", n)))
  }
  if (is.list(start) && !is.object(start) && (!is.null(start$U) || !is.null(start$X)))
    return(list(U = if (is.null(start$U)) NULL else checkSymmetric(start$U, "start$U", n),
                X = if (is.null(start$X)) NULL else checkSymmetric(start$X, "start$X", n)))
  hint <- if (is.matrix(start))
    "; to start from a precision matrix K, pass list(X = K) (a dual matrix U: list(U = U))"
  else ""
  stopWith("dorneltInvalidArgument",
           sprintf(paste("`start` must be a \"dornelt\" fit or a list with a precision `X`",
                         "and/or a dual matrix `U`%s"), hint))
}

# A penalty: a nonnegative number (0 asks for the maximum likelihood estimate, which
# exists where S is positive definite), or a symmetric nonnegative finite p-by-p matrix
# (entries of 0 are unpenalised).  With penalizeDiagonal = FALSE the diagonal is unpenalised.
checkPenalty <- function(rho, p, penalizeDiagonal) {
  if (is.matrix(rho) || inherits(rho, "Matrix")) {
    if (inherits(rho, "Matrix")) rho <- as.matrix(rho)
    rho <- checkSymmetric(rho, "rho", p)
    if (any(rho < 0)) stopWith("dorneltInvalidArgument", "`rho` must be nonnegative")
  } else {
    rho <- checkScalar(rho, "rho", lower = 0, open = FALSE)
  }
  withDiagonal(rho, p, penalizeDiagonal)
}

# A checked penalty with its diagonal set to 0 when penalizeDiagonal is FALSE.
withDiagonal <- function(rho, p, penalizeDiagonal) {
  if (!penalizeDiagonal) {
    if (length(rho) == 1L) rho <- matrix(rho, p, p)
    diag(rho) <- 0
  }
  rho
}

# The settings of a fit apart from its problem, checked in this order, for a problem of p
# variables: tol, maxCalls, maxSeconds, screen, trace and threads (checkThreads), each
# missing one at dornelt()'s default.  A path or a selection checks those it passes to
# every fit once.
fitSettingNames <- c("tol", "maxCalls", "maxSeconds", "screen", "trace", "threads")

checkFitSettings <- function(given, p) {
  settings <- lapply(formals(dornelt)[fitSettingNames], eval, baseenv())
  settings[names(given)] <- given
  tol <- checkScalar(settings$tol, "tol", lower = 0, open = FALSE)
  if (tol < 1e-14)
    stopWith("dorneltInvalidArgument",
             sprintf(paste("`tol` = %g cannot be certified in double precision: the gap of a",
                           "fit is rounded at about 1e-15; use tol >= 1e-14"), tol))
  list(tol = tol,
       maxCalls = checkCount(settings$maxCalls, "maxCalls", upper = as.integer(settingTable()["maxSteps", "upper"])),
       maxSeconds = checkScalar(settings$maxSeconds, "maxSeconds", lower = 0, finite = FALSE),
       screen = checkFlag(settings$screen, "screen"),
       trace = checkFlag(settings$trace, "trace"),
       threads = checkThreads(settings$threads, p))
}

# The most threads a fit takes (the upper bound of the native setting threads).
maxThreads <- function() as.integer(settingTable()["threads", "upper"])

# The logical cores, counted once a session: parallel::detectCores() reads the system's
# processor list, which costs more than a small fit.
coreCount <- local({
  cores <- NULL
  function() {
    if (is.null(cores)) cores <<- parallel::detectCores(logical = TRUE)
    cores
  }
})

# A positive whole number from an environment variable (the first of a list such as
# OMP_NUM_THREADS = "4,2"), or NA.
envCount <- function(name) {
  v <- strsplit(Sys.getenv(name, ""), ",", fixed = TRUE)[[1L]]
  k <- if (length(v)) suppressWarnings(as.integer(v[1L])) else NA_integer_
  if (!is.na(k) && k >= 1L) k else NA_integer_
}

# The threads of a fit of p variables: the argument, else the option Dornelt.threads,
# else by the problem's size: 1 below p = 1000, where threads do not pay (a fit at p = 500
# takes 0.117 s on 1 thread and 0.110 s on 4), and from there OMP_NUM_THREADS when it is
# set, else half the logical cores up to 4 (p = 1000: 0.73 s on 1, 0.56 s on 4, 0.54 s on
# 7).  Never more than OMP_THREAD_LIMIT, 2 under R CMD check's core limit, or 64, which
# an explicit request above it is told.
checkThreads <- function(threads, p = 1L) {
  given <- !is.null(threads) || !is.null(getOption("Dornelt.threads"))
  if (is.null(threads)) threads <- getOption("Dornelt.threads")
  if (is.null(threads)) {
    omp <- envCount("OMP_NUM_THREADS")
    cores <- coreCount()
    threads <- if (p < 1000L) 1L
               else if (!is.na(omp)) omp
               else if (is.na(cores)) 1L
               else max(1L, min(4L, cores %/% 2L))
  }
  threads <- checkCount(threads, "threads")
  cap <- maxThreads()
  if (given && threads > cap) {
    warnWith("dorneltThreadsCapped",
             sprintf("`threads` = %d is above the most a fit takes: %d threads are used",
                     threads, cap))
  }
  limit <- envCount("OMP_THREAD_LIMIT")
  if (!is.na(limit)) threads <- min(threads, limit)
  check <- tolower(Sys.getenv("_R_CHECK_LIMIT_CORES_", ""))
  if (nzchar(check) && check != "false") threads <- min(threads, 2L)
  as.integer(min(threads, cap))
}

# Entries held at zero in the precision, as a symmetric logical p-by-p matrix with a FALSE
# diagonal (NULL for none): from a two-column matrix of index pairs, or a logical matrix.
checkZero <- function(zero, p, names) {
  if (is.null(zero)) return(NULL)
  if (is.logical(zero) && is.matrix(zero) && all(dim(zero) == p)) {
    if (anyNA(zero)) stopWith("dorneltInvalidArgument", "`zero` must not contain NA")
    Z <- zero | t(zero)
  } else if (is.numeric(zero) && is.matrix(zero) && ncol(zero) == 2L) {
    if (anyNA(zero) || any(zero < 1 | zero > p | zero != round(zero)))
      stopWith("dorneltInvalidArgument",
               sprintf("`zero` must hold index pairs between 1 and %d", p))
    Z <- matrix(FALSE, p, p)
    Z[zero] <- TRUE
    Z <- Z | t(Z)
  } else {
    stopWith("dorneltInvalidArgument",
             sprintf(paste("`zero` must be a two-column matrix of index pairs or a %d-by-%d",
                           "logical matrix"), p, p))
  }
  if (any(diag(Z))) stopWith("dorneltInvalidArgument",
                             "`zero` cannot hold a diagonal entry at zero")
  dimnames(Z) <- names
  if (any(Z)) Z else NULL
}
