# Reads the CSV of dornelt_bench and prints, per benchmark family, the times, the
# growth exponent (least-squares slope of log time against log size), and the exact
# subproblem's time against that of its m products A*y.
#   dornelt_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
#                 --benchmark_out=native.csv --benchmark_out_format=csv
#   Rscript bench/native/growth.R native.csv
args <- commandArgs(trailingOnly = TRUE)
lines <- readLines(args[[1]])
start <- grep("^name,", lines)[1]
d <- utils::read.csv(text = lines[start:length(lines)], stringsAsFactors = FALSE)
# With repetitions, keep the medians (rows named "<benchmark>/<size>_median").
if (any(grepl("_median$", d$name))) d <- d[grepl("_median$", d$name), ]
toMs <- c(ns = 1e-6, us = 1e-3, ms = 1, s = 1e3)
d$ms <- d$real_time * toMs[d$time_unit]
d <- d[order(sub("/.*", "", d$name), as.numeric(sub("^[^/]*/([0-9]+).*$", "\\1", d$name))), ]
d$family <- sub("/.*", "", d$name)
d$size <- as.numeric(sub("^[^/]*/([0-9]+).*$", "\\1", d$name))
cat(sprintf("%-18s %6s %12s\n", "benchmark", "size", "ms"))
for (fam in unique(d$family)) {
  x <- d[d$family == fam, ]
  for (i in seq_len(nrow(x))) cat(sprintf("%-18s %6d %12.4f\n", fam, x$size[i], x$ms[i]))
  if (nrow(x) >= 2) {
    slope <- unname(stats::coef(stats::lm(log(x$ms) ~ log(x$size)))[2])
    last <- utils::tail(x, 2)
    local <- log(last$ms[2] / last$ms[1]) / log(last$size[2] / last$size[1])
    cat(sprintf("%-18s growth exponent %.2f (fit over all sizes), %.2f (last two)\n\n",
                fam, slope, local))
  }
}
ex <- d[d$family == "cdIndexUpdate", ]
mp <- d[d$family == "mProducts", ]
both <- merge(ex[c("size", "ms")], mp[c("size", "ms")], by = "size",
              suffixes = c(".exact", ".products"))
if (nrow(both)) {
  cat("exact subproblem against its m products A*y (target: ratio <= 1.25)\n")
  cat(sprintf("%6s %12s %12s %8s\n", "m", "exact ms", "m A*y ms", "ratio"))
  for (i in seq_len(nrow(both)))
    cat(sprintf("%6d %12.4f %12.4f %8.3f\n", both$size[i], both$ms.exact[i],
                both$ms.products[i], both$ms.exact[i] / both$ms.products[i]))
}
