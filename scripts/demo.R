# The package at work: a sparse graph recovered from simulated data with a known answer,
# a penalty path over the same data, and a real data set from R's datasets package.
# Run by `make demo`, which installs the package into a project-local library first.
# The figures go to $DORNELT_DEMO_DIR (default build/demo).

suppressPackageStartupMessages(library(Dornelt))

outDir <- Sys.getenv("DORNELT_DEMO_DIR", file.path("build", "demo"))
dir.create(outDir, recursive = TRUE, showWarnings = FALSE)
rule <- function(title) cat("\n", title, "\n", strrep("-", nchar(title)), "\n", sep = "")
fmt <- function(x, digits = 3) formatC(x, digits = digits, format = "f")

# 1. Simulated data: 30 variables, a graph of three hubs, 200 draws.
rule("Simulated hub graph: p = 30, n = 200, seed 2024")
sim <- dorneltSimulate(p = 30, n = 200, graph = "hub", hubs = 3, seed = 2024)
S <- stats::cov2cor(sim$S)
rho <- 0.35
fit <- dornelt(S, rho = rho)
print(summary(fit))
rates <- supportRates(fit, sim$graph)
cat(sprintf("true graph: %d edges; found %d of them (true positive rate %s), ",
            as.integer(rates[["edges"]]), as.integer(rates[["tp"]]), fmt(rates[["tpr"]])))
cat(sprintf("%d false edges among %d absent pairs (false positive rate %s)\n",
            as.integer(rates[["fp"]]), as.integer(rates[["nonedges"]]), fmt(rates[["fpr"]])))
cat(sprintf(paste("certificate: relative gap %.2e from the returned matrices alone;",
                  "%d edges proven nonzero, %d pairs proven zero, %d undecided\n"),
            fit$gap, fit$provenNonzero, fit$provenZero, fit$undecidedPairs))

# 2. The penalty path over the same data: how the recovered graph grows as rho falls.
rule("Penalty path on the simulated data")
path <- dorneltPath(S, nrho = 8)
print(path)
tab <- summary(path)
pathRates <- t(vapply(path$fits, function(f) supportRates(f, sim$graph)[c("tpr", "fpr")],
                       numeric(2)))
tab$tpr <- pathRates[, "tpr"]
tab$fpr <- pathRates[, "fpr"]
print(tab, digits = 3)

# 3. Real data: the Swiss fertility and socio-economic indicators (47 provinces, 1888).
rule("Real data: swiss (datasets), correlation matrix, rho = 0.2")
R <- stats::cor(datasets::swiss)
real <- dornelt(R, rho = 0.2)
print(summary(real))
X <- real$precision
edges <- dorneltEdges(real)
edges$partialCorrelation <- round(edges$partialCorrelation, 3)
cat("edges of the estimated graph, with their partial correlations:\n")
print(edges[c("from", "to", "partialCorrelation")], row.names = FALSE)
absent <- which(!real$support & upper.tri(X), arr.ind = TRUE)
if (nrow(absent))
  cat("conditionally independent pairs:",
      paste(rownames(X)[absent[, 1]], colnames(X)[absent[, 2]], sep = " - ",
            collapse = "; "), "\n")

# 4. Figures.
rule("Figures")
pngFile <- file.path(outDir, "dornelt-demo.png")
grDevices::png(pngFile, width = 1200, height = 600, res = 110)
plot(fit, truth = sim$graph,
     main = sprintf("simulated hub graph, rho = %s: %d edges", format(rho),
                    sum(fit$support[upper.tri(fit$support)])))
invisible(grDevices::dev.off())
realFile <- file.path(outDir, "dornelt-swiss.png")
grDevices::png(realFile, width = 1200, height = 600, res = 110)
plot(real, what = c("graph", "precision"), main = "swiss, rho = 0.2: partial correlations")
invisible(grDevices::dev.off())
pathFile <- file.path(outDir, "dornelt-path.png")
grDevices::png(pathFile, width = 1200, height = 550, res = 110)
plot(path)
invisible(grDevices::dev.off())
cat("the simulated fit (support against the true graph, and its gap trace):\n  ",
    normalizePath(pngFile), "\n", sep = "")
cat("the swiss fit (its graph and |precision|):\n  ", normalizePath(realFile), "\n", sep = "")
cat("edges and partial correlations along the penalty path:\n  ", normalizePath(pathFile), "\n",
    sep = "")
