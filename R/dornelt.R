# The estimator: the arguments checked, the native fit of every screened block, and a
# certificate computed from the returned matrices alone.

# The variables' scale: d_i = 2^k nearest to 1 / sqrt(S_ii + rho_ii), so that D S D has a
# diagonal within a factor 2 of 1 and the scaling itself is exact.  The problem is
# covariant under it (X of D S D at d_i d_j rho_ij is D^-1 X D^-1), so wide variances
# cost nothing; outside the range where the scaled entries are normal numbers there is
# no honest answer.
variableScale <- function(S, rho) diagonalScale(diag(S) + penaltyDiagonal(rho, nrow(S)))

# The scale of variableScale() from the diagonal v = S_ii + rho_ii, with its errors.
diagonalScale <- function(v) {
  if (any(v <= 0)) {
    reason <- list(cause = "zeroVariance", indefinite = FALSE, smallest = NA_real_,
                   count = sum(v <= 0), variables = which(v <= 0))
    stop(noSolution(noStartMessage(reason), reason))
  }
  # Within 2^-1000 .. 2^1000 the scale factors and their products d_i d_j stay normal
  # numbers, and so do U = D^-1 U' D^-1 and X = D X' D.
  if (any(v < 2^-1000 | v > 2^1000))
    stopWith("dorneltOutOfRange",
             sprintf(paste("the variances span %.3g to %.3g, beyond what double precision",
                           "can solve (about 1e-301 to 1e301): rescale the variables"),
                     min(v), max(v)))
  2^round(-0.5 * log2(v))
}

# M scaled to D M D (d a vector); a number stays a number when d is constant.
scaleSymmetric <- function(M, d) {
  if (all(d == 1)) return(M)
  if (length(M) == 1L) {
    if (all(d == d[1L])) return(M * d[1L]^2)
    return(M * outer(d, d))
  }
  .Call("dorneltRescale", M, as.double(d), PACKAGE = "Dornelt")  # M * outer(d, d)
}

# The table of stops (src/problem/status.h): a data frame of name, brief (the stop in a
# fit's print), message (its cause, as a warning names it) and rank (of the stops that a
# fit not converged takes from its blocks, the lowest first; 0 for the others), one row a
# stop.
statusTable <- function() nativeTable("dorneltStatusTable")

# The stops that a fit not converged takes from its blocks, the one it takes first first.
rankedStops <- function() {
  t <- statusTable()
  ranked <- t[t$rank > 0L, , drop = FALSE]
  ranked$name[order(ranked$rank)]
}

# The warning of a fit that stopped short of tol: its cause and the gap reached.
# Its class, dorneltNotConverged, is how the callers that report it themselves muffle it.
stopWarning <- function(status, gap, tol) {
  warnWith("dorneltNotConverged",
           sprintf("dornelt did not converge: relative gap %.3g above tol = %g (%s)",
                   gap, tol, statusTable()[status, "message"]), status = status, gap = gap)
}

#' Sparse inverse covariance estimate with a certified duality gap
#'
#' Solves the graphical lasso problem
#' \deqn{\min_{X \succ 0} f(X) = -\log\det X + \langle S, X\rangle + \sum_{ij} \rho_{ij} |X_{ij}|}{min f(X) = -log det X + <S, X> + sum rho_ij |X_ij|}
#' (with the diagonal penalised unless `penalizeDiagonal = FALSE`) and returns the
#' estimate with a duality gap that certifies it.
#'
#' The optimum is found by block coordinate descent on the dual, column by column: each
#' column of the covariance `W` is the solution of its box problem given the others,
#' through the lasso of its coefficients `b` on the active coordinates (`W[-j, j] =
#' W[-j, -j] %*% b`), solved by coordinate descent and, where that converges slowly, on
#' the coefficients' nonzero set by a Cholesky factor. The precision follows from the
#' coefficients (`X[j, j] = 1 / (W[j, j] - sum(W[-j, j] * b))`, `X[-j, j] = -b X[j, j]`),
#' and the sweeps stop when the returned pair is exact: the residual of `precision %*%
#' covariance - I` at rounding (in the scale of unit variances) and no pair outside its
#' box. Where the sweeps converge too slowly, Newton's method on the precision matrix
#' takes over from their precision, restricted to an
#' active set `E` (the diagonal, the unpenalised pairs and the pairs whose box in the dual
#' is tight) with the signs of its entries fixed, where the objective is smooth. Each step
#' solves the Newton system on `E` by conjugate gradients on products with the Hessian
#' `(W D W)_E` (`W` the inverse of the current precision, formed from its Cholesky factor;
#' on a small set whose conjugate gradients fall short, by the Hessian's own factor), and
#' takes a step that keeps the precision positive definite; an entry that would change
#' sign stops at zero and leaves `E`, and once the Newton decrement is small the pairs
#' whose optimality condition `abs(W[i, j] - S[i, j]) <= rho[i, j]` fails join it. The
#' steps stop when `E` is settled and `W` is on the bounds of the box on `E` to rounding.
#' The covariance returned is `W` with its entries clipped into the box: the
#' precision and the covariance are inverses to rounding, and the gap between them is at
#' rounding. Should the steps from the start stall, the block is solved to a moderate
#' gap by the log-barrier block coordinate descent of the dual from a start strictly
#' inside the box (one column and its mirror row at a time, with the inverse kept by exact
#' rank-one updates) and Newton's method is restarted from there, in the same native call.
#' The variables are rescaled to a
#' unit diagonal by powers of 2 first (the problem is covariant under scaling, and the
#' rescaling is exact), so raw covariances with widely different variances are solved as
#' accurately as correlation matrices.
#'
#' **The certificate.** Whatever produced them, the returned matrices are checked:
#' `covariance` must lie inside the box and be positive definite, and `gap` is
#' `(f(precision) - log det(covariance) - p) / max(1, abs(f(precision)))`, both log
#' determinants from Cholesky factors. By weak duality it bounds the relative
#' suboptimality of `precision`.
#'
#' **The support.** The dual objective is strongly concave on the box, so the gap bounds
#' the distance of `covariance` from the optimal one, and with it the distance of the
#' precision from the optimal precision. An entry whose box slack exceeds that bound is
#' provably zero at the optimum; an entry larger than its bound is provably nonzero. The
#' bound from the gap goes with its square root (some 1e-5 even at a gap of 1e-16); when
#' `covariance` lies on the bounds of its box that the signs of `precision` select, to
#' rounding, the optimality conditions give a second bound, linear in the residual
#' `precision %*% covariance - I` (some 1e-12 to 1e-8), and the smaller one is used. The
#' others are `undecided` and reported: these are the pairs whose margin is below what
#' the bound settles.
#'
#' With `screen = TRUE` the problem is split into the connected components of the graph
#' with an edge where `abs(S[i, j]) > rho[i, j]`: the solution is block diagonal over
#' them, and a lone variable has `X[i, i] = 1 / (S[i, i] + rho[i, i])`.
#'
#' **No solution.** A problem without a solution (S singular where the penalty does not
#' make up for it, or a variable of zero variance with an unpenalised diagonal) is an
#' error of class `"dorneltNoSolution"` whose message names the cause. The cause is
#' found by the cold start of the dual, which finds no positive definite matrix in the
#' box, and is kept as the condition's `reason`: a list with `cause` (`"zeroVariance"`,
#' `"widthsZero"` for a penalty of 0 everywhere, `"pair"` for a pair whose 2-by-2 block no
#' matrix of the box makes positive definite, `"direction"` for a direction `v v'` along
#' which the objective falls without bound, `"unknown"` where none of these was found),
#' `smallest` (the smallest eigenvalue of `S`), `indefinite`, `i`, `j`, `excess` and
#' `reach` (of a pair), and `count` and `variables` (the variables of the cause).
#'
#' **Conditions.** Every error that Dornelt raises has class `"dorneltError"` and every
#' warning `"dorneltWarning"`, each with a class of its own before it, so that a caller
#' handles them by class rather than by their words. Errors: `"dorneltInvalidArgument"`
#' (an argument outside what it may be), `"dorneltUnknownArgument"` (an argument the
#' function does not have; its `argument` names it), `"dorneltNoSolution"` (see above),
#' `"dorneltOutOfRange"` (variances beyond double precision), `"dorneltNotCertified"`
#' (a pair the certificate cannot use), `"dorneltIncompleteObject"` (a fit or path cut
#' down), `"dorneltMissingPackage"`, and those of [dorneltPath()] and [dorneltSelect()].
#' Warnings: `"dorneltNotConverged"` (a fit stopped short of `tol`; its `status` and
#' `gap` say how), `"dorneltColdStart"` (a warm start that is not positive definite),
#' `"dorneltThreadsCapped"`. An interrupt is of class `"dorneltInterrupt"` (see below).
#'
#' **Interrupts.** A user interrupt stops the fit within about 0.1 s and ends the whole
#' call as it ends R's own functions (a path or a selection stops too, a script halts).
#' The interrupt is signalled as a condition of class `c("dorneltInterrupt",
#' "interrupt", "condition")` whose element `fit` is the certified fit of what was
#' reached (status `"interrupted"`): `tryCatch(dornelt(S, rho), interrupt = function(e)
#' e$fit)` keeps it.
#'
#' **A large block stopped short.** A block of more than 1600 variables stopped by an
#' interrupt or `maxSeconds` returns its precision as the fit left it, with its inverse
#' (from a sparse Cholesky factor, or the dense one where that fills in) as the
#' covariance, so that the call ends within a second where the dense pair (the covariance
#' in its box inverted, and the certificate of a dense precision) would take several.
#' Such a covariance may leave the box: the certificate then proves nothing (`gap` is
#' `Inf`, every pair undecided) and the warning says so. A smaller block gets the
#' covariance in its box and its dense inverse, with a certified gap.
#'
#' **Many variables: the sparse form.** From p = 5000 variables on (or with `form =
#' "sparse"`) the results come back as sparse matrices of the Matrix package: `precision`,
#' `support` and `undecided` sparse, and `covariance` sparse where the components' blocks
#' hold less than a quarter of its entries, else dense. A fit from the data `x` with a
#' scalar penalty (no `zero`, screening on, a warm start that is a fit) then never forms a
#' p-by-p matrix: the pairs with `abs(S[i, j]) > rho` are screened from the data in column
#' blocks on the fit's threads, each component's S is formed from the data alone, and the
#' components are solved in batches of up to 2000 variables, side by side, each as above.
#' Every pair between two components is proven zero by the screen (the optimum is block
#' diagonal over them), and `gap` is that of the whole returned pair: the sum of the
#' components' gaps relative to the whole objective. Progress (the screen, then each
#' batch) is signalled through progressr, for the handlers the user has turned on
#' (`progressr::handlers(global = TRUE)`). An interrupt ends such a fit with no fit of
#' what was reached (its condition's `fit` is `NULL`).
#'
#' @param S a p-by-p covariance or correlation matrix (symmetric, finite, nonnegative
#'   diagonal): a base matrix or a matrix of the Matrix package. Give either `S` or `x`.
#' @param rho the penalty: a positive number, or a symmetric nonnegative p-by-p matrix of
#'   per-entry penalties (an entry of 0 is not penalised).
#' @param x instead of `S`, the data: a numeric matrix or data frame with one observation
#'   of the p variables a row. `S` is then their correlation or covariance matrix, as
#'   `type` says, and the sample size N is kept on the fit.
#' @param ... not used: every argument after `rho` is given by its full name, and a name
#'   that is not one of them (`thr`, `lambda`, `s`, ... of other packages) is an error
#'   that names the argument meant.
#' @param N the sample size of `S`, for [logLik.dornelt()] and the criteria of
#'   [dorneltSelect()] (a fit from `x` takes the number of its rows).
#' @param type with `x`, `"correlation"` for [stats::cor()] or `"covariance"` for
#'   [stats::cov()]; ignored when `S` is given.
#' @param penalizeDiagonal `FALSE` leaves the diagonal unpenalised (the diagonal of
#'   `rho` is set to 0).
#' @param zero entries of the precision held at zero, as glasso's `zero`: a two-column
#'   matrix of index pairs (either order), or a logical p-by-p matrix. In the dual such an
#'   entry is free: no box.
#' @param tol the largest relative duality gap accepted as converged, at least `1e-14`.
#'   At the default and below, the fit goes on to an exact pair (gaps at the rounding of
#'   the objective, about 1e-15); a larger `tol` lets the sweeps stop once their pair's
#'   estimated gap is a tenth of it, which saves sweeps, and the certificate then reports
#'   the gap and the undecided pairs of the pair returned.
#' @param maxCalls the budget of each connected component: at most `maxCalls` column
#'   sweeps, then at most `maxCalls` Newton steps; by default 1000, which no fit that
#'   keeps progressing exhausts. It does not bound the barrier, which a component whose
#'   Newton steps stall falls back on: that runs on a budget of rounds of its own, and
#'   then at most a few Newton steps (never more than `maxCalls`).
#' @param maxSeconds a limit on the seconds of the fit (`Inf`, the default, for none):
#'   once it has passed the fit stops within about 0.1 s and returns the certified pair it
#'   has reached (see "A large block stopped short"), with status `"maxSeconds"` and a
#'   warning.
#' @param start a warm start: a previous `"dornelt"` fit, or a list with a positive
#'   definite precision `X` (or a dual matrix `U`, whose inverse is then taken). Its
#'   entries held at zero are zeroed; a start that is not positive definite is replaced by
#'   the cold one, with a warning.
#' @param screen split the problem into connected components (see Details).
#' @param threads the threads of the fit (its Hessian products run side by side): by
#'   default `getOption("Dornelt.threads")`, else by the problem's size: one below
#'   p = 1000, where threads do not pay, and from there `OMP_NUM_THREADS` when it is
#'   set, else half the logical cores up to 4; never more than `OMP_THREAD_LIMIT`, 2
#'   under `R CMD check`'s `_R_CHECK_LIMIT_CORES_`, or 64 (a request above it is told
#'   with a warning of class `"dorneltThreadsCapped"`). The fit is the same, bit for
#'   bit, for every number of threads.
#' @param form `"dense"` for base matrices, `"sparse"` for the sparse form (see "Many
#'   variables"), `"auto"` (the default) for the sparse form from 5000 variables on.
#' @param trace print one line per Newton step (and barrier round): the block, the
#'   estimate of the relative gap, the active pairs and the seconds.
#' @return An object of class `"dornelt"`, a list with elements
#'   \describe{
#'     \item{precision}{the estimate of the inverse covariance matrix, with exact zeros
#'       outside `support` (a fit stopped short of `tol` returns the iterate it reached,
#'       whose small entries outside `support` are kept, so that it stays the inverse of
#'       `covariance`);}
#'     \item{covariance}{the dual matrix `U`, the estimate of the covariance matrix: the
#'       inverse of `precision` to rounding, inside the box (but for a large block stopped
#'       short, see Details);}
#'     \item{rho}{the penalty as given (a number or a matrix);}
#'     \item{gap}{the certified relative duality gap;}
#'     \item{converged}{whether `gap <= tol`;}
#'     \item{status}{why the fit stopped: `"converged"`, `"maxCalls"`, `"stalled"` or
#'       `"maxSeconds"` (a warning names the cause when it is not `"converged"`);}
#'     \item{support}{the estimated graph, a logical p-by-p matrix with a `FALSE` diagonal;}
#'     \item{undecided}{the entries that the certificate neither proves zero nor nonzero;}
#'     \item{provenZero, provenNonzero, undecidedPairs}{counts of pairs;}
#'     \item{objective}{`f(precision)`;}
#'     \item{sweeps}{the column sweeps of the dual (summed over the blocks);}
#'     \item{calls}{the number of Newton steps and barrier rounds;}
#'     \item{rounds}{the barrier rounds among them (0 unless a block's Newton steps
#'       stalled);}
#'     \item{trace}{a data frame with one row per sweep, Newton step or barrier round:
#'       `block`, `round`, `phase` (`"sweep"`, `"newton"` or `"barrier"`), `mu` (the
#'       barrier weight; `NA` elsewhere), `gap` (the relative gap of the block before the
#'       round, for a Newton step the Newton estimate `lambda^2 / 2` over `max(1, |f|)`),
#'       `zeroedGap` (the barrier's estimate of the gap once its barrier-sized entries are
#'       zeroed), `active` (the pairs of the active set of a sweep or Newton step),
#'       `seconds`, `change` (a sweep's largest change of the covariance) and `residual`
#'       (the residual of the sweeps' pair where it was checked);}
#'     \item{N, type, zero, penalizeDiagonal}{the sample size (`NA` when `S` was given),
#'       how `S` was formed from `x`, the entries held at zero (a logical matrix, or
#'       `NULL`), and the setting;}
#'     \item{form}{`"dense"` (base matrices) or `"sparse"` (see "Many variables").}
#'   }
#' @seealso [dorneltPath()] for a sequence of penalties, [dorneltSelect()] to choose one,
#'   [dorneltEdges()] and [dorneltSparse()] for the estimated graph.
#' @examples
#' S <- stats::cor(datasets::mtcars)
#' fit <- dornelt(S, rho = 0.3)
#' fit
#' fit$support[1:4, 1:4]
#' # precision and covariance are inverses to rounding
#' max(abs(fit$precision %*% fit$covariance - diag(11)))
#' # a warm start from the fit at a nearby penalty
#' dornelt(S, rho = 0.25, start = fit)$calls
#' # from the observations, with the edges strongest first
#' fit <- dornelt(x = datasets::mtcars, rho = 0.3)
#' head(dorneltEdges(fit))
#' # a raw covariance with variances from 0.4 to 7e9
#' dornelt(stats::cov(datasets::state.x77), rho = 0.1)$status
#' @export
dornelt <- function(S = NULL, rho, ..., x = NULL, N = NULL,
                    type = c("correlation", "covariance"), penalizeDiagonal = TRUE,
                    zero = NULL, tol = 1e-7, maxCalls = 1000L, maxSeconds = Inf,
                    start = NULL, screen = TRUE, threads = NULL, trace = FALSE,
                    form = c("auto", "dense", "sparse")) {
  started <- proc.time()[["elapsed"]]
  checkUnknown(list(...), "dornelt", names(formals(dornelt)))
  if (missing(rho))
    stopWith("dorneltInvalidArgument",
             "`rho`, the penalty, is missing: a number or a p-by-p matrix")
  type <- checkChoice(type, "type", c("correlation", "covariance"))
  form <- checkChoice(form, "form", c("auto", "dense", "sparse"))
  penalizeDiagonal <- checkFlag(penalizeDiagonal, "penalizeDiagonal")
  if (byComponents(x, rho, zero, start, screen, form)) {
    input <- covarianceInput(S, x, type, N, formS = FALSE)
    p <- ncol(input$z)
    rho <- checkScalar(rho, "rho", lower = 0, open = FALSE)
    settings <- checkFitSettings(list(tol = tol, maxCalls = maxCalls, maxSeconds = maxSeconds,
                                      screen = screen, trace = trace, threads = threads), p)
    fitted <- componentFit(input$z, rho, penalizeDiagonal, settings,
                           warm = componentStart(start, p))
    return(fitObject(fitted, rho, input$N, type, NULL, penalizeDiagonal, started, match.call(),
                     form = "sparse"))
  }
  input <- covarianceInput(S, x, type, N, threads = threads)
  S <- input$S
  p <- nrow(S)
  rho <- checkPenalty(rho, p, penalizeDiagonal)
  forced <- checkZero(zero, p, dimnames(S))
  settings <- checkFitSettings(list(tol = tol, maxCalls = maxCalls, maxSeconds = maxSeconds,
                                    screen = screen, trace = trace, threads = threads), p)
  settings$form <- resultForm(form, p)
  warm <- checkStart(start, p)
  fitted <- checkedFit(S, rho, forced, warm, settings)
  fitObject(fitted, rho, input$N, if (is.null(x)) NA_character_ else type, forced,
            penalizeDiagonal, started, match.call(), form = settings$form)
}

# From this many variables a fit's results are sparse by default (form = "auto").
sparseOrder <- 5000L

# The form of a fit's results: "dense" or "sparse", form = "auto" by the variables.
resultForm <- function(form, p) {
  if (form == "auto") if (p >= sparseOrder) "sparse" else "dense" else form
}

# Whether dornelt() fits the data x by its components without forming S
# (componentFit()): results in the sparse form, a scalar penalty, no entries held at zero,
# screening on, and a warm start (if any) that is a fit.
byComponents <- function(x, rho, zero, start, screen, form) {
  if (is.null(x) || !isTRUE(screen) || !is.null(zero)) return(FALSE)
  if (!is.numeric(rho) || length(rho) != 1L || is.matrix(rho)) return(FALSE)
  if (!is.null(start) && !inherits(start, "dornelt")) return(FALSE)
  p <- ncol(x)
  !is.null(p) && resultForm(form, p) == "sparse"
}

# The warm start of a fit by components: a "dornelt" fit of the same p variables.
componentStart <- function(start, p) {
  if (is.null(start)) return(NULL)
  checkFit(start, "start", c("precision", "covariance"))
  if (nrow(start$precision) != p)
    stopWith("dorneltInvalidArgument",
             sprintf("`start` is a fit with %d variables; `x` has %d", nrow(start$precision), p))
  start
}

# The fit of checked inputs: S (checkCovariance's), the penalty rho (checkPenalty's, its
# diagonal as the fit takes it), the entries held at zero (checkZero's, or NULL), the warm
# start (checkStart's, or NULL) and the settings (checkFitSettings', with `form`
# "sparse" for the certificate's support and undecided entries as sparse matrices of
# their pairs; dense masks otherwise).  Solves the
# screened blocks natively, certifies the pair, prints the trace when asked, and warns or
# stops as dornelt() does (an interrupt with no pair to keep ends here).  Returns the
# covariance U, the certificate, status, converged, form ("dense"), comp (each variable's
# component), sweeps, calls, rounds and trace: what
# fitObject() builds a fit of, and all that a refit that keeps a support or a likelihood
# reads.
checkedFit <- function(S, rho, zero, warm, settings) {
  p <- nrow(S)
  tol <- settings$tol
  # In the dual an entry held at zero in the precision is free: a box of infinite width.
  width <- rho
  if (!is.null(zero)) {
    if (length(width) == 1L) width <- matrix(width, p, p)
    width[zero] <- Inf
  }

  # The scaled problem: S' = D S D, rho' = D rho D, U' = D U D, X' = D^-1 X D^-1, read
  # by the native code from S and rho through the scale; screening compares |S_ij| with
  # rho_ij, which the powers of 2 do not change.  Far from a unit scale (variances
  # beyond 2^-128 .. 2^128) the problem is passed already scaled, and its pair and
  # certificate are scaled back (scaledSolve).
  d <- variableScale(S, rho)
  comp <- if (settings$screen) NULL else rep(1L, p)  # NULL: the components, found natively
  warmX <- if (is.null(warm)) NULL else warmPrecision(warm)
  if (!is.null(warm) && is.null(warmX))
    warnWith("dorneltColdStart", "the warm start is not positive definite; starting cold")
  # The sparse form takes the certificate's support and undecided entries as pairs, not
  # as two p-by-p masks.
  maskForm <- if (identical(settings$form, "sparse")) 1L else 0L
  solved <- if (any(abs(log2(d)) > 64)) {
    scaledSolve(S, width, comp, d, warmX, settings$maxCalls, settings$threads, tol,
                settings$maxSeconds, rho, zero, maskForm)
  } else {
    solveBlocks(S, width, comp, if (all(d == 1)) NULL else d, warmX, settings$maxCalls,
                settings$threads, tol, settings$maxSeconds, rho = rho, zero = zero,
                maskForm = maskForm)
  }

  # The pair in the original scale with the dimnames of S, and its certificate from the
  # matrices alone (the native call's).
  U <- solved$U
  cert <- solved$certificate
  if (maskForm == 1L && is.integer(cert$support)) {
    cert$support <- pairMatrix(cert$support[, 1L], cert$support[, 2L], p, rownames(S))
    cert$undecided <- pairMatrix(cert$undecided[, 1L], cert$undecided[, 2L], p, rownames(S))
  }
  solved$U <- solved$X <- solved$certificate <- NULL

  # An interrupt is the caller's whatever the gap reached: it is looked at first.
  statuses <- solved$status
  worst <- rankedStops()
  status <- if ("interrupted" %in% statuses) "interrupted"
            else if (isTRUE(cert$gap <= tol)) "converged"
            else if (any(statuses %in% worst)) worst[worst %in% statuses][1L]
            else "stalled"
  traceTable <- solved$trace
  if (settings$trace && nrow(traceTable)) printTrace(traceTable)
  # A fit stopped by the user or the clock whose pair the certificate cannot use (the
  # precision of a large block with its inverse, which can leave the box) is returned as
  # it is, with no gap and every pair undecided: it proves nothing, and says so.
  stopped <- status %in% c("interrupted", "maxSeconds")
  if (!cert$valid && stopped && !is.null(cert$precision)) {
    if (status == "maxSeconds")
      warnWith("dorneltNotConverged",
               sprintf("dornelt did not converge (%s); the pair reached proves nothing: %s",
                       statusTable()[status, "message"], paste(cert$problem, collapse = "; ")),
               status = status, gap = cert$gap)
  } else if (!cert$valid) {
    if (status == "interrupted") interruptWith(NULL)
    # A problem with no solution (no positive definite dual matrix in the box) can end in
    # Newton steps whose objective falls too slowly to be seen as unbounded: its cause is
    # named, not the certificate's.
    st <- coldStart(S, width)
    if (is.null(st$U)) stop(noSolution(noStartMessage(st$reason), st$reason))
    stopWith("dorneltNotCertified",
             sprintf("the fit could not be certified: %s", paste(cert$problem, collapse = "; ")))
  }
  converged <- status == "converged"
  if (!converged && status != "interrupted" && cert$valid) stopWarning(status, cert$gap, tol)
  list(U = U, certificate = cert, status = status, converged = converged, form = "dense",
       comp = solved$comp, sweeps = as.integer(solved$sweeps), calls = as.integer(solved$calls),
       rounds = as.integer(solved$rounds), trace = traceTable)
}

# One line per row of a fit's trace.
printTrace <- function(traceTable) {
  cat(sprintf("%-7s %4d  block %d  %s  %s  active %s  %.3f s\n", traceTable$phase,
              traceTable$round, traceTable$block,
              ifelse(is.na(traceTable$mu), "            ", sprintf("mu %.3e", traceTable$mu)),
              ifelse(traceTable$phase == "sweep",
                     sprintf("change %.3e%s", traceTable$change,
                             ifelse(is.na(traceTable$residual), "",
                                    sprintf("  residual %.3e", traceTable$residual))),
                     sprintf("gap %.3e", traceTable$gap)),
              ifelse(is.na(traceTable$active), "-", traceTable$active),
              traceTable$seconds), sep = "")
}

# The "dornelt" fit of checkedFit()'s result on the penalty rho, with the sample size N,
# the type of S, the entries held at zero and the diagonal's setting; `started` is the
# elapsed time at which the fit began, `call` its call (NULL for none).  An interrupted
# fit is signalled with the fit as its `fit` (interruptWith), as dornelt() ends.
fitObject <- function(fitted, rho, N, type, zero, penalizeDiagonal, started, call,
                      form = "dense") {
  cert <- fitted$certificate
  fit <- structure(list(precision = cert$precision, covariance = fitted$U, rho = rho,
                 gap = cert$gap, converged = fitted$converged, status = fitted$status,
                 support = cert$support, undecided = cert$undecided,
                 provenZero = cert$provenZero, provenNonzero = cert$provenNonzero,
                 undecidedPairs = cert$undecidedPairs, objective = cert$objective,
                 sweeps = fitted$sweeps, calls = fitted$calls, rounds = fitted$rounds,
                 trace = fitted$trace, N = N, type = type,
                 zero = zero, penalizeDiagonal = penalizeDiagonal, form = form,
                 seconds = proc.time()[["elapsed"]] - started, call = call),
            class = "dornelt")
  if (is.null(call)) fit$call <- NULL
  if (form == "sparse" && !identical(fitted$form, "sparse")) {
    p <- nrow(fit$precision)
    fit <- formSparse(fit, "auto", if (is.null(fitted$comp)) componentsOf(fit$covariance)
                                   else unname(split(seq_len(p), fitted$comp)))
  }
  if (fitted$status == "interrupted") interruptWith(fit)
  fit
}

# A user interrupt ends the whole call as it ends R's own functions: the interrupt is
# signalled again, with the certified fit of what was reached as its `fit`, so that
# tryCatch(interrupt = ) sees it (and can keep the fit); when nothing handles it, the
# computation returns to the top level (a script halts).
interruptWith <- function(fit) {
  cond <- structure(class = c("dorneltInterrupt", "interrupt", "condition"),
                    list(message = sprintf("dornelt was interrupted at a relative gap of %.3g",
                                           fit$gap),
                         call = NULL, fit = fit))
  if (is.null(fit)) cond$message <- "dornelt was interrupted"
  signalCondition(cond)
  invokeRestart("abort")
}
