# A path of fits over a decreasing sequence of penalties, each warm-started from the last
# (or each fitted cold, the fits spread over the futures of the user's plan).

# The relative penalties of a path: NULL, a positive number, or a symmetric nonnegative
# p-by-p matrix.  Checked here rather than by checkPenalty() so that a message names
# `weights`, the argument the user passed.
checkWeights <- function(weights, p) {
  if (is.null(weights)) return(NULL)
  if (inherits(weights, "Matrix")) weights <- baseMatrix(weights, "weights")
  if (is.matrix(weights)) {
    weights <- checkSymmetric(weights, "weights", p)
    if (any(weights < 0)) stopWith("dorneltInvalidArgument", "`weights` must be nonnegative")
    return(weights)
  }
  if (is.numeric(weights) && length(weights) == 1L)
    return(checkScalar(weights, "weights", lower = 0))
  stopWith("dorneltInvalidArgument",
           sprintf("`weights` must be a symmetric nonnegative %d-by-%d matrix or a positive number",
                   p, p))
}

# The penalties of a path as given: a decreasing vector of distinct positive numbers.  A
# matrix is refused with what to pass instead, as a path's penalty matrices are
# rho[k] * weights.
checkPathRho <- function(rho) {
  if ((is.matrix(rho) || inherits(rho, "Matrix")) && length(rho) > 1L)
    stopWith("dorneltInvalidArgument",
             paste("`rho` of a path is a sequence of penalties, not a matrix: for a penalty",
                   "matrix W pass `weights = W` (the fit at rho[k] is penalised by rho[k] * W),",
                   "with `rho = 1` for W itself"))
  if (!is.numeric(rho) || !length(rho) || anyNA(rho) || any(!is.finite(rho)) || any(rho <= 0))
    stopWith("dorneltInvalidArgument", "`rho` must be a vector of positive finite numbers")
  sort(unique(as.double(rho)), decreasing = TRUE)
}

# The largest penalty of the default sequence: the smallest that leaves no penalised,
# not forced, pair in the graph, max |S_ij| / w_ij over those pairs.
pathRhoMax <- function(S, weights, zero) {
  up <- upper.tri(S)
  off <- abs(S[up])
  if (!is.null(weights) && length(weights) > 1L) {
    w <- weights[up]
    off <- ifelse(w > 0, off / w, 0)
  } else if (!is.null(weights)) {
    off <- off / weights
  }
  if (!is.null(zero)) off[zero[up]] <- 0
  rhoMax <- if (length(off)) max(off) else 0
  if (rhoMax <= 0) rhoMax <- max(diag(S), 1)
  rhoMax
}

# The problem of a path apart from S and the penalty levels, checked: what the fit at
# rho[k] is penalised with (checkWeights' weights), the diagonal's setting and the entries
# held at zero (checkZero's).  `each`, when not NULL, lists the penalties of the fits
# themselves (a path that records no weights), each checked by checkPenalty().
pathProblem <- function(weights = NULL, penalizeDiagonal = TRUE, zero = NULL, each = NULL)
  list(weights = weights, penalizeDiagonal = penalizeDiagonal, zero = zero, each = each)

# The penalty of the fit at rho[k] of a problem of p variables, as checkPenalty() makes it.
penaltyAt <- function(problem, rho, k, p) {
  if (!is.null(problem$each)) return(problem$each[[k]])
  r <- if (is.null(problem$weights)) rho[k] else rho[k] * problem$weights
  withDiagonal(r, p, problem$penalizeDiagonal)
}

# One fit of a path, of checked inputs: S (checkCovariance's), the problem and the
# settings (checkFitSettings'); the warm start is the path's previous fit.  `threads` is
# the thread count of a fit inside a worker; NULL leaves the settings' as they are.  The
# fit has no call: the path sets it (pathFitCall), so that it does not carry the matrix.
pathFit <- function(S, rho, k, problem, settings, start = NULL, threads = NULL) {
  started <- proc.time()[["elapsed"]]
  if (!is.null(threads)) settings$threads <- threads
  if (!is.null(problem$data)) return(componentPathFit(problem, rho[k], settings, start, started))
  penalty <- penaltyAt(problem, rho, k, nrow(S))
  warm <- if (is.null(start)) NULL
          else list(U = if (!is.null(start$covariance)) denseOf(start$covariance),
                    X = denseOf(start$precision))
  fitted <- checkedFit(S, penalty, problem$zero, warm, settings)
  fitObject(fitted, penalty, NA_integer_, NA_character_, problem$zero,
            problem$penalizeDiagonal, started, NULL,
            form = if (is.null(problem$form)) "dense" else problem$form)
}

# The fits of a path over the decreasing rho, each warm-started from the previous one, in
# this process; tick() after each.  With quiet = TRUE a fit's own warning that it did not
# converge is muffled (its `converged` says so; the caller reports it once).  An interrupt
# ends the loop: the fits finished before it are returned, with the interrupt as
# `interrupt` (NULL when there was none).
pathFitsWarm <- function(S, rho, problem, settings, tick = NULL, quiet = FALSE,
                         threads = NULL) {
  fits <- vector("list", length(rho))
  seconds <- numeric(length(rho))
  previous <- NULL
  for (k in seq_along(rho)) {
    t0 <- proc.time()[["elapsed"]]
    stopped <- tryCatch({
      fits[[k]] <- quietFit(quiet, pathFit(S, rho, k, problem, settings, previous, threads))
      NULL
    }, interrupt = function(e) e)
    if (!is.null(stopped)) {
      done <- seq_len(k - 1L)
      return(list(fits = fits[done], seconds = seconds[done], interrupt = stopped))
    }
    seconds[k] <- proc.time()[["elapsed"]] - t0
    previous <- fits[[k]]
    if (!is.null(tick)) tick()
  }
  list(fits = fits, seconds = seconds, interrupt = NULL)
}

# The interrupt of a path's fits signalled on (the caller's loop stops there too).
reinterrupt <- function(cond) {
  signalCondition(cond)
  invokeRestart("abort")
}

# The threads of a fit inside a worker of the user's plan: one, so that the workers do
# not oversubscribe the machine, unless the user asked for a number (NULL: the settings
# say it).  `fitArgs` are the arguments as the user gave them.
workerThreads <- function(fitArgs) if (is.null(fitArgs$threads)) 1L else NULL

# The fit at rho[k] from a cold start: the element of a future_lapply() over penalties.
pathFitCold <- function(k, S, rho, problem, settings, tick = NULL, threads = NULL) {
  t0 <- proc.time()[["elapsed"]]
  fit <- pathFit(S, rho, k, problem, settings, NULL, threads)
  seconds <- proc.time()[["elapsed"]] - t0
  if (!is.null(tick)) tick()
  list(fit = fit, seconds = seconds)
}

# The cold fits of a path through the futures of the user's plan, as many at a time as
# the plan has workers, so that an interrupt keeps the fits of the rounds finished before
# it (returned as pathFitsWarm returns them).
pathFitsCold <- function(S, rho, problem, settings, fitArgs, tick) {
  workers <- suppressWarnings(as.numeric(future::nbrOfWorkers()))
  size <- if (is.finite(workers) && workers >= 1) workers else length(rho)
  rounds <- split(seq_along(rho), ceiling(seq_along(rho) / size))
  cold <- list()
  stopped <- NULL
  for (r in rounds) {
    stopped <- tryCatch({
      cold <- c(cold, futureLapply(r, pathFitCold, S = S, rho = rho, problem = problem,
                                   settings = settings, tick = tick,
                                   threads = workerThreads(fitArgs)))
      NULL
    }, interrupt = function(e) e)
    if (!is.null(stopped)) break
  }
  list(fits = lapply(cold, `[[`, "fit"), seconds = vapply(cold, `[[`, 0, "seconds"),
       interrupt = stopped)
}

# Evaluates a fit with its warning of not converging muffled when quiet.
quietFit <- function(quiet, code) {
  if (!quiet) return(code)
  withCallingHandlers(code, dorneltNotConverged = function(w) invokeRestart("muffleWarning"))
}

# Runs fun() (which creates its own progressor) with progress reported: progress = TRUE
# turns a handler on for this call (the user's handlers(), a text bar by default), unless
# the user has handlers on for the whole session already.  With progress = FALSE the
# progressor's signals reach only the handlers the user has turned on.
withProgress <- function(progress, fun) {
  if (!progress || isTRUE(progressr::handlers(global = NA))) return(fun())
  progressr::with_progress(fun(), enable = TRUE)
}

# The data of a path fitted from x, as a double matrix named by the variables of S.
pathData <- function(x, names) {
  x <- baseMatrix(x, "x")
  if (is.data.frame(x)) x <- as.matrix(x)
  storage.mode(x) <- "double"
  dimnames(x) <- list(NULL, names)
  x
}

#' Fits along a decreasing sequence of penalties
#'
#' Fits [dornelt()] at each penalty of a decreasing sequence, each fit warm-started from
#' the previous one: the Newton steps of the next penalty start from the previous
#' precision, its nonzero pairs and their signs (a block of it that is not positive
#' definite starts cold, with a warning).
#'
#' With `warmStart = FALSE` every penalty is fitted from a cold start instead, and the
#' fits are independent: they run through [future.apply::future_lapply()], so the
#' [future::plan()] that the user has set decides where (one after another by default,
#' in parallel R sessions with `plan(multisession)`, on a cluster or through a batch
#' scheduler). A warm path is a chain and runs in this session; it usually costs less
#' in all than the cold fits.
#'
#' An interrupt (Ctrl-C) stops the path as it stops a fit, with a condition of class
#' `c("dorneltInterrupt", "interrupt", "condition")` whose `path` is the path of the fits
#' finished before it (`NULL` when there are none) and whose `fit` is the certified fit
#' reached by the one stopped: `tryCatch(dorneltPath(S), interrupt = function(e) e$path)`
#' keeps them. A cold path runs as many fits at a time as the plan has workers, so that
#' the fits of the rounds finished before the interrupt are kept.
#'
#' The conditions are those of [dornelt()] (classes `"dorneltError"` and
#' `"dorneltWarning"` with one of their own): the settings in `...` are checked once,
#' before the first fit, with the errors that [dornelt()] gives; a fit that does not
#' converge warns with class `"dorneltNotConverged"`, and a penalty with no solution is an
#' error of class `"dorneltNoSolution"`.
#'
#' Progress is signalled through the progressr package, one step per fit: nothing is
#' shown unless a handler is on, through `progress = TRUE` for this call, or for a block
#' of code with [progressr::with_progress()], or for the session with
#' `progressr::handlers(global = TRUE)`.
#'
#' @param S a p-by-p covariance or correlation matrix. Give either `S` or `x`.
#' @param x instead of `S`, the data (observations in rows), as for [dornelt()]; the
#'   path then keeps the sample size N (`path$N`) and, with `keepData = TRUE`, the data
#'   itself (`path$x`), so that [dorneltSelect()] needs no `x` for any criterion.
#' @param N the sample size of `S`, kept on the path and its fits for [dorneltSelect()]
#'   and [logLik.dornelt()] (a path from `x` takes the number of its rows).
#' @param type with `x`, `"correlation"` or `"covariance"`, as for [dornelt()].
#' @param rho the penalties, a vector of positive numbers; sorted into decreasing order.
#'   By default `nrho` values, log-spaced from the smallest penalty that leaves no
#'   penalised pair in the graph, the largest off-diagonal `abs(S[i, j]) / weights[i, j]`
#'   (over the pairs with a positive weight that `zero` does not hold), down to
#'   `rhoMinRatio` times it. Not a matrix: a penalty matrix is given as `weights`.
#' @param weights a symmetric nonnegative p-by-p matrix of relative penalties: the fit at
#'   `rho[k]` has the penalty matrix `rho[k] * weights` (an entry of 0 is unpenalised). By
#'   default every entry weighs 1.
#' @param penalizeDiagonal `FALSE` leaves the diagonal unpenalised in every fit, as for
#'   [dornelt()].
#' @param zero entries of the precision held at zero in every fit, as for [dornelt()].
#' @param warmStart `TRUE` warm-starts each fit from the previous one; `FALSE` fits each
#'   penalty from a cold start, the fits spread over the futures of the current plan.
#' @param keepData with `x`, keep the data on the path (`path$x`) for the criteria of
#'   [dorneltSelect()] that refit on parts of it; `FALSE` keeps only its matrix and `N`.
#' @param nrho the number of penalties of the default sequence (100, down to 0.01 of the
#'   largest, as qgraph's grid).
#' @param rhoMinRatio the ratio of the smallest to the largest penalty of the default
#'   sequence, in `(0, 1)`.
#' @param progress `TRUE` shows the progress of this call (through
#'   [progressr::with_progress()], with the user's [progressr::handlers()], a text bar by
#'   default); `FALSE` only signals it, for the handlers the user has turned on.
#' @param form the form of the fits' results, as for [dornelt()]. A path from `x` in the
#'   sparse form (with `rho` given, no `weights` and no `zero`) screens the data once, at
#'   the smallest penalty, and finds each fit's components among those pairs, never
#'   forming S; its fits keep their covariance only where it is sparse, so that a path of
#'   one large component holds one dense matrix at a time, and a fit of a component of
#'   more than 1000 variables starts cold (where the warm start's dense inverse costs
#'   more than the sweeps it saves). Without `rho` the default sequence needs the largest
#'   `abs(S[i, j])`, and S is formed.
#' @param ... further arguments of [dornelt()], passed to every fit: `tol`, `maxCalls`,
#'   `screen`, `threads`, `trace` (not
#'   `start`, which the path sets itself). The path records them for the refits of
#'   [dorneltSelect()].
#' @return An object of class `"dorneltPath"`, a list with elements `fits` (the
#'   `"dornelt"` fits, in the order of `rho`), `rho` (the decreasing penalties), `N` (the
#'   sample size, `NULL` when `S` was given), `type` (how `S` was formed from `x`, `NULL`
#'   when `S` was given), `summary`, a data frame with one row per penalty: `rho`, `edges`
#'   (off-diagonal pairs in the support), `gap` (the certified relative duality gap) and
#'   `seconds` (the time of the fit); and what the criteria of [dorneltSelect()] refit
#'   with: `S`, `x` (the data, or `NULL`), `weights`, `penalizeDiagonal`, `zero` (a
#'   logical matrix or `NULL`), `warmStart` and `fitArgs` (the further arguments).
#' @seealso [dornelt()], [dorneltSelect()]
#' @examples
#' S <- stats::cor(datasets::swiss)
#' path <- dorneltPath(S, nrho = 5)
#' path$summary
#' # relative penalties: the first two variables' pair unpenalised
#' W <- matrix(1, 6, 6); W[1, 2] <- W[2, 1] <- 0
#' dorneltPath(S, nrho = 5, weights = W, penalizeDiagonal = FALSE)$summary
#' # cold fits, one per future (in parallel after future::plan(future::multisession))
#' dorneltPath(x = datasets::swiss, nrho = 5, warmStart = FALSE)$summary$edges
#' @export
dorneltPath <- function(S = NULL, rho = NULL, ..., x = NULL, N = NULL,
                        type = c("correlation", "covariance"), nrho = 100L,
                        rhoMinRatio = 0.01, weights = NULL, penalizeDiagonal = TRUE,
                        zero = NULL, warmStart = TRUE, keepData = TRUE, progress = FALSE,
                        form = c("auto", "dense", "sparse")) {
  args <- list(...)
  if ("start" %in% names(args))
    stopWith("dorneltInvalidArgument", "`start` is set by the path itself; it cannot be passed")
  checkUnknown(args, "dorneltPath", c(names(formals(dorneltPath)), pathFitArguments))
  type <- checkChoice(type, "type", c("correlation", "covariance"))
  form <- checkChoice(form, "form", c("auto", "dense", "sparse"))
  # By components when the penalties are given: their default sequence starts at the
  # largest |S_ij|, from S.
  if (!is.null(rho) && is.null(weights) && is.null(zero) &&
      byComponents(x, 1, NULL, NULL, !isFALSE(args$screen), form))
    return(componentPath(x, rho, N, type, penalizeDiagonal, warmStart, keepData, progress,
                         args, match.call()))
  input <- covarianceInput(S, x, type, N, threads = args$threads)
  S <- input$S
  p <- nrow(S)
  penalizeDiagonal <- checkFlag(penalizeDiagonal, "penalizeDiagonal")
  warmStart <- checkFlag(warmStart, "warmStart")
  keepData <- checkFlag(keepData, "keepData")
  progress <- checkFlag(progress, "progress")
  weights <- checkWeights(weights, p)
  zero <- checkZero(zero, p, dimnames(S))
  if (is.null(rho)) {
    nrho <- checkCount(nrho, "nrho")
    rhoMinRatio <- checkScalar(rhoMinRatio, "rhoMinRatio", lower = 0, upper = 1,
                               upperOpen = TRUE)
    rhoMax <- pathRhoMax(S, weights, zero)
    rho <- if (nrho == 1L) rhoMax else rhoMax * rhoMinRatio^(seq(0, 1, length.out = nrho))
  } else {
    rho <- checkPathRho(rho)
  }
  problem <- pathProblem(weights, penalizeDiagonal, zero)
  problem$form <- resultForm(form, p)
  settings <- checkFitSettings(args, p)
  settings$form <- problem$form

  fitted <- withProgress(progress, function() {
    tick <- progressr::progressor(steps = length(rho))
    if (warmStart) pathFitsWarm(S, rho, problem, settings, tick)
    else pathFitsCold(S, rho, problem, settings, args, tick)
  })
  pathResult(fitted, rho, input, x, type, keepData, problem, warmStart, args, match.call())
}

# The path of the fits finished (pathFitsWarm()'s or pathFitsCold()'s `fitted`) at the
# decreasing rho; an interrupt among them is signalled on with the finished part.
pathResult <- function(fitted, rho, input, x, type, keepData, problem, warmStart, args, call) {
  done <- seq_along(fitted$fits)
  path <- if (length(done))
    pathObject(fitted$fits, fitted$seconds, rho[done], input, x, type, keepData, problem,
               warmStart, args, call)
  if (!is.null(fitted$interrupt)) pathInterrupt(fitted$interrupt, path, length(done), length(rho))
  path
}

# The interrupt of a path after `done` of its `total` fits, signalled on.  The finished
# part of the path goes with the interrupt, as a fit's pair goes with its own:
# tryCatch(dorneltPath(...), interrupt = function(e) e$path) keeps it.
pathInterrupt <- function(cond, path, done, total) {
  reinterrupt(structure(class = c("dorneltInterrupt", "interrupt", "condition"),
                        list(message = sprintf("dorneltPath was interrupted after %d of %d fits",
                                               done, total),
                             call = NULL, fit = cond$fit, path = path)))
}

# The further arguments of dornelt() that a path passes to every fit.
pathFitArguments <- c("tol", "maxCalls", "maxSeconds", "screen", "threads", "trace")

# The call of the fit at penalty r of a path fitted by `call`: dornelt() with the path's
# matrix or data and settings, and rho = r (times the weights).
pathFitCall <- function(call, r) {
  weights <- call$weights
  parts <- as.list(call)
  parts <- parts[!names(parts) %in% c("rho", "nrho", "rhoMinRatio", "weights", "warmStart",
                                      "keepData", "progress")]
  parts[[1L]] <- quote(dornelt)
  parts$rho <- if (is.null(weights)) r else call("*", r, weights)
  as.call(parts)
}

# The "dorneltPath" object of the fits at the decreasing rho.
pathObject <- function(fits, seconds, rho, input, x, type, keepData, problem, warmStart,
                       fitArgs, call) {
  fits <- lapply(seq_along(fits), function(k) {
    f <- fits[[k]]
    f$N <- input$N
    f$type <- if (is.null(x)) NA_character_ else type
    f$call <- pathFitCall(call, rho[k])
    f
  })
  edges <- vapply(fits, function(f) edgeCount(f$support), 0)
  structure(list(fits = fits, rho = rho, N = if (is.na(input$N)) NULL else input$N,
                 type = if (is.null(x)) NULL else type,
                 summary = data.frame(rho = rho, edges = as.integer(edges),
                                      gap = vapply(fits, `[[`, 0, "gap"), seconds = seconds),
                 S = input$S, x = if (is.null(x) || !keepData) NULL else pathData(x, input$names),
                 weights = problem$weights, penalizeDiagonal = problem$penalizeDiagonal,
                 zero = problem$zero, warmStart = warmStart, fitArgs = fitArgs, call = call),
            class = "dorneltPath")
}
