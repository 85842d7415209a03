# The data's matrix formed from the observations (R/data.R, src/data/): S of all columns
# (dataGram) against crossprod() and cor() at p = 5000 and 10^4, and the screen of the
# pairs |S_ij| > 0.3 without S (dataScreen) at p = 10^4, 3 x 10^4 and 10^5, each on 1 and
# on 8 threads, on N = 200 standard normal observations (seeded), correlations.
#
#   cd bench && R_LIBS=<lib> Rscript datamatrix.R [--reps=3] [--gram=5000,10000]
#                                                [--screen=10000,30000,100000]
#
# Everything runs in this one process; each repetition takes the variants in a rotated
# order, and the table gives the median of the elapsed times.  Memory: before each call
# the kernel's peak resident set is reset (5 written to /proc/self/clear_refs) and the
# resident set read; "peak" = VmHWM after the call - VmRSS before it, in MB (8 p^2 bytes
# is 200 MB at p = 5000, 800 MB at 10^4, 80 GB at 10^5), taken from the first repetition;
# for the screen also VmHWM itself and the resident set before (R, z and what the heap
# kept of earlier calls, which a call may reuse without raising "peak").
suppressPackageStartupMessages(library(Dornelt))
args <- commandArgs(TRUE)
opt <- function(name, default) {
  a <- grep(paste0("^--", name, "="), args, value = TRUE)
  if (length(a)) sub(paste0("^--", name, "="), "", a[1]) else default
}
reps <- as.integer(opt("reps", "3"))
gramSizes <- as.integer(strsplit(opt("gram", "5000,10000"), ",")[[1]])
screenSizes <- as.integer(strsplit(opt("screen", "10000,30000,100000"), ",")[[1]])
N <- 200L
threshold <- 0.3

statusKb <- function(field) {
  line <- grep(paste0("^", field, ":"), readLines("/proc/self/status"), value = TRUE)
  as.numeric(sub("^[A-Za-z]+:\\s*([0-9]+) kB$", "\\1", line))
}
resetPeak <- function() try(writeLines("5", "/proc/self/clear_refs"), silent = TRUE)

# value, elapsed seconds and peak MB of one call
measure <- function(f) {
  gc()
  resetPeak()
  rss <- statusKb("VmRSS")
  t0 <- proc.time()[["elapsed"]]
  value <- f()
  seconds <- proc.time()[["elapsed"]] - t0
  hwm <- statusKb("VmHWM")
  list(value = value, seconds = seconds, peakMb = (hwm - rss) / 1024, hwmMb = hwm / 1024,
       rssMb = rss / 1024)
}

# Runs the variants reps times in rotated order; returns the median seconds, the first
# run's peak and check(value) of the first run.
rotate <- function(variants, check) {
  k <- length(variants)
  seconds <- matrix(NA_real_, reps, k, dimnames = list(NULL, names(variants)))
  peak <- hwm <- rss <- setNames(numeric(k), names(variants))
  checked <- setNames(vector("list", k), names(variants))
  for (r in seq_len(reps)) {
    order <- ((seq_len(k) + r - 2L) %% k) + 1L
    for (v in order) {
      m <- measure(variants[[v]])
      seconds[r, v] <- m$seconds
      if (r == 1L) {
        peak[v] <- m$peakMb
        hwm[v] <- m$hwmMb
        rss[v] <- m$rssMb
        checked[[v]] <- check(m$value)
      }
      rm(m)
    }
  }
  list(seconds = apply(seconds, 2L, stats::median), peak = peak, hwm = hwm, rss = rss,
       checked = checked)
}

set.seed(1)
cat(sprintf("N = %d, %d repetitions, medians; R %s, %s\n\n", N, reps, getRversion(),
            sessionInfo()$BLAS))
for (p in gramSizes) {
  x <- matrix(stats::rnorm(N * p), N)
  z <- Dornelt:::dataColumns(x, "correlation")
  ref <- stats::cor(x[, 1:200])
  variants <- list(
    "dataGram, 1 thread" = function() Dornelt:::dataGram(z, threads = 1L),
    "dataGram, 8 threads" = function() Dornelt:::dataGram(z, threads = 8L),
    "dataMatrix(x), 8 threads" = function() Dornelt:::dataMatrix(x, "correlation", threads = 8L),
    "crossprod(z)" = function() crossprod(z),
    "cor(x)" = function() stats::cor(x))
  res <- rotate(variants, function(S) max(abs(S[1:200, 1:200] - ref)))
  cat(sprintf("S at p = %d (8 p^2 bytes = %.0f MB)\n", p, 8 * p^2 / 2^20))
  cat(sprintf("  %-26s %9.3f s  peak %7.0f MB  max |S - cor| %.1e\n", names(variants),
              res$seconds, res$peak, unlist(res$checked)), sep = "")
  rm(x, z, res)
  cat("\n")
}

for (p in screenSizes) {
  x <- matrix(stats::rnorm(N * p), N)
  z <- Dornelt:::dataColumns(x, "correlation")
  rm(x)
  variants <- list("dataScreen, 1 thread" = function() Dornelt:::dataScreen(z, threshold, 1L),
                   "dataScreen, 8 threads" = function() Dornelt:::dataScreen(z, threshold, 8L))
  res <- rotate(variants, function(found) length(found$i))
  same <- identical(Dornelt:::dataScreen(z, threshold, 1L), Dornelt:::dataScreen(z, threshold, 8L))
  cat(sprintf("screen |S_ij| > %.1f at p = %d (z: %.0f MB; the same pairs on 1 and 8 threads: %s)\n",
              threshold, p, 8 * N * p / 2^20, same))
  cat(sprintf("  %-26s %9.3f s  peak %7.1f MB (VmHWM %6.0f MB, resident before %6.0f MB)  pairs %d\n",
              names(variants), res$seconds, res$peak, res$hwm, res$rss, unlist(res$checked)),
      sep = "")
  rm(z, res)
  cat("\n")
}
