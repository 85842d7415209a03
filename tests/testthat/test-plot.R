# Fits built by hand, in the fit's current and older forms, so that every drawn number
# is known.  A hub graph on p variables: node 1 joined to 2..p, the signs alternating.
plotFit <- function(p = 8L, names = NULL, trace = c("blocks", "old", "empty"),
                     undecided = FALSE) {
  trace <- match.arg(trace)
  X <- diag(2, p)
  X[1, -1] <- X[-1, 1] <- 0.3 * rep(c(1, -1), length.out = p - 1L)
  sup <- X != 0
  diag(sup) <- FALSE                                   # a graph: FALSE diagonal
  if (!is.null(names)) dimnames(X) <- dimnames(sup) <- list(names, names)
  tr <- switch(trace,
    blocks = data.frame(block = c(1L, 1L, 1L, 2L, 2L), round = c(1:3, 1:2),
                        mu = c(0.1, 1e-5, 1e-9, 0.1, 1e-5),
                        gap = c(0.5, 2e-4, 3e-8, 0.4, 1e-8),
                        zeroedGap = c(0.3, 1e-5, 1e-10, 0.2, 1e-10), seconds = 0.1),
    old = data.frame(mu = c(0.1, 1e-5, 0.1, 1e-5), relGap = c(0.5, 2e-4, 1e-4, 1e-8),
                     seconds = 0.1),
    empty = data.frame(block = integer(0), round = integer(0), mu = numeric(0),
                       gap = numeric(0), seconds = numeric(0)))
  fit <- list(precision = X, covariance = solve(X), rho = 0.2, gap = 1e-8, converged = TRUE,
              calls = nrow(tr), trace = tr, objective = 1, support = sup)
  if (undecided) {
    u <- matrix(FALSE, p, p)
    u[2, 3] <- u[3, 2] <- TRUE
    fit$undecided <- u
  }
  structure(fit, class = "dornelt")
}

# 80-character names that share all but their last character.
longNames <- function(p) paste0(substr(strrep("long_measurement_name_", 4), 1, 79),
                                 letters[seq_len(p)])

# Draws into a png() file in tempdir(), failing on any error or warning.
drawsCleanly <- function(draw, width = 1200, height = 600, info = "") {
  file <- tempfile(fileext = ".png")
  grDevices::png(file, width = width, height = height, res = 110)
  on.exit({ grDevices::dev.off(); unlink(file) })
  problem <- NULL
  withCallingHandlers(
    tryCatch(draw(), error = function(e) problem <<- paste("error:", conditionMessage(e))),
    warning = function(w) {
      problem <<- paste("warning:", conditionMessage(w))
      invokeRestart("muffleWarning")
    })
  expect(is.null(problem), paste0(info, " (", width, "x", height, ") ", problem))
}

# The calls that a plot left in the display list, as name -> list of argument lists.
drawnCalls <- function(draw, width = 12, height = 6) {
  grDevices::pdf(NULL, width = width, height = height)
  on.exit(grDevices::dev.off())
  grDevices::dev.control("enable")
  draw()
  calls <- lapply(grDevices::recordPlot()[[1]], function(e) as.list(e[[2]]))
  names(calls) <- vapply(calls, function(cl) {
    f <- cl[[1]]
    if (is.list(f) && !is.null(f$name)) f$name else ""
  }, "")
  list(calls = lapply(calls, `[`, -1), par = graphics::par(c("xlog", "ylog", "usr")))
}
of <- function(drawn, name) drawn$calls[names(drawn$calls) == name]
# The lines and points drawn (not the empty frames of type "n").
drawnXy <- function(drawn) lapply(Filter(function(a) !identical(a[[2]], "n"),
                                          of(drawn, "C_plotXY")), `[[`, 1)
texts <- function(drawn) unlist(lapply(of(drawn, "C_text"), `[[`, 2))

test_that("every fit panel draws on a png device without error or warning", {
  fits <- list(plain = plotFit(), named = plotFit(names = month.name[1:8]),
               long = plotFit(names = longNames(8)),
               long30 = plotFit(30, names = longNames(30)),
               old = plotFit(trace = "old"), empty = plotFit(trace = "empty"),
               undecided = plotFit(names = longNames(8), undecided = TRUE),
               big = plotFit(70, undecided = TRUE))
  fits$oldSupport <- fits$old
  fits$oldSupport$support <- fits$old$support | diag(8) == 1   # TRUE diagonal, as before
  panels <- list("support", "precision", "graph", "trace", c("support", "trace"),
                 c("precision", "graph", "trace"))
  for (name in names(fits)) for (what in panels) {
    info <- paste(name, paste(what, collapse = "+"))
    drawsCleanly(function() expect_identical(plot(fits[[name]], what = what), fits[[name]]),
                  info = info)
  }
  truth <- fits$long$support
  truth[2, 3] <- truth[3, 2] <- TRUE
  drawsCleanly(function() plot(fits$long, truth = truth))
  drawsCleanly(function() plot(fits$long, what = "trace", log = "", xlab = "call"))
  # A small device: the margins shrink instead of failing.
  drawsCleanly(function() plot(fits$long30, what = c("support", "graph", "trace")),
                width = 360, height = 200)
  drawsCleanly(function() plot(fits$long, what = "precision"), width = 150, height = 150)
})

test_that("long names are shortened to distinct labels that keep their ends", {
  nm <- longNames(8)
  short <- Dornelt:::shortLabels(nm, 16)
  expect_true(all(nchar(short) <= 16))
  expect_false(anyDuplicated(short) > 0)
  expect_identical(substr(short, 1, 4), substr(nm, 1, 4))
  expect_identical(substring(short, nchar(short)), letters[1:8])
  expect_identical(Dornelt:::shortLabels(c("Fertility", "ab")), c("Fertility", "ab"))
  # Names that agree in head and tail still get distinct labels.
  same <- Dornelt:::shortLabels(c(paste0("a", strrep("x", 40), "z"),
                                   paste0("a", strrep("y", 40), "z")), 10)
  expect_false(anyDuplicated(same) > 0)

  drawn <- drawnCalls(function() plot(plotFit(names = nm), what = "support"))
  axes <- of(drawn, "C_axis")
  labels <- unlist(lapply(axes, `[[`, 3))
  expect_length(labels, 16)                             # both axes, every variable
  expect_true(all(nchar(labels) <= 16))
  expect_setequal(labels, short)
})

test_that("the support panel has a legend and the precision panel a colour key", {
  fit <- plotFit()
  said <- texts(drawnCalls(function() plot(fit, what = "support")))
  expect_true(all(c("edge (7)", "diagonal") %in% said))

  drawn <- drawnCalls(function() plot(fit, what = "precision"))
  rects <- of(drawn, "C_rect")
  key <- Filter(function(a) length(a[[2]]) == 64, rects)  # one box per colour
  expect_length(key, 1)
  expect_identical(key[[1]][[5]], grDevices::hcl.colors(64, "YlOrRd", rev = TRUE))
  said <- texts(drawn)
  expect_true("0" %in% said)                            # the box of exact zeros
  # partial correlations 0.3 / 2: the unit diagonal is clipped at 0.15
  expect_true("0.15+" %in% said)
})

test_that("the trace stops at the certified floor, and the precision panel is scale-free", {
  fit <- plotFit()
  fit$trace$gap[3] <- 1e-30                             # a Newton estimate past rounding
  fit$gap <- 0
  drawn <- drawnCalls(function() plot(fit, what = "trace"))
  ys <- unlist(lapply(drawnXy(drawn), `[[`, "y"))
  expect_gte(min(ys), .Machine$double.eps)
  expect_true("certified gap: rounding" %in% texts(drawn))
  expect_length(Filter(function(a) identical(a[[3]], .Machine$double.eps), of(drawn, "C_abline")), 1)
  fit$gap <- 3e-9
  expect_true("certified gap 3e-09" %in% texts(drawnCalls(function() plot(fit, what = "trace"))))
  # a covariance and its correlation matrix (rho alike) draw the same structure
  S <- stats::cov(datasets::state.x77)
  d <- 1 / sqrt(diag(S))
  image <- function(f) of(drawnCalls(function() plot(f, what = "precision")), "C_image")[[1]][[3]]
  raw <- dornelt(S, 0.3 * sqrt(outer(diag(S), diag(S))), tol = 1e-12)
  unit <- dornelt(stats::cov2cor(S), 0.3, tol = 1e-12)
  expect_identical(raw$support, unit$support)
  expect_equal(image(raw), image(unit), tolerance = 1e-6)
})

test_that("the trace draws one gap, zeroed gap and mu line per block, from either form", {
  fit <- plotFit()
  drawn <- drawnCalls(function() plot(fit, what = "trace"))
  xy <- drawnXy(drawn)
  tr <- fit$trace
  for (b in 1:2) {
    rows <- which(tr$block == b)
    gap <- Filter(function(l) identical(l$y, tr$gap[rows]), xy)
    zeroed <- Filter(function(l) identical(l$y, tr$zeroedGap[rows]), xy)
    mu <- Filter(function(l) identical(l$y, tr$mu[rows]), xy)
    expect_length(gap, 1)
    expect_length(zeroed, 1)
    expect_length(mu, 1)
    expect_identical(gap[[1]]$x, as.double(rows))      # at the calls of the block
  }
  expect_true("zeroed gap" %in% texts(drawn))
  expect_true(all(vapply(xy, function(l) all(diff(l$y) <= 0), NA)))  # nothing climbs

  old <- plotFit(trace = "old")
  drawn <- drawnCalls(function() plot(old, what = "trace"))
  xy <- drawnXy(drawn)
  expect_false("zeroed gap" %in% texts(drawn))          # only a native fit's trace has it
  # Without a block column a block starts where mu rises.
  expect_length(Filter(function(l) identical(l$y, old$trace$relGap[1:2]), xy), 1)
  expect_length(Filter(function(l) identical(l$y, old$trace$relGap[3:4]), xy), 1)
  expect_length(Filter(function(l) identical(l$y, old$trace$mu[3:4]) && identical(l$x, c(3, 4)),
                       xy), 1)

  said <- texts(drawnCalls(function() plot(plotFit(trace = "empty"), what = "trace")))
  expect_match(said, "no rounds", all = FALSE)
  fit$trace <- NULL
  said <- texts(drawnCalls(function() plot(fit, what = "trace")))
  expect_match(said, "no rounds", all = FALSE)

  drawn <- drawnCalls(function() plot(plotFit(), what = "trace", log = ""))
  expect_false(drawn$par$ylog)                          # `log` reaches the panel
})

test_that("the graph draws each edge by the sign of its partial correlation", {
  for (undecided in c(FALSE, TRUE)) {
    fit <- plotFit(undecided = undecided)
    drawn <- drawnCalls(function() plot(fit, what = "graph"), width = 7, height = 7)
    segs <- of(drawn, "C_segments")                     # undecided, edges, then the legend
    if (undecided) {
      expect_equal(unname(segs[[1]][c(1, 6)]), list(cos(pi / 2 - 2 * pi / 8), 2))  # from node 2
      expect_length(segs[[1]][[1]], 1)
    }
    e <- segs[[1L + undecided]]
    expect_length(e[[1]], 7)                            # node 1 to each of 2..8
    # X[1, j] = 0.3 * (+1, -1, ...): the partial correlation has the opposite sign,
    # blue where it is positive.
    start <- cbind(e[[1]], e[[2]])
    expect_true(all(abs(start[, 1]) < 1e-12 & abs(start[, 2] - 1) < 1e-12))  # node 1 on top
    pc <- -0.3 * rep(c(1, -1), length.out = 7) / 2
    expect_setequal(e[[5]], c("#2166AC", "#B2182B"))
    expect_identical(sum(e[[5]] == "#2166AC"), sum(pc > 0))
    said <- texts(drawn)
    expect_true("positive partial correlation (3)" %in% said)
    expect_true("negative (4)" %in% said)
    expect_identical("undecided pair (1)" %in% said, undecided)
  }
  named <- plotFit(names = month.abb[1:8])
  said <- texts(drawnCalls(function() plot(named, what = "graph"), width = 7, height = 7))
  expect_true(all(month.abb[1:8] %in% said))             # node labels
})

# A path of two hand fits: the first with the edges 1-2 and 1-3, the second with 1-3 only.
plotPath <- function(names = NULL) {
  f1 <- plotFit(3L, names = names)
  f2 <- f1
  f2$precision[1, 2] <- f2$precision[2, 1] <- 0
  f2$support[1, 2] <- f2$support[2, 1] <- FALSE
  f2$precision[1, 3] <- f2$precision[3, 1] <- 0.5
  f1$rho <- 0.4
  structure(list(fits = list(f2, f1), rho = c(0.5, 0.1),
                 summary = data.frame(rho = c(0.5, 0.1), edges = c(1L, 2L),
                                      gap = 1e-8, seconds = 0.1)),
            class = "dorneltPath")
}

test_that("plot panels reject what they cannot draw", {
  fit <- plotFit()
  expect_error(drawnCalls(function() plot(fit, what = "edges")),
               "`what` must be one or more of \"support\", \"precision\", \"graph\", \"trace\", not \"edges\"",
               fixed = TRUE)
  expect_error(drawnCalls(function() plot(fit, main = c("a", "b", "c"))),
               "`main` must be .* 2 titles \\(one per panel\\)")
  # a path's axis labels are named as they were given
  for (arg in c("main", "xlab", "ylab"))
    expect_error(drawnCalls(function() do.call(plot, stats::setNames(list(plotPath(), 1:3),
                                                                     c("x", arg)))),
                 sprintf("`%s` must be NULL, one title, or 2 titles", arg), info = arg)
})

test_that("the path draws edges and the partial correlations against rho", {
  path <- plotPath()
  drawn <- drawnCalls(function() expect_identical(plot(path), path))
  xy <- drawnXy(drawn)
  expect_equal(xy[[1]][c("x", "y")], list(x = c(0.5, 0.1), y = c(1, 2)))   # edges
  # The partial lines run in increasing rho: pair 1-2 is zero at 0.5, pair 1-3 is not.
  lines <- xy[-1]
  expect_length(lines, 2)
  expect_equal(lines[[1]]$x, c(0.1, 0.5))
  expect_equal(lines[[1]]$y, c(-0.3 / 2, 0))
  expect_equal(lines[[2]]$y, c(0.3 / 2, -0.5 / 2))
  expect_true(drawn$par$xlog)
  expect_equal(10^drawn$par$usr[1:2], c(0.5, 0.1), tolerance = 0.1)   # rho falls
  expect_true(all(c("1 - 2", "1 - 3") %in% texts(drawn)))

  for (what in list("edges", "partial", c("partial", "edges"))) {
    drawn <- drawnCalls(function() plot(path, what = what, log = ""))
    expect_false(drawn$par$xlog)
  }
  drawn <- drawnCalls(function() plot(path, main = c("A", "B"), xlab = "penalty",
                                       col = "blue"))
  said <- unlist(lapply(of(drawn, "C_title"), `[`, c(1, 3)))
  expect_true(all(c("A", "B", "penalty") %in% said))

  empty <- path
  empty$fits <- lapply(empty$fits, function(f) {
    f$support[] <- FALSE
    f
  })
  expect_match(texts(drawnCalls(function() plot(empty, what = "partial"))),
               "no edge along the path", all = FALSE)
  expect_error(plot(path, what = "graph"), "`what` must be one or more of \"edges\", \"partial\"")

  for (p in list(path, plotPath(longNames(3)), empty)) {
    drawsCleanly(function() plot(p))
    drawsCleanly(function() plot(p, log = ""))
    drawsCleanly(function() plot(p, what = "partial"), width = 300, height = 200)
  }
})

test_that("the plots of a real screened fit and path draw cleanly", {
  S <- stats::cor(datasets::swiss)
  fit <- dornelt(S, rho = 0.2)
  for (what in c("support", "precision", "graph", "trace"))
    drawsCleanly(function() plot(fit, what = c(what, "trace")))
  long <- stats::cor(datasets::mtcars)
  dimnames(long) <- list(longNames(11), longNames(11))
  path <- dorneltPath(long, nrho = 4)
  drawsCleanly(function() plot(path))
  drawsCleanly(function() plot(path$fits[[4]], what = c("support", "graph", "trace")))
  # One variable, and a penalty that leaves no edge (every block in closed form).
  all4 <- c("support", "precision", "graph", "trace")
  drawsCleanly(function() plot(dornelt(matrix(1, 1, 1), rho = 0.1), what = all4))
  none <- dornelt(S, rho = 0.99)
  drawsCleanly(function() plot(none, what = all4))
  expect_true("positive partial correlation (0)" %in%
                texts(drawnCalls(function() plot(none, what = "graph"))))
  drawsCleanly(function() plot(dorneltPath(S, rho = c(0.99, 0.98))))
})

test_that("a legend goes to the corner where it covers the least of the curves and lines", {
  corner <- function(log, curves) {
    grDevices::pdf(NULL)
    on.exit(grDevices::dev.off())
    graphics::plot(c(1, 100), c(0, 1), log = log, type = "n")
    Dornelt:::legendCorner(curves, legend = c("a curve", "the chosen value"), lty = 1:2,
                           cex = 0.8)
  }
  rising <- list(x = c(1, 100), y = c(0, 1))             # bottom left to top right
  right <- list(x = c(90, 90), y = c(0, 1))              # a vertical line on the right
  cases <- list(list("x", list(rising), "topleft"),
                list("", list(rising), "topleft"),
                # only a line crosses the right corners: their points are off the boxes
                list("x", list(right), "topleft"),
                list("x", list(right, list(x = c(1, 3, 10), y = c(0.95, 0.97, 0.99))),
                     "bottomleft"),
                list("", list(), "topright"))
  for (k in cases) expect_identical(corner(k[[1]], k[[2]]), k[[3]], info = deparse(k))
})
