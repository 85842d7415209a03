# The native fit engine's path of the estimator: each block solved in one native call.

# Settings of the engine.  passes: coordinate passes over a column before X is updated;
# muDivisor: mu = gap / (muDivisor * boxed entries); select: a round takes the columns
# holding at least this fraction of the largest column share of the gap.  Chosen on the
# benchmark problems (bench/RESULTS.md): three passes take a third of the sweeps of one
# for less than twice the cost, and the gap falls about as fast for muDivisor from 20
# to 3000.
engineSettings <- list(passes = 3, muDivisor = 100, select = 0.5, interruptSeconds = 0.1)

# One native call on a block: returns the engine's list (U, X, logdetU, status, rounds,
# gap, relGap, trace).  The engine forms X from U by its Cholesky factor, so a start's
# inverse is never taken on trust.
# With a scale d the problem solved is D S D with widths D rho D (U in that scale), read
# so by the engine from S and rho as they are.
engineCall <- function(S, U, rho, tol, absTol, maxRounds, scale = NULL) {
  es <- engineSettings
  .Call("dorneltFit", S, U, rho,
        c(tol, absTol, maxRounds, es$passes, es$muDivisor, es$select, es$interruptSeconds),
        scale, PACKAGE = "Dornelt")
}

# The diagonal of a penalty that is a number or a matrix.
penaltyDiagonal <- function(rho, n) if (length(rho) == 1L) rep(rho, n) else diag(rho)

# The columns idx of a penalty (a number stays a number, and a block of every variable is
# the matrix itself, not a copy).
penaltyBlock <- function(rho, idx) {
  if (length(rho) == 1L || length(idx) == nrow(rho)) rho else rho[idx, idx, drop = FALSE]
}

# Whether engineSolve runs a block again from its state (NULL: a block not yet solved):
# not after an interrupt, nor once its budget is spent.
engineResumes <- function(st, maxRounds) {
  is.null(st) || (st$status != "interrupted" && st$roundsUsed < maxRounds)
}

# Solves every block of more than one variable with the engine, to a relative gap of tol
# (with the absolute gap that tol allows the whole, absTol, shared by size).  state is a
# list with one element per block (NULL, or the previous result, whose U is the warm
# start); warmU is the start for blocks without a state.  Each block's budget is
# maxRounds rounds in all.  With a scale d (powers of 2) the blocks are solved rescaled,
# D S D with widths D rho D: S, rho and warmU are given as they are, the starts are formed
# from them and then rescaled (which gives the same bits as forming them rescaled), and
# the states' U are in the rescaled problem.
engineSolve <- function(S, rho, blocks, state, warmU, tol, absTol, maxRounds, scale = NULL) {
  nSolve <- sum(lengths(blocks)[lengths(blocks) > 1L])
  stopped <- FALSE
  for (b in seq_along(blocks)) {
    idx <- blocks[[b]]
    if (length(idx) == 1L) next
    st <- state[[b]]
    used <- if (is.null(st)) 0L else st$roundsUsed
    if (!engineResumes(st, maxRounds)) {
      stopped <- stopped || st$status == "interrupted"
      next
    }
    Sb <- if (length(idx) == nrow(S)) S else S[idx, idx, drop = FALSE]
    rb <- penaltyBlock(rho, idx)
    U <- if (!is.null(st)) st$U else NULL
    fresh <- is.null(U)  # a start formed here, in the scale of S
    if (is.null(U) && !is.null(warmU)) {
      U <- warmStartDual(Sb, if (length(idx) == nrow(S)) warmU else warmU[idx, idx], rb)
      if (is.null(U))
        warning("the warm start is not positive definite inside the box; starting cold",
                call. = FALSE)
    }
    if (is.null(U)) U <- coldStartDual(Sb, rb)
    if (is.null(U)) stop(startFailure(Sb, rb), call. = FALSE)
    db <- if (is.null(scale)) NULL else scale[idx]
    if (fresh && !is.null(db)) {
      U <- scaleSymmetric(U, db)
      # The start in the scale of S is garbage now; collected before the engine's pair.
      if (length(idx) >= 500L) invisible(gc(verbose = FALSE))
    }
    # The previous pair is dropped before the call (the engine forms X anew from U) and
    # the start after it; at p >= 500 they are worth a collection (some 25 ms) before the
    # next block or the certificate allocates.
    previousTrace <- if (is.null(st)) NULL else st$trace
    rm(st)
    state[b] <- list(NULL)
    # After an interrupt the blocks still to come get their start only (no round), so
    # that the fit returns at once with a pair that can be certified.
    res <- engineCall(Sb, U, rb, tol, absTol * length(idx) / nSolve,
                      if (stopped) 0L else maxRounds - used, db)
    if (stopped) res$status <- "interrupted"
    stopped <- stopped || res$status == "interrupted"
    rm(U)
    if (length(idx) >= 500L) invisible(gc(verbose = FALSE))
    tr <- res$trace
    rounds <- nrow(tr)
    # Row r holds the gap before round r and the seconds of the round before it.  A plain
    # matrix: the fit forms one data frame of all blocks' rows (engineTrace), as a data
    # frame per block costs more than a small block's fit.
    res$trace <- cbind(block = rep(b, rounds), round = used + seq_len(rounds) - 1L,
                       mu = tr[, 1], gap = tr[, 2], zeroedGap = tr[, 6],
                       seconds = c(tr[1, 5], diff(tr[, 5])))
    res$roundsUsed <- used + res$rounds
    if (!is.null(previousTrace))
      res$trace <- rbind(previousTrace, res$trace[-1L, , drop = FALSE])
    state[[b]] <- res
  }
  state
}

# The trace of a fit's blocks (the matrices engineSolve keeps in its state) as one data
# frame with the columns block, round, mu, gap, zeroedGap and seconds.
engineTrace <- function(state) {
  tr <- do.call(rbind, lapply(state, `[[`, "trace"))
  if (is.null(tr)) tr <- matrix(numeric(0), 0L, 6L)
  data.frame(block = as.integer(tr[, 1L]), round = as.integer(tr[, 2L]), mu = tr[, 3L],
             gap = tr[, 4L], zeroedGap = tr[, 5L], seconds = tr[, 6L])
}
