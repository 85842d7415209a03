# The fit's rules live in one native table (settings.h, status.h): R builds its control
# lists from it and reads the thread cap, the inverse tolerance and the stops' rank there.

test_that("every setting an entry reads is accepted at its bounds and refused just outside", {
  p <- smallProblem(4)
  S <- p$S
  calls <- list(
    newton = function(control)
      .Call("dorneltNewton", S, NULL, NULL, p$rho, NULL, control, PACKAGE = "Dornelt"),
    fit = function(control)
      .Call("dorneltFit", S, p$rho, p$rho, NULL, NULL, NULL, NULL, control, PACKAGE = "Dornelt"),
    barrier = function(control)
      .Call("dorneltBarrier", S, p$U, p$rho, control, NULL, PACKAGE = "Dornelt"))
  # The lists R passes, with no time allowed, so that a bound such as muDivisor = Inf
  # ends at once (maxSeconds = Inf, a bound of its own, runs the tiny fit out).
  base <- list(newton = Dornelt:::newtonControl(20L, 1L, 0),
               fit = Dornelt:::fitControl(20L, 1L, 0, 1e-7),
               barrier = Dornelt:::barrierControl(1e-7, 0, 20L, 0))
  table <- Dornelt:::settingTable()
  expect_false(anyDuplicated(table$name) > 0)
  outside <- function(bound, side, integral) {
    if (!is.finite(bound)) return(NULL)
    bound + side * (if (integral) 1 else max(abs(bound), 1e-300) / 2)
  }
  for (entry in names(calls)) {
    rows <- table[table[[entry]], , drop = FALSE]
    # R's list holds every setting the entry reads, and nothing else
    expect_setequal(names(base[[entry]]), rows$name)
    for (name in rows$name) {
      r <- table[name, ]
      at <- function(x) replace(base[[entry]], name, x)
      info <- paste(entry, name)
      for (x in c(r$lower, r$upper)) expect_error(calls[[entry]](at(x)), NA, info = info)
      refused <- c(outside(r$lower, -1, r$integral), outside(r$upper, 1, r$integral),
                   if (r$integral) r$lower + 0.5, NaN)
      for (x in refused)
        expect_error(calls[[entry]](at(x)), sprintf("'%s' = .* is out of range", name),
                     info = paste(info, x))
    }
    expect_error(calls[[entry]](base[[entry]][-1L]), "is missing")
  }
  # the fixed rules are no entry's setting
  fixed <- table$name[!(table$newton | table$fit | table$barrier)]
  expect_true(all(c("inverseTolerance", "startFloor", "startReach") %in% fixed))
  for (entry in names(calls))
    expect_error(calls[[entry]](c(base[[entry]], list(startReach = 0.9))),
                 "unknown setting 'startReach'")
})

test_that("the user's budget and threads are bounded by the native settings' ranges", {
  table <- Dornelt:::settingTable()
  S <- dorneltSimulate(p = 6, n = 40, seed = 1)$S
  top <- table["maxSteps", "upper"]
  expect_true(dornelt(S, 0.15, maxCalls = top)$converged)
  expect_error(dornelt(S, 0.15, maxCalls = top + 1), "maxCalls")
  cap <- as.integer(table["threads", "upper"])
  # no limit of the session in the way (R CMD check's cores, OMP_THREAD_LIMIT)
  old <- Sys.getenv(c("_R_CHECK_LIMIT_CORES_", "OMP_THREAD_LIMIT"), unset = NA)
  on.exit(for (v in names(old)) if (is.na(old[[v]])) Sys.unsetenv(v) else
    do.call(Sys.setenv, as.list(old[v])))
  Sys.setenv("_R_CHECK_LIMIT_CORES_" = "false")
  Sys.unsetenv("OMP_THREAD_LIMIT")
  expect_warning(used <- Dornelt:::checkThreads(cap + 1L), sprintf("%d threads are used", cap),
                 class = "dorneltThreadsCapped")
  expect_identical(used, cap)
  expect_warning(Dornelt:::checkThreads(cap), NA)
  # the verbs' default tol is the table's, the one below which the sweeps go on to an
  # exact pair
  expect_identical(eval(formals(dornelt)$tol), table["tol", "default"])
})

test_that("the stops' rank of the native table decides a fit's stop", {
  ranks <- Dornelt:::statusTable()
  expect_identical(Dornelt:::rankedStops(), c("interrupted", "maxSeconds", "maxCalls", "stalled"))
  expect_true(all(ranks[c("converged", "failed", "badStart", "noStart"), "rank"] == 0L))
  # Two blocks that stopped short for different reasons: the fit takes the lower rank,
  # whichever the table says that is.
  S <- dorneltSimulate(p = 8, n = 40, seed = 1)$S
  twoStops <- function(orig) function(...) {
    r <- orig(...)
    r$status <- c("stalled", "maxCalls")
    r
  }
  fitStatus <- function()
    suppressWarnings(withBinding("solveBlocks", twoStops, dornelt(S, 0.1, maxCalls = 1)$status))
  expect_identical(fitStatus(), "maxCalls")
  swapped <- function(orig) function() {
    t <- orig()
    t[c("stalled", "maxCalls"), "rank"] <- t[c("maxCalls", "stalled"), "rank"]
    t
  }
  expect_identical(withBinding("statusTable", swapped, fitStatus()), "stalled")
})

test_that("the corrector and the certificate take an inverse by the one native tolerance", {
  p <- smallProblem(5)
  tolerance <- Dornelt:::settingValue("inverseTolerance")
  scale <- norm(p$X, "1") * norm(p$U, "1")
  for (f in c(0.5, 2)) {
    X <- p$X
    X[1, 1] <- X[1, 1] + f * tolerance * scale / p$U[1, 1]  # max |X U - I| near f * tolerance
    cert <- certifyFit(p$S, p$rho, p$U, X)
    step <- function() bcdStep(p$S, p$U, X, rho = p$rho, mu = 1e-3)
    if (f < 1) {
      expect_false(any(grepl("inverse", cert$problem)), info = f)
      expect_error(step(), NA)
    } else {
      expect_match(paste(cert$problem, collapse = "; "), "inverse", info = f)
      expect_error(step(), sprintf("%g \\* \\|\\|X\\|\\|_1", tolerance))
    }
  }
})
