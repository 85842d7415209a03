# bench/compare.R in a session with 20 other packages attached, as a user's session often
# has: the fit must not slow down with what else is loaded (no forced collections, no
# search of the attached environments on the hot path).
#
#   Rscript bench/loaded.R [the arguments of compare.R]
#
# Attaches the packages below (those installed; it says which are missing), prints how
# many objects R then holds, and runs compare.R with the same arguments.
others <- c("MASS", "Matrix", "lattice", "nlme", "survival", "mgcv", "cluster", "boot",
            "class", "codetools", "foreign", "KernSmooth", "nnet", "rpart", "spatial",
            "future", "future.apply", "progressr", "testthat", "roxygen2", "parallel",
            "splines", "stats4", "tcltk")
attached <- character(0)
for (pkg in others)
  if (suppressWarnings(suppressPackageStartupMessages(require(pkg, character.only = TRUE,
                                                              quietly = TRUE))))
    attached <- c(attached, pkg)
cat(sprintf("attached %d other packages: %s\n", length(attached), paste(attached, collapse = ", ")))
if (length(attached) < 20L) cat("(fewer than 20: install more to reproduce the setting)\n")
cat(sprintf("R holds %.0f MB of objects (gc)\n", sum(gc()[, 2])))
here <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1]))
source(file.path(if (is.na(here)) "bench" else here, "compare.R"))
main()  # compare.R runs itself only as a script
