# The README's figure: the demo's simulated hub graph, its support against the truth and
# the largest change of each screened block's covariance, sweep by sweep.
# Rscript scripts/readme-figure.R (package installed) writes man/figures/README-fit.png.
suppressPackageStartupMessages(library(Dornelt))
sim <- dorneltSimulate(p = 30, n = 200, graph = "hub", hubs = 3, seed = 2024)
fit <- dornelt(x = sim$data, rho = 0.35)
grDevices::png(file.path("man", "figures", "README-fit.png"), width = 1100, height = 520,
               res = 105)
plot(fit, truth = sim$graph,
     main = c(sprintf("support against the true graph: %d edges, %d undecided",
                      sum(fit$support) / 2, fit$undecidedPairs),
              sprintf("certified gap %.1e, %s", fit$gap, fit$status)))
invisible(grDevices::dev.off())
