# Installs the peer packages the benchmarks compare against (glasso, glassoFast, huge,
# QUIC), when they are missing.
# Idempotent: a package that loads is left alone.  Usage:
#   Rscript bench/install-peers.R [library folder]
# QUIC left CRAN's current index; when the index lacks it, its last CRAN archive
# tarball is tried.  A peer that cannot be had is reported and the benchmarks skip it.
args <- commandArgs(trailingOnly = TRUE)
lib <- if (length(args) >= 1) args[[1]] else Sys.getenv("R_LIBS_USER")
if (nzchar(lib)) {
  dir.create(lib, recursive = TRUE, showWarnings = FALSE)
  .libPaths(c(lib, .libPaths()))
}
cran <- "https://cloud.r-project.org"
archive <- c(QUIC = "src/contrib/Archive/QUIC/QUIC_1.1.1.tar.gz")
attempt <- function(expr) {
  tryCatch({ expr; TRUE }, error = function(e) { message("  ", conditionMessage(e)); FALSE })
}
for (pkg in c("glasso", "glassoFast", "huge", "QUIC")) {
  if (requireNamespace(pkg, quietly = TRUE)) {
    message(pkg, " ", format(utils::packageVersion(pkg)), ": present")
    next
  }
  message(pkg, ": installing from CRAN")
  attempt(utils::install.packages(pkg, repos = cran, lib = .libPaths()[[1]], quiet = TRUE))
  if (!requireNamespace(pkg, quietly = TRUE) && !is.na(archive[pkg])) {
    message(pkg, ": trying the CRAN archive")
    attempt(utils::install.packages(paste(cran, archive[[pkg]], sep = "/"), repos = NULL,
                                    type = "source", lib = .libPaths()[[1]], quiet = TRUE))
  }
  message(pkg, if (requireNamespace(pkg, quietly = TRUE))
    paste0(" ", format(utils::packageVersion(pkg)), ": installed")
  else ": not available; the benchmarks skip it")
}
