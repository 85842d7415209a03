# Plot methods for fits ("dornelt") and penalty paths ("dorneltPath"): they choose the
# figures (R/fitfigures.R, R/pathfigures.R) and lay them out side by side.

#' Plot a sparse precision fit
#'
#' Draws the panels named in `what` side by side. By default, on the left the estimated
#' graph as an image of the support matrix (row 1 at the top, as the matrix prints) with
#' a legend, on the right the relative duality gap and the barrier weight at every
#' corrector call, on a logarithmic scale.
#'
#' The panels are
#' \describe{
#'   \item{`"support"`}{the support as a matrix image: edges black, the diagonal grey.
#'     With `truth`, found edges that are true are drawn black, found edges that are not
#'     red, and true edges that were missed light blue; the legend gives their counts.}
#'   \item{`"precision"`}{the structure of the precision matrix, free of the variables'
#'     scales: the absolute partial correlations
#'     `abs(X[i, j]) / sqrt(X[i, i] * X[j, j])`, with a colour key running from 0 to the
#'     largest off-diagonal value (the unit diagonal takes the darkest colour, marked `+`
#'     on the key); exact zeros are white.}
#'   \item{`"graph"`}{the estimated graph with its nodes on a circle (node 1 at the top,
#'     then clockwise) and an edge for every pair of the support, drawn blue for a
#'     positive and red for a negative partial correlation
#'     `-X[i, j] / sqrt(X[i, i] * X[j, j])`, its width growing with the absolute value
#'     (the legend gives the scale). Pairs listed in the fit's `undecided` matrix, when it
#'     has one, are drawn dashed grey. Nodes are labelled up to 60 variables.}
#'   \item{`"trace"`}{the relative duality gap (solid, filled points) and the barrier
#'     weight `mu` (dashed, open points) after every corrector call, one line of each per
#'     screened block, each block in its own colour when there are several (`mu` falls
#'     within a block and starts again at the next). A fit solved in closed form has no
#'     corrector calls and the panel says so. The trace has the columns `block`, `mu`
#'     and `gap`; in the older form without `block` (`mu` and `relGap`), a new block is
#'     taken to start wherever `mu` rises. A native fit's trace also has `zeroedGap`, the
#'     estimated gap of the precision once its barrier-sized entries are zeroed, on
#'     which the barrier stops (dotted, open triangles); it is far below the relative
#'     gap of the dense inverse once `mu` is small. The certificate proves a gap to
#'     rounding and no further: values below the rounding floor
#'     (`.Machine$double.eps`) are drawn on it, and the certified gap of the fit is the
#'     dotted red line.}
#' }
#' Variable names label the matrix panels up to 30 variables; names too long for the
#' margins are shortened (head and tail of the name kept) and set in a smaller size.
#' Beyond 250 variables, where a cell of the matrix would be smaller than a pixel, the
#' `"support"` and `"precision"` panels draw each pair of the support (and each
#' diagonal entry) as a small square in the same colours instead of an image of all
#' `p^2` cells, so that a fit in its sparse form ([sparseForm()]) is drawn without
#' forming a dense matrix; both forms of a fit draw the same figure.
#'
#' @param x a fit of class `"dornelt"`.
#' @param what one or more of `"support"`, `"precision"`, `"graph"` and `"trace"`, the
#'   panels to draw, from left to right.
#' @param truth `NULL`, or a true graph to compare the support with (a logical or
#'   numeric matrix as for [supportRates()], or a fit); used by the `"support"` panel.
#' @param main `NULL` for the default titles, one title for the first panel, or one
#'   title per panel (`NA` keeps a panel's default).
#' @param ... graphical parameters passed on to [plot.default()] for the `"trace"`
#'   panel, such as `xlim`, `ylim`, `log` or `xlab`.
#' @return `x`, invisibly.
#' @examples
#' sim <- dorneltSimulate(p = 15, n = 200, graph = "hub", seed = 2)
#' fit <- dornelt(stats::cov2cor(sim$S), rho = 0.3)
#' plot(fit)
#' plot(fit, truth = sim$graph)
#' plot(fit, what = c("precision", "graph"))
#' plot(fit, what = "trace", log = "")
#' @seealso [plot.dorneltPath()]
#' @export
plot.dornelt <- function(x, what = c("support", "trace"), truth = NULL, main = NULL, ...) {
  what <- checkChoice(what, "what", c("support", "precision", "graph", "trace"), several = TRUE)
  what <- unique(what)
  titles <- panelTitles(main, length(what))
  old <- graphics::par(mfrow = c(1L, length(what)), mar = c(4, 4, 4, 1))
  on.exit(graphics::par(old))
  for (k in seq_along(what)) {
    m <- titles[[k]]
    switch(what[k],
           support = supportFigure(x, truth, m),
           precision = precisionFigure(x, m),
           graph = graphFigure(x, m),
           trace = traceFigure(x, m, ...))
  }
  invisible(x)
}

#' Plot a penalty path
#'
#' Draws the panels named in `what` side by side, both against the penalty on a
#' logarithmic axis: `"edges"`, the number of edges of each fit, and `"partial"`, the
#' partial correlation `-X[i, j] / sqrt(X[i, i] * X[j, j])` of every pair that is an edge
#' of some fit, one line per pair (zero where a fit leaves the pair out). The pairs
#' with the largest partial correlations at the smallest penalty are named on the right.
#' The penalty falls from left to right, as the path is fitted: the empty graph on the
#' left.
#'
#' @param x a path of class `"dorneltPath"`.
#' @param what one or both of `"edges"` and `"partial"`, the panels to draw, from left
#'   to right.
#' @param main,xlab,ylab `NULL` for the defaults, one value for the first panel, or one
#'   per panel (`NA` keeps a panel's default).
#' @param ... graphical parameters passed on to [plot.default()] for every panel; they
#'   override the defaults (`log = "x"`, `las = 1`, `xlim` the decreasing range of
#'   `rho`, and for the edges `type = "o"`,
#'   `pch = 19`), so `log = ""` draws a linear axis.
#' @return `x`, invisibly.
#' @examples
#' sim <- dorneltSimulate(p = 10, n = 100, seed = 3)
#' path <- dorneltPath(sim$S, nrho = 6)
#' plot(path)
#' plot(path, what = "edges", log = "", col = "blue")
#' @seealso [dorneltPath()], [plot.dornelt()]
#' @export
plot.dorneltPath <- function(x, what = c("edges", "partial"), main = NULL, xlab = NULL,
                             ylab = NULL, ...) {
  what <- unique(checkChoice(what, "what", c("edges", "partial"), several = TRUE))
  k <- length(what)
  mains <- panelTitles(main, k)
  xlabs <- panelTitles(xlab, k, "xlab")
  ylabs <- panelTitles(ylab, k, "ylab")
  old <- graphics::par(mfrow = c(1L, k))
  on.exit(graphics::par(old))
  figures <- list(edges = pathEdgesFigure, partial = pathPartialFigure)
  for (i in seq_len(k))
    figures[[what[i]]](x, mains[[i]], xlabs[[i]], ylabs[[i]], ...)
  invisible(x)
}
