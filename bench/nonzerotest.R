# Undecided pairs of the default fit on the problems of the entrywise nonzero test
# (RESULTS.md): R_LIBS=<library> Rscript bench/nonzerotest.R, one process per build.
suppressMessages(library(Dornelt))
data(stockdata, package = "huge")
lr <- diff(log(stockdata$data))
st <- cor(lr)
sl <- cor(lr[1:100, ])
mt <- cor(mtcars)
sx <- cov(state.x77)
cases <- list(list("cor(mtcars)", mt, 0.2), list("stocks", st, 0.3953), list("stocks", st, 0.05),
              list("stocks 100 rows", sl, 0.3), list("stocks 100 rows", sl, 0.1),
              list("stocks 100 rows", sl, 0.05), list("cov(state.x77)", sx, 0.1))
for (cs in cases) {
  fit <- dornelt(cs[[2]], cs[[3]])
  S <- unname(cs[[2]])
  ct <- Dornelt:::certifyFit(S, fit$rho, unname(fit$covariance), unname(fit$precision), zero = NULL)
  cat(sprintf("%-16s rho %-6g p %3d  fit undecided %6d  certifyFit undecided %6d  nonzero %6d  delta %.3g  nonzeroBound %.3g\n",
              cs[[1]], cs[[3]], nrow(S), fit$undecidedPairs, ct$undecidedPairs, ct$provenNonzero, ct$delta, ct$nonzeroBound))
}
