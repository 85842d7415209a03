# One timed dornelt() on a named problem, after one untimed fit, for comparing two builds
# in alternating fresh processes (the same package cannot be loaded twice in one):
#
#   cd bench && for r in 1 2 3 4 5; do for lib in A B; do    # swap the order each round
#     R_LIBS=$lib Rscript alternate.R slice 1; done; done
#
# Prints the case, the threads, the seconds and the status.  The cases: r2000 (random
# graph, 1.5 edges a variable), e12 (12 edges a variable, p = 1000), stocks (the 452 stock
# returns at rho 0.05), slice (their first 100 days at rho 0.05: more variables than
# observations, where the Newton steps take most of the time).
args <- commandArgs(TRUE); case <- args[1]; threads <- as.integer(args[2])
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE),
                                                     value = TRUE)[1])), "problems.R"))
suppressPackageStartupMessages(library(Dornelt))
pr <- switch(case,
  r2000 = { p <- edgesProblem(2000, "random", 1.5); list(S = p$S, rho = p$rho) },
  e12 = { p <- edgesProblem(1000, "random", 12); list(S = p$S, rho = p$rho) },
  stocks = list(S = cor(stockReturns()), rho = 0.05),
  slice = list(S = cor(stockReturns()[1:100, ]), rho = 0.05))
invisible(dornelt(pr$S, pr$rho, threads = threads))
t <- system.time(f <- dornelt(pr$S, pr$rho, threads = threads))[["elapsed"]]
cat(case, threads, t, f$status, "\n")
