# The seconds of each kind of sweep of the default fit, from its trace, and of the whole
# fit: dornelt(S, rho, threads = 1, trace = TRUE), medians over the repetitions.
#
#   R_LIBS=... Rscript bench/sweeptimes.R LABEL REPS PROBLEM...
#
# PROBLEM: random<p> (problems.R's edgesProblem(p, "random", 1.5), e.g. random2000) or
# stock (makeStockProblem()).  A sweep is "checked" where the trace has its residual,
# "scan" on the other scan sweeps (the first two and every fourth), "base" elsewhere.
# One line a problem, led by LABEL.  To compare two builds, install each into a library
# of its own and run this in each, alternately, several times.
local({
  f <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])
  source(file.path(if (is.na(f)) "bench" else dirname(f), "problems.R"))
})
suppressMessages(library(Dornelt))
args <- commandArgs(trailingOnly = TRUE)
label <- args[1]
reps <- as.integer(args[2])
problem <- function(name) {
  pr <- if (name == "stock") makeStockProblem()
        else edgesProblem(as.integer(sub("^random", "", name)), "random", 1.5)
  list(S = pr$S, rho = pr$rho)
}
for (name in args[-(1:2)]) {
  pr <- problem(name)
  invisible(dornelt(pr$S, pr$rho, threads = 1))
  fit <- base <- scan <- checked <- numeric()
  for (r in seq_len(reps)) {
    t <- system.time(invisible(utils::capture.output(
      f <- dornelt(pr$S, pr$rho, threads = 1, trace = TRUE))))[["elapsed"]]
    tr <- f$trace[f$trace$phase == "sweep", ]
    isChecked <- !is.na(tr$residual)
    isScan <- !isChecked & (tr$round < 2 | tr$round %% 4 == 0)
    fit <- c(fit, t)
    base <- c(base, tr$seconds[!isChecked & !isScan])
    scan <- c(scan, tr$seconds[isScan])
    checked <- c(checked, tr$seconds[isChecked])
  }
  cat(sprintf("%-6s %-10s fit %.4f  base %.5f  scan %.5f  checked %.5f  sweeps %d\n", label,
              name, median(fit), median(base), median(scan), median(checked), nrow(tr)))
}
