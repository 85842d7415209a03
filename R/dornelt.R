# The estimator: the native engine (or the corrector) on each screened block, then a
# certificate computed from the returned matrices alone.

# A penalty: a positive number, or a symmetric nonnegative finite p-by-p matrix (entries
# of 0 are unpenalised).  With penalizeDiagonal = FALSE the diagonal is unpenalised.
checkPenalty <- function(rho, p, penalizeDiagonal) {
  if (is.matrix(rho) || inherits(rho, "Matrix")) {
    if (inherits(rho, "Matrix")) rho <- as.matrix(rho)
    rho <- checkSymmetric(rho, "rho", p)
    if (any(rho < 0)) stop("`rho` must be nonnegative", call. = FALSE)
  } else {
    rho <- checkScalar(rho, "rho", lower = 0)
  }
  if (!penalizeDiagonal) {
    if (length(rho) == 1L) rho <- matrix(rho, p, p)
    diag(rho) <- 0
  }
  rho
}

# Entries held at zero in the precision, as a symmetric logical p-by-p matrix with a FALSE
# diagonal (NULL for none): from a two-column matrix of index pairs, or a logical matrix.
checkZero <- function(zero, p, names) {
  if (is.null(zero)) return(NULL)
  if (is.logical(zero) && is.matrix(zero) && all(dim(zero) == p)) {
    if (anyNA(zero)) stop("`zero` must not contain NA", call. = FALSE)
    Z <- zero | t(zero)
  } else if (is.numeric(zero) && is.matrix(zero) && ncol(zero) == 2L) {
    if (anyNA(zero) || any(zero < 1 | zero > p | zero != round(zero)))
      stop(sprintf("`zero` must hold index pairs between 1 and %d", p), call. = FALSE)
    Z <- matrix(FALSE, p, p)
    Z[zero] <- TRUE
    Z <- Z | t(Z)
  } else {
    stop(sprintf(paste("`zero` must be a two-column matrix of index pairs or a %d-by-%d",
                       "logical matrix"), p, p), call. = FALSE)
  }
  if (any(diag(Z))) stop("`zero` cannot hold a diagonal entry at zero", call. = FALSE)
  dimnames(Z) <- names
  if (any(Z)) Z else NULL
}

# The variables' scale: d_i = 2^k nearest to 1 / sqrt(S_ii + rho_ii), so that D S D has a
# diagonal within a factor 2 of 1 and the scaling itself is exact.  The problem is
# covariant under it (X of D S D at d_i d_j rho_ij is D^-1 X D^-1), so wide variances
# cost nothing; outside the range where the scaled entries are normal numbers there is
# no honest answer.
variableScale <- function(S, rho) {
  v <- diag(S) + penaltyDiagonal(rho, nrow(S))
  if (any(v <= 0))
    stop(sprintf(paste("variable %s has zero variance and an unpenalised diagonal:",
                       "no precision matrix exists"),
                 paste(utils::head(which(v <= 0), 5), collapse = ", ")), call. = FALSE)
  # Within 2^-1000 .. 2^1000 the scale factors and their products d_i d_j stay normal
  # numbers, and so do U = D^-1 U' D^-1 and X = D X' D.
  if (any(v < 2^-1000 | v > 2^1000))
    stop(sprintf(paste("the variances span %.3g to %.3g, beyond what double precision",
                       "can solve (about 1e-301 to 1e301): rescale the variables"),
                 min(v), max(v)), call. = FALSE)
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

# The engine rounds of all blocks so far, and each block's stop reason.
roundsOf <- function(state) sum(vapply(state, function(s) if (is.null(s)) 0 else s$roundsUsed, 0))
statusesOf <- function(state) vapply(state, function(s) if (is.null(s)) "converged" else s$status, "")

# The stop reason and a warning that names its cause, the gap reached and what helps.
stopWarning <- function(status, gap, tol, budget) {
  why <- switch(status,
    maxCalls = sprintf("the budget of %d rounds per block ran out; raise `maxCalls`", budget),
    stalled = sprintf(paste("the gap stopped falling at the rounding floor of the barrier;",
                            "a tol of %.1e is reachable"), max(gap, tol) * 2),
    interrupted = "the fit was interrupted",
    "")
  warning(sprintf("dornelt did not converge: relative gap %.3g above tol = %g (%s)",
                  gap, tol, why), call. = FALSE)
}

#' Sparse inverse covariance estimate with a certified duality gap
#'
#' Solves the graphical lasso problem
#' \deqn{\min_{X \succ 0} f(X) = -\log\det X + \langle S, X\rangle + \sum_{ij} \rho_{ij} |X_{ij}|}{min f(X) = -log det X + <S, X> + sum rho_ij |X_ij|}
#' (with the diagonal penalised unless `penalizeDiagonal = FALSE`) and returns the
#' estimate with a duality gap that certifies it.
#'
#' The dual problem maximises \eqn{\log\det U + p}{log det U + p} over the box
#' `abs(U - S) <= rho`. The native engine runs a log-barrier block coordinate descent on
#' `U`, one column and its mirror row at a time, with `X` equal to the inverse of `U`
#' kept by exact rank-one updates. In each round it measures every column's share of the
#' duality gap, sets the barrier weight from the gap, and re-optimises the columns that
#' hold the largest shares (three coordinate passes each). The variables are first
#' rescaled to a unit diagonal by powers of 2 (the problem is covariant under scaling,
#' and the rescaling is exact), so raw covariances with widely different variances are
#' solved as accurately as correlation matrices.
#'
#' **The certificate.** Whatever path produced them, the returned matrices are checked:
#' `covariance` must lie inside the box and be positive definite, and `gap` is
#' `(f(precision) - log det(covariance) - p) / max(1, abs(f(precision)))`, both log
#' determinants from Cholesky factors. By weak duality it bounds the relative
#' suboptimality of `precision`.
#'
#' **The support.** The dual objective is strongly concave on the box, so the gap bounds
#' the distance of `covariance` from the optimal one, and with it the distance of the
#' interior precision from the optimal precision. An entry whose box slack exceeds that
#' bound is provably zero at the optimum; an entry larger than its bound is provably
#' nonzero. The others are `undecided`: they are kept in the support when the partial
#' correlation exceeds the relative slack of the box, and reported. While entries are
#' undecided the gap is driven a hundredfold further down, up to `supportCalls` times, as
#' long as each time settles at least a quarter of the undecided pairs. `precision` has
#' exact zeros outside `support`, and the gap certifies that sparse matrix.
#'
#' With `screen = TRUE` the problem is split into the connected components of the graph
#' with an edge where `abs(S[i, j]) > rho[i, j]`: the solution is block diagonal over
#' them, and a lone variable has `X[i, i] = 1 / (S[i, i] + rho[i, i])`.
#'
#' @param S a p-by-p covariance or correlation matrix (symmetric, finite, nonnegative
#'   diagonal): a base matrix or a matrix of the Matrix package. Give either `S` or `x`.
#' @param rho the penalty: a positive number, or a symmetric nonnegative p-by-p matrix of
#'   per-entry penalties (an entry of 0 is not penalised).
#' @param x instead of `S`, the data: a numeric matrix or data frame with one observation
#'   of the p variables a row. `S` is then their correlation or covariance matrix, as
#'   `type` says, and the sample size N is kept on the fit.
#' @param type with `x`, `"correlation"` for [stats::cor()] or `"covariance"` for
#'   [stats::cov()]; ignored when `S` is given.
#' @param penalizeDiagonal `FALSE` leaves the diagonal unpenalised (the diagonal of
#'   `rho` is set to 0).
#' @param zero entries of the precision held at zero, as glasso's `zero`: a two-column
#'   matrix of index pairs (either order), or a logical p-by-p matrix. In the dual such an
#'   entry is free: no box and no barrier.
#' @param tol the largest accepted relative duality gap, at least `1e-14`.
#' @param maxCalls the budget of each connected component: engine rounds (each re-optimises
#'   at most every column once) for `engine = "native"`, corrector calls of five sweeps for
#'   `engine = "corrector"`. By default 1000 and 50.
#' @param start a warm start: a previous `"dornelt"` fit, or a list with a positive definite
#'   dual matrix `U`. It is pulled towards `S` until it lies inside the box of this `rho`;
#'   its inverse is always formed anew.
#' @param screen split the problem into connected components (see Details).
#' @param engine `"native"`, the fit engine; `"corrector"` chains calls of the
#'   corrector step [bcdStep()] along a falling barrier weight, much more slowly (kept for
#'   comparison; a scalar `rho` with a penalised diagonal only).
#' @param incremental,colFraction settings of the corrector path: the incremental
#'   corrector (O(p^3) per sweep) or the exact one (O(p^4)), and the fraction of the
#'   columns re-optimised per sweep. The native engine chooses its columns by their share
#'   of the gap.
#' @param supportCalls how many times, at most, the gap is driven a hundredfold lower past
#'   `tol` while entries of the support are undecided (each costs about as much as the fit
#'   to `tol`); 0 stops at `tol`.
#' @param trace print one line per round: the block, the barrier weight, the relative
#'   gap of the block (and the native engine's estimate of its zeroed gap) and the
#'   seconds it took.
#' @return An object of class `"dornelt"`, a list with elements
#'   \describe{
#'     \item{precision}{the estimate of the inverse covariance matrix, with exact zeros
#'       outside `support`;}
#'     \item{covariance}{the dual matrix `U`, the estimate of the covariance matrix;}
#'     \item{rho}{the penalty as given (a number or a matrix);}
#'     \item{gap}{the certified relative duality gap;}
#'     \item{converged}{whether `gap <= tol`;}
#'     \item{status}{why the fit stopped: `"converged"`, `"maxCalls"`, `"stalled"` or
#'       `"interrupted"` (a warning names the cause when it is not `"converged"`);}
#'     \item{support}{the estimated graph, a logical p-by-p matrix with a `FALSE` diagonal;}
#'     \item{undecided}{the entries that the certificate neither proves zero nor nonzero;}
#'     \item{provenZero, provenNonzero, undecidedPairs}{counts of pairs;}
#'     \item{objective}{`f(precision)`;}
#'     \item{calls}{the number of engine rounds (or corrector calls);}
#'     \item{trace}{a data frame with one row per round: `block`, `round`, `mu`, `gap` (the
#'       block's relative gap before the round), `zeroedGap` (the native engine's estimate
#'       of the gap that the block's precision is certified with once its barrier-sized
#'       entries are zeroed, on which the engine stops) and `seconds`;}
#'     \item{N, type, zero, penalizeDiagonal, engine}{the sample size (`NA` when `S`
#'       was given), how `S` was formed from `x`, the entries held at zero (a logical
#'       matrix, or `NULL`), and the settings.}
#'   }
#' @seealso [dorneltPath()] for a sequence of penalties, [dorneltSelect()] to choose one,
#'   [dorneltEdges()] and [dorneltSparse()] for the estimated graph.
#' @examples
#' S <- stats::cor(datasets::mtcars)
#' fit <- dornelt(S, rho = 0.3)
#' fit
#' fit$support[1:4, 1:4]
#' # a warm start from the fit at a nearby penalty
#' dornelt(S, rho = 0.25, start = fit)$calls
#' # from the observations, with the edges strongest first
#' fit <- dornelt(x = datasets::mtcars, rho = 0.3)
#' head(dorneltEdges(fit))
#' # a raw covariance with variances from 0.4 to 7e9
#' dornelt(stats::cov(datasets::state.x77), rho = 0.1)$status
#' @export
dornelt <- function(S = NULL, rho, x = NULL, type = c("correlation", "covariance"),
                    penalizeDiagonal = TRUE, zero = NULL, tol = 1e-7, maxCalls = NULL,
                    start = NULL, screen = TRUE, engine = c("native", "corrector"),
                    incremental = TRUE, colFraction = 1, supportCalls = 5L, trace = FALSE) {
  input <- covarianceInput(S, x, type)
  S <- input$S
  p <- nrow(S)
  engine <- match.arg(engine)
  penalizeDiagonal <- checkFlag(penalizeDiagonal, "penalizeDiagonal")
  rho <- checkPenalty(rho, p, penalizeDiagonal)
  forced <- checkZero(zero, p, dimnames(S))
  tol <- checkScalar(tol, "tol", lower = 0, open = FALSE)
  if (tol < 1e-14)
    stop(sprintf(paste("`tol` = %g cannot be certified in double precision: the gap of a",
                       "fit is rounded at about 1e-15; use tol >= 1e-14"), tol), call. = FALSE)
  maxCalls <- checkCount(if (is.null(maxCalls)) if (engine == "native") 1000L else 50L
                         else maxCalls, "maxCalls")
  if (!is.numeric(supportCalls) || length(supportCalls) != 1L || is.na(supportCalls) ||
      supportCalls < 0 || supportCalls != round(supportCalls) || !is.finite(supportCalls))
    stop("`supportCalls` must be a nonnegative whole number", call. = FALSE)
  screen <- checkFlag(screen, "screen")
  incremental <- checkFlag(incremental, "incremental")
  colFraction <- checkScalar(colFraction, "colFraction", lower = 0, upper = 1)
  trace <- checkFlag(trace, "trace")
  warm <- checkStart(start, p)
  if (engine == "corrector" && (length(rho) > 1L || !is.null(forced)))
    stop(paste("the corrector path takes a single positive `rho` with a penalised diagonal",
               "and no `zero`"), call. = FALSE)
  # In the dual an entry held at zero in the precision is free: a box of infinite width.
  width <- rho
  if (!is.null(forced)) {
    if (length(width) == 1L) width <- matrix(width, p, p)
    width[forced] <- Inf
  }

  # The scaled problem: S' = D S D, rho' = D rho D, U' = D U D, X' = D^-1 X D^-1.  The
  # engine reads S' and rho' from S and rho entry by entry (scale), so no scaled copy is
  # formed; screening compares |S_ij| with rho_ij, which the powers of 2 do not change.
  d <- variableScale(S, rho)
  # The corrector takes one scalar half-width, which unequal scales would make a matrix.
  if (engine == "corrector") d[] <- 1
  scale <- if (all(d == 1)) NULL else d
  blocks <- if (screen) components(S, width) else list(seq_len(p))
  lone <- unlist(blocks[lengths(blocks) == 1L])
  # The checks and the screening leave p-by-p temporaries; collected before the engine
  # and the certificate allocate theirs (some 25 ms at p = 1000).
  if (p >= 500L) invisible(gc(verbose = FALSE))

  if (engine == "native") {
    state <- vector("list", length(blocks))
    state <- engineSolve(S, width, blocks, state, warm$U, 0.5 * tol, 0, maxCalls, scale)
  } else {
    Uw <- if (is.null(warm)) NULL else warmStartDual(S, warm$U, width)
    if (!is.null(warm) && is.null(Uw))
      warning("the warm start is not positive definite inside the box; starting cold",
              call. = FALSE)
    warmC <- if (is.null(Uw)) NULL else list(U = Uw, X = NULL)
    cor <- correctorSolve(S, width, blocks, warmC, tol, maxCalls, incremental, colFraction,
                          supportCalls, trace)
  }

  # The fit in the original scale, certified from the matrices alone.
  assemble <- function() {
    if (engine == "native" && length(blocks) == 1L && p > 1L) {
      U <- state[[1L]]$U  # one block: the engine's own matrices, not a copy
      X <- state[[1L]]$X
      # The certificate lets X go halfway; a resumed engine forms X anew.  Rescaled, the
      # engine's U is not the covariance returned: it is taken back from that one
      # (resumeBlocks) rather than kept beside it.
      if (engineResumes(state[[1L]], maxCalls)) {
        state[[1L]]$X <<- NULL
        if (!all(d == 1)) state[[1L]]$U <<- NULL
      }
    } else if (engine == "native") {
      U <- matrix(0, p, p)
      X <- matrix(0, p, p)
      for (b in seq_along(blocks)) {
        if (is.null(state[[b]])) next
        U[blocks[[b]], blocks[[b]]] <- state[[b]]$U
        X[blocks[[b]], blocks[[b]]] <- state[[b]]$X
      }
      # The blocks' pairs are not kept beside the whole one: a resumed engine forms X anew,
      # and its start is the block of the certificate's U, rescaled by powers of 2, bit
      # for bit (resumeBlocks).
      state <<- lapply(state, function(s) {
        if (!is.null(s) && engineResumes(s, maxCalls)) {
          s$X <- NULL
          s$U <- NULL
        }
        s
      })
      # The blocks' pairs are collected before the certificate allocates its precision.
      if (p >= 500L) invisible(gc(verbose = FALSE))
    } else {
      U <- cor$U
      X <- cor$X
      cor$X <<- NULL  # certified once
    }
    if (length(lone)) {
      u <- (diag(S)[lone] + penaltyDiagonal(width, p)[lone]) * d[lone]^2
      U[cbind(lone, lone)] <- u
      X[cbind(lone, lone)] <- 1 / u
    }
    # X held on its own, for the certificate to drop (certifyHeld).
    if (all(d == 1)) return(list(U = U, X = holdMatrix(X)))
    # Rescaled, the engine's pair goes one matrix at a time, collected before the next is
    # formed (and the last before the certificate allocates).
    U <- scaleSymmetric(U, 1 / d)
    if (p >= 500L) invisible(gc(verbose = FALSE))
    X <- scaleSymmetric(X, d)
    if (p >= 500L) invisible(gc(verbose = FALSE))
    list(U = U, X = holdMatrix(X))
  }
  # The blocks' starts taken back from the certificate's U where assemble dropped them.
  resumeBlocks <- function(state, U) {
    for (b in seq_along(blocks)) {
      idx <- blocks[[b]]
      if (!is.null(state[[b]]) && is.null(state[[b]]$U))
        state[[b]]$U <- scaleSymmetric(if (length(idx) == p) U else U[idx, idx, drop = FALSE],
                                       d[idx])
    }
    state
  }
  certified <- function() {
    # One block: its U is named in the state itself, which is then not copied.
    if (engine == "native" && length(blocks) == 1L && p > 1L && !is.null(dimnames(S)))
      dimnames(state[[1L]]$U) <<- dimnames(S)
    m <- assemble()
    if (!is.null(dimnames(S)) && !identical(dimnames(m$U), dimnames(S)))
      dimnames(m$U) <- dimnames(S)  # the precision is named by the certificate
    cert <- certifyHeld(S, rho, m$U, m$X, zero = forced)
    cert$covariance <- m$U
    cert
  }
  cert <- certified()

  if (engine == "native") {
    # A certificate above tol (the engine stops on an estimate of the gap it will be
    # certified with) or undecided entries: drive the gap lower, as long as that helps and
    # the budget allows.
    target <- 0.5 * tol
    extra <- 0L
    undecided <- cert$undecidedPairs
    repeat {
      if (any(statusesOf(state) != "converged")) break
      short <- !(cert$gap <= tol)
      if (!short && (undecided == 0L || extra >= supportCalls)) break
      if (!short) extra <- extra + 1L
      # Short of tol, the target falls by twice the factor the certificate missed tol by
      # (at least 2, at most 100): a fit that just missed resumes for a few rounds.  A
      # support call lowers it a hundredfold.
      miss <- if (is.finite(cert$gap)) 0.5 * tol / cert$gap else 0
      target <- if (short) target * min(0.5, max(0.01, miss)) else target / 100
      if (target < 1e-14) break  # below what a certificate resolves in double precision
      absTarget <- target * max(1, abs(cert$objective))
      roundsBefore <- roundsOf(state)
      beforeGap <- cert$gap
      # The certificate's precision and masks and the blocks' X (the engine forms X anew
      # from U) go before the engine allocates its pair, and the previous U, which
      # `state` holds through the call, before the next certificate.
      covariance <- cert$covariance
      cert <- NULL
      if (any(vapply(state, function(s) !is.null(s) && is.null(s$U), NA))) {
        if (p >= 500L) invisible(gc(verbose = FALSE))
        state <- resumeBlocks(state, covariance)
      }
      rm(covariance)
      state <- lapply(state, function(s) {
        if (!is.null(s) && engineResumes(s, maxCalls)) s$X <- NULL
        s
      })
      if (p >= 500L) invisible(gc(verbose = FALSE))
      state <- engineSolve(S, width, blocks, state, NULL, target, absTarget, maxCalls,
                           scale)
      if (p >= 500L) invisible(gc(verbose = FALSE))
      cert <- certified()
      # A call that settles under a quarter of the undecided pairs ends the loop: the
      # next ones settle fewer still, each at the cost of the fit so far.
      if (!short && cert$undecidedPairs > 0.75 * undecided) break
      undecided <- cert$undecidedPairs
      # An engine already below the target runs no round (a start inside a tiny box has
      # a small gap while its slacks say nothing of the support): lower the target again.
      if (short && roundsOf(state) > roundsBefore && !(cert$gap < beforeGap)) break
    }
    statuses <- statusesOf(state)
    calls <- roundsOf(state)
    traceTable <- engineTrace(state)
    worst <- c("interrupted", "maxCalls", "stalled")
    status <- if (isTRUE(cert$gap <= tol)) "converged"
              else if (any(statuses %in% worst)) worst[worst %in% statuses][1L]
              else "stalled"
  } else {
    calls <- cor$calls
    traceTable <- cor$trace
    status <- if (isTRUE(cert$gap <= tol)) "converged"
              else if (cor$status == "converged") "stalled" else cor$status
  }
  rownames(traceTable) <- NULL
  if (trace && nrow(traceTable))
    cat(sprintf("round %4d  block %d  mu %.3e  gap %.3e%s  %.3f s\n", traceTable$round,
                traceTable$block, traceTable$mu, traceTable$gap,
                if (is.null(traceTable$zeroedGap)) ""
                else sprintf("  zeroed %.3e", traceTable$zeroedGap),
                traceTable$seconds), sep = "")
  if (!cert$valid)
    stop(sprintf("the fit could not be certified: %s", paste(cert$problem, collapse = "; ")),
         call. = FALSE)
  converged <- status == "converged"
  if (!converged) stopWarning(status, cert$gap, tol, maxCalls)

  structure(list(precision = cert$precision, covariance = cert$covariance, rho = rho,
                 gap = cert$gap, converged = converged, status = status,
                 support = cert$support, undecided = cert$undecided,
                 provenZero = cert$provenZero, provenNonzero = cert$provenNonzero,
                 undecidedPairs = cert$undecidedPairs, objective = cert$objective,
                 calls = as.integer(calls), trace = traceTable, N = input$N,
                 type = if (is.null(x)) NA_character_ else match.arg(type),
                 zero = forced, penalizeDiagonal = penalizeDiagonal, engine = engine),
            class = "dornelt")
}
