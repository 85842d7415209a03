# Installs the peer packages the benchmarks compare against (glasso, glassoFast, huge),
# when they are missing.
# Idempotent: a package that loads is left alone.  Usage:
#   Rscript bench/install-peers.R [library folder]
# A peer that cannot be had is reported and the benchmarks skip it.
args <- commandArgs(trailingOnly = TRUE)
lib <- if (length(args) >= 1) args[[1]] else Sys.getenv("R_LIBS_USER")
if (nzchar(lib)) {
  dir.create(lib, recursive = TRUE, showWarnings = FALSE)
  .libPaths(c(lib, .libPaths()))
}
cran <- "https://cloud.r-project.org"
attempt <- function(expr) {
  tryCatch({ expr; TRUE }, error = function(e) { message("  ", conditionMessage(e)); FALSE })
}
for (pkg in c("glasso", "glassoFast", "huge")) {
  if (requireNamespace(pkg, quietly = TRUE)) {
    message(pkg, " ", format(utils::packageVersion(pkg)), ": present")
    next
  }
  message(pkg, ": installing from CRAN")
  attempt(utils::install.packages(pkg, repos = cran, lib = .libPaths()[[1]], quiet = TRUE))
  message(pkg, if (requireNamespace(pkg, quietly = TRUE))
    paste0(" ", format(utils::packageVersion(pkg)), ": installed")
  else ": not available; the benchmarks skip it")
}
