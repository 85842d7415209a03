# dornelt() on the chain sample p = 4000 (problems.R, N = 2p, rho 0.1), then its
# certificate alone with the dense factor and the automatic choice, in rotation.
source(file.path("bench", "problems.R"))
library(Dornelt)
S <- sampleProblem(4000, "chain", 2, 1L)$S
fitTimes <- numeric(3)
for (r in 1:3) { gc(); fitTimes[r] <- system.time(fit <- dornelt(S, 0.1))[["elapsed"]] }
p <- list(S = unname(S), U = unname(fit$covariance), X = unname(fit$precision), rho = fit$rho)
cert <- function(f) .Call("dorneltCertify", p$S, p$rho, p$U, p$X, NULL, FALSE, 1L, f, 0L, PACKAGE = "Dornelt")
invisible(cert(1L)); invisible(cert(0L))
ct <- matrix(NA_real_, 3, 2)
for (r in 1:3) for (k in 1:2) { gc(); ct[r, k] <- system.time(x <- cert(c(1L, 0L)[k]))[["elapsed"]] }
cat(sprintf("chain p 4000: dornelt() %.2f s (median of 3, gap %s); certificate alone, 1 thread: dense %.3f s, automatic (%s) %.3f s\n",
            median(fitTimes), format(fit$gap), median(ct[, 1]), cert(0L)$factor, median(ct[, 2])))
