# Plot methods for fits ("dornelt") and penalty paths ("dorneltPath"): the support or the
# precision as a matrix image, the estimated graph on a circle, the duality gap trace of
# every screened block, and along a path the edge count and the partial correlations.
# Base graphics only; every panel sizes its margins from the device, so long variable
# names are shortened instead of making the margins too large.

# ---- helpers --------------------------------------------------------------------------

# The graph of a logical or numeric matrix: symmetric, diagonal FALSE (older fits carry
# a TRUE diagonal in their support).
graph_of <- function(g) {
  if (is.numeric(g)) g <- g != 0
  g <- g | t(g)
  g[is.na(g)] <- FALSE
  diag(g) <- FALSE
  g
}

# Partial correlations -X_ij / sqrt(X_ii X_jj), unit diagonal.
partial_of <- function(X) {
  d <- sqrt(diag(X))
  P <- -X / outer(d, d)
  diag(P) <- 1
  P
}

# Names shortened to `width` characters.  A long name keeps its head and its last few
# characters (generated names often differ only at the end); labels that still collide
# get their index appended.
short_labels <- function(x, width = 16L) {
  x <- as.character(x)
  long <- !is.na(x) & nchar(x) > width
  tail <- max(2L, width %/% 4L)
  head <- max(1L, width - tail - 2L)
  x[long] <- paste0(substr(x[long], 1L, head), "..",
                    substring(x[long], nchar(x[long]) - tail + 1L))
  dup <- duplicated(x) | duplicated(x, fromLast = TRUE)
  x[dup] <- paste0(x[dup], "#", which(dup))
  x
}

# Labels and a text size whose widest label is at most `room` inches: the size falls to
# 0.5 first, then the labels are shortened down to 4 characters.
fit_labels <- function(labels, room, cex = 0.8, width = 16L) {
  labs <- short_labels(labels, width)
  widest <- function(l, cex) max(0, graphics::strwidth(l, units = "inches", cex = cex))
  while (widest(labs, cex) > room && cex > 0.5) cex <- cex - 0.05
  while (widest(labs, cex) > room && width > 4L) {
    width <- width - 2L
    labs <- short_labels(labels, width)
  }
  list(labels = labs, cex = cex, inches = widest(labs, cex))
}

# Size in inches of the current figure region, and the height of a margin line.
fig_inches <- function() graphics::par("fin")
line_inches <- function() graphics::par("csi")

# Margins (in lines) with the plot region kept at least `keep` of the figure each way.
safe_mar <- function(mar, keep = 0.3) {
  fin <- fig_inches()
  csi <- line_inches()
  for (k in list(c(1L, 3L), c(2L, 4L))) {
    avail <- (1 - keep) * fin[if (k[1] == 1L) 2L else 1L] / csi
    total <- sum(mar[k])
    if (total > avail) mar[k] <- mar[k] * avail / total
  }
  mar
}

# Titles of k panels from a user's `main`: NULL keeps every default, a single title goes
# to the first panel, k titles go one to a panel (NA keeps that panel's default).
panel_titles <- function(main, defaults) {
  k <- length(defaults)
  if (is.null(main)) return(defaults)
  main <- as.character(main)
  if (length(main) == 1L) main <- c(main, rep(NA, k - 1L))
  if (length(main) != k)
    stop(sprintf("`main` must be NULL, one title, or %d titles (one per panel)", k),
         call. = FALSE)
  ifelse(is.na(main), defaults, main)
}

# A panel title, set smaller when the figure is too narrow for it.
panel_title <- function(main, ...) {
  cex <- graphics::par("cex.main")
  w <- graphics::strwidth(main, units = "inches", cex = cex, font = graphics::par("font.main"))
  room <- 0.95 * fig_inches()[1]
  if (w > room) cex <- max(0.6, cex * room / w)
  graphics::title(main = main, cex.main = cex, ...)
}

# A legend centred below the plot region, in the bottom margin.
legend_below <- function(...) {
  x <- graphics::grconvertX(0.5, "npc", "user")
  y <- graphics::grconvertY(0, "npc", "user")
  graphics::legend(x, y, xjust = 0.5, yjust = 1, xpd = NA, bty = "n", ...)
}

# Rows a legend of these entries takes below a plot region `width` inches wide: legend()
# gives every column the width of the widest entry, so as many columns as fit that way.
legend_rows <- function(text, width, cex, seg = 2) {
  w <- max(graphics::strwidth(text, units = "inches", cex = cex)) +
    (seg + 1.5) * graphics::strwidth("m", units = "inches", cex = cex)
  cols <- max(1L, min(length(text), floor(width / w)))
  as.integer(ceiling(length(text) / cols))
}

legend_ncol <- function(rows, entries) as.integer(ceiling(entries / rows))

# ---- fit panels -----------------------------------------------------------------------

# A matrix drawn with image() so that it reads like the printed matrix: row 1 at the top,
# column 1 on the left, square cells.  Variable names (shortened to fit) label the axes
# when there are at most 30 variables, indices otherwise.  `key` reserves room on the
# right of the matrix for a colour key; `below` lines are left under it for a legend.
matrix_panel <- function(M, col, zlim, main, key = FALSE, below = 1) {
  n <- nrow(M)
  named <- !is.null(colnames(M)) && n <= 30
  size <- if (n > 12) 0.6 else 0.8
  fin <- fig_inches()
  csi <- line_inches()
  if (named) {
    lab <- fit_labels(colnames(M), room = 0.22 * min(fin), cex = size)
    labels <- lab$labels
    size <- lab$cex
    at <- seq_len(n)
    lines <- lab$inches / csi + 0.6
  } else {
    at <- unique(round(pretty(seq_len(n), n = min(n, 5))))
    at <- at[at >= 1 & at <= n]
    labels <- at
    lines <- 1.5
  }
  mar <- safe_mar(c(below, lines, lines + 2, if (key) 3 else 1))
  graphics::par(mar = mar)
  right <- if (key) n + 0.5 + 0.16 * n else n + 0.5
  graphics::image(seq_len(n), seq_len(n), t(M[n:1, , drop = FALSE]), col = col,
                  zlim = zlim, axes = FALSE, xlab = "", ylab = "", asp = 1,
                  xlim = c(0.5, right), ylim = c(0.5, n + 0.5), useRaster = n > 50)
  panel_title(main, line = min(mar[3] - 1.2, lines + 0.6))
  # asp = 1 leaves the plot region larger than the matrix: the labels and the frame go
  # on the matrix's own edges, not on the region's.
  graphics::axis(3, at = at, labels = labels, las = if (named) 2 else 1, tick = FALSE,
                 pos = n + 0.5, mgp = c(3, 0.2, 0), cex.axis = size)
  graphics::axis(2, at = n + 1 - at, labels = labels, las = 1, tick = FALSE,
                 pos = 0.5, mgp = c(3, 0.3, 0), cex.axis = size)
  graphics::rect(0.5, 0.5, n + 0.5, n + 0.5)
}

# A vertical colour key right of an n-by-n matrix image: the colours from zlim[1] at the
# bottom to zlim[2] at the top, and under it a white box for exact zeros when `zeros`.
colour_key <- function(n, col, zlim, zeros, clipped) {
  x0 <- n + 0.5 + 0.05 * n
  x1 <- n + 0.5 + 0.1 * n
  y0 <- 0.5 + if (zeros) 0.14 * n else 0
  y1 <- n + 0.5
  k <- length(col)
  ys <- seq(y0, y1, length.out = k + 1L)
  graphics::rect(x0, ys[-(k + 1L)], x1, ys[-1L], col = col, border = NA)
  graphics::rect(x0, y0, x1, y1, border = "grey30")
  ticks <- pretty(zlim, n = 4)
  ticks <- ticks[ticks >= zlim[1] & ticks <= zlim[2]]
  labels <- format(ticks)
  if (clipped) {
    ticks <- c(ticks[ticks < zlim[2] - 0.08 * diff(zlim)], zlim[2])
    labels <- c(format(ticks[-length(ticks)]),
                paste0(format(signif(zlim[2], 2)), "+"))
  }
  yt <- y0 + (ticks - zlim[1]) / diff(zlim) * (y1 - y0)
  graphics::segments(x1, yt, x1 + 0.015 * n, yt, col = "grey30", xpd = NA)
  graphics::text(x1 + 0.025 * n, yt, labels, adj = c(0, 0.5), cex = 0.65, xpd = NA)
  if (zeros) {
    graphics::rect(x0, 0.5, x1, 0.5 + 0.08 * n, col = "white", border = "grey30")
    graphics::text(x1 + 0.025 * n, 0.5 + 0.04 * n, "0", adj = c(0, 0.5), cex = 0.65,
                   xpd = NA)
  }
}

support_panel <- function(x, truth, main) {
  sup <- graph_of(x$support)
  n <- nrow(sup)
  M <- ifelse(sup, 2, 0)
  diag(M) <- 1
  if (is.null(main)) main <- sprintf("support: %d edges", sum(sup[upper.tri(sup)]))
  if (is.null(truth)) {
    col <- c("white", "grey70", "black")
    text <- c(sprintf("edge (%d)", sum(sup[upper.tri(sup)])), "diagonal")
    fill <- c("black", "grey70")
  } else {
    rates <- supportRates(sup, truth)                     # validates truth
    g <- graph_of(if (inherits(truth, "dornelt")) truth$support else truth)
    M[sup & !g] <- 3                                      # false edge
    M[!sup & g] <- 4                                      # missed edge
    col <- c("white", "grey70", "black", "red3", "lightskyblue")
    text <- c(sprintf("true edge found (%d)", as.integer(rates[["tp"]])),
              sprintf("false edge (%d)", as.integer(rates[["fp"]])),
              sprintf("missed edge (%d)", as.integer(rates[["edges"]] - rates[["tp"]])))
    fill <- col[3:5]
  }
  cex <- 0.75
  rows <- legend_rows(text, 0.9 * fig_inches()[1], cex)
  matrix_panel(M, col = col, zlim = c(0, length(col) - 1), main = main,
               below = 0.6 + 1.1 * rows * cex)
  legend_below(legend = text, fill = fill, border = "grey30", cex = cex,
               ncol = legend_ncol(rows, length(text)), inset = 0)
}

precision_panel <- function(x, main) {
  M <- abs(x$precision)
  n <- nrow(M)
  off <- row(M) != col(M)
  top <- if (n > 1) max(M[off]) else 0
  if (!(top > 0)) top <- max(M, 1)
  clipped <- any(M > top)
  M[M > top] <- top
  zeros <- any(M == 0)
  M[M == 0] <- NA                                         # exact zeros stay white
  if (is.null(main)) main <- "|precision|"
  col <- grDevices::hcl.colors(64, "YlOrRd", rev = TRUE)
  matrix_panel(M, col = col, zlim = c(0, top), main = main, key = TRUE)
  colour_key(n, col, c(0, top), zeros, clipped)
}

# The estimated graph: nodes on a circle (node 1 at the top, clockwise), an edge for
# every pair of the support, its width following |partial correlation| and its colour
# the sign; undecided pairs dashed grey.
graph_panel <- function(x, main) {
  X <- x$precision
  n <- nrow(X)
  g <- graph_of(x$support)
  und <- if (is.null(x$undecided)) matrix(FALSE, n, n) else graph_of(x$undecided)
  P <- partial_of(X)
  up <- upper.tri(g)
  e <- which(g & up & !und, arr.ind = TRUE)
  u <- which(und & up, arr.ind = TRUE)
  pc <- P[e]
  big <- if (length(pc)) max(abs(pc)) else 0
  if (is.null(main)) main <- sprintf("graph: %d edges", sum(g[up]))

  pos <- "#2166AC"
  neg <- "#B2182B"
  widths <- if (big > 0) {
    w <- pretty(c(0, big), n = 3)
    w <- w[w > 0 & w <= big]
    if (!length(w)) big else w
  } else numeric(0)
  text <- c(sprintf("positive partial correlation (%d)", sum(pc > 0)),
            sprintf("negative (%d)", sum(pc < 0)),
            if (nrow(u)) sprintf("undecided pair (%d)", nrow(u)),
            if (length(widths)) sprintf("|r| = %s", format(widths)))
  lwd_of <- function(r) 0.8 + 4.2 * abs(r) / big
  cex <- 0.75
  rows <- legend_rows(text, 0.95 * fig_inches()[1], cex, seg = 3)
  mar <- safe_mar(c(0.8 + 1.1 * rows * cex, 0.5, 2.5, 0.5))
  graphics::par(mar = mar)
  graphics::plot.new()

  theta <- pi / 2 - 2 * pi * (seq_len(n) - 1) / n
  xy <- cbind(cos(theta), sin(theta))
  fin <- fig_inches()
  csi <- line_inches()
  sides <- c(fin[1] - (mar[2] + mar[4]) * csi, fin[2] - (mar[1] + mar[3]) * csi)
  labelled <- n <= 60
  radial <- n > 16
  reach <- 1.06
  if (labelled) {
    names <- colnames(X)
    if (is.null(names)) names <- as.character(seq_len(n))
    lab <- fit_labels(names, room = 0.25 * min(sides), cex = if (n > 20) 0.6 else 0.8)
    w <- graphics::strwidth(lab$labels, units = "inches", cex = lab$cex)
    h <- graphics::strheight("M", units = "inches", cex = lab$cex)
    # How far each label reaches from the centre, in user units at a window of
    # [-reach, reach] on the shorter side: it grows with the window, so iterate.
    c1 <- abs(xy[, 1])
    s1 <- abs(xy[, 2])
    for (it in 1:30) {
      upi <- 2 * reach / min(sides)                        # user units per inch
      if (radial) {
        far_x <- c1 * (1.08 + w * upi) + s1 * h * upi / 2
        far_y <- s1 * (1.08 + w * upi) + c1 * h * upi / 2
      } else {
        far_x <- 1.08 * c1 + w * upi * (1 + c1) / 2
        far_y <- 1.08 * s1 + h * upi * (1 + s1) / 2
      }
      need <- max(1.06, far_x * min(sides) / sides[1], far_y * min(sides) / sides[2]) + 0.02
      if (abs(need - reach) < 1e-4) break
      reach <- need
    }
  }
  graphics::plot.window(c(-reach, reach), c(-reach, reach), asp = 1)
  panel_title(main)
  if (nrow(u))
    graphics::segments(xy[u[, 1], 1], xy[u[, 1], 2], xy[u[, 2], 1], xy[u[, 2], 2],
                       col = "grey60", lty = 2, lwd = 1)
  if (nrow(e)) {
    o <- order(abs(pc))                                   # strongest drawn last, on top
    e <- e[o, , drop = FALSE]
    pc <- pc[o]
    graphics::segments(xy[e[, 1], 1], xy[e[, 1], 2], xy[e[, 2], 1], xy[e[, 2], 2],
                       col = ifelse(pc > 0, pos, neg), lwd = lwd_of(pc))
  }
  graphics::points(xy, pch = 21, bg = "white", col = "grey25",
                   cex = if (n > 30) 0.7 else 1.2)
  if (labelled) {
    deg <- theta * 180 / pi
    lx <- 1.08 * xy
    if (!radial) {
      # adj follows the angle: labels on the right start at the node, on the left end at it
      for (i in seq_len(n))
        graphics::text(lx[i, 1], lx[i, 2], lab$labels[i], cex = lab$cex, xpd = NA,
                       adj = c((1 - xy[i, 1]) / 2, (1 - xy[i, 2]) / 2), col = "grey10")
    } else {
      for (i in seq_len(n)) {
        left <- xy[i, 1] < -1e-9
        graphics::text(lx[i, 1], lx[i, 2], lab$labels[i], cex = lab$cex, xpd = NA,
                       srt = if (left) deg[i] + 180 else deg[i], adj = c(if (left) 1 else 0, 0.5),
                       col = "grey10")
      }
    }
  }
  legend_below(legend = text, cex = cex, ncol = legend_ncol(rows, length(text)),
               col = c(pos, neg, if (nrow(u)) "grey60", rep("grey30", length(widths))),
               lty = c(1, 1, if (nrow(u)) 2, rep(1, length(widths))),
               lwd = c(2, 2, if (nrow(u)) 1, if (length(widths)) lwd_of(widths)),
               seg.len = 2.5)
}

# The trace of a fit as one table: the corrector call, the block it worked on, mu and
# the relative gap after it.  A trace without a block column (the older form, whose
# `relGap` is the whole problem's gap) starts a new block wherever mu rises, since mu
# only falls within a block.
trace_table <- function(tr) {
  if (is.null(tr) || !NROW(tr))
    return(data.frame(call = integer(0), block = integer(0), mu = numeric(0),
                      gap = numeric(0), zeroed = numeric(0)))
  n <- NROW(tr)
  pick <- function(...) {
    for (nm in c(...)) if (!is.null(tr[[nm]])) return(as.double(tr[[nm]]))
    rep(NA_real_, n)
  }
  mu <- pick("mu")
  block <- if (!is.null(tr$block)) as.integer(tr$block)
           else cumsum(c(TRUE, !is.na(diff(mu)) & diff(mu) > 0))
  data.frame(call = seq_len(n), block = block, mu = mu, gap = pick("gap", "relGap"),
             zeroed = pick("zeroedGap"))
}

# Relative gap and barrier weight at every corrector call, one line of each per screened
# block (mu falls within a block and starts afresh at the next), and the native engine's
# zeroed gap, on which its rounds stop, where the trace has it.
trace_panel <- function(tr, main, ...) {
  t <- trace_table(tr)
  shown <- function(v) v[is.finite(v) & v > 0]
  positive <- c(shown(t$gap), shown(t$mu), shown(t$zeroed))
  zeroed <- length(shown(t$zeroed)) > 0L
  graphics::par(mar = safe_mar(c(4, 4.5, 5, 1)))
  if (length(positive) == 0L) {
    graphics::plot.new()
    panel_title(main)
    graphics::text(0.5, 0.5, if (nrow(t)) "no positive gap to draw"
                             else "no rounds:\nsolved in closed form")
    return(invisible())
  }
  blocks <- unique(t$block)
  many <- length(blocks) > 1L
  cols <- if (many) grDevices::hcl.colors(length(blocks), "Dark 3") else "black"
  mucol <- if (many) cols else "grey40"
  steps <- !is.null(tr$phase) && all(tr$phase == "newton")
  args <- utils::modifyList(list(x = range(t$call), y = range(positive), type = "n",
                                 log = "y", las = 1, ylab = "",
                                 xlab = if (steps) "Newton step (blocks in turn)"
                                        else "round (blocks in turn)",
                                 xaxt = "n"),
                            list(...))
  do.call(graphics::plot, args)
  if (identical(args$xaxt, "n") && is.null(list(...)$xaxt)) {
    at <- unique(round(pretty(range(t$call))))
    graphics::axis(1, at = at[at >= 1 & at <= max(t$call)])
  }
  panel_title(main, line = if (many) 3.4 else 3)
  for (b in seq_along(blocks)) {
    r <- t[t$block == blocks[b], , drop = FALSE]
    ok <- is.finite(r$mu) & r$mu > 0
    graphics::lines(r$call[ok], r$mu[ok], type = "o", pch = 1, lty = 2, col = mucol[b])
    ok <- is.finite(r$gap) & r$gap > 0
    graphics::lines(r$call[ok], r$gap[ok], type = "o", pch = 19, col = cols[b])
    ok <- is.finite(r$zeroed) & r$zeroed > 0
    if (any(ok))
      graphics::lines(r$call[ok], r$zeroed[ok], type = "o", pch = 2, lty = 3, col = cols[b])
  }
  # In the top margin, where the keys cannot hide a point.
  xmid <- graphics::grconvertX(0.5, "npc", "user")
  ytop <- graphics::grconvertY(1, "npc", "user")
  # Newton steps carry no barrier weight: the key names what the trace holds.
  barrier <- any(is.finite(t$mu) & t$mu > 0)
  newton <- !is.null(tr$phase) && any(tr$phase == "newton")
  gapKey <- if (newton && !barrier) "Newton estimate of the relative gap" else "relative gap"
  keys <- data.frame(legend = c(gapKey, if (zeroed) "zeroed gap", if (barrier) "mu"),
                     lty = c(1, if (zeroed) 3, if (barrier) 2),
                     pch = c(19, if (zeroed) 2, if (barrier) 1),
                     col = c("black", if (zeroed) "black", if (barrier) "grey40"))
  graphics::legend(xmid, ytop, legend = keys$legend, lty = keys$lty,
                   pch = keys$pch, col = keys$col, bty = "n", horiz = TRUE,
                   xjust = 0.5, yjust = 0, xpd = NA, cex = 0.8,
                   text.width = 1.3 * graphics::strwidth(gapKey, cex = 0.8))
  if (many) {
    shown <- if (length(blocks) <= 6L) seq_along(blocks) else 1:5
    text <- c(sprintf("block %d", blocks[shown]),
              if (length(blocks) > 6L) sprintf("... (%d blocks)", length(blocks)))
    y2 <- graphics::grconvertY(graphics::grconvertY(ytop, "user", "inches") +
                                 1.1 * line_inches(), "inches", "user")
    graphics::legend(xmid, y2, legend = text, col = c(cols[shown], if (length(blocks) > 6L) NA),
                     lty = c(rep(1, length(shown)), if (length(blocks) > 6L) NA),
                     bty = "n", horiz = TRUE, xjust = 0.5, yjust = 0, xpd = NA,
                     cex = 0.7, seg.len = 1.2)
  }
  invisible()
}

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
#'   \item{`"precision"`}{the absolute values of the precision matrix, with a colour key
#'     running from 0 to the largest off-diagonal value (larger diagonal values take the
#'     darkest colour, marked `+` on the key); exact zeros are white.}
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
#'     which the engine stops (dotted, open triangles); it is far below the relative
#'     gap of the dense inverse once `mu` is small.}
#' }
#' Variable names label the matrix panels up to 30 variables; names too long for the
#' margins are shortened (head and tail of the name kept) and set in a smaller size.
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
  what <- match.arg(what, c("support", "precision", "graph", "trace"), several.ok = TRUE)
  what <- unique(what)
  titles <- panel_titles(main, rep(NA_character_, length(what)))
  old <- graphics::par(mfrow = c(1L, length(what)), mar = c(4, 4, 4, 1))
  on.exit(graphics::par(old))
  for (k in seq_along(what)) {
    m <- if (is.na(titles[k])) NULL else titles[k]
    switch(what[k],
           support = support_panel(x, truth, m),
           precision = precision_panel(x, m),
           graph = graph_panel(x, m),
           trace = trace_panel(x$trace, if (!is.null(m)) m
                               else if (!is.null(x$trace$phase) && all(x$trace$phase == "newton"))
                                 "Newton steps: the estimated gap"
                               else "gap and barrier weight", ...))
  }
  invisible(x)
}

# ---- path panels ----------------------------------------------------------------------

# The partial correlations of every fit of a path: one row per fit, one column per pair
# i < j that is an edge of some fit (zero where the fit has no edge).
path_partials <- function(x) {
  fits <- x$fits
  if (!length(fits)) return(matrix(0, 0, 0))
  X1 <- fits[[1L]]$precision
  n <- nrow(X1)
  up <- which(upper.tri(X1))
  Y <- t(vapply(fits, function(f) {
    P <- partial_of(f$precision)
    P[!graph_of(f$support)] <- 0
    P[up]
  }, numeric(length(up))))
  if (length(up) == 1L) Y <- matrix(Y, ncol = 1L)
  names <- colnames(X1)
  if (is.null(names)) names <- as.character(seq_len(n))
  colnames(Y) <- paste(names[row(X1)[up]], names[col(X1)[up]], sep = " - ")
  Y[, colSums(Y != 0) > 0, drop = FALSE]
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
  what <- unique(match.arg(what, c("edges", "partial"), several.ok = TRUE))
  k <- length(what)
  defaults <- list(edges = c(main = "edges along the path", ylab = "edges"),
                   partial = c(main = "partial correlations", ylab = "partial correlation"))
  mains <- panel_titles(main, vapply(defaults[what], `[[`, "", "main"))
  ylabs <- panel_titles(ylab, vapply(defaults[what], `[[`, "", "ylab"))
  xlabs <- panel_titles(xlab, rep("rho (log scale)", k))
  dots <- list(...)
  if (!is.null(dots$log) && !grepl("x", dots$log) && is.null(xlab))
    xlabs[] <- "rho"
  old <- graphics::par(mfrow = c(1L, k))
  on.exit(graphics::par(old))
  s <- x$summary
  for (i in seq_len(k)) {
    base <- list(log = "x", las = 1, main = mains[i], xlab = xlabs[i], ylab = ylabs[i],
                 xlim = rev(range(x$rho)))
    if (what[i] == "edges") {
      graphics::par(mar = safe_mar(c(4.5, 4.5, 3, 1)))
      args <- utils::modifyList(c(list(x = s$rho, y = s$edges, type = "o", pch = 19), base),
                                dots)
      do.call(graphics::plot, args)
    } else {
      path_partial_panel(x, base, dots)
    }
  }
  invisible(x)
}

path_partial_panel <- function(x, base, dots) {
  Y <- path_partials(x)
  rho <- x$rho
  shown <- integer(0)
  right <- 1
  if (ncol(Y)) {
    last <- Y[which.min(rho), ]
    shown <- utils::head(order(-abs(last)), 5L)
    shown <- shown[last[shown] != 0]
    if (length(shown)) {
      lab <- fit_labels(colnames(Y)[shown], room = 0.3 * fig_inches()[1], cex = 0.65,
                        width = 24L)
      right <- lab$inches / line_inches() + 1
    }
  }
  graphics::par(mar = safe_mar(c(4.5, 4.5, 3, right)))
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
