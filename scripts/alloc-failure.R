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
certify <- function() .Call("dorneltCertify", S, rho, U, X, NULL, PACKAGE = "Dornelt")
clean <- certify()
if (identical(clean$precision, X)) fail("dorneltCertify: the dense X should lose entries")
k <- 0L
repeat {
  k <- k + 1L
  Sys.setenv(DORNELT_FAIL_ALLOCATION = k)
  res <- tryCatch(certify(), error = function(e) e)
  fired <- nzchar(Sys.getenv("DORNELT_FAILED_ALLOCATION"))
  Sys.unsetenv("DORNELT_FAILED_ALLOCATION")
  Sys.setenv(DORNELT_FAIL_ALLOCATION = 0)
  if (!fired) break
  if (!identical(list(S = S, U = U, X = X), args0)) fail("dorneltCertify", k, "changed an argument")
  if (!inherits(res, "error") || !grepl("could not allocate", conditionMessage(res)))
    fail("dorneltCertify", k, "no allocation error:",
         if (inherits(res, "error")) conditionMessage(res) else "a result")
  if (!identical(certify(), clean)) fail("dorneltCertify", k, "next call differs")
}
if (k < 6L) fail("dorneltCertify: only", k - 1L, "allocations")
cases <- cases + k - 1L
cat(sprintf("dorneltCertify: %d allocations failed in turn, each an R error\n", k - 1L))
cat(sprintf("allocation failure through .Call: %d cases, all as expected\n", cases))
