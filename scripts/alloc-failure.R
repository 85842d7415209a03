# Allocation failure through the .Call entries, on the fault-injection build of the
# package (scripts/fault-build.mk; make valgrind runs this under memcheck).  Every
# scratch allocation of one corrector call fails in turn.  Up to the sweep driver's
# scratch the entry must raise its R error, leave the arguments as they were and leave
# nothing behind: the next call gives the undisturbed result again.  Past it, the block
# is a column subproblem's: the call returns a consistent pair inside the box.  The
# certificate (dorneltCertify) has no such fallback: every failed allocation of it, on
# a dense pair whose precision is a new matrix, is its R error.
library(Dornelt)
n <- 4L; rho <- 0.1
S <- stats::toeplitz(0.5^(0:(n - 1)))
U <- S + diag(rho / 2, n)
X <- solve(U); X <- (X + t(X)) / 2
args0 <- list(S = S + 0, U = U + 0, X = X + 0)
call <- function(entry) .Call(entry, S, U, rho, 1e-2, -Inf, 1, X, 1, PACKAGE = "Dornelt")
fail <- function(...) { cat("FAILED:", ..., "\n"); quit(status = 1) }

cases <- 0L
for (entry in c("bcdCorrector", "bcdCorrectorInc")) {
  clean <- call(entry)
  errors <- 0L; mine <- 0L; k <- 0L
  repeat {
    k <- k + 1L
    Sys.setenv(DORNELT_FAIL_ALLOCATION = k)
    res <- tryCatch(call(entry), error = function(e) e)
    fired <- nzchar(Sys.getenv("DORNELT_FAILED_ALLOCATION"))
    Sys.unsetenv("DORNELT_FAILED_ALLOCATION")
    Sys.setenv(DORNELT_FAIL_ALLOCATION = 0)  # disarms at the next allocation
    if (!fired) break  # k is past the last allocation of the call
    mine <- mine + 1L
    if (!identical(list(S = S, U = U, X = X), args0)) fail(entry, k, "changed an argument")
    if (inherits(res, "error")) {
      errors <- errors + 1L
      if (!grepl("could not allocate", conditionMessage(res)))
        fail(entry, k, "unexpected error:", conditionMessage(res))
      if (!identical(call(entry), clean)) fail(entry, k, "next call differs")
    } else {
      if (errors == 0L) fail(entry, k, "the first allocation failed without an error")
      if (!all(is.finite(res$Uk)) || !all(is.finite(res$Xk)) || !is.finite(res$relGap))
        fail(entry, k, "non-finite result")
      if (!isSymmetric(res$Xk, tol = 0) || max(abs(res$Uk - S)) >= rho)
        fail(entry, k, "result not symmetric or outside the box")
      if (max(abs(res$Xk %*% res$Uk - diag(n))) > 1e-8) fail(entry, k, "X not U's inverse")
    }
  }
  if (errors < 3L || errors == mine) fail(entry, "failures reached no subproblem:", errors)
  cases <- cases + mine
  cat(sprintf("%s: %d allocations failed in turn, %d of them R errors\n", entry, k - 1L, errors))
}

# The fit's entries: every scratch allocation of one call fails in turn.  Each must end in
# the entry's R error naming the lost memory (a fit never returns a result it could not
# finish), leave its arguments as they were and leave nothing behind: the next call gives
# the undisturbed result again.
m <- 6L
Sm <- stats::toeplitz(0.6^(0:(m - 1)))
Sm[1:3, 4:6] <- Sm[4:6, 1:3] <- 0.01  # two blocks at rho = 0.05
rhoM <- 0.05
rhoFree <- matrix(rhoM, m, m); diag(rhoFree) <- 0  # an unpenalised diagonal
control <- Dornelt:::newtonControl(50L, 2L)
estimate <- Dornelt:::fitControl(50L, 2L, Inf, 1e-7)
barrierControl <- Dornelt:::barrierControl(1e-6, 0, 50L)
U0 <- Sm + diag(rhoM / 2, m)
X0 <- solve(U0); X0 <- (X0 + t(X0)) / 2
# An ill-conditioned problem (six observations of 12 variables with variances over
# e^-3 .. e^3) started near its solution: the Newton steps solves its directions directly.
set.seed(1)
Sd <- stats::cov(matrix(stats::rnorm(72), 6) %*% diag(exp(seq(-3, 3, length.out = 12))))
Xd <- dornelt(Sd, 0.01)$precision
off <- Xd != 0 & row(Xd) != col(Xd)
Xd[off] <- Xd[off] * (1 + 1e-6)
rm(off)
# A problem whose Newton steps stall, so that the fit runs the barrier from the cold
# start of the dual and Newton's steps from its iterate (six observations of 12
# variables, variances over e^-3 .. e^3, rho 0.001).
set.seed(2)
Sf <- stats::cov(matrix(stats::rnorm(72), 6) %*% diag(exp(seq(-3, 3, length.out = 12))))
df <- Dornelt:::variableScale(Sf, 0.001)  # as dornelt() solves it
# The column sweeps solve it; with none (maxSweeps = 0) the Newton steps start from the
# diagonal and stall before their budget.
long <- replace(Dornelt:::fitControl(1000L, 1L, Inf, 1e-7), "maxSweeps", 0L)
short <- Dornelt:::fitControl(1L, 1L, Inf, 1e-7)  # a budget that stops the blocks short
# Cold starts: with pairs of width 0, and from pairwise correlations that are not positive
# semidefinite (the projections).
Rfix <- matrix(0.1, 8, 8); diag(Rfix) <- 0
Rfix[1, 2] <- Rfix[2, 1] <- Rfix[3, 4] <- Rfix[4, 3] <- 0
set.seed(1)
Sfix <- stats::cov(matrix(stats::rnorm(48), 6))
set.seed(1)
xp <- matrix(stats::rnorm(72), 12)
xp[sample(length(xp), 30)] <- NA
Spw <- stats::cor(xp, use = "pairwise.complete.obs")
# The data's matrix: two tiles of columns on two threads, and (five observations) pairs
# enough to outgrow the screen's first buffers several times.
set.seed(1)
zData <- Dornelt:::dataColumns(matrix(stats::rnorm(5 * 400), 5), "correlation")
entries <- list(
  # the default call: the components, the blocks and the certificate
  dorneltFit = function() .Call("dorneltFit", Sm, rhoM, rhoM, NULL, NULL, NULL,
                                     NULL, estimate, PACKAGE = "Dornelt"),
  dorneltFitWhole = function() .Call("dorneltFit", Sm, NULL, rhoM, NULL,
                                          rep(1L, m), NULL, X0, estimate, PACKAGE = "Dornelt"),
  # the fallback of a stalled block, and the pair of blocks stopped short
  dorneltFitBarrier = function() .Call("dorneltFit", Sf, 0.001, 0.001, df, NULL,
                                            NULL, NULL, long, PACKAGE = "Dornelt"),
  dorneltFitShort = function() .Call("dorneltFit", Sm, rhoM, rhoM, NULL, NULL, NULL,
                                          NULL, short, PACKAGE = "Dornelt"),
  # an unpenalised diagonal: the sweeps start from the cold dual start
  dorneltFitFreeDiagonal = function() .Call("dorneltFit", Sm, rhoFree, rhoFree, NULL,
                                                 NULL, NULL, NULL, estimate,
                                                 PACKAGE = "Dornelt"),
  dorneltColdStartFixed = function() .Call("dorneltColdStart", Sfix, Rfix, NULL,
                                           PACKAGE = "Dornelt"),
  dorneltColdStartProjected = function() .Call("dorneltColdStart", Spw, 0.3, NULL,
                                               PACKAGE = "Dornelt"),
  dorneltNewton = function() .Call("dorneltNewton", Sm, X0, U0, rhoM, NULL, control,
                                   PACKAGE = "Dornelt"),
  dorneltNewtonDirect = function() .Call("dorneltNewton", Sd, Xd, NULL, 0.01, NULL, control,
                                         PACKAGE = "Dornelt"),
  dorneltBarrier = function() .Call("dorneltBarrier", Sm, U0, rhoM, barrierControl, NULL,
                                PACKAGE = "Dornelt"),
  dorneltComponents = function() .Call("dorneltComponents", Sm, rhoM, PACKAGE = "Dornelt"),
  dorneltPairComponents = function() .Call("dorneltPairComponents", 5L, c(1L, 4L), c(2L, 5L),
                                           PACKAGE = "Dornelt"),
  dorneltDataGram = function() .Call("dorneltDataGram", zData, c(3L, 1L, 2L), TRUE, 2L,
                                     PACKAGE = "Dornelt"),
  dorneltDataScreen = function() .Call("dorneltDataScreen", zData, 0.1, 2L,
                                       PACKAGE = "Dornelt"),
  # a dense X that loses entries to the keep: the precision and the masks are asked for
  dorneltCertify = function() .Call("dorneltCertify", S, rho, U, X, NULL, FALSE, 1L, 0L, 0L,
                                    PACKAGE = "Dornelt"),
  # the same with the masks as lists of pairs, counted before they are asked for
  dorneltCertifyPairs = function() .Call("dorneltCertify", S, rho, U, X, NULL, FALSE, 1L, 0L,
                                         1L, PACKAGE = "Dornelt"),
  dorneltFitPairs = function() .Call("dorneltFit", Sm, rhoM, rhoM, NULL, NULL, NULL, NULL,
                                     Dornelt:::fitControl(50L, 2L, Inf, 1e-7, 1L),
                                     PACKAGE = "Dornelt"),
  # the passes that the starts and the tests call on their own
  dorneltFactor = function() .Call("dorneltFactor", U, 1, 1L, NULL, PACKAGE = "Dornelt"),
  dorneltResidual = function() .Call("dorneltResidual", U, X, rep(1, n), NULL,
                                     PACKAGE = "Dornelt"))
if (identical(entries$dorneltCertify()$precision, X)) fail("dorneltCertify: the dense X should lose entries")
argsM <- list(Sm = Sm + 0, U0 = U0 + 0, X0 = X0 + 0, Sd = Sd + 0, Xd = Xd + 0)
if (entries$dorneltNewtonDirect()$directSolves == 0)
  fail("dorneltNewtonDirect: the directions should be solved directly")
if (!any(entries$dorneltFitBarrier()$trace[, "phase"] == 1))
  fail("dorneltFitBarrier: the block should stall and run the barrier")
if (!all(entries$dorneltFitFreeDiagonal()$sweeps > 0))
  fail("dorneltFitFreeDiagonal: the sweeps should run from the cold dual start")
if (!all(entries$dorneltFitShort()$status == "maxCalls"))
  fail("dorneltFitShort: the blocks should stop on their budget")
if (entries$dorneltColdStartFixed()$how != "fixed" ||
    entries$dorneltColdStartProjected()$how != "projections")
  fail("dorneltColdStart: the starts should be formed with fixed pairs and by projections")
# The timings in a result differ from call to call: compare the rest.
steady <- function(res) {
  if (!is.list(res)) return(res)
  res$seconds <- NULL
  if (!is.null(res$trace)) res$trace <- res$trace[, colnames(res$trace) != "seconds", drop = FALSE]
  if (!is.null(res$certificate)) res$certificate <- steady(res$certificate)
  res
}
for (entry in names(entries)) {
  run <- entries[[entry]]
  clean <- steady(run())
  k <- 0L
  repeat {
    k <- k + 1L
    Sys.setenv(DORNELT_FAIL_ALLOCATION = k)
    res <- tryCatch(run(), error = function(e) e)
    fired <- nzchar(Sys.getenv("DORNELT_FAILED_ALLOCATION"))
    Sys.unsetenv("DORNELT_FAILED_ALLOCATION")
    Sys.setenv(DORNELT_FAIL_ALLOCATION = 0)
    if (!fired) break
    if (!identical(list(Sm = Sm, U0 = U0, X0 = X0, Sd = Sd, Xd = Xd), argsM) ||
        !identical(list(S = S, U = U, X = X), args0)) fail(entry, k, "changed an argument")
    if (!inherits(res, "error")) fail(entry, k, "a failed allocation returned a result")
    if (!grepl("no memory|could not allocate", conditionMessage(res)))
      fail(entry, k, "unexpected error:", conditionMessage(res))
    if (!identical(steady(run()), clean)) fail(entry, k, "next call differs")
  }
  if (k < 2L) fail(entry, "no allocation failed")
  cases <- cases + k - 1L
  cat(sprintf("%s: %d allocations failed in turn, each an R error\n", entry, k - 1L))
}
cat(sprintf("allocation failure through .Call: %d cases, all as expected\n", cases))
