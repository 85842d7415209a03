# Choosing one fit of a penalty path: extended BIC, stability (StARS) and cross-validation.
# The refits of StARS and cross-validation run through future.apply, so the user's plan
# decides where; their progress is signalled through progressr.

# The data as a double matrix with observations in rows, checked against the path's p.
# `what` names it in the messages: the user's `x`, or the data the path kept.
selectData <- function(x, p, what = "x") {
  x <- baseMatrix(x, what)
  if (is.data.frame(x)) {
    if (!all(vapply(x, is.numeric, NA)))
      stopWith("dorneltInvalidArgument", sprintf("`%s` must have numeric columns only", what))
    x <- as.matrix(x)
  }
  if (!is.matrix(x) || !is.numeric(x) || is.object(x))
    stopWith("dorneltInvalidArgument",
             sprintf("`%s` must be a numeric matrix or data frame (observations in rows)", what))
  if (ncol(x) != p)
    stopWith("dorneltInvalidArgument",
             sprintf("`%s` must have %d columns, one per variable of the path, not %d", what, p,
                     ncol(x)))
  if (nrow(x) < 4L) stopWith("dorneltInvalidArgument",
                             sprintf("`%s` must have at least 4 rows", what))
  if (anyNA(x) || any(is.infinite(x)))
    stopWith("dorneltInvalidArgument",
             sprintf("`%s` must not contain NA, NaN or infinite values", what))
  storage.mode(x) <- "double"
  x
}

# The matrix of a path from (a subset of) the data, symmetrised as dornelt() forms it.
selectS <- function(x, type) dataMatrix(x, type)

# The diagonal of the matrix a path was fitted to, read off its fits when the path does
# not keep the matrix: X_ii > 0, so at the optimum U_ii = S_ii + rho_ii.  The converged
# fits are read when there are any (an unconverged U_ii lies anywhere in its box).
pathDiagonal <- function(path) {
  fits <- path$fits
  fits <- Filter(function(f) !is.null(f$covariance), fits)  # a path's fit may keep none
  done <- vapply(fits, function(f) isTRUE(f$converged), NA)
  if (any(done)) fits <- fits[done]
  p <- nrow(fits[[1L]]$covariance)
  d <- vapply(fits, function(f) diag(f$covariance) - fitDiagonalPenalty(f, p), numeric(p))
  if (is.matrix(d)) apply(d, 1L, stats::median) else stats::median(d)
}

# The type of the path's matrix: path$type when the path records it, otherwise read off
# the diagonal of its matrix, diagS() (a unit diagonal means a correlation matrix).
pathType <- function(path, diagS) {
  type <- path[["type"]]
  if (is.null(type))
    return(if (max(abs(diagS() - 1)) <= 1e-5) "correlation" else "covariance")
  if (!is.character(type) || length(type) != 1L || !type %in% c("correlation", "covariance"))
    stopWith("dorneltInvalidArgument", "`path$type` must be \"correlation\" or \"covariance\"")
  type
}

# Whether Sx (the matrix of the user's data) is the matrix the path was fitted to.  A path
# that keeps its matrix S is compared with it entry by entry, to rounding on the scale
# sqrt(S_ii S_jj) of each entry.  Otherwise every fit's dual matrix must lie in its box
# |U - S| <= rho around Sx (entries held at zero are free), which holds for any certified
# fit, converged or not.
sameMatrix <- function(path, Sx, pathS) {
  if (!is.null(pathS)) {
    d <- sqrt(pmax(abs(diag(pathS)), .Machine$double.xmin))
    return(all(abs(Sx - pathS) <= 1e-9 * outer(d, d)))
  }
  p <- nrow(Sx)
  scale <- max(abs(diag(Sx)), 1)
  for (f in path$fits) {
    if (is.null(f$covariance)) next                        # a fit that kept none
    width <- if (length(f$rho) == 1L) matrix(f$rho, p, p) else f$rho
    if (!is.null(f$zero)) width[f$zero] <- Inf
    U <- denseOf(f$covariance)
    if (any(abs(U - Sx) > width * (1 + 1e-6) + 1e-9 * scale)) return(FALSE)
  }
  TRUE
}

# Where the criteria get their data: the matrix the path was fitted to (S, NULL when the
# path keeps none), its type, the data x (the user's, else the path's own, else NULL) and
# the sample size N (NULL when unknown).
selectSource <- function(path, x, p) {
  pathS <- path[["S"]]
  if (!is.null(pathS) && !(is.matrix(pathS) && is.numeric(pathS) && all(dim(pathS) == p)))
    stopWith("dorneltInvalidArgument",
             sprintf("`path$S` must be the %d-by-%d matrix the path was fitted to", p, p))
  type <- pathType(path, function() if (is.null(pathS)) pathDiagonal(path) else diag(pathS))
  given <- !is.null(x)
  if (given) {
    x <- selectData(x, p)
    if (!sameMatrix(path, selectS(x, type), pathS))
      stopWith("dorneltDataMismatch",
               sprintf("the %s matrix of `x` is not the matrix the path was fitted to: ", type),
               "`x` must be the data of the path")
  } else if (!is.null(path[["x"]])) {
    x <- selectData(path[["x"]], p, "path$x")
  }
  N <- path[["N"]]
  if (!is.null(N)) {
    if (!is.numeric(N) || length(N) != 1L || !is.finite(N) || N < 2 || N != round(N))
      stopWith("dorneltInvalidArgument", "`path$N` must be a whole number of at least 2")
    if (!is.null(x) && nrow(x) != N)
      stopWith("dorneltDataMismatch",
               sprintf("`%s` has %d rows but the path was fitted to %d observations",
                       if (given) "x" else "path$x", nrow(x), as.integer(N)))
  } else if (!is.null(x)) {
    N <- nrow(x)
  }
  # A path of sparse fits (of many variables) reads its likelihoods off the fits: S is
  # formed from x only where a criterion refits (selectEbic's refit).
  sparse <- isSparseFit(path$fits[[1L]])
  list(S = if (is.null(pathS) && !is.null(x) && !sparse) selectS(x, type) else pathS,
       type = type, x = x, N = if (is.null(N)) NULL else as.integer(N))
}

# The problem the refits solve at each penalty level: the path's weights, diagonal and
# forced zeros, or for a path that does not record them, each fit's own penalty.
# Checked once for all the refits, as dornelt() checks them (p variables).
selectProblem <- function(path, p) {
  if ("penalizeDiagonal" %in% names(path)) {
    penalizeDiagonal <- checkFlag(path$penalizeDiagonal, "path$penalizeDiagonal")
    zero <- checkZero(path$zero, p, dimnames(path$zero))
    return(pathProblem(checkWeights(path$weights, p), penalizeDiagonal, zero))
  }
  first <- path$fits[[1L]]
  penalizeDiagonal <- !identical(first$penalizeDiagonal, FALSE)
  pathProblem(penalizeDiagonal = penalizeDiagonal,
              zero = checkZero(first$zero, p, dimnames(first$zero)),
              each = lapply(path$fits, function(f) checkPenalty(f$rho, p, penalizeDiagonal)))
}

# Evaluates code with the random number generator seeded, and puts the session's state back.
withSeed <- function(seed, code) {
  seed <- checkSeed(seed)
  if (is.null(seed)) return(code)
  had <- exists(".Random.seed", envir = globalenv(), inherits = FALSE)
  if (had) old <- get(".Random.seed", envir = globalenv())
  on.exit(if (had) assign(".Random.seed", old, envir = globalenv())
          else if (exists(".Random.seed", envir = globalenv(), inherits = FALSE))
            rm(".Random.seed", envir = globalenv()))
  set.seed(seed)
  force(code)
}

# The refits' problem of StARS: selectProblem()'s; for a path of sparse fits of one scalar
# penalty a fit (no weights, no entries held at zero), fitted from each subsample by its
# components, as the path was from its data (componentPath()).
starsProblem <- function(path, p) {
  problem <- selectProblem(path, p)
  if (isSparseFit(path$fits[[1L]]) && is.null(problem$weights) && is.null(problem$zero) &&
      is.null(problem$each)) {
    problem$byComponents <- TRUE
    problem$form <- "sparse"
  }
  problem
}

# The held-out matrix of a test fold: centred (and for a correlation path scaled) with the
# training fold's means (and standard deviations), divisor the fold's size.
heldoutS <- function(train, test, type) {
  z <- sweep(test, 2L, colMeans(train))
  if (type == "correlation") z <- sweep(z, 2L, apply(train, 2L, stats::sd), "/")
  crossprod(z) / nrow(z)
}

# One refit of a criterion, the element of a future_lapply() over subsamples or folds:
# the path's penalties fitted, warm-started down the path, to the matrix of the rows
# split$train.  Returns for each penalty whether the fit converged and, without
# split$test (StARS), the fit's edges as indices into the upper triangle, or with it
# (cross-validation), the fit's log-likelihood on the held-out rows.  The problem and the
# settings are checked (selectProblem, checkFitSettings), and so is the matrix of the rows
# (symmetric by construction, finite and with no constant column: checkSplits).  tick()
# signals the progress of a refit; `threads` is the thread count of each fit inside a
# worker.
selectRefit <- function(split, x, type, rho, problem, settings, tick = NULL, threads = NULL) {
  train <- x[split$train, , drop = FALSE]
  refitted <- if (isTRUE(problem$byComponents)) {
    # the subsample fitted as its path was: screened once, by components, no S formed
    z <- dataColumns(train, type)
    problem$data <- list(z = z, screen = dataScreenAt(z, min(rho),
                                                      if (is.null(threads)) settings$threads
                                                      else threads))
    pathFitsWarm(NULL, rho, problem, settings, quiet = TRUE, threads = threads)
  } else {
    pathFitsWarm(selectS(train, type), rho, problem, settings, quiet = TRUE, threads = threads)
  }
  if (!is.null(refitted$interrupt)) reinterrupt(refitted$interrupt)
  fits <- refitted$fits
  out <- list(converged = vapply(fits, function(f) isTRUE(f$converged), NA))
  if (is.null(split$test)) {
    # the place of pair (i, j), i < j, in the upper triangle taken column by column
    out$edges <- lapply(fits, function(f) {
      e <- upperPairs(f$support)
      place <- (e$j - 1) * (e$j - 2) / 2 + e$i
      # integers while every place is one (to p = 65,536), doubles beyond
      p <- nrow(f$support)
      if (p * (p - 1) / 2 <= .Machine$integer.max) as.integer(place) else place
    })
  } else {
    St <- heldoutS(train, x[split$test, , drop = FALSE], type)
    out$scores <- vapply(fits, gaussLoglik, 0, S = St)
  }
  if (!is.null(tick)) tick()
  out
}

# Runs the refits of `splits` through the futures of the user's plan, with one progress
# step per refit, seeded so that any random numbers drawn in a refit are the same
# whatever the plan and the number of workers.  The settings of the refits are checked
# here, once for all of them; `fitArgs` are the arguments as the user gave them.
selectRefits <- function(splits, x, type, rho, problem, fitArgs, progress) {
  settings <- checkFitSettings(fitArgs, ncol(x))
  withProgress(progress, function() {
    tick <- progressr::progressor(steps = length(splits))
    futureLapply(splits, selectRefit, x = x, type = type, rho = rho, problem = problem,
                 settings = settings, tick = tick, threads = workerThreads(fitArgs))
  })
}

# log det X - tr(S X) at the maximum likelihood estimate whose zeros are those of the
# support A.  The estimate is the fit of the same problem with no penalty on the support
# and the entries off it held at zero, min -log det X + tr(S X), which the native solver
# takes to rounding with a certificate: the value is minus the fit's objective.  A lone
# variable has X_ii = 1 / S_ii in closed form.  The estimate exists exactly when some
# positive definite W agrees with S on the diagonal and the support (W = X^-1 at the
# optimum, the fit's dual); where none does (as where S is singular on a clique of A, k
# variables joined pairwise with k above the rank of S, N - 1 for a centred sample of
# N; or a variance of 0), the fit finds no start in the box and stops with an error
# saying the problem has no solution, and the value is -Inf.  A singular S on a
# neighbourhood alone does not prevent it: on a star the leaves' entries of W are free.
# A fit that stops short of `tol` gives the value of its precision, feasible and so a
# lower bound of the maximum, with a warning.  S is checked (checkCovariance's), and so is
# `threads` (checkThreads', or NULL for the default of the size of the joined variables).
supportLoglik <- function(S, A, tol = 1e-10, maxCalls = 1000L, threads = NULL) {
  A <- A | t(A)
  diag(A) <- FALSE
  joined <- rowSums(A) > 0
  lone <- which(!joined)
  if (length(lone) && any(diag(S)[lone] <= 0)) return(-Inf)
  total <- -sum(log(diag(S)[lone])) - length(lone)
  if (!any(joined)) return(total)
  idx <- which(joined)
  m <- length(idx)
  Sj <- S[idx, idx, drop = FALSE]
  # the pairs off the support held at zero, as checkZero() makes them
  held <- !A[idx, idx, drop = FALSE]
  diag(held) <- FALSE
  dimnames(held) <- dimnames(Sj)
  if (!any(held)) held <- NULL
  settings <- list(tol = tol, maxCalls = as.integer(maxCalls), maxSeconds = Inf,
                   screen = TRUE, trace = FALSE,
                   threads = if (is.null(threads)) checkThreads(NULL, m) else threads)
  started <- proc.time()[["elapsed"]]
  fit <- tryCatch(withCallingHandlers(
    checkedFit(Sj, matrix(0, m, m), held, NULL, settings),
    # the fit's own warning, said below in terms of the support
    dorneltNotConverged = function(w) invokeRestart("muffleWarning")),
    dorneltNoSolution = function(e) NULL)
  if (is.null(fit)) return(-Inf)
  # an interrupt ends the selection with the fit reached, as a fit's own does
  if (fit$status == "interrupted")
    fitObject(fit, matrix(0, m, m), NA_integer_, NA_character_, held, FALSE, started, NULL)
  fit$gap <- fit$certificate$gap
  if (!isTRUE(fit$converged))
    warnWith("dorneltNotConverged",
             sprintf("the likelihood on a support of %d edges did not converge (gap %.2g)",
                     sum(A[upper.tri(A)]), fit$gap))
  total - fit$certificate$objective
}

# log det X - tr(S X) of a fit's precision on the matrix S.
gaussLoglik <- function(fit, S) {
  X <- fit$precision
  logDet(X) - entrySum(S, X)
}

# log det X - tr(S X) of a fit on the matrix it was fitted to, read off its objective
# -log det X + tr(S X) + sum rho_ij |X_ij| when that matrix is not at hand.
fitLoglik <- function(fit, S = NULL) {
  if (!is.null(S)) return(gaussLoglik(fit, S))
  logdet <- logDet(fit$precision)
  X <- fit$precision
  penalty <- entrySum(fit$rho, abs(X))
  # a scalar penalty with the diagonal unpenalised (a fit by components keeps rho a number)
  if (length(fit$rho) == 1L && isFALSE(fit$penalizeDiagonal))
    penalty <- penalty - fit$rho * sum(abs(diag(X)))
  logdet - (fit$objective + logdet - penalty)
}

# The settings of each criterion, and of none of the others.
selectSettings <- list(ebic = c("gamma", "refit"),
                       stars = c("threshold", "subsamples", "subsampleSize", "seed"),
                       cv = c("folds", "seed"))

# A warning naming the arguments that the criterion ignores, with the criteria they
# belong to: `given` are the names the user passed, `dots` those of the refits' arguments.
warnIgnored <- function(criterion, given, dots) {
  owners <- unlist(lapply(names(selectSettings), function(k)
    stats::setNames(rep(k, length(selectSettings[[k]])), selectSettings[[k]])))
  ignored <- setdiff(intersect(names(owners), given), selectSettings[[criterion]])
  what <- vapply(ignored, function(a)
    sprintf("`%s` (of %s)", a, paste0("\"", owners[names(owners) == a], "\"", collapse = " and ")),
    "")
  if (criterion == "ebic" && length(dots))
    what <- c(what, sprintf("%s (arguments of the refits of \"stars\" and \"cv\")",
                            paste0("`", dots, "`", collapse = ", ")))
  if (length(what))
    warnWith("dorneltIgnoredArgument",
             sprintf("\"%s\" ignores %s", criterion, paste(what, collapse = "; ")))
}

# A warning when the choice rests on fits that did not converge: the chosen fit, the
# path's fits that the criterion read, and the refits (a matrix of flags, refits by
# penalties).
warnUnconverged <- function(path, index, used, refits = NULL, what = "") {
  ok <- vapply(path$fits, function(f) isTRUE(f$converged), NA)
  parts <- character(0)
  if (!ok[index])
    parts <- c(parts, sprintf("the chosen fit (rho = %s, certified gap %s)",
                              format(path$rho[index], digits = 4),
                              format(path$fits[[index]]$gap, digits = 3)))
  bad <- setdiff(which(!ok[used]), index)
  if (length(bad))
    parts <- c(parts, sprintf("%d more of the %d fits of the path it compares", length(bad),
                              length(used)))
  if (!is.null(refits) && any(!refits))
    parts <- c(parts, sprintf("%d of its %d refits on %s", sum(!refits), length(refits), what))
  if (length(parts))
    warnWith("dorneltNotConverged",
             sprintf(paste("the choice rests on fits that did not converge: %s; their values",
                           "are not those of the solutions (raise `maxCalls`%s)"),
                     paste(parts, collapse = ", "),
                     if (is.null(refits)) " and refit the path"
                     else ", which the refits take through `...`"))
}

#' Choose a penalty along a path
#'
#' Picks one fit of a [dorneltPath()] by the extended Bayesian information criterion,
#' by stability selection (StARS) or by cross-validated likelihood.
#'
#' The criteria, with `S` the matrix the path was fitted to, `X` a fit's precision,
#' `N` the sample size, `p` the number of variables and `E` the fit's edges
#' (off-diagonal pairs of its support), and with the Gaussian log-likelihood per
#' observation taken up to constants as \eqn{\ell(X) = \log\det X - \mathrm{tr}(SX)}{l(X) = log det X - tr(S X)}
#' (twice the usual per-observation log-likelihood, so that the factor 2 of BIC is already in it):
#' \describe{
#'   \item{`"ebic"`}{the extended BIC of Foygel and Drton (2010),
#'     \deqn{\mathrm{EBIC}_\gamma = -N\,\ell(X) + E \log N + 4 \gamma E \log p,}{EBIC = -N l(X) + E log N + 4 gamma E log p,}
#'     i.e. \eqn{N(\mathrm{tr}(SX) - \log\det X) + E\log N + 4E\gamma\log p}{N (tr(S X) - log det X) + E log N + 4 E gamma log p},
#'     the smallest wins. `gamma = 0` is BIC; larger `gamma` favours sparser graphs. By
#'     default \eqn{X}{X} is each penalised estimate. The penalty
#'     shrinks the estimate (its diagonal too), and the likelihood lost to that shrinkage
#'     is larger than the price of many edges, so on the penalised estimates EBIC tends
#'     to choose small penalties and dense graphs. With `refit = TRUE`, \eqn{X}{X} is
#'     instead the maximum likelihood estimate with the zeros of the fit's support,
#'     which is what the criterion was derived for and chooses much sparser graphs. It is
#'     the fit [dornelt()] with no penalty on the support and the entries off it held at
#'     zero, certified to rounding. The estimate need not exist when `p` is close to or
#'     above `N`: it exists exactly when some positive definite matrix agrees with `S` on
#'     the diagonal and the support, which fails where `S` is singular on a clique of the
#'     support (more variables joined pairwise than the rank of `S`); such supports get an
#'     infinite EBIC. EBIC needs the sample size `N`, which a path fitted from the data
#'     records, and refits nothing on subsamples.}
#'   \item{`"stars"`}{the stability approach of Liu, Roeder and Wasserman (2010):
#'     `subsamples` subsamples of `subsampleSize` rows drawn without replacement, the
#'     path's penalties refitted on each, and for every pair the share \eqn{\theta}{theta}
#'     of subsamples whose fit has the edge. The instability of a penalty is the mean over
#'     pairs of \eqn{2\theta(1-\theta)}{2 theta (1 - theta)} (the pairs that `zero` holds
#'     at zero, which cannot vary, left out), made monotone by taking at each
#'     penalty the largest instability at that penalty or any larger one; the chosen
#'     penalty is the smallest whose monotone instability is at most `threshold`.}
#'   \item{`"cv"`}{`folds`-fold cross-validation: the path's penalties refitted on the
#'     correlation (or covariance, as the path) of the training folds, and each fit
#'     scored by \eqn{\ell}{l} on the held-out fold, whose matrix is formed with the
#'     training folds' means (and, for a correlation path, standard deviations) and divisor
#'     the fold's size. The penalty with the largest mean score wins.}
#' }
#'
#' The refits solve the path's problem at each of its penalties: its `weights`, its
#' diagonal (`penalizeDiagonal`) and its entries held at zero (`zero`), with the further
#' arguments of [dornelt()] that the path was fitted with (those passed in `...` replace
#' them).
#'
#' What each costs: EBIC is free once the path is fitted; with `refit = TRUE` each
#' support costs one unpenalised fit on its variables that have an edge (Newton steps
#' on each connected component, lone variables in closed form). StARS fits the whole
#' path `subsamples` times and cross-validation `folds` times, on matrices of the same
#' size as the path's. Each refit runs down the path's
#' penalties with warm starts (see [dorneltPath()]), so that a refitted path costs about
#' what the original path did, far less than as many cold fits.
#'
#' **Where the refits run.** The refits of StARS and cross-validation are independent,
#' and run through [future.apply::future_lapply()]: the [future::plan()] that the user
#' has set decides where (one after another by default; `plan(multisession)` for
#' parallel R sessions, a cluster, or a batch scheduler through future.batchtools). The
#' subsamples and folds are drawn in this session, and the random numbers of the futures
#' are seeded through `future.seed`, so that the choice, its table and its edge
#' frequencies are the same under every plan and number of workers.
#'
#' **Progress** is signalled through the progressr package, one step per refit (per
#' support for EBIC with `refit = TRUE`), from the workers too: nothing is shown unless
#' a handler is on, through `progress = TRUE` for this call, [progressr::with_progress()]
#' around it, or `progressr::handlers(global = TRUE)` for the session.
#'
#' **The data.** A path fitted from the data (`dorneltPath(x = ...)`) keeps it, and
#' every criterion works without `x`. Otherwise `x` must be the data the path was
#' fitted to: the matrix of its rows is compared with the matrix the path was fitted
#' to. The matrix of the refits is [stats::cor()] of the rows when the path is a
#' correlation path and [stats::cov()] (divisor `N - 1`) when it is a covariance path,
#' the type given by `path$type` or, when the path does not record it, read from its
#' matrix (a unit diagonal means a correlation matrix).
#'
#' **Convergence.** A warning names the fits the choice rests on that did not converge
#' (the chosen one, those of the path that EBIC compares, the refits); `converged` in the
#' result says at which penalties all of them did.
#'
#' **Conditions.** Errors have class `"dorneltError"` and warnings `"dorneltWarning"`,
#' each with a class of its own: errors `"dorneltInvalidArgument"`,
#' `"dorneltUnknownArgument"`, `"dorneltMissingSampleSize"` (EBIC without N),
#' `"dorneltMissingData"` (a criterion that needs the data the path does not keep),
#' `"dorneltDataMismatch"` (`x` is not the path's data), `"dorneltSplitError"` (a
#' training set with a constant column), `"dorneltNoSolution"` (no support has a maximum
#' likelihood estimate), `"dorneltWorkerDied"` and `"dorneltWorkerPackage"` (the plan's
#' workers failed, or cannot load Dornelt); warnings `"dorneltNotConverged"`,
#' `"dorneltIgnoredArgument"` (a setting of another criterion), `"dorneltUnstable"`
#' (no penalty as stable as `threshold`) and `"dorneltGridEnd"` (the smallest penalty
#' chosen). The settings of the refits are checked once, before the first of them.
#'
#' @param path a path of class `"dorneltPath"`, fitted to the correlation or covariance
#'   matrix of the data.
#' @param criterion `"ebic"`, `"stars"` or `"cv"`.
#' @param x the data, a numeric matrix or data frame with the observations in rows;
#'   needed for `"stars"` and `"cv"` when the path was not fitted from the data (or was
#'   fitted with `keepData = FALSE`), and for `"ebic"` when the path does not record its
#'   sample size `N`.
#' @param gamma the EBIC parameter, in `[0, 1]`.
#' @param threshold the largest accepted instability of `"stars"`, in `(0, 0.5)`. The
#'   instability is the mean over pairs of \eqn{2\theta(1-\theta)}{2 theta (1 - theta)}
#'   as Liu, Roeder and Wasserman define it: half the variability that huge's
#'   `huge.select()` compares with its `stars.thresh`, so that `threshold = 0.05` (the
#'   default) is huge's `stars.thresh = 0.1` (its default), and huge's 0.1 is 0.05 here.
#' @param subsamples the number of subsamples of `"stars"`, at least 2.
#' @param subsampleSize the rows in each subsample; by default `floor(10 * sqrt(N))`,
#'   at most `floor(0.8 * N)` (a subsample nearly as large as the sample would make all
#'   subsamples alike and the instability meaninglessly small).
#' @param folds the number of folds of `"cv"`, from 2 to `N`.
#' @param seed `NULL`, or a whole number passed to [set.seed()] for reproducible subsamples
#'   and folds; the session's random number state is restored afterwards.
#' @param progress `TRUE` shows the progress of this call (through
#'   [progressr::with_progress()], with the user's [progressr::handlers()], a text bar by
#'   default); `FALSE` only signals it, for the handlers the user has turned on.
#' @param refit for `"ebic"`: evaluate the likelihood at the maximum likelihood estimate
#'   on each fit's support instead of at the penalised estimate (see Details).
#' @param ... further arguments of the refits of `"stars"` and `"cv"`, passed to
#'   [dornelt()] (`tol`, `maxCalls`, `screen`, `threads`, ...); by default those the
#'   path was fitted with. Inside the workers of the user's [future::plan()] a fit takes
#'   one thread unless `threads` is given.
#' @return An object of class `"dorneltSelect"`, a list with elements
#'   \describe{
#'     \item{fit}{the chosen `"dornelt"` fit, `path$fits[[index]]` (fitted to the full data);}
#'     \item{rho}{its penalty;}
#'     \item{index}{its position in the path;}
#'     \item{criterion}{the criterion's name;}
#'     \item{table}{a data frame with one row per penalty of the path: `rho`, `edges`,
#'       `value` (EBIC; the monotone instability for `"stars"`, with the raw one in
#'       `instability`; the mean held-out score for `"cv"`, with its standard deviation
#'       over the folds in `sd`);}
#'     \item{N}{the sample size;}
#'     \item{settings}{the settings of the criterion (`gamma`, `refit`; `threshold`, `subsamples`,
#'       `subsampleSize`; or `folds`);}
#'     \item{converged}{one flag per penalty: whether every fit the criterion read there
#'       converged (the path's fit for `"ebic"`, the refits for `"stars"` and `"cv"`);}
#'     \item{frequency}{for `"stars"` only: the share of subsamples with each edge at the
#'       chosen penalty, a `p` by `p` matrix (a sparse symmetric one of the Matrix package
#'       for a path of fits in the sparse form, see [sparseForm()]).}
#'   }
#' @references
#' Foygel, R. and Drton, M. (2010). Extended Bayesian information criteria for Gaussian
#' graphical models. *Advances in Neural Information Processing Systems* 23.
#'
#' Liu, H., Roeder, K. and Wasserman, L. (2010). Stability approach to regularization
#' selection (StARS) for high dimensional graphical models. *Advances in Neural
#' Information Processing Systems* 23.
#' @seealso [dorneltPath()], [plot.dorneltSelect()], [summary.dorneltSelect()]
#' @examples
#' sim <- dorneltSimulate(p = 10, n = 200, graph = "chain", seed = 1)
#' path <- dorneltPath(x = sim$data, nrho = 6)   # keeps the data and N
#' best <- dorneltSelect(path, "ebic", refit = TRUE)
#' best
#' supportRates(best$fit, sim$graph)
#' # on the penalised fits themselves EBIC keeps more edges
#' dorneltSelect(path, "ebic")$rho
#' stable <- dorneltSelect(path, "stars", subsamples = 10, seed = 1)
#' file <- tempfile(fileext = ".pdf")
#' grDevices::pdf(file)
#' plot(stable)
#' grDevices::dev.off()
#' unlink(file)
#' # the refits in two parallel R sessions, with a progress bar: the same choice
#' \donttest{
#' oplan <- future::plan(future::multisession, workers = 2)
#' again <- dorneltSelect(path, "stars", subsamples = 10, seed = 1, progress = TRUE)
#' future::plan(oplan)
#' identical(again$table, stable$table)
#' }
#' @export
dorneltSelect <- function(path, criterion = c("ebic", "stars", "cv"), ..., x = NULL,
                          gamma = 0.5, threshold = 0.05, subsamples = 20L,
                          subsampleSize = NULL, folds = 5L, seed = NULL, progress = FALSE,
                          refit = FALSE) {
  if (!inherits(path, "dorneltPath") || !length(path$fits))
    stopWith("dorneltInvalidArgument", "`path` must be a \"dorneltPath\" with at least one fit")
  criterion <- checkChoice(criterion, "criterion", c("ebic", "stars", "cv"))
  args <- list(...)
  clash <- intersect(names(args), c("S", "rho", "nrho", "rhoMinRatio", "start", "weights",
                                    "penalizeDiagonal", "zero", "type", "warmStart",
                                    "keepData", "N"))
  if (length(clash))
    stopWith("dorneltInvalidArgument",
             sprintf("`%s` is set by the path; it cannot be passed", clash[1L]))
  checkUnknown(args, "dorneltSelect", c(names(formals(dorneltSelect)), pathFitArguments))
  warnIgnored(criterion, names(match.call())[-1L], names(args))
  if (is.null(progress)) progress <- FALSE
  progress <- checkFlag(progress, "progress")
  p <- nrow(path$fits[[1L]]$precision)
  rho <- path$rho
  src <- selectSource(path, x, p)
  x <- src$x
  N <- src$N
  type <- src$type
  if (criterion == "ebic" && is.null(N))
    stopWith("dorneltMissingSampleSize",
             paste("EBIC needs the sample size N, which this path fitted to `S` does not record:",
                   "give it to the path, dorneltPath(S, N = ), fit the path from the data",
                   "(`x =`), or pass the data as `x`"))
  if (criterion != "ebic" && is.null(x))
    stopWith("dorneltMissingData",
             sprintf(paste("\"%s\" refits the path on parts of the data, which the path does not",
                           "keep (it was fitted to `S`, or with `keepData = FALSE`): pass the",
                           "data as `x`"), criterion))
  # The refits take the path's settings, the user's in `...` over them, and no trace.
  fitArgs <- path$fitArgs
  if (!is.list(fitArgs)) fitArgs <- list()
  fitArgs$trace <- NULL
  fitArgs <- utils::modifyList(fitArgs, args)
  source <- list(path = path, rho = rho, p = p, N = N, x = x, type = type, S = src$S,
                 edges = vapply(path$fits, function(f) edgeCount(f$support), 0),
                 fitArgs = fitArgs, progress = progress)
  chosen <- switch(criterion,
                   ebic = selectEbic(source, gamma, refit),
                   stars = selectStars(source, threshold, subsamples, subsampleSize, seed),
                   cv = selectCv(source, folds, seed))
  index <- chosen$index
  if (criterion != "stars") warnGridEnd(criterion, index, rho)
  structure(c(list(fit = path$fits[[index]], rho = rho[index], index = index,
                   criterion = criterion, table = chosen$table, N = N,
                   settings = chosen$settings, converged = chosen$converged), chosen$extra),
            class = "dorneltSelect")
}

# The criteria.  Each takes the path and what was read off it (`source`: path, rho, p, N,
# the data x and its type, the matrix S, the fits' edges, the refits' arguments fitArgs
# and progress) with its own settings, and returns the chosen index, the criterion's
# table, its settings, the flags of convergence at each penalty and any extra elements
# of the choice.

# The extended BIC of each fit, on its penalised estimate or refitted on its support.
selectEbic <- function(source, gamma, refit) {
  path <- source$path
  N <- source$N
  p <- source$p
  gamma <- checkScalar(gamma, "gamma", lower = 0, upper = 1, open = FALSE)
  refit <- checkFlag(refit, "refit")
  if (refit) {
    if (is.null(source$S) && !is.null(source$x)) source$S <- selectS(source$x, source$type)
    if (is.null(source$S))
      stopWith("dorneltMissingData",
               paste("EBIC with `refit = TRUE` needs the data (or the matrix the path was",
                     "fitted to, which this path does not keep): pass `x`"))
    threads <- source$fitArgs$threads
    if (!is.null(threads)) threads <- checkThreads(threads, p)
    loglik <- withProgress(source$progress, function() {
      tick <- progressr::progressor(steps = length(path$fits))
      vapply(path$fits, function(f) {
        value <- supportLoglik(source$S, denseOf(f$support), threads = threads)
        tick()
        value
      }, 0)
    })
    if (!any(is.finite(loglik)))
      stopWith("dorneltNoSolution",
               "the maximum likelihood estimate exists on none of the path's supports")
  } else {
    loglik <- vapply(path$fits, fitLoglik, 0, S = source$S)
  }
  edges <- source$edges
  value <- -N * loglik + edges * log(N) + 4 * gamma * edges * log(p)
  index <- which.min(value)
  warnUnconverged(path, index, seq_along(source$rho))
  list(index = index, table = data.frame(rho = source$rho, edges = as.integer(edges),
                                         value = value),
       settings = list(gamma = gamma, refit = refit),
       converged = vapply(path$fits, function(f) isTRUE(f$converged), NA))
}

# Stability (StARS): the instability of each penalty's edges over refits on subsamples.
selectStars <- function(source, threshold, subsamples, subsampleSize, seed) {
  path <- source$path
  N <- source$N
  p <- source$p
  rho <- source$rho
  x <- source$x
  threshold <- checkScalar(threshold, "threshold", lower = 0, upper = 0.5, upperOpen = TRUE)
  subsamples <- checkCount(subsamples, "subsamples")
  if (subsamples < 2L) stopWith("dorneltInvalidArgument", "`subsamples` must be at least 2")
  if (is.null(subsampleSize)) subsampleSize <- min(floor(10 * sqrt(N)), floor(0.8 * N))
  subsampleSize <- checkCount(subsampleSize, "subsampleSize")
  if (subsampleSize < 3L || subsampleSize >= N)
    stopWith("dorneltInvalidArgument",
             sprintf("`subsampleSize` must be from 3 to %d (below the %d rows of `x`)",
                     N - 1L, N))
  refits <- withSeed(seed, {
    splits <- lapply(seq_len(subsamples),
                     function(b) list(train = sort(sample.int(N, subsampleSize))))
    checkSplits(splits, x, source$type, "subsampleSize", subsampleSize)
    selectRefits(splits, x, source$type, rho, starsProblem(path, p), source$fitArgs,
                 source$progress)
  })
  share <- if (isSparseFit(path$fits[[1L]])) starsShares(refits, path, p, subsamples)
           else starsSharesDense(refits, path, p, subsamples)
  instability <- share$instability
  value <- cummax(instability)              # from the largest rho down
  ok <- which(value <= threshold)
  if (!length(ok)) {
    warnWith("dorneltUnstable",
             sprintf(paste("no penalty of the path has an instability of at most %g;",
                           "the largest is chosen"), threshold))
    index <- 1L
  } else {
    index <- max(ok)
  }
  freq <- share$frequency(index)
  flags <- vapply(refits, `[[`, logical(length(rho)), "converged")
  warnUnconverged(path, index, integer(0), flags, "subsamples")
  list(index = index,
       table = data.frame(rho = rho, edges = as.integer(source$edges), value = value,
                          instability = instability),
       settings = list(threshold = threshold, subsamples = subsamples,
                       subsampleSize = subsampleSize),
       converged = if (is.matrix(flags)) apply(flags, 1L, all) else all(flags),
       extra = list(frequency = freq))
}

# The shares of StARS' subsamples with each edge, for the paths of dense fits: a table
# of every pair of the upper triangle (`refits`' edges index it) by penalty.  Returns
# the instability of each penalty, the mean of 2 t (1 - t) over the pairs not held at
# zero, and frequency(k), the p-by-p matrix of the shares at penalty k (unit diagonal).
starsSharesDense <- function(refits, path, p, subsamples) {
  nrho <- length(path$fits)
  up <- upper.tri(diag(p))
  counts <- matrix(0L, sum(up), nrho)
  for (r in refits)
    for (k in seq_len(nrho)) counts[r$edges[[k]], k] <- counts[r$edges[[k]], k] + 1L
  theta <- counts / subsamples
  free <- if (is.null(path$fits[[1L]]$zero)) rep(TRUE, sum(up)) else !path$fits[[1L]]$zero[up]
  instability <- vapply(seq_len(nrho), function(k) {
    t <- theta[free, k]
    if (length(t)) mean(2 * t * (1 - t)) else 0
  }, 0)
  frequency <- function(k) {
    freq <- matrix(0, p, p)
    freq[up] <- theta[, k]
    freq <- freq + t(freq)
    diag(freq) <- 1
    dimnames(freq) <- dimnames(path$fits[[k]]$precision)
    freq
  }
  list(instability = instability, frequency = frequency)
}

# The same for the paths of sparse fits, counted on the pairs some refit found: the
# pairs no refit found add 0 to the sum of 2 t (1 - t), which is divided by the number
# of pairs not held at zero; frequency(k) is a sparse symmetric matrix.
starsShares <- function(refits, path, p, subsamples) {
  nrho <- length(path$fits)
  held <- if (is.null(path$fits[[1L]]$zero)) numeric(0) else {
    e <- upperPairs(path$fits[[1L]]$zero)
    (e$j - 1) * (e$j - 2) / 2 + e$i
  }
  nfree <- p * (p - 1) / 2 - length(held)
  shares <- lapply(seq_len(nrho), function(k) {
    found <- unlist(lapply(refits, function(r) r$edges[[k]]))
    index <- sort(unique(found))
    list(index = index, theta = tabulate(match(found, index), length(index)) / subsamples)
  })
  instability <- vapply(shares, function(s) {
    t <- s$theta[!s$index %in% held]
    if (nfree > 0) sum(2 * t * (1 - t)) / nfree else 0
  }, 0)
  frequency <- function(k) {
    index <- shares[[k]]$index
    # column j of the upper triangle holds the places (j - 1)(j - 2) / 2 + 1 to j (j - 1) / 2
    j <- ceiling((1 + sqrt(1 + 8 * index)) / 2)
    j <- j + (index > j * (j - 1) / 2) - (index <= (j - 1) * (j - 2) / 2)
    i <- index - (j - 1) * (j - 2) / 2
    Matrix::sparseMatrix(i = c(seq_len(p), i), j = c(seq_len(p), j),
                         x = c(rep(1, p), shares[[k]]$theta), dims = c(p, p),
                         symmetric = TRUE, dimnames = dimnames(path$fits[[k]]$precision))
  }
  list(instability = instability, frequency = frequency)
}

# Cross-validation: the mean held-out log-likelihood of each penalty over the folds.
selectCv <- function(source, folds, seed) {
  N <- source$N
  rho <- source$rho
  x <- source$x
  folds <- checkCount(folds, "folds")
  if (folds < 2L || folds > N)
    stopWith("dorneltInvalidArgument", sprintf("`folds` must be from 2 to %d, the rows of `x`", N))
  if (N - ceiling(N / folds) < 3L)
    stopWith("dorneltInvalidArgument",
             "each training set must have at least 3 rows: use fewer folds")
  refits <- withSeed(seed, {
    fold <- sample(rep_len(seq_len(folds), N))
    splits <- lapply(seq_len(folds),
                     function(v) list(train = which(fold != v), test = which(fold == v)))
    checkSplits(splits, x, source$type, "folds", folds)
    selectRefits(splits, x, source$type, rho, selectProblem(source$path, source$p),
                 source$fitArgs, source$progress)
  })
  scores <- t(vapply(refits, `[[`, numeric(length(rho)), "scores"))
  if (length(rho) == 1L) scores <- matrix(scores, ncol = 1L)
  value <- colMeans(scores)
  index <- which.max(value)
  flags <- vapply(refits, `[[`, logical(length(rho)), "converged")
  warnUnconverged(source$path, index, integer(0), flags, "folds")
  list(index = index,
       table = data.frame(rho = rho, edges = as.integer(source$edges), value = value,
                          sd = apply(scores, 2L, stats::sd)),
       settings = list(folds = folds),
       converged = if (is.matrix(flags)) apply(flags, 1L, all) else all(flags))
}

# The rows of every training set must give a matrix: for a correlation path no column may
# be constant on them.  `what` names the setting that made the sets, with its value.
checkSplits <- function(splits, x, type, what, value) {
  if (type != "correlation") return(invisible())
  for (s in splits) {
    rows <- x[s$train, , drop = FALSE]
    flat <- which(apply(rows, 2L, function(v) all(v == v[1L])))
    if (length(flat))
      stopWith("dorneltSplitError",
               sprintf(paste("`%s` = %d leaves a training set of %d rows on which %s %s",
                             "constant, so that its correlations are undefined: use",
                             "%s"), what, value, nrow(rows),
                       columnList((colnames(x) %||% paste0("V", seq_len(ncol(x))))[flat]),
                       if (length(flat) == 1L) "is" else "are",
                       if (what == "folds") "fewer folds" else "larger subsamples"))
  }
  invisible()
}

`%||%` <- function(a, b) if (is.null(a)) b else a

# A warning when EBIC or cross-validation chose the smallest penalty of the path: the
# optimum may lie below the grid, which should be extended (a smaller rhoMinRatio).
warnGridEnd <- function(criterion, index, rho) {
  if (length(rho) < 2L || index != length(rho)) return(invisible())
  warnWith("dorneltGridEnd",
           sprintf(paste("\"%s\" chose the smallest penalty of the path (rho = %s): its",
                         "optimum may lie below the grid; fit the path to smaller penalties",
                         "(a smaller `rhoMinRatio`, or `rho`)"), criterion,
                   format(min(rho), digits = 4)), rho = min(rho))
}

selectLabel <- function(x) {
  s <- x$settings
  switch(x$criterion,
         ebic = sprintf("extended BIC (gamma = %s%s)", format(s$gamma),
                        if (isTRUE(s$refit)) ", refitted on each support" else ""),
         stars = sprintf(paste("stability (StARS: %d subsamples of %d, threshold %s, which is",
                               "huge's stars.thresh = %s)"),
                         s$subsamples, s$subsampleSize, format(s$threshold),
                         format(2 * s$threshold)),
         cv = sprintf("%d-fold cross-validated log-likelihood", s$folds))
}

#' Print and plot a penalty choice
#'
#' `print` names the criterion and the chosen penalty, then prints the criterion's
#' table with the chosen row marked (a table of more than 21 penalties around the
#' chosen one). `plot` draws the criterion against the penalty on a
#' logarithmic axis, the edges of each fit along the top, the chosen penalty marked
#' (for `"stars"` with the threshold, the raw instability in grey; for `"cv"` with bars
#' of one standard deviation over the folds).
#'
#' @param x a `"dorneltSelect"` object.
#' @param digits significant digits of the printed numbers.
#' @param main,xlab,ylab titles of the plot; by default from the criterion.
#' @param ... passed on to [plot.default()] by `plot`; unused by `print`.
#' @return `x`, invisibly.
#' @examples
#' sim <- dorneltSimulate(p = 20, n = 150, graph = "hub", seed = 4)
#' path <- dorneltPath(stats::cor(sim$data), nrho = 6)
#' choice <- dorneltSelect(path, "cv", x = sim$data, folds = 3, seed = 1)
#' choice
#' file <- tempfile(fileext = ".pdf")
#' grDevices::pdf(file)
#' plot(choice)
#' grDevices::dev.off()
#' unlink(file)
#' @export
print.dorneltSelect <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  p <- nrow(x$fit$precision)
  cat(sprintf("Penalty chosen by %s, N = %d\n", selectLabel(x), x$N))
  cat(sprintf("rho = %s (fit %d of %d): %d of %d edges\n", format(x$rho, digits = digits),
              x$index, nrow(x$table), as.integer(x$table$edges[x$index]),
              (p * (p - 1L)) %/% 2L))
  tab <- x$table
  tab[[" "]] <- ifelse(seq_len(nrow(tab)) == x$index, "<", "")
  # A long table is shown around the choice; x$table holds every row.
  rows <- seq_len(nrow(tab))
  if (nrow(tab) > 21L) rows <- max(1L, min(x$index - 10L, nrow(tab) - 20L)) + 0:20
  print(tab[rows, , drop = FALSE], digits = digits, row.names = FALSE)
  if (length(rows) < nrow(tab))
    cat(sprintf("(penalties %d to %d of %d shown; `$table` has them all)\n", min(rows),
                max(rows), nrow(tab)))
  invisible(x)
}

#' @rdname print.dorneltSelect
#' @export
plot.dorneltSelect <- function(x, main = NULL, xlab = "rho (log scale)", ylab = NULL, ...) {
  old <- graphics::par(mar = graphics::par("mar"))
  on.exit(graphics::par(old))
  criterionFigure(x, main, xlab, ylab, ...)
  invisible(x)
}

#' Summarise a penalty choice
#'
#' @param object a `"dorneltSelect"` object.
#' @param x a `"summary.dorneltSelect"` object.
#' @param digits significant digits of the printed numbers.
#' @param ... unused.
#' @return `summary.dorneltSelect` returns a list of class `"summary.dorneltSelect"` with
#'   elements `criterion` (its description), `rho`, `index` (the chosen fit's position in
#'   the path), `penalties` (the number of penalties of the path), `range` (the largest
#'   and smallest penalty), `N`, `edges` (of the chosen fit), `possible` (`p (p - 1) / 2`),
#'   `atGridEnd` (whether the choice is the smallest penalty of the path), `converged`
#'   (the penalties at which every fit the criterion read converged, out of how many),
#'   `table` (the criterion's table) and `fit` (the summary of the chosen fit, see
#'   [summary.dornelt()]). `print.summary.dorneltSelect` prints it and returns it
#'   invisibly.
#' @examples
#' sim <- dorneltSimulate(p = 10, n = 200, graph = "chain", seed = 1)
#' path <- dorneltPath(x = sim$data, nrho = 20)
#' summary(dorneltSelect(path, "ebic"))
#' @export
summary.dorneltSelect <- function(object, ...) {
  fit <- object$fit
  p <- nrow(fit$precision)
  rho <- object$table$rho
  structure(list(criterion = selectLabel(object), rho = object$rho, index = object$index,
                 penalties = length(rho), range = range(rho), N = object$N,
                 edges = edgeCount(fit$support), possible = (p * (p - 1L)) %/% 2L,
                 atGridEnd = length(rho) > 1L && object$index == length(rho),
                 converged = c(sum(object$converged), length(object$converged)),
                 table = object$table, fit = summary(fit)),
            class = "summary.dorneltSelect")
}

#' @rdname summary.dorneltSelect
#' @export
print.summary.dorneltSelect <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  f <- function(v) format(v, digits = digits)
  rows <- c(criterion           = x$criterion,
            `sample size`       = as.character(x$N),
            `chosen rho`        = sprintf("%s (fit %d of %d%s)", f(x$rho), x$index, x$penalties,
                                          if (x$atGridEnd) ", the smallest of the path" else ""),
            `path's rho`        = sprintf("%s down to %s", f(x$range[2L]), f(x$range[1L])),
            edges               = sprintf("%d of %d", x$edges, x$possible),
            `certified gap`     = formatGap(x$fit$gap, digits),
            status              = x$fit$status,
            converged           = sprintf("at %d of %d penalties", x$converged[1L],
                                          x$converged[2L]))
  cat("Penalty choice\n")
  cat(sprintf("  %-15s %s\n", names(rows), rows), sep = "")
  invisible(x)
}
