# Time and peak memory of the certificate alone, certifyFit(S, rho, U, X, checked = TRUE),
# on the converged pair (covariance, precision) of dornelt(S, rho) for the chain problems
# of problems.R (N = 2p).
#
#   R_LIBS=<library> Rscript bench/certificate.R [p ...] [--reps=7] [--dense]
#
# --dense certifies the covariance with its dense inverse instead of the fit's precision:
# the keep then drops entries, and the precision is a new matrix.
# Run it once per build to compare (the fit is the same bits in each).  For every p one R
# process fits and saves the pair; a fresh one reads it (S, rho, U and X and nothing
# else), collects garbage, resets the kernel's peak resident set (writing 5 to
# /proc/self/clear_refs) and R's "max used", certifies once for the peak, then `reps`
# more times for the time (median and minimum of the elapsed seconds).
# Peaks are above the resident set before the certificate, in units of an n-by-n matrix
# of doubles (8 p^2 bytes): "RSS" counts native scratch, "R" only R's vector memory.

scriptPath <- function() {
  f <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])
  if (is.na(f)) "bench/certificate.R" else f
}

statusKb <- function(field) {
  line <- grep(paste0("^", field, ":"), readLines("/proc/self/status"), value = TRUE)
  as.numeric(gsub("[^0-9]", "", line))
}

fitChild <- function(p, path, dense) {
  source(file.path(dirname(scriptPath()), "problems.R"))
  prob <- makeProblem(p, "chain", 2)
  fit <- Dornelt::dornelt(prob$S, prob$rho)
  U <- unname(fit$covariance)
  X <- if (dense) { X <- solve(U); (X + t(X)) / 2 } else unname(fit$precision)
  saveRDS(list(S = unname(prob$S), rho = fit$rho, U = U, X = X), path, compress = FALSE)
}

child <- function(p, reps, path) {
  pair <- readRDS(path)
  S <- pair$S
  rho <- pair$rho
  U <- pair$U
  X <- pair$X
  rm(pair)
  loadNamespace("Dornelt")
  certify <- get("certifyFit", asNamespace("Dornelt"))
  unit <- 8 * p^2
  invisible(gc(reset = TRUE))
  g0 <- gc(reset = TRUE)
  reset <- tryCatch({ cat("5", file = "/proc/self/clear_refs"); TRUE },
                    error = function(e) FALSE)
  base <- statusKb("VmRSS") * 1024
  ct <- certify(S, rho, U, X, checked = TRUE)
  hwm <- statusKb("VmHWM") * 1024
  g <- gc()
  rm(ct)
  times <- vapply(seq_len(reps), function(r) {
    t <- system.time(ct <- certify(S, rho, U, X, checked = TRUE))[["elapsed"]]
    rm(ct)
    t
  }, 0)
  cat(sprintf("p = %4d  time median %.4f s  min %.4f s  peak RSS %s  R max used %.2f  (n-by-n matrices)\n",
              p, stats::median(times), min(times),
              if (reset) sprintf("%.2f", (hwm - base) / unit) else "n/a",
              (g[2, 6] - g0[2, 2]) * 1024^2 / unit))
}

main <- function() {
  args <- commandArgs(trailingOnly = TRUE)
  if (length(args) && args[[1]] == "--fit")
    return(fitChild(as.numeric(args[[2]]), args[[3]], args[[4]] == "dense"))
  if (length(args) && args[[1]] == "--child")
    return(child(as.numeric(args[[2]]), as.integer(args[[3]]), args[[4]]))
  reps <- 7L
  ps <- numeric(0)
  pair <- "fit"
  for (a in args) {
    if (startsWith(a, "--reps=")) reps <- as.integer(sub("--reps=", "", a))
    else if (a == "--dense") pair <- "dense"
    else ps <- c(ps, as.numeric(a))
  }
  if (!length(ps)) ps <- c(200, 500, 1000)
  cat(sprintf("Dornelt %s from %s, X = %s\n", utils::packageVersion("Dornelt"),
              dirname(system.file(package = "Dornelt")),
              if (pair == "dense") "the dense inverse of U" else "the fit's precision"))
  for (p in ps) {
    path <- tempfile(fileext = ".rds")
    system2(file.path(R.home("bin"), "Rscript"), c(shQuote(scriptPath()), "--fit", p, path, pair))
    out <- system2(file.path(R.home("bin"), "Rscript"),
                   c(shQuote(scriptPath()), "--child", p, reps, path), stdout = TRUE)
    unlink(path)
    cat(out, sep = "\n")
  }
}

main()
