# Profiles one dornelt() fit on a problem of problems.R: the blocks that screening
# leaves, one trace line per corrector call, and R's profile of the fit.
#   Rscript bench/profile.R [p] [graph] [N/p]          (default 200 random 2)
# For the native side run it under perf, e.g.
#   perf record -e cpu-clock -F 499 --call-graph dwarf,16384 -o perf.data \
#     Rscript bench/profile.R 200 && perf report -i perf.data --children --stdio
local({
  f <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])
  source(file.path(if (is.na(f)) "bench" else dirname(f), "problems.R"))
})
args <- commandArgs(trailingOnly = TRUE)
p <- if (length(args) >= 1) as.numeric(args[[1]]) else 200
graph <- if (length(args) >= 2) args[[2]] else "random"
nOverP <- if (length(args) >= 3) as.numeric(args[[3]]) else 2
prob <- makeProblem(p, graph, nOverP)
library(Dornelt)
sizes <- lengths(Dornelt:::components(prob$S, prob$rho))
cat(sprintf("p = %d %s N = %d rho = %g: %d components, blocks solved: %s\n", p, graph,
            prob$N, prob$rho, length(sizes),
            paste(sort(sizes[sizes > 1], decreasing = TRUE), collapse = " ")))
out <- tempfile(fileext = ".Rprof")
Rprof(out, interval = 0.005)
t <- system.time(fit <- dornelt(prob$S, prob$rho, tol = 1e-7, trace = TRUE))[["elapsed"]]
Rprof(NULL)
cat(sprintf("seconds %.3f, calls %d, gap %.3g, relative suboptimality %.3g\n", t,
            fit$calls, fit$gap, (objective(prob$S, fit$precision, prob$rho) - prob$fstar) /
              abs(prob$fstar)))
prof <- summaryRprof(out)
print(utils::head(prof$by.total, 15))
