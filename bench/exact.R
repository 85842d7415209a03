# How exact the default fit dornelt(S, rho) is, problem by problem, for the Dornelt
# installed on the library path (R_LIBS):
#
#   Rscript bench/exact.R [--out=FILE.csv] [--reps=3] [--only=REGEX]
#
# Columns (X the fit's precision, U its covariance, R the penalty as a p-by-p matrix of
# widths, with a zero diagonal when the diagonal is unpenalised):
#
#   inv       max |X U - I|; invSc the same for the pair scaled to a unit diagonal of S,
#             max |(X U - I)_ij| sqrt(S_ii / S_jj) (the same as inv on a correlation)
#   covDist   max |U - W| / max |W|, W glasso's covariance at thr = 1e-12 (the dual optimum
#             to its accuracy); covDistSc (CSV only) the same entry by entry over
#             sqrt(W_ii W_jj), which does not depend on the variables' scales
#   subopt    (f(X) - f*) / |f*|, f(X) = -log det X + <S, X> + sum R_ij |X_ij|, f* the
#             smaller of f at glasso's precision at thr = 1e-12 and f(X); gSubopt the same
#             for glasso's precision
#   gap       the relative gap the fit reports
#   gapR      the gap recomputed here from the returned pair in plain R:
#             (f(X) - log det U - p) / max(1, |f(X)|), both log determinants from chol()
#   box       max (|U_ij - S_ij| - R_ij) / sqrt(S_ii S_jj): how far U is outside the box
#             |U - S| <= R (<= 0: inside; inBox allows 4 ulps for the rounding of U - S)
#   supMis    pairs i < j outside fit$undecided whose membership of fit$support differs
#             from glasso's support at thr = 1e-12 (its precision's nonzeros, either
#             triangle); undMis the same count among the undecided pairs
#   und       fit$undecidedPairs
#   offNz     entries of X off fit$support (diagonal apart) that are not exact zeros
#   status, calls, seconds (median of reps timings, all in this process; a fit under
#             0.2 s is repeated within a timing until 0.2 s have passed, the mean kept)
#
# glasso runs with maxit = 1e5 on the problem rescaled to a unit diagonal, S' = D S D and
# R' = D R D with D = diag(S)^-1/2, and its matrices are scaled back (W = D^-1 W' D^-1,
# X = D X' D): on a raw covariance its unscaled run at thr = 1e-12 does not finish.  On a
# correlation matrix D = I and nothing changes.  Each dornelt call is wrapped in
# tryCatch: a failure is a row with its message, the other columns NA.  The table is
# printed and, with --out, written as CSV (with the first warning of the fit, if any).
#
# Problems:
#   mtcars cor           cor(mtcars), rho = 0.81
#   state.x77 cor        cor(state.x77), rho = 0.1
#   state.x77 cov        cov(state.x77), rho = 0.1: the help page's example; an absolute
#                        width, a quarter of the smallest variance (0.37) and nothing
#                        beside the largest (7.3e9)
#   state.x77 cov rel    cov(state.x77), R_ij = 0.1 sqrt(S_ii S_jj): rho relative to the
#                        variances (the correlation problem at 0.1 in raw units)
#   longley cov          cov(longley), rho = 0.1 (variances 12 to 9900)
#   longley cov rel      cov(longley), R_ij = 0.1 sqrt(S_ii S_jj)
#   swiss cor tiny       cor(swiss), rho = 1e-4
#   stock                huge's stockdata, the correlation of the daily log returns, rho
#                        as in problems.R (makeStockProblem)
#   chain/random         problems.R's seeded problems, p = 100, 200, 500, N = 2p and p/2,
#                        at their rho
#   tiny rho             the random p = 100, N = 200 correlation at rho = 1e-4
#   p>N unpen            cov of 20 draws of 50 variables (the chain precision of problems.R,
#                        seed 5), rho = 0.1, penalizeDiagonal = FALSE
#   unpen diag           the random p = 200, N = 400 problem at its rho, penalizeDiagonal = FALSE

local({
  here <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1]))
  source(file.path(if (is.na(here)) "bench" else here, "problems.R"))
})

parseExactArgs <- function(args) {
  opt <- list(out = "", reps = 3L, only = "")
  for (a in args) {
    kv <- strsplit(sub("^--", "", a), "=", fixed = TRUE)[[1]]
    val <- if (length(kv) > 1) kv[[2]] else ""
    switch(kv[[1]],
           out = opt$out <- val,
           reps = opt$reps <- as.integer(val),
           only = opt$only <- val,
           stop("unknown option ", a))
  }
  opt
}

# One problem: a name, S, the rho passed to dornelt (a number or a matrix), and whether
# the diagonal is penalised.
exactProblem <- function(name, S, rho, penalizeDiagonal = TRUE) {
  S <- (S + t(S)) / 2
  list(name = name, S = S, rho = rho, penalizeDiagonal = penalizeDiagonal)
}

relativeWidths <- function(S, a) a * sqrt(outer(diag(S), diag(S)))

exactProblems <- function() {
  seeded <- function(p, graph, nOverP) {
    pr <- makeProblem(p, graph, nOverP)
    exactProblem(sprintf("%s p=%d N=%d", graph, p, pr$N), pr$S, pr$rho)
  }
  stock <- function() {
    pr <- makeStockProblem()
    exactProblem(sprintf("stock p=%d", pr$p), pr$S, pr$rho)
  }
  pOverN <- function() {
    set.seed(5)
    Theta <- truePrecision(50, "chain")
    Z <- matrix(stats::rnorm(20 * 50), 20, 50) %*% chol(solve(Theta))
    exactProblem("p>N 20x50 cov unpen", stats::cov(Z), 0.1, FALSE)
  }
  tiny <- function() {
    pr <- makeProblem(100, "random", 2)
    exactProblem("tiny rho random p=100", pr$S, 1e-4)
  }
  unpen <- function() {
    pr <- makeProblem(200, "random", 2)
    exactProblem("unpen diag random p=200", pr$S, pr$rho, FALSE)
  }
  c(list(
    function() exactProblem("mtcars cor", stats::cor(datasets::mtcars), 0.81),
    function() exactProblem("state.x77 cor", stats::cor(datasets::state.x77), 0.1),
    function() exactProblem("state.x77 cov", stats::cov(datasets::state.x77), 0.1),
    function() {
      S <- stats::cov(datasets::state.x77)
      exactProblem("state.x77 cov rel", S, relativeWidths(S, 0.1))
    },
    function() exactProblem("longley cov", stats::cov(datasets::longley), 0.1),
    function() {
      S <- stats::cov(datasets::longley)
      exactProblem("longley cov rel", S, relativeWidths(S, 0.1))
    },
    function() exactProblem("swiss cor tiny", stats::cor(datasets::swiss), 1e-4),
    stock),
    unlist(lapply(c(100, 200, 500), function(p)
      unlist(lapply(c("chain", "random"), function(g)
        lapply(c(2, 0.5), function(n) function() seeded(p, g, n))), recursive = FALSE)),
      recursive = FALSE),
    list(tiny, pOverN, unpen))
}

# The penalty as a full matrix of widths.
widthMatrix <- function(rho, p, penalizeDiagonal) {
  R <- if (length(rho) == 1L) matrix(rho, p, p) else unname(as.matrix(rho))
  if (!penalizeDiagonal) diag(R) <- 0
  R
}

# glasso at thr = 1e-12 on the unit-diagonal rescaled problem, scaled back.
glassoReference <- function(S, R, penalizeDiagonal) {
  d <- 1 / sqrt(diag(S))
  if (all(diag(S) == 1)) d[] <- 1
  Dm <- outer(d, d)
  t <- system.time(g <- glasso::glasso(S * Dm, R * Dm, penalize.diagonal = penalizeDiagonal,
                                       thr = 1e-12, maxit = 1e5))[["elapsed"]]
  list(W = g$w / Dm, X = g$wi * Dm, seconds = t, niter = g$niter)
}

# dornelt(S, rho) at its defaults (penalizeDiagonal as the problem says), its error or
# first warning kept.  A fit under minTime seconds is repeated until minTime have passed
# and the mean time is returned (the clock ticks in milliseconds).
dorneltCall <- function(pr, minTime = 0.2) {
  warn <- NA_character_
  gc(FALSE)
  k <- 0L
  t0 <- proc.time()[["elapsed"]]
  repeat {
    fit <- tryCatch(withCallingHandlers(
      if (pr$penalizeDiagonal) Dornelt::dornelt(pr$S, pr$rho)
      else Dornelt::dornelt(pr$S, pr$rho, penalizeDiagonal = FALSE),
      warning = function(w) {
        if (is.na(warn)) warn <<- conditionMessage(w)
        invokeRestart("muffleWarning")
      }), error = function(e) e)
    k <- k + 1L
    t <- proc.time()[["elapsed"]] - t0
    if (t >= minTime || inherits(fit, "error")) break
  }
  list(fit = fit, seconds = t / k, warning = warn)
}

# X as a sparse matrix of the Matrix package when at most a tenth of its entries are
# nonzero (the residual X U - I then costs nnz(X) p flops instead of a dense product),
# else X itself.
sparseWhenThin <- function(X) {
  if (sum(X != 0) > 0.1 * length(X)) return(X)
  Matrix::forceSymmetric(Matrix::Matrix(X, sparse = TRUE))
}

# log det M from a Cholesky factor (sparse, with its fill-reducing order, for a sparse
# M), NA when M is not positive definite.
logDetChol <- function(M) {
  if (inherits(M, "Matrix")) {
    d <- tryCatch(Matrix::determinant(M, logarithm = TRUE), error = function(e) NULL)
    if (is.null(d) || d$sign < 0) return(NA_real_)
    return(as.numeric(d$modulus))
  }
  C <- tryCatch(chol(M), error = function(e) NULL)
  if (is.null(C)) return(NA_real_)
  2 * sum(log(diag(C)))
}

# f(X) with the width matrix R; +Inf when X is not positive definite.
objectiveR <- function(S, X, R) {
  X <- (X + t(X)) / 2
  ld <- logDetChol(sparseWhenThin(X))
  if (is.na(ld)) return(Inf)
  -ld + sum(S * X) + sum(R * abs(X))
}

# How exact a returned pair is, from the fit and (when ref is not NULL) glasso's
# reference of glassoReference: the columns of the table above (inv, invSc, gapR, box,
# inBox, und, offNz; covDist, covDistSc, subopt, gSubopt, supMis, undMis with ref), and
# fX, f at the fit's precision.
pairExactness <- function(S, R, fit, ref = NULL) {
  p <- nrow(S)
  X <- unname(as.matrix(fit$precision))
  U <- unname(as.matrix(fit$covariance))
  off <- row(X) != col(X)
  up <- upper.tri(X)
  fX <- objectiveR(S, X, R)
  ldU <- logDetChol(U)
  sc <- sqrt(outer(diag(S), diag(S)))
  E <- as.matrix(sparseWhenThin(X) %*% U) - diag(p)
  out <- list(fX = fX, inv = max(abs(E)), invSc = max(abs(E) * sqrt(outer(diag(S), diag(S), "/"))),
              gapR = (fX - ldU - p) / max(1, abs(fX)), box = max((abs(U - S) - R) / sc),
              und = as.integer(fit$undecidedPairs))
  out$inBox <- out$box <= 4 * .Machine$double.eps
  supp <- unname(as.matrix(fit$support))
  und <- unname(as.matrix(fit$undecided))
  out$offNz <- as.integer(sum(X[off & !supp] != 0))
  if (is.null(ref)) return(out)
  fG <- objectiveR(S, ref$X, R)
  fStar <- min(fG, fX)
  out$covDist <- max(abs(U - ref$W)) / max(abs(ref$W))
  out$covDistSc <- max(abs(U - ref$W) / sqrt(outer(diag(ref$W), diag(ref$W))))
  out$subopt <- (fX - fStar) / abs(fStar)
  out$gSubopt <- (fG - fStar) / abs(fStar)
  gSupp <- ref$X != 0 | t(ref$X != 0)
  differ <- up & (supp != gSupp)
  out$supMis <- as.integer(sum(differ & !und))
  out$undMis <- as.integer(sum(differ & und))
  out
}

exactRow <- function(pr, reps) {
  S <- pr$S
  p <- nrow(S)
  R <- widthMatrix(pr$rho, p, pr$penalizeDiagonal)
  out <- data.frame(problem = pr$name, p = p,
                    rho = if (length(pr$rho) == 1L) sprintf("%.4g", pr$rho) else "matrix",
                    penDiag = pr$penalizeDiagonal, status = NA_character_, calls = NA_integer_,
                    seconds = NA_real_, inv = NA_real_, invSc = NA_real_, covDist = NA_real_,
                    covDistSc = NA_real_, subopt = NA_real_, gSubopt = NA_real_,
                    gap = NA_real_, gapR = NA_real_, box = NA_real_, inBox = NA,
                    supMis = NA_integer_, undMis = NA_integer_, und = NA_integer_,
                    offNz = NA_integer_, refSeconds = NA_real_, message = NA_character_,
                    stringsAsFactors = FALSE)
  ref <- tryCatch(glassoReference(S, R, pr$penalizeDiagonal), error = function(e) e)
  if (!inherits(ref, "error")) out$refSeconds <- ref$seconds
  first <- dorneltCall(pr)
  fit <- first$fit
  if (inherits(fit, "error")) {
    out$status <- "error"
    out$seconds <- first$seconds
    out$message <- conditionMessage(fit)
    return(out)
  }
  secs <- first$seconds
  for (r in seq_len(max(0L, reps - 1L))) secs <- c(secs, dorneltCall(pr)$seconds)
  out$status <- fit$status
  out$calls <- as.integer(fit$calls)
  out$seconds <- stats::median(secs)
  out$gap <- fit$gap
  out$message <- first$warning
  if (inherits(ref, "error")) out$message <- paste("glasso:", conditionMessage(ref))
  m <- pairExactness(S, R, fit, if (inherits(ref, "error")) NULL else ref)
  m$fX <- NULL
  out[names(m)] <- m
  out
}

printExact <- function(res) {
  fmt <- "%-26s %4s %7s %3s %-9s %5s %8s %8s %8s %8s %9s %9s %8s %9s %9s %3s %6s %6s %5s %5s\n"
  cat(sprintf(fmt, "problem", "p", "rho", "pd", "status", "calls", "seconds", "inv", "invSc",
              "covDist",
              "subopt", "gSubopt", "gap", "gapR", "box", "in", "supMis", "undMis", "und",
              "offNz"))
  e <- function(x) ifelse(is.na(x), "NA", sprintf("%.1e", x))
  for (i in seq_len(nrow(res))) {
    r <- res[i, ]
    cat(sprintf(fmt, r$problem, r$p, r$rho, if (r$penDiag) "yes" else "no", r$status,
                ifelse(is.na(r$calls), "NA", r$calls),
                ifelse(is.na(r$seconds), "NA", sprintf("%.4f", r$seconds)),
                e(r$inv), e(r$invSc), e(r$covDist), e(r$subopt), e(r$gSubopt), e(r$gap), e(r$gapR),
                e(r$box), ifelse(is.na(r$inBox), "NA", if (isTRUE(r$inBox)) "yes" else "NO"),
                ifelse(is.na(r$supMis), "NA", r$supMis), ifelse(is.na(r$undMis), "NA", r$undMis),
                ifelse(is.na(r$und), "NA", r$und), ifelse(is.na(r$offNz), "NA", r$offNz)))
  }
  msg <- res[!is.na(res$message), c("problem", "message")]
  if (nrow(msg)) {
    cat("\nMessages (errors, first warnings):\n")
    for (i in seq_len(nrow(msg))) cat(sprintf("  %s: %s\n", msg$problem[i], msg$message[i]))
  }
}

mainExact <- function() {
  opt <- parseExactArgs(commandArgs(trailingOnly = TRUE))
  for (pkg in c("Dornelt", "glasso"))
    if (!requireNamespace(pkg, quietly = TRUE)) stop(pkg, " is not installed")
  cat(sprintf("Dornelt %s from %s\n", format(utils::packageVersion("Dornelt")),
              dirname(find.package("Dornelt"))))
  res <- NULL
  for (mk in exactProblems()) {
    pr <- mk()
    if (nzchar(opt$only) && !grepl(opt$only, pr$name)) next
    row <- exactRow(pr, if (nrow(pr$S) <= 500) opt$reps else 1L)
    message(sprintf("%s: %s, %.3g s", row$problem, row$status, row$seconds))
    res <- rbind(res, row)
  }
  printExact(res)
  if (nzchar(opt$out)) utils::write.csv(res, opt$out, row.names = FALSE)
  invisible(res)
}

if (sys.nframe() == 0L) mainExact()
