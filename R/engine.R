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
engineCall <- function(S, U, rho, tol, absTol, maxRounds, scale = NULL, maxSeconds = Inf) {
  control <- c(list(tol = tol, absTol = absTol, maxRounds = maxRounds), engineSettings,
               list(maxSeconds = maxSeconds))
  .Call("dorneltFit", S, U, rho, control, scale, PACKAGE = "Dornelt")
}

# The pair of a block whose Newton steps stopped early (budget, interrupt): W = X^-1
# clipped into the box is inside it but need not be positive definite, nor the inverse
# of X.  It is moved towards the cold dual start U0 (inside the box and positive
# definite, as is every point between them in the box) until positive definite, and the
# precision is its inverse: a pair that belongs together, which the certificate judges.
feasiblePair <- function(U, U0, d) {
  if (!is.null(d)) U0 <- scaleSymmetric(U0, d)
  for (t in c(1, 2^-(1:30), 0)) {
    Ut <- if (t == 1) U else t * U + (1 - t) * U0
    R <- tryCatch(chol(Ut), error = function(e) NULL)
    if (!is.null(R)) {
      X <- chol2inv(R)
      return(list(U = Ut, X = (X + t(X)) / 2))
    }
  }
  list(U = U0, X = solve(U0))
}

# The diagonal of a penalty that is a number or a matrix.
penaltyDiagonal <- function(rho, n) if (length(rho) == 1L) rep(rho, n) else diag(rho)

# The columns idx of a penalty (a number stays a number, and a block of every variable is
# the matrix itself, not a copy).
penaltyBlock <- function(rho, idx) {
  if (length(rho) == 1L || length(idx) == nrow(rho)) rho else rho[idx, idx, drop = FALSE]
}

# Whether engineSolve runs a block again from its state (NULL: a block not yet solved):
# not after an interrupt or the time limit, nor once its budget is spent.
engineResumes <- function(st, maxRounds) {
  is.null(st) || (!st$status %in% c("interrupted", "maxSeconds") && st$roundsUsed < maxRounds)
}

# Solves every block of more than one variable with the engine, to a relative gap of tol
# (with the absolute gap that tol allows the whole, absTol, shared by size).  state is a
# list with one element per block (NULL, or the previous result, whose U is the warm
# start); warmU is the start for blocks without a state.  Each block's budget is
# maxRounds rounds in all.  With a scale d (powers of 2) the blocks are solved rescaled,
# D S D with widths D rho D: S, rho and warmU are given as they are, the starts are formed
# from them and then rescaled (which gives the same bits as forming them rescaled), and
# the states' U are in the rescaled problem.
engineSolve <- function(S, rho, blocks, state, warmU, tol, absTol, maxRounds, scale = NULL,
                        maxSeconds = Inf) {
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
    if (is.null(U)) stop(noSolution(startFailure(Sb, rb)))
    db <- if (is.null(scale)) NULL else scale[idx]
    if (fresh && !is.null(db)) U <- scaleSymmetric(U, db)
    # The previous pair is dropped before the call (the engine forms X anew from U).
    previousTrace <- if (is.null(st)) NULL else st$trace
    rm(st)
    state[b] <- list(NULL)
    # After an interrupt the blocks still to come get their start only (no round), so
    # that the fit returns at once with a pair that can be certified.
    res <- engineCall(Sb, U, rb, tol, absTol * length(idx) / nSolve,
                      if (stopped) 0L else maxRounds - used, db, maxSeconds)
    if (stopped) res$status <- "interrupted"
    stopped <- stopped || res$status %in% c("interrupted", "maxSeconds")
    rm(U)
    tr <- res$trace
    rounds <- nrow(tr)
    # Row r holds the gap before round r and the seconds of the round before it.  A plain
    # matrix: the fit forms one data frame of all blocks' rows (barrierTrace), as a data
    # frame per block costs more than a small block's fit.
    res$trace <- cbind(block = rep(b, rounds), round = used + seq_len(rounds) - 1L,
                       mu = tr[, "mu"], gap = tr[, "gap"], zeroedGap = tr[, "zeroedGap"],
                       seconds = c(tr[1, "seconds"], diff(tr[, "seconds"])))
    res$roundsUsed <- used + res$rounds
    if (!is.null(previousTrace))
      res$trace <- rbind(previousTrace, res$trace[-1L, , drop = FALSE])
    state[[b]] <- res
  }
  state
}

# Settings of the finish: maxSteps comes from the fit's budget; tol: the Newton steps stop
# once lambda^2 / 2 <= tol * max(1, |f|) with the active set settled (or once the scaled
# gradient on the set is at its rounding floor); slack: a start from a barrier iterate
# takes into the active set the pairs whose relative slack is at most this.
finishSettings <- list(tol = 1e-24, slack = 0.005, interruptSeconds = 0.1)

# One native call of the finish on a block (X = NULL: from the diagonal precision
# 1 / (S_ii + rho_ii), optimal among diagonal matrices): returns its list (U, X, status, steps,
# products, active, objective, logdetX, decrement, seconds, trace).  With a scale d the
# problem solved is D S D with widths D rho D, and X and U are in that scale.
finishCall <- function(S, X, U, rho, maxSteps, scale = NULL, threads = 1L, maxSeconds = Inf) {
  .Call("dorneltFinish", S, X, U, rho, scale, finishControl(maxSteps, threads, maxSeconds),
        PACKAGE = "Dornelt")
}

# The budget of the barrier where the Newton steps stall: rounds enough for any fit that
# keeps progressing (the engine stops on its gap or its own stall first).
barrierRounds <- 100000L
# Newton steps from a barrier iterate: a few when they converge at all.
fromBarrierSteps <- 50L

# The settings of the native finish and of the fit of the blocks, by name.
finishControl <- function(maxSteps, threads, maxSeconds = Inf) {
  c(list(maxSteps = maxSteps, threads = threads, maxSeconds = maxSeconds), finishSettings)
}

# The precision of a warm start: its X, or the inverse of its U (NULL when U is not
# positive definite).
warmPrecision <- function(warm) {
  if (!is.null(warm$X)) return(warm$X)
  X <- tryCatch(chol2inv(chol(warm$U)), error = function(e) NULL)
  if (is.null(X)) return(NULL)
  (X + t(X)) / 2
}

# The rows of a block's trace: the finish's steps (phase "newton") and the barrier's
# rounds ("barrier"), as a matrix-free data frame.
finishTrace <- function(tr) {
  n <- nrow(tr)
  block <- as.integer(tr[, "block"])
  seconds <- tr[, "seconds"]
  first <- c(TRUE, block[-1L] != block[-n])
  data.frame(block = block, round = as.integer(tr[, "step"]), phase = rep("newton", n),
             mu = rep(NA_real_, n), gap = tr[, "gap"], zeroedGap = rep(NA_real_, n),
             active = tr[, "active"],
             seconds = if (n) ifelse(first, seconds, seconds - c(0, seconds[-n])) else numeric(0),
             stringsAsFactors = FALSE)
}
barrierTrace <- function(b, tr) {
  n <- nrow(tr)
  data.frame(block = rep(as.integer(b), n), round = as.integer(tr[, "round"]),
             phase = rep("barrier", n),
             mu = tr[, "mu"], gap = tr[, "gap"], zeroedGap = tr[, "zeroedGap"],
             active = rep(NA_real_, n), seconds = tr[, "seconds"], stringsAsFactors = FALSE)
}

# The seconds left of a limit of maxSeconds from `started` (proc.time()'s elapsed).
secondsLeft <- function(started, maxSeconds)
  max(0, maxSeconds - (proc.time()[["elapsed"]] - started))

# Solves every block of the screened problem in one native call (comp: each variable's
# component, from 1, or NULL for the components of |S_ij| > rho_ij, found natively):
# Newton's method from the warm start's block or the cold diagonal start, and, when every
# block converged and a penalty is given, the certificate of the pair on the problem of S
# and penalty with the entries of zero held at zero, in the same call.  A block whose steps stall is solved by the barrier engine from a cold dual start
# to a moderate gap and by Newton's method again from its iterate; a block stopped short
# of its optimum (budget, interrupt) gets a pair that belongs together (feasiblePair).
# Returns the pair U and X (in the scale of S), each block's status, the steps and
# rounds, the trace, exact: whether every block's pair is a converged Newton finish's (X
# with exact zeros off its active set), and the certificate of that call (NULL when a
# block was taken up here: the caller certifies the pair it gets).
solveBlocks <- function(S, rho, comp, scale, warmX, maxSteps, threads = 1L, tol = 1e-7,
                        maxSeconds = Inf, penalty = NULL, zero = NULL) {
  started <- proc.time()[["elapsed"]]
  control <- finishControl(maxSteps, threads, maxSeconds)
  if (!is.double(rho)) storage.mode(rho) <- "double"
  if (!is.null(penalty) && !is.double(penalty)) storage.mode(penalty) <- "double"
  res <- .Call("dorneltEstimate", S, penalty, rho, scale, comp, zero, warmX, control,
               PACKAGE = "Dornelt")
  comp <- res$comp
  if (any(res$startedCold))
    warning("the warm start is not positive definite on a block; starting cold", call. = FALSE)
  p <- nrow(S)
  U <- res$U
  X <- res$X
  status <- res$status
  calls <- sum(res$steps)
  traces <- list(finishTrace(res$trace))
  blocks <- if (length(status) == 1L) list(seq_len(p)) else split(seq_len(p), comp)
  exact <- all(status == "converged")
  for (b in which(status != "converged")) {
    idx <- blocks[[b]]
    whole <- length(idx) == p
    rb <- penaltyBlock(rho, idx)
    db <- if (is.null(scale)) NULL else scale[idx]
    Sb <- if (whole) S else S[idx, idx, drop = FALSE]
    # In the scale of the problem solved, as the barrier and the finish take it.
    Ub <- scaleSymmetric(if (whole) U else U[idx, idx, drop = FALSE], db)
    Xb <- scaleSymmetric(if (whole) X else X[idx, idx, drop = FALSE], 1 / db)
    # A dual matrix strictly inside the box exists exactly when the problem has a
    # solution (its absence is the error); it is the barrier's start and the way back
    # into the box for a fit stopped early.
    U0 <- coldStartDual(Sb, rb)
    if (is.null(U0)) stop(noSolution(startFailure(Sb, rb)))
    barrierPair <- FALSE
    if (status[b] == "stalled") {
      # The barrier to the fit's tol, its own stall or a large budget (it stops on the gap
      # the certificate will find), then Newton's method from its iterate; should that
      # fall short too, the barrier's pair is the fit.
      st <- engineSolve(Sb, rb, list(seq_along(idx)), list(NULL), NULL, 0.5 * tol, 0,
                        barrierRounds, db, secondsLeft(started, maxSeconds))[[1L]]
      calls <- calls + st$roundsUsed
      traces[[length(traces) + 1L]] <- barrierTrace(b, st$trace)
      fin <- if (st$status %in% c("interrupted", "maxSeconds")) NULL
             else finishCall(Sb, st$X, st$U, rb, min(maxSteps, fromBarrierSteps), db, threads,
                             secondsLeft(started, maxSeconds))
      if (!is.null(fin)) {
        calls <- calls + fin$steps
        steps <- seq_len(nrow(fin$trace)) - 1L
        traces[[length(traces) + 1L]] <- finishTrace(cbind(block = b, step = steps, fin$trace))
      }
      if (!is.null(fin) && fin$status == "converged") {
        status[b] <- "converged"
        Ub <- fin$U
        Xb <- fin$X
      } else {
        status[b] <- st$status
        Ub <- st$U
        Xb <- st$X
        barrierPair <- TRUE
        exact <- FALSE
      }
    }
    if (status[b] != "converged" && !barrierPair) {
      exact <- FALSE
      pair <- feasiblePair(Ub, U0, db)
      Ub <- pair$U
      Xb <- pair$X
    }
    Ub <- scaleSymmetric(Ub, 1 / db)
    Xb <- scaleSymmetric(Xb, db)
    if (whole) {
      U <- Ub
      X <- Xb
    } else {
      U[idx, idx] <- Ub
      X[idx, idx] <- Xb
    }
  }
  trace <- do.call(rbind, traces)
  trace <- trace[order(trace$block, seq_len(nrow(trace))), , drop = FALSE]
  rownames(trace) <- NULL
  list(U = U, X = X, status = status, calls = calls, trace = trace, exact = exact,
       certificate = if (exact) res$certificate)
}
