# A fit built by hand from a known model, so that every printed number is known.
handFit <- function(p = 20L) {
  sim <- dorneltSimulate(p, 10, "chain", seed = 1)
  structure(list(precision = sim$precision, covariance = sim$covariance, rho = 0.125,
                 gap = 3.5e-9, converged = TRUE, calls = 3L,
                 trace = data.frame(mu = 0.125 * c(1e-1, 1e-3, 1e-5),
                                    relGap = c(2e-2, 4e-5, 3.5e-9),
                                    seconds = c(0.25, 0.5, 0.75)),
                 objective = 12.345678901, support = sim$graph | diag(p) == 1),
            class = "dornelt")
}

handPath <- function() {
  fits <- list(handFit(), handFit())
  fits[[1]]$rho <- 0.5; fits[[2]]$converged <- FALSE; fits[[2]]$calls <- 7L
  structure(list(fits = fits, rho = c(0.5, 0.125),
                 summary = data.frame(rho = c(0.5, 0.125), edges = c(0L, 19L),
                                      gap = c(1e-9, 3.5e-9), seconds = c(0.5, 1.5))),
            class = "dorneltPath")
}

# The calls that a plot left in the display list of a fresh off-screen device, as
# name -> list of argument lists.
recorded <- function(draw) {
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  grDevices::dev.control("enable")
  draw()
  entries <- grDevices::recordPlot()[[1]]
  calls <- lapply(entries, function(e) as.list(e[[2]]))
  names(calls) <- vapply(calls, function(cl) {
    f <- cl[[1]]
    if (is.list(f) && !is.null(f$name)) f$name else ""
  }, "")
  list(calls = lapply(calls, `[`, -1), par = graphics::par(c("mfrow", "xlog", "ylog", "usr")))
}

test_that("print and summary return their argument invisibly and show the key numbers", {
  fit <- handFit()
  out <- capture.output(res <- withVisible(print(fit)))
  expect_false(res$visible)
  expect_identical(res$value, fit)
  expect_match(out, "p = 20", all = FALSE)
  expect_match(out, "rho = 0.125", all = FALSE)
  expect_match(out, "19 of 190 edges", all = FALSE)
  expect_match(out, "3.5e-09", all = FALSE)
  expect_match(out, "converged after 3 Newton steps", all = FALSE)

  s <- summary(fit)
  expect_s3_class(s, "summary.dornelt")
  expect_identical(s[c("p", "edges", "possible", "calls", "converged")],
                   list(p = 20L, edges = 19L, possible = 190L, calls = 3L,
                        converged = TRUE))
  expect_equal(s$seconds, 1.5, tolerance = 1e-12)
  out <- capture.output(res <- withVisible(print(s)))
  expect_false(res$visible)
  expect_identical(res$value, s)
  for (line in c("variables +20", "rho +0.125", "edges +19 of 190", "certified gap +3.5e-09",
                 "status +converged", "Newton steps +3", "objective +12.3456789",
                 "time \\(s\\) +1.5"))
    expect_match(out, line, all = FALSE)

  fit$converged <- FALSE; fit$calls <- 1L
  expect_output(print(fit), "not converged after 1 Newton step$")
  expect_output(print(summary(fit)), "status +not converged")
})

test_that("the support is drawn with row 1 at the top and the gap trace on a log axis", {
  fit <- handFit(6L)
  drawn <- recorded(function() expect_identical(plot(fit), fit))
  expect_identical(drawn$par$mfrow, c(1L, 1L))               # the layout is restored

  images <- drawn$calls[names(drawn$calls) == "C_image"]
  expect_length(images, 1)
  z <- images[[1]][[3]]                                      # colour index per cell
  n <- nrow(fit$support)
  shown <- t(z[, n:1])                                       # back to matrix orientation
  expect_identical(shown == 2, fit$support & row(shown) != col(shown))
  expect_true(all(diag(shown) == 1))

  expect_true(drawn$par$ylog)
  gapLine <- Filter(function(a) identical(a[[1]]$y, fit$trace$relGap),
                     drawn$calls[names(drawn$calls) == "C_plotXY"])
  expect_length(gapLine, 1)
  expect_true(all(fit$trace$relGap >= 10^drawn$par$usr[3] &
                  fit$trace$relGap <= 10^drawn$par$usr[4]))
})

test_that("against a true graph the support image tells found, false and missed edges", {
  fit <- handFit(6L)
  truth <- fit$support & row(fit$support) != col(fit$support)
  fit$support[1, 2] <- fit$support[2, 1] <- FALSE              # a missed edge
  fit$support[1, 6] <- fit$support[6, 1] <- TRUE               # a false one
  drawn <- recorded(function() plot(fit, truth = truth))
  shown <- t(drawn$calls[names(drawn$calls) == "C_image"][[1]][[3]][, 6:1])
  expected <- matrix(0, 6, 6)
  expected[truth] <- 2
  expected[cbind(c(1, 2, 1, 6), c(2, 1, 6, 1))] <- c(4, 4, 3, 3)
  diag(expected) <- 1
  expect_identical(shown, expected)
  legend <- unlist(lapply(drawn$calls[names(drawn$calls) == "C_text"], `[[`, 2))
  expect_true(all(c("true edge found (4)", "false edge (1)", "missed edge (1)") %in% legend))
  expect_error(recorded(function() plot(fit, truth = truth[-1, ])), "'truth'")
})

test_that("the |precision| image scales to the largest off-diagonal entry", {
  fit <- handFit(5L)
  drawn <- recorded(function() plot(fit, what = "precision"))
  z <- drawn$calls[names(drawn$calls) == "C_image"][[1]][[3]]
  shown <- t(z[, 5:1])
  ncol <- 64
  expect_identical(max(shown, na.rm = TRUE), ncol - 1)      # top darkest
  expect_identical(is.na(shown), fit$precision == 0)         # exact zeros left white
  expect_true(all(diag(shown) == ncol - 1))
})

test_that("a trace without a positive gap still draws both panels", {
  fit <- handFit(4L)
  fit$trace <- data.frame(mu = numeric(0), relGap = numeric(0), seconds = numeric(0))
  drawn <- recorded(function() plot(fit))
  expect_length(drawn$calls[names(drawn$calls) == "C_image"], 1)
  said <- unlist(lapply(drawn$calls[names(drawn$calls) == "C_text"], `[[`, 2))
  expect_match(said, "no rounds", all = FALSE)
})

test_that("path methods print the range, tabulate every fit and plot edges on log rho", {
  path <- handPath()
  out <- capture.output(res <- withVisible(print(path)))
  expect_false(res$visible)
  expect_identical(res$value, path)
  expect_match(out, "2 fits, p = 20, rho from 0.5 down to 0.125", all = FALSE)
  expect_match(out, "edges from 0 to 19", all = FALSE)

  s <- summary(path)
  expect_s3_class(s, "summary.dorneltPath")
  expect_identical(s$converged, c(TRUE, FALSE))
  expect_identical(s$calls, c(3L, 7L))
  expect_identical(as.data.frame(unclass(s))[names(path$summary)], path$summary)
  out <- capture.output(res <- withVisible(print(s)))
  expect_false(res$visible)
  expect_match(out, "^ *0.125 +19 ", all = FALSE)

  drawn <- recorded(function() expect_identical(plot(path), path))
  xy <- drawn$calls[names(drawn$calls) == "C_plotXY"][[1]][[1]]
  expect_equal(xy[c("x", "y")], list(x = path$summary$rho, y = path$summary$edges),
               tolerance = 0)
  expect_true(drawn$par$xlog)
  expect_equal(10^drawn$par$usr[1:2], rev(range(path$rho)), tolerance = 0.1)  # rho falls
})

test_that("the methods agree with a real fit and path", {
  sim <- dorneltSimulate(12, 100, "hub", hubs = 2, seed = 8)
  S <- stats::cov2cor(sim$S)
  fit <- dornelt(S, rho = 0.3)
  edges <- sum(fit$support[upper.tri(fit$support)])
  expect_output(print(fit), sprintf("%d of 66 edges", edges))
  expect_identical(summary(fit)$edges, edges)
  # the time of the whole fit, of which the steps are a part
  expect_identical(summary(fit)$seconds, fit$seconds)
  expect_gte(fit$seconds, sum(fit$trace$seconds) - 1e-3)
  drawn <- recorded(function() plot(fit, truth = sim$graph))
  shown <- t(drawn$calls[names(drawn$calls) == "C_image"][[1]][[3]][, 12:1])
  off <- row(shown) != col(shown)
  expect_identical(shown %in% c(2, 3) & off, fit$support & off)
  expect_identical(shown %in% c(2, 4) & off, sim$graph & off)

  path <- dorneltPath(S, nrho = 4)
  expect_output(print(path), "4 fits, p = 12")
  tab <- summary(path)
  expect_identical(tab$calls, vapply(path$fits, function(f) as.integer(f$calls), 1L))
  drawn <- recorded(function() plot(path))
  expect_true(drawn$par$xlog)
})

test_that("supportRates counts each off-diagonal pair once", {
  truth <- matrix(FALSE, 5, 5)
  truth[cbind(c(1, 2, 3), c(2, 3, 4))] <- TRUE
  truth <- truth | t(truth)
  est <- truth
  est[1, 2] <- est[2, 1] <- FALSE                            # one edge missed
  est[1, 5] <- est[5, 1] <- TRUE                             # one false edge
  est[5, 4] <- TRUE                                          # one-sided: still an edge
  diag(est) <- TRUE                                          # ignored
  expected <- c(tpr = 2 / 3, fpr = 2 / 7, tp = 2, fp = 2, edges = 3, nonedges = 7)
  expect_equal(supportRates(est, truth), expected, tolerance = 1e-12)
  expect_equal(supportRates(est * 0.5, truth * 1), expected, tolerance = 1e-12)
  fit <- handFit(5L); fit$support <- est
  expect_equal(supportRates(fit, truth), expected, tolerance = 1e-12)
  expect_equal(supportRates(truth, truth)[c("tpr", "fpr")], c(tpr = 1, fpr = 0))

  expect_error(supportRates(est, truth[-1, -1]), "same dimensions")
  expect_error(supportRates(est[, -1], truth), "square")
  expect_error(supportRates(est, "a"), "'truth'")
  expect_error(supportRates(replace(est, 1, NA), truth), "NA")
})

test_that("methods called on an object that is not a complete fit or path say so", {
  empty <- structure(list(), class = "dornelt")
  msg <- "the object is not a complete \"dornelt\" fit: `precision`, `support`"
  expect_error(print(empty), msg, fixed = TRUE)
  expect_error(summary(empty), msg, fixed = TRUE)
  cut <- handFit(4L)
  cut$support <- cut$support[-1, ]
  expect_error(print(cut), "`support` is missing or malformed", fixed = TRUE)
  cut <- handFit(4L)
  cut$objective <- NULL
  expect_output(print(cut), "p = 4")                   # print does not need it
  expect_error(summary(cut), "`objective` is missing or malformed", fixed = TRUE)
  path <- handPath()
  path$summary <- path$summary[1, ]
  for (bad in list(structure(list(), class = "dorneltPath"), path)) {
    expect_error(print(bad), "not a complete \"dorneltPath\"", fixed = TRUE)
    expect_error(summary(bad), "not a complete \"dorneltPath\"", fixed = TRUE)
  }
})

test_that("a gap below zero by rounding prints as zero, never as a negative number", {
  fit <- handFit()
  fit$gap <- -7.96e-17
  out <- capture.output(print(fit))
  expect_match(out[2], "^certified relative duality gap 0 \\(to rounding\\): converged")
  out <- capture.output(print(summary(fit)))
  expect_match(out, "certified gap +0 \\(to rounding\\)$", all = FALSE)
  expect_false(any(grepl("e-17", out)))

  path <- handPath()
  path$summary$gap <- c(-1e-16, -3e-17)
  expect_match(capture.output(print(path)), "largest gap 0 \\(to rounding\\),", all = FALSE)
  out <- capture.output(print(summary(path)))
  expect_length(grep("0 (to rounding)", out, fixed = TRUE), 2)
  expect_false(any(grepl("-", out, fixed = TRUE)))

  # far below zero the certificate is broken, and the print says so
  fit$gap <- -1e-3
  expect_output(print(fit), "below 0 by 0.001, beyond rounding: not a valid certificate")
  # a nonnegative gap prints as before
  expect_identical(formatGap(c(3.5e-9, 0), 3), c("3.5e-09", "0"))
})
