# The native fit of the blocks: each block solved in one native call.

# Settings of the barrier.  passes: coordinate passes over a column before X is updated;
# muDivisor: mu = gap / (muDivisor * boxed entries); select: a round takes the columns
# holding at least this fraction of the largest column share of the gap.  Chosen on the
# benchmark problems (bench/RESULTS.md): three passes take a third of the sweeps of one
# for less than twice the cost, and the gap falls about as fast for muDivisor from 20
# to 3000.
barrierSettings <- list(passes = 3, muDivisor = 100, select = 0.5, interruptSeconds = 0.1)

# The barrier alone on a problem, from the dual start U (the fit runs it natively where
# Newton's steps stall; the benchmarks and tests call it so): returns the barrier's list
# (U, X, logdetU, status, rounds, gap, relGap, trace).  The barrier forms X from U by its
# Cholesky factor, so a start's inverse is never taken on trust.
# With a scale d the problem solved is D S D with widths D rho D (U in that scale), read
# so by the barrier from S and rho as they are.
barrierCall <- function(S, U, rho, tol, absTol, maxRounds, scale = NULL, maxSeconds = Inf) {
  control <- c(list(tol = tol, absTol = absTol, maxRounds = maxRounds), barrierSettings,
               list(maxSeconds = maxSeconds))
  .Call("dorneltBarrier", S, U, rho, control, scale, PACKAGE = "Dornelt")
}

# The diagonal of a penalty that is a number or a matrix.
penaltyDiagonal <- function(rho, n) if (length(rho) == 1L) rep(rho, n) else diag(rho)

# The columns idx of a penalty (a number stays a number, and a block of every variable is
# the matrix itself, not a copy).
penaltyBlock <- function(rho, idx) {
  if (length(rho) == 1L || length(idx) == nrow(rho)) rho else rho[idx, idx, drop = FALSE]
}

# Settings of the Newton steps: maxSteps comes from the fit's budget; tol: the Newton steps stop
# once lambda^2 / 2 <= tol * max(1, |f|) with the active set settled (or once the scaled
# gradient on the set is at its rounding floor); slack: a start from a barrier iterate
# takes into the active set the pairs whose relative slack is at most this.
newtonSettings <- list(tol = 1e-24, slack = 0.005, interruptSeconds = 0.1)

# One native call of the Newton steps on a block (X = NULL: from the diagonal precision
# 1 / (S_ii + rho_ii), optimal among diagonal matrices): returns its list (U, X, status, steps,
# products, active, objective, logdetX, decrement, seconds, trace).  With a scale d the
# problem solved is D S D with widths D rho D, and X and U are in that scale.
newtonCall <- function(S, X, U, rho, maxSteps, scale = NULL, threads = 1L, maxSeconds = Inf) {
  .Call("dorneltNewton", S, X, U, rho, scale, newtonControl(maxSteps, threads, maxSeconds),
        PACKAGE = "Dornelt")
}

# The settings of the native Newton steps, by name.
newtonControl <- function(maxSteps, threads, maxSeconds = Inf) {
  c(list(maxSteps = maxSteps, threads = threads, maxSeconds = maxSeconds), newtonSettings)
}

# The settings of the default fit of the blocks, by name: the Newton steps', and the
# fallback's where Newton's steps stall: the barrier to half the fit's tol (fitTol) on a
# budget of barrierRounds rounds (enough for any fit that keeps progressing: it stops on
# its gap or its own stall first), then at most barrierSteps Newton steps from its
# iterate (a few when they converge at all).
# At the default tol and below the sweeps go on to an exact pair; a larger tol lets them
# stop once their pair's estimated gap is a tenth of it.  A block of more than
# denseStopOrder variables stopped by an interrupt or maxSeconds keeps its precision with
# the inverse from a sparse factor (no certified gap where that leaves the box); a smaller
# one gets its covariance in the box and its dense inverse, whose certificate costs some
# 3 n^3 operations (a second on one thread near n = 2000).
exactTol <- 1e-7
estimateControl <- function(maxSteps, threads, maxSeconds, tol, denseStopOrder = 1600L) {
  c(newtonControl(maxSteps, threads, maxSeconds),
    list(fitTol = tol, barrierRounds = 100000L, barrierSteps = 50L, maxSweeps = maxSteps,
         sweepTol = if (tol > exactTol) tol else 0, denseStopOrder = denseStopOrder),
    barrierSettings[c("passes", "muDivisor", "select")])
}

# The precision of a warm start: its X, or the inverse of its U (NULL when U is not
# positive definite).
warmPrecision <- function(warm) {
  if (!is.null(warm$X)) return(warm$X)
  X <- tryCatch(chol2inv(chol(warm$U)), error = function(e) NULL)
  if (is.null(X)) return(NULL)
  (X + t(X)) / 2
}

# The fit's trace (dorneltFit's matrix, kBlockTraceNames) as a data frame: a row per
# Newton step (phase "newton") or barrier round ("barrier"), NA where a column does not
# apply to the phase.
blockTrace <- function(tr) {
  tr[is.nan(tr)] <- NA
  data.frame(block = as.integer(tr[, "block"]), round = as.integer(tr[, "round"]),
             phase = c("newton", "barrier", "sweep")[tr[, "phase"] + 1], mu = tr[, "mu"],
             gap = tr[, "gap"], zeroedGap = tr[, "zeroedGap"], active = tr[, "active"],
             seconds = tr[, "seconds"], change = tr[, "change"], residual = tr[, "residual"],
             stringsAsFactors = FALSE)
}

# Solves every block of the screened problem in one native call (comp: each variable's
# component, from 1, or NULL for the components of |S_ij| > rho_ij, found natively):
# Newton's method from the warm start's block or the cold diagonal start; where a block's
# steps stall, the barrier from the cold dual start and Newton's method again from its
# iterate; where a block stops short of its optimum (budget, interrupt, time), a pair that
# belongs together; and, when a penalty is given, the certificate of the pair on the
# problem of S and penalty with the entries of zero held at zero, in the same call.  A
# block for which no dual start exists is the error that names the cause.  Returns the
# pair U and X (in the scale of S), each block's status, the calls (Newton steps and
# barrier rounds) and the rounds among them, the trace,
# exact: whether every block's pair is a converged Newton fit's (X with exact zeros off
# its active set), and the certificate.
solveBlocks <- function(S, rho, comp, scale, warmX, maxSteps, threads = 1L, tol = 1e-7,
                        maxSeconds = Inf, penalty = NULL, zero = NULL) {
  if (!is.double(rho)) storage.mode(rho) <- "double"
  if (!is.null(penalty) && !is.double(penalty)) storage.mode(penalty) <- "double"
  res <- .Call("dorneltFit", S, penalty, rho, scale, comp, zero, warmX,
               estimateControl(maxSteps, threads, maxSeconds, tol), PACKAGE = "Dornelt")
  if (any(res$startedCold))
    warnWith("dorneltColdStart", "the warm start is not positive definite on a block; starting cold")
  if (!is.null(res$noStart)) {
    block <- attr(res$noStart, "block")
    idx <- if (length(res$status) == 1L) seq_len(nrow(S)) else which(res$comp == block)
    stop(noSolution(noStartMessage(res$noStart, idx), res$noStart))
  }
  rounds <- sum(res$rounds)
  list(U = res$U, X = res$X, status = res$status, sweeps = sum(res$sweeps),
       calls = sum(res$steps) + rounds,
       rounds = rounds, trace = blockTrace(res$trace), exact = res$exact,
       certificate = res$certificate)
}

# solveBlocks() on the problem scaled beforehand, for variables far from a unit scale:
# D S D and D width D formed exactly (powers of 2), solved and certified unscaled, and the
# pair and its certificate taken back to the scale of S.  The certificate's sums and
# bounds then run on numbers near 1 instead of products of entries of 1e250 and 1e-250.
# U = D^-1 U' D^-1 and X = D X' D exactly; f = f' - 2 sum log d, and the absolute gap,
# f - log det U - p, is the same in both scales, so the relative gap is rescaled by
# max(1, |f'|) / max(1, |f|).
scaledSolve <- function(S, width, comp, d, warmX, maxSteps, threads, tol, maxSeconds,
                        penalty, zero) {
  # `tol` is the gap relative to max(1, |f|) in the scale of S; in the scaled problem,
  # whose |f'| can be smaller, the same absolute gap is asked for.
  solved <- solveBlocks(scaleSymmetric(S, d), scaleSymmetric(width, d), comp, NULL,
                        if (is.null(warmX)) NULL else scaleSymmetric(warmX, 1 / d),
                        maxSteps, threads, tol, maxSeconds,
                        penalty = scaleSymmetric(penalty, d), zero = zero)
  solved$U <- scaleSymmetric(solved$U, 1 / d)
  cert <- solved$certificate
  if (!is.null(cert) && !is.null(cert$precision)) {
    # an invalid certificate's precision too (the pair of a stopped fit)
    cert$precision <- scaleSymmetric(cert$precision, d)
    solved$certificate <- cert
  }
  if (!is.null(cert) && isTRUE(cert$valid)) {
    scaled <- cert$objective
    cert$objective <- scaled - 2 * sum(log(d))
    cert$dual <- cert$dual - 2 * sum(log(d))
    cert$gap <- cert$gap * max(1, abs(scaled)) / max(1, abs(cert$objective))
    solved$certificate <- cert
  }
  solved
}
