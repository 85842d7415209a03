# The figures of a penalty path ("dorneltPath") and of a choice along it
# ("dorneltSelect"), one function each: the edge count and the partial correlations of
# every pair against the penalty, and the criterion of a choice.  plot.dorneltPath() and
# plot.dorneltSelect() choose and lay them out.

# The partial correlations of every fit of a path: one row per fit, one column per pair
# i < j that is an edge of some fit (zero where the fit has no edge), the pairs in the
# order of the upper triangle taken column by column.  Read off each fit's pairs, so
# that fits of either form give the same table.
pathPartials <- function(x) {
  fits <- x$fits
  if (!length(fits)) return(matrix(0, 0, 0))
  X1 <- fits[[1L]]$precision
  n <- nrow(X1)
  pairs <- lapply(fits, function(f) {
    e <- upperPairs(f$support)
    X <- f$precision
    d <- sqrt(diag(X))
    list(key = e$i + (e$j - 1) * as.double(n),
         value = -entriesAt(X, e$i, e$j) / (d[e$i] * d[e$j]))
  })
  keys <- sort(unique(unlist(lapply(pairs, `[[`, "key"))))
  Y <- matrix(0, length(fits), length(keys))
  for (k in seq_along(fits)) Y[k, match(pairs[[k]]$key, keys)] <- pairs[[k]]$value
  names <- colnames(X1)
  if (is.null(names)) names <- as.character(seq_len(n))
  i <- as.integer((keys - 1) %% n) + 1L
  j <- as.integer((keys - 1) %/% n) + 1L
  colnames(Y) <- paste(names[i], names[j], sep = " - ")
  Y[, colSums(Y != 0) > 0, drop = FALSE]
}

# The axes every path figure shares: rho on a logarithmic axis falling from left to right,
# as the path is fitted (the empty graph on the left); the x label names the scale the
# user's `log` leaves.  `dots`, the user's graphical parameters, go over these.
pathAxes <- function(x, main, xlab, ylab, dots) {
  logAxes <- if (is.null(dots$log)) "x" else dots$log
  if (is.null(xlab)) xlab <- if (grepl("x", logAxes)) "rho (log scale)" else "rho"
  list(log = "x", las = 1, main = main, xlab = xlab, ylab = ylab, xlim = rev(range(x$rho)))
}

# The number of edges of each fit against rho.
pathEdgesFigure <- function(x, main = NULL, xlab = NULL, ylab = NULL, ...) {
  dots <- list(...)
  base <- pathAxes(x, if (is.null(main)) "edges along the path" else main, xlab,
                   if (is.null(ylab)) "edges" else ylab, dots)
  graphics::par(mar = safeMar(c(4.5, 4.5, 3, 1)))
  s <- x$summary
  args <- utils::modifyList(c(list(x = s$rho, y = s$edges, type = "o", pch = 19), base), dots)
  do.call(graphics::plot, args)
  invisible()
}

# The partial correlation of every pair that is an edge of some fit against rho, one line
# per pair (zero where a fit leaves it out), the strongest pairs at the smallest rho
# named in the right margin.
pathPartialFigure <- function(x, main = NULL, xlab = NULL, ylab = NULL, ...) {
  dots <- list(...)
  base <- pathAxes(x, if (is.null(main)) "partial correlations" else main, xlab,
                   if (is.null(ylab)) "partial correlation" else ylab, dots)
  Y <- pathPartials(x)
  rho <- x$rho
  shown <- integer(0)
  right <- 1
  if (ncol(Y)) {
    last <- Y[which.min(rho), ]
    shown <- utils::head(order(-abs(last)), 5L)
    shown <- shown[last[shown] != 0]
    if (length(shown)) {
      lab <- fitLabels(colnames(Y)[shown], room = 0.3 * figInches()[1], cex = 0.65,
                        width = 24L)
      right <- lab$inches / lineInches() + 1
    }
  }
  graphics::par(mar = safeMar(c(4.5, 4.5, 3, right)))
  yr <- if (ncol(Y)) range(0, Y) else c(-1, 1)
  args <- utils::modifyList(c(list(x = range(rho), y = yr, type = "n"), base), dots)
  do.call(graphics::plot, args)
  graphics::abline(h = 0, col = "grey70")
  if (!ncol(Y)) {
    graphics::text(mean(graphics::grconvertX(c(0, 1), "npc", "user")), 0,
                   "no edge along the path", pos = 3)
    return(invisible())
  }
  cols <- grDevices::hcl.colors(max(2L, ncol(Y)), "Dark 3")[seq_len(ncol(Y))]
  o <- order(rho)
  graphics::matlines(rho[o], Y[o, , drop = FALSE], lty = 1, col = cols, type = "o",
                     pch = 20, cex = 0.5)
  if (length(shown)) {
    # Names of the strongest pairs at the smallest rho, in the right margin, spread so
    # that they do not overlap.
    y <- Y[which.min(rho), shown]
    gap <- 1.1 * graphics::strheight("M", cex = lab$cex)
    o <- order(y)
    ys <- y[o]
    for (j in seq_along(ys)[-1]) ys[j] <- max(ys[j], ys[j - 1] + gap)
    ys <- ys - max(0, ys[length(ys)] - graphics::par("usr")[4])
    xr <- graphics::grconvertX(1, "npc", "user")
    graphics::text(xr, ys, lab$labels[o], col = cols[shown][o], adj = c(-0.08, 0.5),
                   cex = lab$cex, xpd = NA)
  }
  invisible()
}

# The criterion of a choice against rho on a logarithmic axis, the edges of each fit along
# the top and the chosen rho marked: for "stars" with the threshold and the raw
# instability in grey, for "cv" with bars of one standard deviation over the folds.  The
# legend goes to the corner where it covers the least of the curves and of the lines.
criterionFigure <- function(x, main = NULL, xlab = "rho (log scale)", ylab = NULL, ...) {
  tab <- x$table
  if (is.null(ylab))
    ylab <- switch(x$criterion, ebic = "EBIC", stars = "instability",
                   cv = "held-out log-likelihood")
  if (is.null(main))
    main <- switch(x$criterion,
                   ebic = sprintf("extended BIC, gamma = %s%s", format(x$settings$gamma),
                                  if (isTRUE(x$settings$refit)) ", refitted" else ""),
                   stars = "StARS instability", cv = sprintf("%d-fold cross-validation",
                                                              x$settings$folds))
  lim <- range(tab$value)
  if (x$criterion == "stars") lim <- range(c(0, tab$instability, x$settings$threshold))
  if (x$criterion == "cv") lim <- range(c(tab$value - tab$sd, tab$value + tab$sd), na.rm = TRUE)
  graphics::par(mar = c(4.5, 5, 5.5, 1))
  graphics::plot(tab$rho, tab$value, log = "x", type = "n", ylim = lim, xlab = xlab, ylab = "",
       las = 1, ...)
  graphics::title(main = main, line = 3.5)
  graphics::title(ylab = ylab, line = 4)
  graphics::axis(3, at = tab$rho, labels = tab$edges, cex.axis = 0.75, mgp = c(3, 0.5, 0))
  graphics::mtext("edges", side = 3, line = 1.7, cex = 0.8)
  graphics::abline(v = x$rho, lty = 2, col = "red3")
  if (x$criterion == "stars") {
    graphics::abline(h = x$settings$threshold, lty = 3, col = "grey40")
    graphics::lines(tab$rho, tab$instability, type = "o", pch = 1, col = "grey55")
  }
  if (x$criterion == "cv") {
    ok <- is.finite(tab$sd) & tab$sd > 0
    graphics::arrows(tab$rho[ok], (tab$value - tab$sd)[ok], tab$rho[ok],
                     (tab$value + tab$sd)[ok], angle = 90, code = 3, length = 0.03,
                     col = "grey50")
  }
  graphics::lines(tab$rho, tab$value, type = "o", pch = 19)
  graphics::points(x$rho, tab$value[x$index], pch = 21, cex = 2, col = "red3", lwd = 2)
  legend <- c(ylab, sprintf("chosen rho = %s", format(x$rho, digits = 3)))
  col <- c("black", "red3"); lty <- c(1, 2); pch <- c(19, NA)
  if (x$criterion == "stars") {
    legend <- c("monotone instability", "raw instability", legend[2], "threshold")
    col <- c("black", "grey55", "red3", "grey40"); lty <- c(1, 1, 2, 3); pch <- c(19, 1, NA, NA)
  }
  if (x$criterion == "cv") {
    legend <- c(legend, "1 sd over the folds")
    col <- c(col, "grey50"); lty <- c(lty, 1); pch <- c(pch, NA)
  }
  curves <- list(list(x = tab$rho, y = tab$value),
                 list(x = rep(x$rho, 2L), y = graphics::grconvertY(0:1, "npc", "user")))
  if (x$criterion == "stars")
    curves <- c(curves, list(list(x = tab$rho, y = tab$instability),
                             list(x = range(tab$rho), y = rep(x$settings$threshold, 2L))))
  where <- legendCorner(curves, legend = legend, lty = lty, pch = pch, cex = 0.8)
  graphics::legend(where, legend = legend, col = col, lty = lty, pch = pch, bty = "n",
                   cex = 0.8)
  invisible()
}
