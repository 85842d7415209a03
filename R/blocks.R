# The native fit of the blocks: each block solved in one native call.

# A table of the native rules (dorneltSettingTable, dorneltStatusTable) as a data frame
# with a row for each name, read once a session, as every fit reads both.
nativeTable <- local({
  tables <- list()
  function(entry) {
    if (is.null(tables[[entry]])) {
      t <- .Call(entry, PACKAGE = "Dornelt")
      tables[[entry]] <<- data.frame(t, row.names = t$name, stringsAsFactors = FALSE)
    }
    tables[[entry]]
  }
})

# The fit's settings (src/problem/settings.h): a data frame of name, default, lower,
# upper, integral, newton, fit and barrier (whether dorneltNewton, dorneltFit or
# dorneltBarrier reads it from its control list; none for a fixed rule) and meaning, one
# row a setting.
settingTable <- function() nativeTable("dorneltSettingTable")

# The value of a row of the table (a fixed rule, or a setting's default).
settingValue <- function(name) {
  t <- settingTable()
  t$default[match(name, t$name)]
}

# Every setting that an entry ("newton", "fit" or "barrier") reads, at its default: a
# named list, formed once a session, as every fit starts its control list from it.
entryDefaults <- local({
  lists <- list()
  function(entry) {
    if (is.null(lists[[entry]])) {
      t <- settingTable()
      lists[[entry]] <<- stats::setNames(as.list(t$default[t[[entry]]]), t$name[t[[entry]]])
    }
    lists[[entry]]
  }
})

# The control list of an entry: every setting that it reads at its default, but those
# given in `...` (named as the table names them).
entryControl <- function(entry, ...) {
  control <- entryDefaults(entry)
  given <- list(...)
  unknown <- setdiff(names(given), names(control))
  if (length(unknown))
    stopWith("dorneltUnknownArgument",
             sprintf("no setting %s of %s", paste(unknown, collapse = ", "), entry))
  control[names(given)] <- given
  control
}

# The barrier's control list: its relative and absolute zeroed gap to stop at, its budget
# of rounds and the time limit; the rest at the table's defaults.
barrierControl <- function(tol, absTol, maxRounds, maxSeconds = Inf) {
  entryControl("barrier", barrierTol = tol, barrierAbsTol = absTol, barrierRounds = maxRounds,
               maxSeconds = maxSeconds)
}

# The diagonal of a penalty that is a number or a matrix.
penaltyDiagonal <- function(rho, n) if (length(rho) == 1L) rep(rho, n) else diag(rho)

# The diagonal of the penalty a fit of n variables was fitted with: its rho's, or zeros
# where rho is a number and the diagonal was not penalised (a fit by components keeps
# rho a number).
fitDiagonalPenalty <- function(fit, n) {
  if (length(fit$rho) == 1L && isFALSE(fit$penalizeDiagonal)) rep(0, n)
  else penaltyDiagonal(fit$rho, n)
}

# The columns idx of a penalty (a number stays a number, and a block of every variable is
# the matrix itself, not a copy).
penaltyBlock <- function(rho, idx) {
  if (length(rho) == 1L || length(idx) == nrow(rho)) rho else rho[idx, idx, drop = FALSE]
}

# The settings of the native Newton steps, by name: the budget, the threads and the time
# limit of the call, the rest at the table's defaults (decrementTol: the steps stop once
# lambda^2 / 2 <= decrementTol * max(1, |f|) with the active set settled, or once the
# scaled gradient on the set is at its rounding floor).
newtonControl <- function(maxSteps, threads, maxSeconds = Inf) {
  entryControl("newton", maxSteps = maxSteps, threads = threads, maxSeconds = maxSeconds)
}

# The settings of the default fit of the blocks, by name: the budget of each block
# (maxSteps Newton steps and as many sweeps: dornelt's maxCalls), the threads, the time
# limit and the user's tol, which the native fit asks of the certified gap (its barrier
# fallback aims at half of it); the rest at the table's defaults (the barrier's own budget
# of rounds, the Newton steps from its iterate, denseStopOrder).
# At the table's default tol and below the sweeps go on to an exact pair; a larger tol
# lets them stop once their pair's estimated gap is a tenth of it.  maskForm: the
# certificate's support and undecided entries as p-by-p logical masks (0) or as the
# two-column matrices (i, j) of their pairs i < j (1).
fitControl <- function(maxSteps, threads, maxSeconds, tol, maskForm = 0L) {
  entryControl("fit", maxSteps = maxSteps, threads = threads, maxSeconds = maxSeconds,
               tol = tol, maxSweeps = maxSteps, sweepTol = if (tol > settingValue("tol")) tol else 0,
               maskForm = maskForm)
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
# component, from 1, or NULL for the components of |S_ij| > width_ij, found natively):
# Newton's method from the warm start's block or the cold diagonal start; where a block's
# steps stall, the barrier from the cold dual start and Newton's method again from its
# iterate; where a block stops short of its optimum (budget, interrupt, time), a pair that
# belongs together; and, when a penalty rho is given, the certificate of the pair on the
# problem of S and rho with the entries of zero held at zero, in the same call.  A
# block for which no dual start exists is the error that names the cause.  Returns the
# pair U and X (in the scale of S), each block's status, the calls (Newton steps and
# barrier rounds) and the rounds among them, the trace,
# exact: whether every block's pair is a converged Newton fit's (X with exact zeros off
# its active set), comp (each variable's component, from 1) and the certificate.  width:
# the box's half-widths (rho with the entries held at zero made infinite); rho: the
# penalty, NULL for no certificate; maskForm: the certificate's support and undecided
# entries as masks or pairs (fitControl).
solveBlocks <- function(S, width, comp, scale, warmX, maxSteps, threads = 1L,
                        tol = settingValue("tol"), maxSeconds = Inf, rho = NULL, zero = NULL,
                        maskForm = 0L) {
  if (!is.double(width)) storage.mode(width) <- "double"
  if (!is.null(rho) && !is.double(rho)) storage.mode(rho) <- "double"
  res <- .Call("dorneltFit", S, rho, width, scale, comp, zero, warmX,
               fitControl(maxSteps, threads, maxSeconds, tol, maskForm), PACKAGE = "Dornelt")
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
       rounds = rounds, trace = blockTrace(res$trace), exact = res$exact, comp = res$comp,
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
                        rho, zero, maskForm = 0L) {
  # `tol` is the gap relative to max(1, |f|) in the scale of S; in the scaled problem,
  # whose |f'| can be smaller, the same absolute gap is asked for.
  solved <- solveBlocks(scaleSymmetric(S, d), scaleSymmetric(width, d), comp, NULL,
                        if (is.null(warmX)) NULL else scaleSymmetric(warmX, 1 / d),
                        maxSteps, threads, tol, maxSeconds,
                        rho = scaleSymmetric(rho, d), zero = zero, maskForm = maskForm)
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
