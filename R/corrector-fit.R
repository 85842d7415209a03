# The corrector path of the estimator: corrector calls chained along a falling barrier
# weight, block by block, to a duality gap (dornelt(..., engine = "corrector")).

# Settings of the barrier schedule.  Each call divides mu by muFall; mu never goes below
# muFloor * max|U| * max|X|, where the slacks of the active entries approach the rounding
# unit of U and the corrector could leave the box.  A warm start begins at its gap divided
# by warmDiv.  Past the first calls the gap that five sweeps leave is set by how far the
# descent gets, not by mu, so a steep fall costs nothing: with 10^4 instead of 100 a fit
# takes one to four calls fewer on chain and random graphs of 50 to 200 variables.
# At the floor of mu a call that leaves more than 1 - floorGain of the gap ends the block.
schedule <- list(muFall = 1e4, muFloor = 1e-13, warmDiv = 1e4, supportRatio = 10,
                 floorGain = 0.1)

# Column ranges of an n-column matrix, 1 / parts of the columns each (at least 64).  The
# entrywise statistics below and the certificate's are formed one range at a time, and
# for a large matrix the garbage of a range is collected before the next
# (releaseGarbage here), so that they add a fraction of an n-by-n matrix to the peak, not
# several: at n = 1000 each is 8 MB, and a fit holds four (U, X and the corrector's new
# pair) besides S.
columnBlocks <- function(n, parts = 4L) {
  if (n < 1L) return(list())
  width <- max(64L, as.integer(ceiling(n / parts)))
  lapply(seq(1L, n, by = width), function(s) s:min(n, s + width - 1L))
}

# Collects the garbage of a large matrix's temporaries (n >= 500, 2 MB a matrix).  R
# collects only when its heap reaches a limit that follows the largest use so far, so the
# temporaries of one call's checks and the previous U and X would otherwise still be
# held when the corrector allocates its new pair and its scratch (one more n-by-n matrix,
# outside R's heap).  A collection takes some 25 ms; a call takes 4 s at n = 500.
releaseGarbage <- function(n) if (n >= 500L) invisible(gc(verbose = FALSE))

# <S, X> and sum |X|.
innerAndAbs <- function(S, X) {
  sx <- ax <- 0
  for (j in columnBlocks(ncol(X))) {
    x <- X[, j, drop = FALSE]
    sx <- sx + sum(S[, j, drop = FALSE] * x)
    ax <- ax + sum(abs(x))
    rm(x)
    releaseGarbage(ncol(X))
  }
  c(sx, ax)
}

# Duality gap of X = U^-1 for a dual-feasible U, unscaled.
dualityGap <- function(S, X, rho) {
  s <- innerAndAbs(S, X)
  s[1] - nrow(S) + rho * s[2]
}

# Whether U lies inside the box |U - S| <= rho (FALSE for NaN entries).
insideBox <- function(S, U, rho) {
  for (j in columnBlocks(ncol(U))) {
    if (!isTRUE(max(abs(U[, j, drop = FALSE] - S[, j, drop = FALSE])) <= rho)) return(FALSE)
    releaseGarbage(ncol(U))
  }
  TRUE
}

# The two statistics of the support rule for the columns j (d = sqrt(diag(X))): the
# partial correlations |X_ij| / sqrt(X_ii X_jj) and the relative slacks 1 - |U_ij - S_ij| / rho.
supportStats <- function(S, U, X, rho, d, j) {
  list(pc = abs(X[, j, drop = FALSE]) / outer(d, d[j]),
       slack = 1 - abs(U[, j, drop = FALSE] - S[, j, drop = FALSE]) / rho)
}

# Connected components of the graph with an edge where |S_ij| > rho, as index vectors,
# numbered by their first variable (src/toolkit/screening.cpp: no n-by-n temporary).
components <- function(S, rho) {
  if (!is.double(rho)) storage.mode(rho) <- "double"
  split(seq_len(nrow(S)), .Call("dorneltComponents", S, rho, PACKAGE = "Dornelt"))
}

# The smallest useful barrier weight at (U, X): an active entry's slack is about
# mu / |X_ij|, and it must stay well above the rounding unit of the entries of U.
roundingFloor <- function(U, X) schedule$muFloor * max(abs(range(U))) * max(abs(range(X)))


# Whether a call that left the gap `gap` ends the block of state st: it ran at the floor
# of mu and took less than a fraction floorGain off the gap before it.
stalledCall <- function(st, gap) st$mu <= st$floor && gap > (1 - schedule$floorGain) * st$gap

# One corrector call on a block and the next barrier weight.  A call that leaves the
# barrier's domain, or that makes the gap worse after a fall of mu, has hit the rounding
# floor: it is discarded, and mu stays at the last weight that worked (the state keeps
# the U and X of that call).  At the floor each call still gains a factor that shrinks as
# n grows (about 2.7 at n = 500, under 2 at n = 1000); a call that takes less than a
# fraction floorGain off the gap ends the block.
# With gapScale = 1 the corrector's relGap is the unscaled gap <S, X> - n + rho sum |X|,
# so the objective -log det X + <S, X> + rho sum |X| is -log det X + relGap + n.
advance <- function(st, S, rho, colFraction, incremental) {
  releaseGarbage(nrow(S))
  t0 <- proc.time()[["elapsed"]]
  res <- runCorrector(S, st$U, st$X, rho, st$mu, -Inf, colFraction, 1, incremental)
  st$seconds <- proc.time()[["elapsed"]] - t0
  st$calls <- st$calls + 1L
  st$muUsed <- st$mu
  logdet <- cholLogDet(res$Xk)
  f <- -logdet + res$relGap + nrow(S)
  fell <- !is.null(st$muLast) && st$mu < st$muLast
  broken <- !is.finite(res$relGap) || !is.finite(f) || !insideBox(S, res$Uk, rho) ||
    (fell && res$relGap > 2 * st$gap)
  if (broken) {
    if (!fell) {
      st$done <- TRUE
      return(st)
    }
    st$floor <- st$muLast
    st$mu <- st$muLast
    return(st)
  }
  stalled <- stalledCall(st, res$relGap)
  st$U <- res$Uk
  st$X <- res$Xk
  st$gap <- res$relGap
  rm(res)
  st$logdet <- logdet
  st$f <- f
  st$done <- stalled
  st$muLast <- st$mu
  st$floor <- max(st$floor, roundingFloor(st$U, st$X))
  st$mu <- max(st$floor, st$mu / schedule$muFall)
  st
}

# How many entries the support rule leaves undecided: off-diagonal entries whose partial
# correlation and relative slack lie within a factor supportRatio of each other (each
# pair counted twice).
supportAmbiguous <- function(S, U, X, rho) {
  d <- sqrt(diag(X))
  k <- schedule$supportRatio
  left <- 0L
  for (j in columnBlocks(nrow(X))) {
    st <- supportStats(S, U, X, rho, d, j)
    ratio <- st$pc / st$slack
    ratio[cbind(j, seq_along(j))] <- Inf
    left <- left + sum(ratio > 1 / k & ratio < k, na.rm = TRUE)
    rm(st, ratio)
    releaseGarbage(nrow(X))
  }
  left
}


# Solves the blocks of S (a list of index vectors) by corrector calls.  warm is NULL or
# list(U = a dual matrix inside the box, X = its inverse or NULL).  Returns the block
# diagonal U and X (NULL for a block of one variable: the caller has its closed form),
# the calls, a trace with one row per call and the stop reason of the worst block.
correctorSolve <- function(S, rho, blocks, warm, tol, maxCalls, incremental, colFraction,
                           supportCalls, trace) {
  n <- nrow(S)
  if (!is.null(warm)) {
    Uwarm <- warm$U
    keepX <- !is.null(warm$X)
  }
  # A block that is the whole problem works on S itself, not on a copy.
  blockOf <- function(M, idx) if (length(idx) == n) M else M[idx, idx, drop = FALSE]

  releaseGarbage(n)
  # One state per block: U, X, barrier weight and its floor, absolute gap, log det X,
  # objective, calls.
  state <- lapply(blocks, function(idx) {
    if (length(idx) == 1L) {
      u <- S[idx, idx] + rho
      x <- 1 / u
      return(list(U = matrix(u, 1L, 1L), X = matrix(x, 1L, 1L), mu = 0, calls = 0L,
                  gap = S[idx, idx] * x - 1 + rho * x, logdet = -log(u), f = log(u) + 1,
                  done = TRUE))
    }
    Sb <- blockOf(S, idx)
    st <- NULL
    if (!is.null(warm)) {
      Ub <- blockOf(Uwarm, idx)
      Xb <- if (keepX && length(idx) == n) warm$X else symInverse(Ub)
      if (!is.null(Xb)) st <- list(U = Ub, X = Xb)
      else warning("the warm start is not positive definite inside the box; starting cold",
                   call. = FALSE)
    }
    cold <- is.null(st)
    if (cold) {
      U <- coldStartDual(Sb, rho)
      st <- if (is.null(U)) NULL else list(U = U, X = symInverse(U))
    }
    if (is.null(st)) stop(startFailure(Sb, rho), call. = FALSE)
    st$gap <- dualityGap(Sb, st$X, rho)
    st$logdet <- cholLogDet(st$X)
    st$f <- -st$logdet + st$gap + length(idx)
    st$floor <- roundingFloor(st$U, st$X)
    st$mu <- if (cold) rho else min(rho, max(st$floor, st$gap / schedule$warmDiv))
    st$calls <- 0L
    st$done <- FALSE
    st
  })

  rec <- new.env(parent = emptyenv())
  rec$block <- integer(0)
  rec$mu <- rec$relGap <- rec$seconds <- numeric(0)
  objectiveSum <- function() sum(vapply(state, `[[`, 0, "f"))
  wholeGap <- function() sum(vapply(state, `[[`, 0, "gap")) / max(1, abs(objectiveSum()))
  nSolve <- sum(lengths(blocks)[lengths(blocks) > 1L])

  # Blocks are solved one after the other, each to its share of the absolute gap that tol
  # allows the whole; the objective of the whole is only known at the end, so a second
  # round tightens the blocks if the first fell short.
  for (round in 1:3) {
    for (b in seq_along(blocks)) {
      idx <- blocks[[b]]
      if (length(idx) == 1L) next
      Sb <- blockOf(S, idx)
      st <- state[[b]]
      share <- length(idx) / nSolve
      target <- function() tol * share * max(1, abs(objectiveSum()))
      st$done <- FALSE
      extra <- 0L
      undecided <- Inf
      repeat {
        if (st$calls >= maxCalls || st$done) break
        if (st$gap <= target()) {
          # Past tol: a few more calls while the support is still undecided and the
          # last call decided some entry.  At the floor of mu an entry whose value is
          # tiny stays undecided however long the sweeps go on.
          left <- supportAmbiguous(Sb, st$U, st$X, rho)
          if (extra >= supportCalls || left == 0L || left >= undecided) break
          undecided <- left
          extra <- extra + 1L
        }
        st <- advance(st, Sb, rho, colFraction, incremental)
        state[[b]] <- st
        rec$block <- c(rec$block, b)
        rec$mu <- c(rec$mu, st$muUsed)
        rec$relGap <- c(rec$relGap, wholeGap())
        rec$seconds <- c(rec$seconds, st$seconds)
        if (trace)
          cat(sprintf("call %3d  block %d (%d variables)  mu %.3e  gap %.3e  %.3f s\n",
                      length(rec$mu), b, length(idx), st$muUsed, wholeGap(), st$seconds))
      }
      rm(st, Sb)
    }
    if (wholeGap() <= tol || !any(vapply(state, function(s) s$calls < maxCalls && !s$done, NA)))
      break
  }

  status <- if (wholeGap() <= tol) "converged"
            else if (any(vapply(state, function(s) s$calls >= maxCalls, NA))) "maxCalls"
            else "stalled"
  U <- X <- matrix(0, n, n)
  for (b in seq_along(blocks)) {
    U[blocks[[b]], blocks[[b]]] <- state[[b]]$U
    X[blocks[[b]], blocks[[b]]] <- state[[b]]$X
  }
  list(U = U, X = X, calls = sum(vapply(state, `[[`, 0L, "calls")), status = status,
       trace = data.frame(block = rec$block, round = stats::ave(rec$block, rec$block, FUN = seq_along),
                          mu = rec$mu, gap = rec$relGap, seconds = rec$seconds))
}
