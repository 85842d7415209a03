# The fit from the data by its screened components, with no p-by-p matrix: the pairs
# |S_ij| > rho screened from the data (dataScreen), the components of their graph, each
# component's S formed from the data (dataGram) and solved as dornelt() solves S, and the
# results assembled in the sparse form.  The solution is block diagonal over the
# components: between two of them the precision is zero at the optimum and the covariance
# is zero, inside the box because the screen found |S_ij| <= rho there; so the gap of the
# whole pair is the sum of the components' gaps, and every pair between components is
# proven zero.

# Components are fitted in batches of at most this many variables (a larger component is
# a batch of its own): one native call solves a batch's components side by side, and its
# dense S is at most 2000^2 doubles (32 MB).
batchOrder <- 2000L

# A batch of more variables than this starts cold, not from the previous fit of a path:
# the warm start's dense inverse costs more than the sweeps it saves (a chain of 2000
# variables: 0.35 s warm against 0.20 s cold; of 5000: 3.3 s against 1.0 s), and it
# holds two more dense matrices.
warmOrder <- 1000L

# The screen of the data z (dataColumns()) at the penalty rho: the pairs i < j with
# |S_ij| > rho and their values S_ij.  A path screens once at its smallest penalty, and
# screenAt() keeps the pairs of a larger one.
dataScreenAt <- function(z, rho, threads) {
  pairs <- dataScreen(z, rho, threads)
  pairs$rho <- rho
  pairs
}

screenAt <- function(screen, rho) {
  if (screen$rho == rho) return(screen)
  keep <- abs(screen$value) > rho
  list(i = screen$i[keep], j = screen$j[keep], value = screen$value[keep], rho = rho)
}

# The batches of the components comp (each variable's, from 1): the components of more
# than one variable in the order of their first variable, grouped while their sizes add up
# to at most `order` variables.  A list of component labels, one element a batch.
componentBatches <- function(comp, order = batchOrder) {
  sizes <- tabulate(comp)
  multi <- which(sizes > 1L)
  if (!length(multi)) return(list())
  batch <- integer(length(multi))
  b <- 1L
  filled <- 0L
  for (k in seq_along(multi)) {
    s <- sizes[multi[k]]
    if (filled > 0L && filled + s > order) {
      b <- b + 1L
      filled <- 0L
    }
    batch[k] <- b
    filled <- filled + s
  }
  split(multi, batch)
}

# The upper triangle's nonzeros (with the diagonal when diagonal = TRUE) of the m-by-m
# matrix M of the variables cols: the triplets i, j, x in the variables' numbering.  A
# logical M gives its TRUE entries (no x), a pattern matrix of the Matrix package its
# pairs (upperPairs()).  No dense temporary.
blockTriplets <- function(M, cols, diagonal = TRUE) {
  if (inherits(M, "Matrix")) {
    e <- upperPairs(M)
    return(list(i = cols[e$i], j = cols[e$j]))
  }
  t <- upperEntries(M, diagonal)
  list(i = cols[t$i], j = cols[t$j], x = t$x)
}

# The fit of the data z (dataColumns(): S = z'z) at the scalar penalty rho by its
# components (see the top of this file), with the diagonal penalised as penalizeDiagonal
# says and the settings of checkFitSettings(); screen: a screen at a penalty no larger
# than rho (dataScreenAt()), NULL to screen here; warm: NULL or a previous fit of the same
# data, whose precision on each batch of up to warmOrder variables is its warm start;
# progress: signal the screen and each batch through progressr (a path signals its fits
# instead); order: the batches' largest order.  Returns what checkedFit() does, in the
# sparse form, with the components (`comp`) and the screen kept for a path.
componentFit <- function(z, rho, penalizeDiagonal, settings, screen = NULL, warm = NULL,
                         covariance = "auto", progress = TRUE, order = batchOrder) {
  p <- ncol(z)
  names <- colnames(z)
  started <- proc.time()[["elapsed"]]
  threads <- settings$threads
  if (is.null(screen)) screen <- dataScreenAt(z, rho, threads)
  screen <- screenAt(screen, rho)
  comp <- .Call("dorneltPairComponents", as.integer(p), screen$i, screen$j, PACKAGE = "Dornelt")
  batches <- componentBatches(comp, order)
  # Progress (through progressr, shown where the user has turned a handler on): the
  # screen, then one step a batch.
  tick <- if (progress) progressr::progressor(steps = length(batches) + 1L)
  if (progress) tick(message = sprintf("%d pairs over rho, %d components", length(screen$i),
                                       max(c(0L, comp))))

  # The diagonal: S_ii from the data, the variables' scale checked as dornelt() checks it.
  diagRho <- if (penalizeDiagonal) rho else 0
  s <- dataPairs(z, seq_len(p), seq_len(p), threads)
  diagonalScale(s + diagRho)

  single <- which(tabulate(comp)[comp] == 1L)
  v <- s[single] + diagRho
  # The triplets of each batch, a list element each, bound once at the end.
  prec <- list(list(i = single, j = single, x = 1 / v))
  cov <- list(list(i = single, j = single, x = v))
  sup <- und <- list()
  objective <- sum(log(v) + 1)
  absGap <- 0
  inBatches <- 0
  provenZero <- provenNonzero <- undecidedPairs <- 0
  sweeps <- calls <- rounds <- 0L
  statuses <- character(0)
  traces <- list()
  valid <- TRUE
  problems <- character(0)
  blocksBefore <- 0L
  # The covariance is dense where its blocks hold a quarter of p^2 or more (each batch's
  # block written into it), else sparse; one batch of every variable is its own U.
  sizes <- tabulate(comp)
  denseCov <- covariance == "dense" || (covariance == "auto" && !sparseBlocks(sizes, p))
  denseU <- NULL
  if (denseCov && !(length(batches) == 1L && sizes[batches[[1L]]][1L] == p))
    D <- matrix(0, p, p, dimnames = if (is.null(names)) NULL else list(names, names))

  for (b in seq_along(batches)) {
    cols <- which(comp %in% batches[[b]])
    m <- length(cols)
    # What an earlier batch or fit left is freed before a large S is formed, so that the
    # peak holds one batch's dense matrices, not two.
    if (m >= batchOrder) invisible(gc(verbose = FALSE))
    Sb <- dataGram(z, cols, threads)
    rb <- if (penalizeDiagonal) rho else withDiagonal(rho, m, FALSE)
    warmX <- if (is.null(warm) || m > warmOrder) NULL else warmBlock(warm, cols)
    left <- settings$maxSeconds - (proc.time()[["elapsed"]] - started)
    batchSettings <- settings
    batchSettings$maxSeconds <- max(left, 0)
    batchSettings$trace <- FALSE
    batchSettings$form <- "sparse"
    fitted <- withCallingHandlers(
      checkedFit(Sb, rb, NULL, warmX, batchSettings),
      dorneltNotConverged = function(w) invokeRestart("muffleWarning"))
    rm(Sb)
    cert <- fitted$certificate
    statuses <- c(statuses, fitted$status)
    if (fitted$status == "interrupted") interruptWith(NULL)
    valid <- valid && isTRUE(cert$valid)
    problems <- c(problems, cert$problem)
    objective <- objective + cert$objective
    absGap <- absGap + cert$gap * max(1, abs(cert$objective))
    inBatches <- inBatches + m * (m - 1) / 2
    provenZero <- provenZero + cert$provenZero
    provenNonzero <- provenNonzero + cert$provenNonzero
    undecidedPairs <- undecidedPairs + cert$undecidedPairs
    sweeps <- sweeps + fitted$sweeps
    calls <- calls + fitted$calls
    rounds <- rounds + fitted$rounds
    tr <- fitted$trace
    if (nrow(tr)) {
      tr$block <- tr$block + blocksBefore
      traces[[length(traces) + 1L]] <- tr
    }
    blocksBefore <- blocksBefore + length(batches[[b]])
    prec[[b + 1L]] <- blockTriplets(cert$precision, cols)
    if (m == p) {
      denseU <- fitted$U  # named as S of every variable in order is (no copy)
    } else if (denseCov) {
      D[cols, cols] <- fitted$U
    } else {
      cov[[b + 1L]] <- blockTriplets(fitted$U, cols)
    }
    sup[[b]] <- blockTriplets(cert$support, cols, diagonal = FALSE)[c("i", "j")]
    und[[b]] <- blockTriplets(cert$undecided, cols, diagonal = FALSE)[c("i", "j")]
    rm(fitted, cert)
    if (progress) tick(message = sprintf("batch %d of %d (%d variables)", b, length(batches), m))
  }

  # Between the batches every pair is proven zero by the screen.
  provenZero <- provenZero + p * (p - 1) / 2 - inBatches
  gap <- if (valid) absGap / max(1, abs(objective)) else Inf
  tol <- settings$tol
  worst <- rankedStops()
  status <- if (isTRUE(gap <= tol)) "converged"
            else if (any(statuses %in% worst)) worst[worst %in% statuses][1L]
            else "stalled"
  traceTable <- if (length(traces)) do.call(rbind, traces) else blockTrace(matrix(
    numeric(0), 0L, 10L, dimnames = list(NULL, c("block", "round", "phase", "mu", "gap",
                                                  "zeroedGap", "active", "seconds", "change",
                                                  "residual"))))
  if (settings$trace && nrow(traceTable)) printTrace(traceTable)
  converged <- status == "converged"
  if (!converged) stopWarning(status, gap, tol)

  prec <- bindTriplets(prec)
  cov <- bindTriplets(cov)
  sup <- bindTriplets(sup)
  und <- bindTriplets(und)
  U <- if (!is.null(denseU)) denseU else if (denseCov) {
    D[cbind(cov$i, cov$j)] <- cov$x
    D[cbind(cov$j, cov$i)] <- cov$x
    D
  } else tripletMatrix(cov, p, names)
  cert <- list(precision = tripletMatrix(prec, p, names), support = pairMatrix(sup$i, sup$j, p, names),
               undecided = pairMatrix(und$i, und$j, p, names), provenZero = provenZero,
               provenNonzero = provenNonzero, undecidedPairs = undecidedPairs,
               objective = objective, gap = gap, valid = valid, problem = problems)
  list(U = U, certificate = cert, status = status, converged = converged, form = "sparse",
       sweeps = as.integer(sweeps), calls = as.integer(calls), rounds = as.integer(rounds),
       trace = traceTable, comp = comp, screen = screen)
}

# The warm start of a batch from a previous fit, as checkStart() gives one: its precision
# on the batch's variables (a principal block of a positive definite matrix, so positive
# definite), dense.
warmBlock <- function(warm, cols) {
  X <- warm$precision[cols, cols, drop = FALSE]
  if (inherits(X, "Matrix")) X <- as.matrix(X)
  dimnames(X) <- NULL
  list(U = NULL, X = X)
}

# A path fitted from the data x by its components (dorneltPath() when byComponents()
# says so): the data screened once at the smallest penalty, and each fit's components
# found among those pairs; the fits warm-started from the previous one, or cold through
# the futures of the user's plan, as any path's.  The penalties are given (dorneltPath()
# forms S for the default sequence, which starts at the largest |S_ij|).
componentPath <- function(x, rho, N, type, penalizeDiagonal, warmStart, keepData, progress,
                          args, call) {
  input <- covarianceInput(NULL, x, type, N, formS = FALSE)
  p <- ncol(input$z)
  penalizeDiagonal <- checkFlag(penalizeDiagonal, "penalizeDiagonal")
  warmStart <- checkFlag(warmStart, "warmStart")
  keepData <- checkFlag(keepData, "keepData")
  progress <- checkFlag(progress, "progress")
  rho <- checkPathRho(rho)
  settings <- checkFitSettings(args, p)
  problem <- pathProblem(NULL, penalizeDiagonal, NULL)
  problem$form <- "sparse"
  fitted <- withProgress(progress, function() {
    tick <- progressr::progressor(steps = length(rho) + 1L)
    problem$data <- list(z = input$z, screen = dataScreenAt(input$z, min(rho), settings$threads))
    tick(message = sprintf("the screen at rho = %.3g: %d pairs", min(rho),
                           length(problem$data$screen$i)))
    if (warmStart) pathFitsWarm(NULL, rho, problem, settings, tick)
    else pathFitsCold(NULL, rho, problem, settings, args, tick)
  })
  input$S <- NULL
  pathResult(fitted, rho, input, x, type, keepData, problem, warmStart, args, call)
}

# The fit at the penalty rho of a path by components (pathFit() of a problem with data):
# its covariance is kept only where it is sparse, so that a path of a large component
# holds one dense matrix at a time, not one a penalty.
componentPathFit <- function(problem, rho, settings, start, started) {
  fitted <- componentFit(problem$data$z, rho, problem$penalizeDiagonal, settings,
                         screen = problem$data$screen, warm = start, progress = FALSE)
  fit <- fitObject(fitted, rho, NA_integer_, NA_character_, NULL, problem$penalizeDiagonal,
                   started, NULL, form = "sparse")
  if (!inherits(fit$covariance, "Matrix")) fit$covariance <- NULL
  fit
}
