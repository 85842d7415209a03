# The figures of a fit ("dornelt"), one function each: the support and the precision as
# matrix images, the estimated graph on a circle, and the duality gap trace of every
# screened block.  Each draws one panel into the current figure region; plot.dornelt()
# chooses and lays them out.

# A matrix drawn with image() so that it reads like the printed matrix: row 1 at the top,
# column 1 on the left, square cells.  Variable names (shortened to fit) label the axes
# when there are at most 30 variables, indices otherwise.  `key` reserves room on the
# right of the matrix for a colour key; `below` lines are left under it for a legend.
matrixImage <- function(M, col, zlim, main, key = FALSE, below = 1) {
  n <- nrow(M)
  frame <- matrixFrame(n, colnames(M), key, below)
  graphics::image(seq_len(n), seq_len(n), t(M[n:1, , drop = FALSE]), col = col,
                  zlim = zlim, axes = FALSE, xlab = "", ylab = "", asp = 1,
                  xlim = frame$xlim, ylim = frame$ylim, useRaster = n > 50)
  matrixAxes(frame, main)
}

# A matrix of many variables as the points of its entries: the entry [i, j] of value z
# (coloured as image() colours it, `col` over `zlim`) a square at column j, row i from
# the top, in the frame of matrixImage(), at least 0.015 inches wide so that a lone
# entry shows where a cell is under a pixel.
matrixPoints <- function(n, i, j, z, col, zlim, main, key = FALSE, below = 1) {
  frame <- matrixFrame(n, NULL, key, below)
  graphics::plot.new()
  graphics::plot.window(frame$xlim, frame$ylim, asp = 1)
  if (length(i)) {
    breaks <- seq(zlim[1], zlim[2], length.out = length(col) + 1L)
    k <- findInterval(z, breaks, rightmost.closed = TRUE, all.inside = TRUE)
    cell <- diff(graphics::grconvertX(c(0, 1), "user", "inches"))
    # a filled square (pch 15) of cex 1 is about 0.133 inches wide
    cex <- min(1, max(cell, 0.015) / 0.133)
    graphics::points(j, n + 1 - i, pch = 15, cex = cex, col = col[k])
  }
  matrixAxes(frame, main)
}

# The margins and the window of an n-by-n matrix panel (names label it up to 30
# variables), set on the device; matrixAxes() draws the title, labels and frame after.
matrixFrame <- function(n, names, key, below) {
  named <- !is.null(names) && n <= 30
  size <- if (n > 12) 0.6 else 0.8
  fin <- figInches()
  csi <- lineInches()
  if (named) {
    lab <- fitLabels(names, room = 0.22 * min(fin), cex = size)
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
  mar <- safeMar(c(below, lines, lines + 2, if (key) 3 else 1))
  graphics::par(mar = mar)
  right <- if (key) n + 0.5 + 0.16 * n else n + 0.5
  list(n = n, named = named, size = size, at = at, labels = labels, lines = lines,
       mar = mar, xlim = c(0.5, right), ylim = c(0.5, n + 0.5))
}

matrixAxes <- function(frame, main) {
  n <- frame$n
  at <- frame$at
  panelTitle(main, line = min(frame$mar[3] - 1.2, frame$lines + 0.6))
  # asp = 1 leaves the plot region larger than the matrix: the labels and the frame go
  # on the matrix's own edges, not on the region's.
  graphics::axis(3, at = at, labels = frame$labels, las = if (frame$named) 2 else 1,
                 tick = FALSE, pos = n + 0.5, mgp = c(3, 0.2, 0), cex.axis = frame$size)
  graphics::axis(2, at = n + 1 - at, labels = frame$labels, las = 1, tick = FALSE,
                 pos = 0.5, mgp = c(3, 0.3, 0), cex.axis = frame$size)
  graphics::rect(0.5, 0.5, n + 0.5, n + 0.5)
}

# Up to this many variables the matrix panels are images of every cell; beyond, a cell
# is under a pixel of a screen-sized panel (a raster would drop lone entries), and the
# panels draw the stored entries as points, never forming the p-by-p matrix.
imageLimit <- 250L

# A vertical colour key right of an n-by-n matrix image: the colours from zlim[1] at the
# bottom to zlim[2] at the top, and under it a white box for exact zeros when `zeros`.
colourKey <- function(n, col, zlim, zeros, clipped) {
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

# The support as a matrix image: edges black, the diagonal grey; with `truth`, found
# edges that are true black, false ones red, missed ones light blue, counted in the legend.
supportFigure <- function(x, truth = NULL, main = NULL) {
  if (nrow(x$support) > imageLimit) return(supportPoints(x, truth, main))
  sup <- graphOf(denseOf(x$support))
  n <- nrow(sup)
  M <- ifelse(sup, 2, 0)
  diag(M) <- 1
  if (is.null(main)) main <- sprintf("support: %d edges", sum(sup[upper.tri(sup)]))
  if (is.null(truth)) {
    col <- c("white", "grey70", "black")
    text <- c(sprintf("edge (%d)", sum(sup[upper.tri(sup)])), "diagonal")
    fill <- c("black", "grey70")
  } else {
    rates <- supportRates(sup, denseOf(truthGraph(truth)))          # validates truth
    g <- graphOf(denseOf(truthGraph(truth)))
    M[sup & !g] <- 3                                      # false edge
    M[!sup & g] <- 4                                      # missed edge
    col <- c("white", "grey70", "black", "red3", "lightskyblue")
    text <- supportKeys(rates)
    fill <- col[3:5]
  }
  cex <- 0.75
  rows <- legendRows(text, 0.9 * figInches()[1], cex)
  matrixImage(M, col = col, zlim = c(0, length(col) - 1), main = main,
               below = 0.6 + 1.1 * rows * cex)
  legendBelow(legend = text, fill = fill, border = "grey30", cex = cex,
               ncol = legendNcol(rows, length(text)), inset = 0)
}

# The graph a support is compared with: a fit's support, or the matrix given.
truthGraph <- function(truth) if (inherits(truth, "dornelt")) truth$support else truth

supportKeys <- function(rates)
  c(sprintf("true edge found (%d)", as.integer(rates[["tp"]])),
    sprintf("false edge (%d)", as.integer(rates[["fp"]])),
    sprintf("missed edge (%d)", as.integer(rates[["edges"]] - rates[["tp"]])))

# The support panel of many variables: the pairs as points (each at [i, j] and [j, i]),
# the diagonal a grey line, coloured as supportFigure() colours its cells.
supportPoints <- function(x, truth, main) {
  n <- nrow(x$support)
  e <- upperPairs(x$support)
  if (is.null(main)) main <- sprintf("support: %d edges", length(e$i))
  if (is.null(truth)) {
    col <- c("grey70", "black")
    z <- rep(2, length(e$i))
    text <- c(sprintf("edge (%d)", length(e$i)), "diagonal")
    fill <- c("black", "grey70")
  } else {
    tg <- truthGraph(truth)
    rates <- supportRates(x$support, tg)                  # validates truth
    g <- upperPairs(tg)
    found <- e$i + (e$j - 1) * as.double(n)
    true <- g$i + (g$j - 1) * as.double(n)
    missed <- !true %in% found
    z <- c(ifelse(found %in% true, 2, 3), rep(4, sum(missed)))
    e <- list(i = c(e$i, g$i[missed]), j = c(e$j, g$j[missed]))
    col <- c("grey70", "black", "red3", "lightskyblue")
    text <- supportKeys(rates)
    fill <- col[2:4]
  }
  cex <- 0.75
  rows <- legendRows(text, 0.9 * figInches()[1], cex)
  d <- seq_len(n)
  matrixPoints(n, c(d, e$i, e$j), c(d, e$j, e$i), c(rep(1, n), z, z), col = col,
               zlim = c(1, length(col)), main = main, below = 0.6 + 1.1 * rows * cex)
  legendBelow(legend = text, fill = fill, border = "grey30", cex = cex,
               ncol = legendNcol(rows, length(text)), inset = 0)
}

# The precision's structure, free of the variables' scales: the absolute partial
# correlations |X_ij| / sqrt(X_ii X_jj) as a matrix image with a colour key from 0 to the
# largest off-diagonal value (the unit diagonal clipped to it, marked + on the key); exact
# zeros white.
precisionFigure <- function(x, main = NULL) {
  if (nrow(x$precision) > imageLimit) return(precisionPoints(x, main))
  X <- denseOf(x$precision)
  M <- abs(partialOf(X))
  M[X == 0] <- 0
  n <- nrow(M)
  off <- row(M) != col(M)
  top <- if (n > 1) max(M[off]) else 0
  if (!(top > 0)) top <- max(M, 1)
  clipped <- any(M > top)
  M[M > top] <- top
  zeros <- any(M == 0)
  M[M == 0] <- NA                                         # exact zeros stay white
  if (is.null(main)) main <- "|partial correlation|"
  col <- grDevices::hcl.colors(64, "YlOrRd", rev = TRUE)
  matrixImage(M, col = col, zlim = c(0, top), main = main, key = TRUE)
  colourKey(n, col, c(0, top), zeros, clipped)
}

# The precision panel of many variables: the nonzero entries as points, coloured by
# |partial correlation| on the key of precisionFigure().
precisionPoints <- function(x, main) {
  X <- x$precision
  n <- nrow(X)
  e <- upperPairs(X)
  d <- sqrt(diag(X))
  z <- abs(entriesAt(X, e$i, e$j)) / (d[e$i] * d[e$j])
  top <- if (length(z)) max(z) else 0
  if (!(top > 0)) top <- 1
  clipped <- top < 1                                      # the unit diagonal
  z <- pmin(z, top)
  if (is.null(main)) main <- "|partial correlation|"
  col <- grDevices::hcl.colors(64, "YlOrRd", rev = TRUE)
  dg <- seq_len(n)
  matrixPoints(n, c(dg, e$i, e$j), c(dg, e$j, e$i), c(rep(top, n), z, z), col = col,
               zlim = c(0, top), main = main, key = TRUE)
  colourKey(n, col, c(0, top), length(e$i) < n * (n - 1) / 2, clipped)
}

# The estimated graph: nodes on a circle (node 1 at the top, clockwise), an edge for
# every pair of the support, its width following |partial correlation| and its colour
# the sign; undecided pairs dashed grey.
graphFigure <- function(x, main = NULL) {
  X <- x$precision
  n <- nrow(X)
  g <- upperPairs(x$support)
  key <- function(e) e$i + (e$j - 1) * as.double(n)
  u <- if (is.null(x$undecided)) list(i = integer(0), j = integer(0)) else upperPairs(x$undecided)
  decided <- !key(g) %in% key(u)
  e <- cbind(g$i[decided], g$j[decided])
  u <- cbind(u$i, u$j)
  d <- sqrt(diag(X))
  pc <- -entriesAt(X, e[, 1L], e[, 2L]) / (d[e[, 1L]] * d[e[, 2L]])
  big <- if (length(pc)) max(abs(pc)) else 0
  if (is.null(main)) main <- sprintf("graph: %d edges", length(g$i))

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
  lwdOf <- function(r) 0.8 + 4.2 * abs(r) / big
  cex <- 0.75
  rows <- legendRows(text, 0.95 * figInches()[1], cex, seg = 3)
  mar <- safeMar(c(0.8 + 1.1 * rows * cex, 0.5, 2.5, 0.5))
  graphics::par(mar = mar)
  graphics::plot.new()

  theta <- pi / 2 - 2 * pi * (seq_len(n) - 1) / n
  xy <- cbind(cos(theta), sin(theta))
  fin <- figInches()
  csi <- lineInches()
  sides <- c(fin[1] - (mar[2] + mar[4]) * csi, fin[2] - (mar[1] + mar[3]) * csi)
  labelled <- n <= 60
  radial <- n > 16
  reach <- 1.06
  if (labelled) {
    names <- colnames(X)
    if (is.null(names)) names <- as.character(seq_len(n))
    lab <- fitLabels(names, room = 0.25 * min(sides), cex = if (n > 20) 0.6 else 0.8)
    w <- graphics::strwidth(lab$labels, units = "inches", cex = lab$cex)
    h <- graphics::strheight("M", units = "inches", cex = lab$cex)
    # How far each label reaches from the centre, in user units at a window of
    # [-reach, reach] on the shorter side: it grows with the window, so iterate.
    c1 <- abs(xy[, 1])
    s1 <- abs(xy[, 2])
    for (it in 1:30) {
      upi <- 2 * reach / min(sides)                        # user units per inch
      if (radial) {
        farX <- c1 * (1.08 + w * upi) + s1 * h * upi / 2
        farY <- s1 * (1.08 + w * upi) + c1 * h * upi / 2
      } else {
        farX <- 1.08 * c1 + w * upi * (1 + c1) / 2
        farY <- 1.08 * s1 + h * upi * (1 + s1) / 2
      }
      need <- max(1.06, farX * min(sides) / sides[1], farY * min(sides) / sides[2]) + 0.02
      if (abs(need - reach) < 1e-4) break
      reach <- need
    }
  }
  graphics::plot.window(c(-reach, reach), c(-reach, reach), asp = 1)
  panelTitle(main)
  if (nrow(u))
    graphics::segments(xy[u[, 1], 1], xy[u[, 1], 2], xy[u[, 2], 1], xy[u[, 2], 2],
                       col = "grey60", lty = 2, lwd = 1)
  if (nrow(e)) {
    o <- order(abs(pc))                                   # strongest drawn last, on top
    e <- e[o, , drop = FALSE]
    pc <- pc[o]
    graphics::segments(xy[e[, 1], 1], xy[e[, 1], 2], xy[e[, 2], 1], xy[e[, 2], 2],
                       col = ifelse(pc > 0, pos, neg), lwd = lwdOf(pc))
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
  legendBelow(legend = text, cex = cex, ncol = legendNcol(rows, length(text)),
               col = c(pos, neg, if (nrow(u)) "grey60", rep("grey30", length(widths))),
               lty = c(1, 1, if (nrow(u)) 2, rep(1, length(widths))),
               lwd = c(2, 2, if (nrow(u)) 1, if (length(widths)) lwdOf(widths)),
               seg.len = 2.5)
}

# The trace of a fit as one table: the corrector call, the block it worked on, mu and
# the relative gap after it.  A trace without a block column (the older form, whose
# `relGap` is the whole problem's gap) starts a new block wherever mu rises, since mu
# only falls within a block.
traceTable <- function(tr) {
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
  # A sweep has no gap of its own: its largest change of the covariance stands in.
  gap <- pick("gap", "relGap")
  change <- pick("change")
  gap <- ifelse(is.na(gap), change, gap)
  data.frame(call = seq_len(n), block = block, mu = mu, gap = gap,
             zeroed = pick("zeroedGap"))
}

# Relative gap and barrier weight at every corrector call, one line of each per screened
# block (mu falls within a block and starts afresh at the next), and the native fit's
# zeroed gap, on which its rounds stop, where the trace has it.
traceFigure <- function(x, main = NULL, ...) {
  tr <- x$trace
  if (is.null(main))
    main <- if (!is.null(tr$phase) && all(tr$phase == "newton")) "Newton steps: the estimated gap"
            else if (!is.null(tr$phase) && all(tr$phase == "sweep"))
              "sweeps: the covariance's largest change"
            else if (!is.null(tr$phase) && !any(tr$phase == "barrier"))
              "sweeps, then Newton steps"
            else "gap and barrier weight"
  t <- traceTable(tr)
  # The certificate proves the gap to rounding and no further: the steps' estimates
  # below that floor are drawn on it, and the certified gap is a line.
  floor <- .Machine$double.eps
  for (v in c("gap", "zeroed")) t[[v]] <- ifelse(t[[v]] > 0 & t[[v]] < floor, floor, t[[v]])
  certified <- if (is.numeric(x$gap) && length(x$gap) == 1L && is.finite(x$gap))
    max(x$gap, floor) else NA_real_
  shown <- function(v) v[is.finite(v) & v > 0]
  positive <- c(shown(t$gap), shown(t$mu), shown(t$zeroed))
  if (length(positive)) positive <- c(positive, shown(certified))
  zeroed <- length(shown(t$zeroed)) > 0L
  graphics::par(mar = safeMar(c(4, 4.5, 5, 1)))
  if (length(positive) == 0L) {
    graphics::plot.new()
    panelTitle(main)
    graphics::text(0.5, 0.5, if (nrow(t)) "no positive gap to draw"
                             else "no rounds:\nsolved in closed form")
    return(invisible())
  }
  blocks <- unique(t$block)
  many <- length(blocks) > 1L
  cols <- if (many) grDevices::hcl.colors(length(blocks), "Dark 3") else "black"
  mucol <- if (many) cols else "grey40"
  steps <- !is.null(tr$phase) && all(tr$phase == "newton")
  sweepsOnly <- !is.null(tr$phase) && all(tr$phase == "sweep")
  args <- utils::modifyList(list(x = range(t$call), y = range(positive), type = "n",
                                 log = "y", las = 1, ylab = "",
                                 xlab = if (steps) "Newton step (blocks in turn)"
                                        else if (sweepsOnly) "sweep (blocks in turn)"
                                        else "round (blocks in turn)",
                                 xaxt = "n"),
                            list(...))
  do.call(graphics::plot, args)
  if (identical(args$xaxt, "n") && is.null(list(...)$xaxt)) {
    at <- unique(round(pretty(range(t$call))))
    graphics::axis(1, at = at[at >= 1 & at <= max(t$call)])
  }
  panelTitle(main, line = if (many) 3.4 else 3)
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
  if (is.finite(certified))
    graphics::abline(h = certified, col = "red3", lty = 3)
  # In the top margin, where the keys cannot hide a point.
  xmid <- graphics::grconvertX(0.5, "npc", "user")
  ytop <- graphics::grconvertY(1, "npc", "user")
  # Newton steps carry no barrier weight: the key names what the trace holds.
  barrier <- any(is.finite(t$mu) & t$mu > 0)
  newton <- !is.null(tr$phase) && any(tr$phase == "newton")
  sweep <- !is.null(tr$phase) && any(tr$phase == "sweep")
  gapKey <- if (sweepsOnly) "largest change of the covariance"
            else if (sweep && newton && !barrier) "change (sweeps), Newton estimate of the gap"
            else if (newton && !barrier) "Newton estimate of the relative gap" else "relative gap"
  proven <- if (is.finite(certified))
    sprintf("certified %s", if (x$gap <= floor) "gap: rounding" else
      sprintf("gap %s", format(x$gap, digits = 2)))
  keys <- data.frame(legend = c(gapKey, if (zeroed) "zeroed gap", if (barrier) "mu", proven),
                     lty = c(1, if (zeroed) 3, if (barrier) 2, if (!is.null(proven)) 3),
                     pch = c(19, if (zeroed) 2, if (barrier) 1, if (!is.null(proven)) NA),
                     col = c("black", if (zeroed) "black", if (barrier) "grey40",
                             if (!is.null(proven)) "red3"))
  graphics::legend(xmid, ytop, legend = keys$legend, lty = keys$lty,
                   pch = keys$pch, col = keys$col, bty = "n", horiz = TRUE,
                   xjust = 0.5, yjust = 0, xpd = NA, cex = 0.8,
                   text.width = 1.3 * graphics::strwidth(gapKey, cex = 0.8))
  if (many) {
    shown <- if (length(blocks) <= 6L) seq_along(blocks) else 1:5
    text <- c(sprintf("block %d", blocks[shown]),
              if (length(blocks) > 6L) sprintf("... (%d blocks)", length(blocks)))
    y2 <- graphics::grconvertY(graphics::grconvertY(ytop, "user", "inches") +
                                 1.1 * lineInches(), "inches", "user")
    graphics::legend(xmid, y2, legend = text, col = c(cols[shown], if (length(blocks) > 6L) NA),
                     lty = c(rep(1, length(shown)), if (length(blocks) > 6L) NA),
                     bty = "n", horiz = TRUE, xjust = 0.5, yjust = 0, xpd = NA,
                     cex = 0.7, seg.len = 1.2)
  }
  invisible()
}

