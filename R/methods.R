# Print and summary methods for fits ("dornelt") and penalty paths ("dorneltPath"),
# and the support comparison used to judge a recovered graph.

# The edges of a support of either form (a sparse one counted on its pairs, never through
# a p-by-p mask).
edgeCount <- function(support) {
  if (inherits(support, "Matrix")) return(length(upperPairs(support)$i))
  sum(support[upper.tri(support)])
}

# The certified gap as printed.  A duality gap is nonnegative in exact arithmetic; a
# negative one of rounding size (the sums behind it carry errors of order eps * p) is shown
# as zero, and one beyond rounding, which would mean a broken certificate, is said so.
formatGap <- function(gap, digits) {
  out <- vapply(gap, format, "", digits = digits)
  neg <- !is.na(gap) & gap < 0
  small <- neg & gap >= -sqrt(.Machine$double.eps)
  out[small] <- "0 (to rounding)"
  out[neg & !small] <- sprintf("below 0 by %s, beyond rounding: not a valid certificate",
                               format(-gap[neg & !small], digits = digits))
  out
}

# A "dorneltPath" as the methods read it: its fits and its table.
checkPath <- function(x) {
  s <- x$summary
  if (!is.list(x) || !is.list(x$fits) || !length(x$fits) || !is.numeric(x$rho) ||
      !is.data.frame(s) || !all(c("rho", "edges", "gap", "seconds") %in% names(s)) ||
      nrow(s) != length(x$fits))
    stopWith("dorneltIncompleteObject",
             paste("the object is not a complete \"dorneltPath\": it needs `fits`, `rho` and",
                   "a `summary` table with one row per fit"))
  invisible(x)
}

# "a 5-by-5 matrix, 0 to 0.3" for a penalty matrix, the number otherwise.
formatPenalty <- function(rho, digits) {
  if (length(rho) == 1L) return(format(rho, digits = digits))
  sprintf("a %d-by-%d matrix (%s to %s)", nrow(rho), ncol(rho),
          format(min(rho), digits = digits), format(max(rho), digits = digits))
}

# " (36 proven, 2 undecided)" when the fit carries its certificate's decisions.
formatDecided <- function(x) {
  if (is.null(x$undecidedPairs) || is.null(x$provenNonzero)) return("")
  sprintf(" (%d proven, %d undecided)", as.integer(x$provenNonzero),
          as.integer(x$undecidedPairs))
}

# The stop reason in words (the briefs of statusTable).
fitStatus <- function(x) {
  status <- if (is.null(x$status)) if (isTRUE(x$converged)) "converged" else "not converged"
            else x$status
  table <- statusTable()
  if (status %in% table$name) table[status, "brief"] else status
}

# The time of the fit (a fit of an older build records only its steps' times).
fitSeconds <- function(x) {
  if (is.numeric(x$seconds) && length(x$seconds) == 1L) return(x$seconds)
  s <- x$trace$seconds
  if (is.null(s)) NA_real_ else sum(s)
}

#' Print a sparse precision fit
#'
#' One line on the problem (number of variables, penalty, edges found, and how many of
#' them the certificate proves and leaves undecided) and one on the solution (certified
#' relative duality gap, the stop reason, Newton steps).
#'
#' @param x a fit of class `"dornelt"`.
#' @param digits significant digits for `rho` and the gap; by default
#'   `max(3, getOption("digits") - 3)`, as R's model prints.
#' @param ... unused.
#' @return `x`, invisibly.
#' @examples
#' sim <- dorneltSimulate(p = 8, n = 100, seed = 1)
#' fit <- dornelt(sim$S, rho = 0.2)
#' fit
#' @seealso [summary.dornelt()], [plot.dornelt()]
#' @export
print.dornelt <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  checkFit(x, NULL, c("precision", "support", "rho", "gap", "converged", "calls"))
  p <- nrow(x$precision)
  cat(sprintf("Sparse precision estimate: p = %d, rho = %s, %d of %d edges%s\n",
              p, formatPenalty(x$rho, digits), edgeCount(x$support),
              (p * (p - 1L)) %/% 2L, formatDecided(x)))
  cat(sprintf("certified relative duality gap %s: %s after %s\n",
              formatGap(x$gap, digits), fitStatus(x), formatCalls(x$calls, x$rounds, x$sweeps)))
  invisible(x)
}

# "s sweeps", " and n Newton steps" and " and r barrier rounds" where there were any (a
# fit of an older build has no `sweeps` or `rounds`; one with neither sweeps nor steps was
# solved in closed form).
formatCalls <- function(calls, rounds, sweeps = NULL) {
  rounds <- if (is.null(rounds)) 0L else as.integer(rounds)
  sweeps <- if (is.null(sweeps)) 0L else as.integer(sweeps)
  steps <- as.integer(calls) - rounds
  plural <- function(k, what) sprintf("%d %s%s", k, what, if (k == 1L) "" else "s")
  parts <- c(if (sweeps > 0L) plural(sweeps, "sweep"),
             if (steps > 0L || sweeps == 0L) plural(steps, "Newton step"),
             if (rounds > 0L) plural(rounds, "barrier round"))
  paste(parts, collapse = " and ")
}

#' Summarise a sparse precision fit
#'
#' @param object a fit of class `"dornelt"`.
#' @param x a `"summary.dornelt"` object.
#' @param digits significant digits of the printed numbers.
#' @param ... unused.
#' @return `summary.dornelt` returns a list of class `"summary.dornelt"` with elements
#'   `p` (number of variables), `N` (sample size, `NA` when unknown), `rho`, `edges`
#'   (off-diagonal pairs in the support), `possible` (`p (p - 1) / 2`), `provenNonzero`,
#'   `provenZero` and `undecided` (pairs, as the certificate decides them), `gap` (the
#'   certified relative duality gap), `converged`, `status` (the stop reason in words),
#'   `sweeps` (the column sweeps), `calls` (Newton steps and barrier rounds), `rounds`
#'   (the barrier rounds among them, needed where a block's Newton steps stalled),
#'   `objective` and
#'   `seconds` (the time of the whole fit, checks and certificate included). `print.summary.dornelt` prints it
#'   and returns it invisibly.
#' @examples
#' sim <- dorneltSimulate(p = 8, n = 100, seed = 1)
#' summary(dornelt(sim$S, rho = 0.2))
#' @export
summary.dornelt <- function(object, ...) {
  checkFit(object, NULL,
           c("precision", "support", "rho", "gap", "converged", "calls", "objective"))
  p <- nrow(object$precision)
  count <- function(name) if (is.null(object[[name]])) NA_integer_ else as.integer(object[[name]])
  structure(list(p = p, N = if (is.null(object$N)) NA_integer_ else object$N,
                 rho = object$rho, edges = edgeCount(object$support),
                 possible = (p * (p - 1L)) %/% 2L, provenNonzero = count("provenNonzero"),
                 provenZero = count("provenZero"), undecided = count("undecidedPairs"),
                 gap = object$gap, converged = isTRUE(object$converged),
                 status = fitStatus(object),
                 sweeps = if (is.null(object$sweeps)) 0L else as.integer(object$sweeps),
                 calls = as.integer(object$calls),
                 rounds = if (is.null(object$rounds)) 0L else as.integer(object$rounds),
                 objective = object$objective, seconds = fitSeconds(object)),
            class = "summary.dornelt")
}

#' @rdname summary.dornelt
#' @export
print.summary.dornelt <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  f <- function(v) format(v, digits = digits)
  known <- function(v) if (is.null(v) || is.na(v)) "-" else as.character(v)
  rounds <- if (is.null(x$rounds)) 0L else x$rounds
  rows <- c(variables            = as.character(x$p),
            `sample size`        = known(x$N),
            rho                  = formatPenalty(x$rho, digits),
            edges                = sprintf("%d of %d", x$edges, x$possible),
            `proven edges`       = known(x$provenNonzero),
            `proven non-edges`   = known(x$provenZero),
            `undecided pairs`    = known(x$undecided),
            `certified gap`      = formatGap(x$gap, digits),
            status               = x$status,
            sweeps               = known(x$sweeps),
            `Newton steps`       = as.character(x$calls - rounds),
            `barrier rounds`     = as.character(rounds),
            objective            = format(x$objective, digits = max(digits, 10)),
            `time (s)`           = f(x$seconds))
  if (rounds == 0L) rows <- rows[names(rows) != "barrier rounds"]
  cat("Sparse precision estimate\n")
  cat(sprintf("  %-16s %s\n", names(rows), rows), sep = "")
  invisible(x)
}

#' Print and summarise a penalty path
#'
#' `print` reports the number of fits and the range of penalties and edge counts;
#' `summary` returns the path's table (one row per penalty, with columns `rho`,
#' `edges`, `gap`, `seconds`, and the convergence and corrector calls of each fit).
#'
#' @param x,object a path of class `"dorneltPath"`, or for the `print` method of
#'   a summary, a `"summary.dorneltPath"` table.
#' @param digits significant digits of the printed numbers.
#' @param ... unused.
#' @return `print` methods return their argument invisibly; `summary`
#'   returns a data frame of class `"summary.dorneltPath"`.
#' @examples
#' sim <- dorneltSimulate(p = 10, n = 100, seed = 3)
#' path <- dorneltPath(sim$S, nrho = 6)
#' path
#' summary(path)
#' @seealso [plot.dorneltPath()]
#' @export
print.dorneltPath <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  checkPath(x)
  s <- x$summary
  p <- nrow(x$fits[[1L]]$precision)
  if (is.null(p)) p <- NA_integer_
  cat(sprintf("Penalty path: %d fits, p = %d, rho from %s down to %s\n",
              length(x$rho), p, format(max(x$rho), digits = digits),
              format(min(x$rho), digits = digits)))
  cat(sprintf("edges from %d to %d, largest gap %s, %s s in all\n",
              as.integer(min(s$edges)), as.integer(max(s$edges)),
              formatGap(max(s$gap), digits), format(sum(s$seconds), digits = digits)))
  invisible(x)
}

#' @rdname print.dorneltPath
#' @export
summary.dorneltPath <- function(object, ...) {
  checkPath(object)
  tab <- object$summary
  tab$converged <- vapply(object$fits, function(f) isTRUE(f$converged), logical(1))
  tab$calls <- vapply(object$fits, function(f) as.integer(f$calls), integer(1))
  class(tab) <- c("summary.dorneltPath", "data.frame")
  tab
}

#' @rdname print.dorneltPath
#' @export
print.summary.dorneltPath <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat(sprintf("Penalty path of %d fits\n", nrow(x)))
  tab <- as.data.frame(unclass(x), stringsAsFactors = FALSE)
  # Printed as text only when some gap is negative, so that the usual table keeps the
  # common number format of a numeric column.
  if (is.numeric(tab$gap) && any(tab$gap < 0, na.rm = TRUE))
    tab$gap <- formatGap(tab$gap, digits)
  print(tab, digits = digits, row.names = FALSE)
  invisible(x)
}

#' True and false positive rates of an estimated graph
#'
#' Compares the off-diagonal pattern of an estimate with a true graph, each pair
#' `i < j` counted once: the pair is an edge when entry `[i, j]` or `[j, i]` is.
#' The diagonals are ignored.
#'
#' @param estimated a fit of class `"dornelt"` (its `support` is used), a logical
#'   matrix, or a numeric matrix whose nonzero entries are the edges; a sparse matrix of
#'   the Matrix package (logical, pattern or numeric) is counted on its pairs, never as
#'   a p-by-p matrix.
#' @param truth the true graph, in the same forms (for example the `graph` or the
#'   `precision` of [dorneltSimulate()]).
#' @return A named numeric vector: `tpr`, the share of true edges found (`NaN` when
#'   the true graph has none), `fpr`, the share of absent pairs wrongly reported as
#'   edges (`NaN` when the true graph is complete), and the counts `tp`, `fp`,
#'   `edges` (true edges) and `nonedges` (true absent pairs).
#' @examples
#' truth <- matrix(FALSE, 4, 4); truth[1, 2] <- truth[2, 1] <- TRUE
#' est <- truth; est[3, 4] <- est[4, 3] <- TRUE
#' supportRates(est, truth)           # tpr 1, fpr 1/5
#' @export
supportRates <- function(estimated, truth) {
  asGraph <- function(g, name) {
    if (inherits(g, "dornelt")) g <- g$support
    if (inherits(g, "Matrix")) {
      if (!squareOf(g, "numeric") && !squareOf(g, "logical"))
        stopWith("dorneltInvalidArgument",
                 sprintf("'%s' must be a square logical or numeric matrix, or a fit", name))
      if (!inherits(g, "nMatrix") && anyNA(g@x))
        stopWith("dorneltInvalidArgument", sprintf("'%s' contains NA", name))
      return(g)
    }
    if (!is.matrix(g) || !(is.logical(g) || is.numeric(g)) || nrow(g) != ncol(g))
      stopWith("dorneltInvalidArgument",
               sprintf("'%s' must be a square logical or numeric matrix, or a fit", name))
    if (anyNA(g)) stopWith("dorneltInvalidArgument", sprintf("'%s' contains NA", name))
    if (is.numeric(g)) g <- g != 0
    g
  }
  est <- asGraph(estimated, "estimated")
  tru <- asGraph(truth, "truth")
  if (!identical(dim(est), dim(tru)))
    stopWith("dorneltInvalidArgument", "'estimated' and 'truth' must have the same dimensions")
  if (inherits(est, "Matrix") || inherits(tru, "Matrix")) {
    # counted on the pairs, each as its place in the upper triangle
    p <- as.double(nrow(tru))
    key <- function(g) { e <- upperPairs(g); e$i + (e$j - 1) * p }
    e <- key(est)
    g <- key(tru)
    tp <- sum(e %in% g)
    fp <- length(e) - tp
    edges <- length(g)
    nonedges <- p * (p - 1) / 2 - edges
    return(c(tpr = tp / edges, fpr = fp / nonedges, tp = tp, fp = fp, edges = edges,
             nonedges = nonedges))
  }
  up <- upper.tri(tru)
  e <- (est | t(est))[up]
  g <- (tru | t(tru))[up]
  tp <- sum(e & g)
  fp <- sum(e & !g)
  c(tpr = tp / sum(g), fpr = fp / sum(!g), tp = tp, fp = fp, edges = sum(g),
    nonedges = sum(!g))
}

#' R's model functions for a fit
#'
#' `logLik` gives the Gaussian log-likelihood of the fit's precision on the matrix it
#' was fitted to, with the sample size N, so that [stats::AIC()] and [stats::BIC()]
#' apply; `nobs` gives N, `coef` the precision matrix, and [stats::update()] refits
#' with changed arguments (`update(fit, rho = 0.2)`), from the call the fit records.
#'
#' The log-likelihood of N observations with the mean estimated and the sample matrix
#' `S` (a correlation matrix when the fit is of one: the likelihood of the standardised
#' data) is \eqn{\frac{N}{2}(\log\det X - \mathrm{tr}(SX) - p\log 2\pi)}{N / 2 (log det X
#' - tr(S X) - p log(2 pi))}; its degrees of freedom are the free parameters of the
#' precision, the `p` diagonal entries and the edges of the support. The trace
#' \eqn{\mathrm{tr}(SX)}{tr(S X)} is read off the certified objective, so the fit needs
#' no copy of `S`. N is the number of rows of `x`, or the `N` given with `S`
#' (`dornelt(S, rho, N = 200)`, `dorneltPath(S, N = 200)`); without it `logLik` stops
#' with a message.
#'
#' @param object a fit of class `"dornelt"`.
#' @param ... unused.
#' @return `logLik`: an object of class `"logLik"` with attributes `df` and `nobs`;
#'   `nobs`: N (`NA` when the fit does not know it); `coef`: the precision matrix.
#' @examples
#' fit <- dornelt(x = datasets::mtcars, rho = 0.3)
#' logLik(fit)
#' c(AIC = AIC(fit), BIC = BIC(fit), N = nobs(fit))
#' coef(fit)[1:3, 1:3]
#' update(fit, rho = 0.2)
#' @seealso [dorneltSelect()] for EBIC, which adds the graph's size on top of BIC.
#' @name dorneltModel
NULL

#' @rdname dorneltModel
#' @export
logLik.dornelt <- function(object, ...) {
  checkFit(object, NULL, c("precision", "support", "rho", "objective"))
  N <- object$N
  if (is.null(N) || is.na(N))
    stopWith("dorneltMissingSampleSize",
             paste("the log-likelihood needs the sample size N, which this fit of `S` does not",
                   "record: fit from the data (`x =`), or give it, dornelt(S, rho, N = )"))
  p <- nrow(object$precision)
  value <- N / 2 * (fitLoglik(object) - p * log(2 * pi))
  structure(value, df = p + edgeCount(object$support), nobs = as.integer(N),
            class = "logLik")
}

#' @rdname dorneltModel
#' @export
nobs.dornelt <- function(object, ...) {
  if (is.null(object$N)) NA_integer_ else as.integer(object$N)
}

#' @rdname dorneltModel
#' @export
coef.dornelt <- function(object, ...) object$precision
