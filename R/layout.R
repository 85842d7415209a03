# Layout shared by the figures of fits, paths and selections: what a figure reads off a
# fit (its graph, its partial correlations), labels shortened to the room there is,
# margins sized from the device, panel titles, and legends below the plot region.  Base
# graphics only; every figure sizes its margins from the device, so long variable names
# are shortened instead of making the margins too large.

# The graph of a logical or numeric matrix: symmetric, diagonal FALSE (older fits carry
# a TRUE diagonal in their support).
graphOf <- function(g) {
  if (is.numeric(g)) g <- g != 0
  g <- g | t(g)
  g[is.na(g)] <- FALSE
  diag(g) <- FALSE
  g
}

# Partial correlations -X_ij / sqrt(X_ii X_jj), unit diagonal.
partialOf <- function(X) {
  d <- sqrt(diag(X))
  P <- -X / outer(d, d)
  diag(P) <- 1
  P
}

# Names shortened to `width` characters.  A long name keeps its head and its last few
# characters (generated names often differ only at the end); labels that still collide
# get their index appended.
shortLabels <- function(x, width = 16L) {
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
fitLabels <- function(labels, room, cex = 0.8, width = 16L) {
  labs <- shortLabels(labels, width)
  widest <- function(l, cex) max(0, graphics::strwidth(l, units = "inches", cex = cex))
  while (widest(labs, cex) > room && cex > 0.5) cex <- cex - 0.05
  while (widest(labs, cex) > room && width > 4L) {
    width <- width - 2L
    labs <- shortLabels(labels, width)
  }
  list(labels = labs, cex = cex, inches = widest(labs, cex))
}

# Size in inches of the current figure region, and the height of a margin line.
figInches <- function() graphics::par("fin")
lineInches <- function() graphics::par("csi")

# Margins (in lines) with the plot region kept at least `keep` of the figure each way.
safeMar <- function(mar, keep = 0.3) {
  fin <- figInches()
  csi <- lineInches()
  for (k in list(c(1L, 3L), c(2L, 4L))) {
    avail <- (1 - keep) * fin[if (k[1] == 1L) 2L else 1L] / csi
    total <- sum(mar[k])
    if (total > avail) mar[k] <- mar[k] * avail / total
  }
  mar
}

# Titles (or axis labels) of k panels from a user's `main` (or `xlab`, `ylab`: `name`
# says which): NULL keeps every default, a single title goes to the first panel, k titles
# go one to a panel.  A list of k, NULL where the panel keeps its figure's default (NA).
panelTitles <- function(main, k, name = "main") {
  if (is.null(main)) return(vector("list", k))
  main <- as.character(main)
  if (length(main) == 1L) main <- c(main, rep(NA, k - 1L))
  if (length(main) != k)
    stopWith("dorneltInvalidArgument",
             sprintf("`%s` must be NULL, one title, or %d titles (one per panel)", name, k))
  lapply(main, function(m) if (is.na(m)) NULL else m)
}

# A panel title, set smaller when the figure is too narrow for it.
panelTitle <- function(main, ...) {
  cex <- graphics::par("cex.main")
  w <- graphics::strwidth(main, units = "inches", cex = cex, font = graphics::par("font.main"))
  room <- 0.95 * figInches()[1]
  if (w > room) cex <- max(0.6, cex * room / w)
  graphics::title(main = main, cex.main = cex, ...)
}

# A legend centred below the plot region, in the bottom margin.
legendBelow <- function(...) {
  x <- graphics::grconvertX(0.5, "npc", "user")
  y <- graphics::grconvertY(0, "npc", "user")
  graphics::legend(x, y, xjust = 0.5, yjust = 1, xpd = NA, bty = "n", ...)
}

# Rows a legend of these entries takes below a plot region `width` inches wide: legend()
# gives every column the width of the widest entry, so as many columns as fit that way.
legendRows <- function(text, width, cex, seg = 2) {
  w <- max(graphics::strwidth(text, units = "inches", cex = cex)) +
    (seg + 1.5) * graphics::strwidth("m", units = "inches", cex = cex)
  cols <- max(1L, min(length(text), floor(width / w)))
  as.integer(ceiling(length(text) / cols))
}

legendNcol <- function(rows, entries) as.integer(ceiling(entries / rows))

# The corner of the plot region ("topright", "topleft", "bottomright", "bottomleft", in
# that order of preference) whose legend box, for the arguments `...` of legend(), covers
# the fewest points of the curves: each curve a list of x and y in user coordinates,
# followed along its segments at 50 points each, so that a line crossing the box counts
# as well as its points.  The box and the points are compared in npc, which the log axes
# do not bend.
legendCorner <- function(curves, ...) {
  u <- graphics::par("usr")
  npc <- function(v, k, log) ((if (log) log10(v) else v) - u[k]) / (u[k + 1L] - u[k])
  along <- function(v) {
    if (length(v) < 2L) return(v)
    t <- seq(0, 1, length.out = 50L)
    c(vapply(seq_len(length(v) - 1L), function(i) v[i] + t * (v[i + 1L] - v[i]), t))
  }
  pts <- lapply(curves, function(cv) {
    ok <- is.finite(cv$x) & is.finite(cv$y)
    list(x = along(npc(cv$x[ok], 1L, graphics::par("xlog"))),
         y = along(npc(cv$y[ok], 3L, graphics::par("ylog"))))
  })
  px <- unlist(lapply(pts, `[[`, "x"))
  py <- unlist(lapply(pts, `[[`, "y"))
  corners <- c("topright", "topleft", "bottomright", "bottomleft")
  covered <- vapply(corners, function(where) {
    r <- graphics::legend(where, bty = "n", plot = FALSE, ...)$rect
    x0 <- (r$left - u[1]) / (u[2] - u[1])
    x1 <- (r$left + r$w - u[1]) / (u[2] - u[1])
    y1 <- (r$top - u[3]) / (u[4] - u[3])
    y0 <- (r$top - r$h - u[3]) / (u[4] - u[3])
    sum(px >= x0 & px <= x1 & py >= y0 & py <= y1)
  }, 0)
  corners[which.min(covered)]
}
