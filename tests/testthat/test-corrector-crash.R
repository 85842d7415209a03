# Malformed and extreme calls of the .Call entries, each in a child R process so that a
# crash shows up as a crash (a dead child) instead of taking the test run with it.  Each
# call must end in an R error that names the argument, or in the result the entry
# defines; the argument objects must come back as they went in.

# Runs one call in a child R process and returns its output lines and exit status.  The
# child builds a 3 by 3 problem, replaces the arguments named in `set` (R code), calls
# the entry and reports "ERROR: <message>" or checks its result; "DONE" ends a clean run.
runChild <- function(entry, set, expect) {
  out <- runChildR(c(
    "suppressMessages(library(Dornelt))",
    "S <- stats::toeplitz(0.5^(0:2)); Uk <- S + diag(0.05, 3)",
    "Xk <- solve(Uk); Xk <- (Xk + t(Xk)) / 2",
    "rho <- 0.1; mu <- 1e-2; tol <- -Inf; colFraction <- 1; gapScale <- 1",
    set,
    "args <- list(S, Uk, rho, mu, tol, colFraction, Xk, gapScale)",
    "before <- unserialize(serialize(args, NULL))",
    sprintf("res <- tryCatch(.Call('%s', S, Uk, rho, mu, tol, colFraction, Xk, gapScale,", entry),
    "                          PACKAGE = 'Dornelt'), error = function(e) e)",
    "if (!identical(args, before)) stop('an argument object was changed')",
    "if (inherits(res, 'error')) cat('ERROR:', conditionMessage(res), '\\n') else {",
    "  n <- nrow(as.matrix(S))",
    "  stopifnot(identical(names(res), c('Uk', 'Xk', 'relGap')),",
    "            identical(dim(res$Uk), c(n, n)), identical(dim(res$Xk), c(n, n)),",
    "            is.double(res$relGap), length(res$relGap) == 1L)",
    switch(expect,
      # The inputs come back element for element.
      same = "  stopifnot(identical(res$Uk, Uk + 0), identical(res$Xk, Xk + 0))",
      # Some columns moved: a finite pair, strictly inside the box, X the inverse of U.
      moved = paste("  stopifnot(all(is.finite(res$Uk)), all(is.finite(res$Xk)),",
                    "!identical(res$Uk, Uk + 0), max(abs(res$Uk - S)) < rho,",
                    "max(abs(res$Xk %*% res$Uk - diag(n))) < 1e-8)"),
      ""),
    "  cat('RESULT: relGap', format(res$relGap), '\\n')",
    "}",
    "cat('DONE\\n')"))
  status <- attr(out, "status")
  list(out = out, status = if (is.null(status)) 0L else status)
}

# expect: the argument an R error must name, or "same" / "moved" / "valid" for a result.
cases <- read.table(header = TRUE, stringsAsFactors = FALSE, sep = "|", strip.white = TRUE,
                    quote = "", text = "
  set                                           | expect
  S <- matrix(as.character(S), 3)               | S
  S <- as.list(S)                               | S
  S <- NULL                                     | S
  S <- S + 0i                                   | S
  S <- as.vector(S)                             | S
  S <- S[, 1:2]                                 | S
  S <- matrix(0, 1, 0)                          | S
  S <- array(S, c(3, 3, 1))                     | S
  Uk <- as.character(Uk)                        | Uk
  Uk <- as.list(Uk)                             | Uk
  Uk <- NULL                                    | Uk
  Uk <- Uk + 0i                                 | Uk
  Uk <- Uk[1:8]                                 | Uk
  Uk <- matrix(0, 1, 0)                         | Uk
  Xk <- Xk[1:8]                                 | Xk
  Xk <- NULL                                    | Xk
  Xk <- matrix(0, 1, 0)                         | Xk
  rho <- numeric(0)                             | rho
  rho <- 'a'                                    | rho
  mu <- NULL                                    | mu
  mu <- list(1e-2)                              | mu
  tol <- character(0)                           | tol
  colFraction <- 1i                             | colFraction
  gapScale <- NULL                              | gapScale
  rho <- NA_real_                               | same
  rho <- NA                                     | same
  tol <- NaN                                    | same
  gapScale <- NaN                               | same
  mu <- NaN                                     | same
  mu <- NA                                      | same
  colFraction <- NA_real_                       | same
  colFraction <- NaN                            | same
  colFraction <- -0.5                           | same
  colFraction <- -Inf                           | same
  colFraction <- 1.5                            | moved
  colFraction <- Inf                            | moved
  colFraction <- 1                              | moved
  S <- matrix(1, 1, 1); Uk <- matrix(1.05, 1, 1); Xk <- 1 / Uk | moved
  S <- matrix(0, 0, 0); Uk <- S; Xk <- S         | valid
")

for (entry in c("bcdCorrector", "bcdCorrectorInc")) {
  test_that(paste(entry, "survives malformed and extreme calls in a child process"), {
    for (i in seq_len(nrow(cases))) {
      cs <- cases[i, ]
      expect <- if (cs$expect %in% c("same", "moved", "valid")) cs$expect else "error"
      res <- runChild(entry, cs$set, expect)
      info <- paste0(cs$set, "\n", paste(res$out, collapse = "\n"))
      expect_identical(res$status, 0L, info = info)   # a crash or a failed check
      expect_true("DONE" %in% res$out, info = info)
      err <- grep("^ERROR:", res$out, value = TRUE)
      if (expect == "error") {
        expect_length(err, 1)
        expect_match(err, paste0("'", cs$expect, "'"), fixed = TRUE, info = info)
      } else {
        expect_length(err, 0)
        expect_length(grep("^RESULT:", res$out), 1)
      }
    }
  })
}
