# The data of the large benchmarks (large.R, largepath.R, masks.R, modules.R,
# modulespath.R), sourced by them from bench/, and the process's peak memory.

# N draws of an AR(1) chain of p variables, x_j = phi x_{j-1} + sqrt(1 - phi^2) e_j: the
# precision is tridiagonal.
chainData <- function(p, N, phi = 0.6, seed = 1) {
  set.seed(seed)
  x <- matrix(0, N, p)
  x[, 1] <- stats::rnorm(N)
  for (j in 2:p) x[, j] <- phi * x[, j - 1] + sqrt(1 - phi^2) * stats::rnorm(N)
  x
}

# N draws of `modules` independent AR(1) chains of `size` variables each, named g000001,
# g000002, ...
moduleData <- function(modules, size, N, phi = 0.8, seed = 1) {
  p <- modules * size
  set.seed(seed)
  x <- matrix(stats::rnorm(N * p), N, p)
  for (m in seq_len(modules)) {
    first <- (m - 1) * size + 1
    for (j in first + seq_len(size - 1)) x[, j] <- phi * x[, j - 1] + sqrt(1 - phi^2) * x[, j]
  }
  colnames(x) <- sprintf("g%06d", seq_len(p))
  x
}

# The process's peak resident memory (VmHWM), in bytes.
peakBytes <- function() {
  s <- readLines("/proc/self/status")
  as.numeric(sub("^VmHWM:\\s*([0-9]+) kB$", "\\1", grep("^VmHWM", s, value = TRUE))) * 1024
}
