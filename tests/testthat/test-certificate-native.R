# The certificate's native passes against the plain R reference (helper-certificate-
# reference.R): the same proofs, support, undecided pairs and precision, bit for bit, and
# the same statistics up to the order of their sums.

native_cases <- function() {
  dense_inverse <- function(U) {
    X <- solve(U)
    (X + t(X)) / 2
  }
  # The fit's covariance with its dense inverse, or (exact) with the fit's own precision:
  # a pair on the bounds of its box, which the radius from the optimality conditions
  # takes.
  pair_of <- function(S, fit, rho = fit$rho, zero = fit$zero, exact = FALSE) {
    U <- unname(fit$covariance)
    list(S = unname(S), rho = rho, U = U,
         X = if (exact) unname(fit$precision) else dense_inverse(U),
         zero = if (is.null(zero)) NULL else unname(zero))
  }
  mt <- stats::cor(datasets::mtcars)
  sw <- stats::cor(datasets::swiss)
  cases <- list()
  # Under-converged: a large gap leaves entries undecided.
  cases[["scalar rho, loose"]] <- pair_of(mt, suppressWarnings(
    dornelt(mt, 0.1, maxCalls = 2L)))
  cases[["scalar rho, tight"]] <- pair_of(mt, dornelt(mt, 0.2, tol = 1e-10))
  R <- matrix(0.08, 6, 6)
  R[1, 2] <- R[2, 1] <- R[3, 5] <- R[5, 3] <- 0
  R[4, 6] <- R[6, 4] <- 0.3
  cases[["per-entry rho with unpenalised entries"]] <- pair_of(sw, dornelt(sw, R, tol = 1e-9))
  cases[["unpenalised diagonal"]] <- pair_of(mt, dornelt(mt, 0.15, penalizeDiagonal = FALSE,
                                                         tol = 1e-8))
  zero <- rbind(c(1, 2), c(3, 4), c(1, 5))
  cases[["entries held at zero"]] <- pair_of(mt, dornelt(mt, 0.05, zero = zero, tol = 1e-8))
  cases[["raw covariance"]] <- pair_of(stats::cov(datasets::state.x77),
                                       dornelt(stats::cov(datasets::state.x77), 1, tol = 1e-9))
  # A screened fit of two unrelated data sets, their variables interleaved: U and X are
  # block-diagonal up to the order, and certified block by block.
  B <- matrix(0, 17, 17)
  B[1:11, 1:11] <- mt
  B[12:17, 12:17] <- sw
  mix <- c(rbind(1:6, 12:17), 7:11)
  B <- B[mix, mix]
  cases[["screened, block-diagonal"]] <- pair_of(B, dornelt(B, 0.3, tol = 1e-10))
  cases[["screened, block-diagonal"]]$byBlock <- TRUE
  out <- cases[["scalar rho, tight"]]
  i <- 2L
  j <- 5L
  out$U[i, j] <- out$U[j, i] <- out$S[i, j] + sign(out$U[i, j] - out$S[i, j]) * (0.2 + 1e-6)
  out$X <- dense_inverse(out$U)
  cases[["a pair outside the box"]] <- out
  # A `zero` on one side only: the precision is not symmetric and is factored on a copy.
  one <- cases[["entries held at zero"]]
  one$zero[2, 1] <- one$zero[4, 3] <- FALSE
  cases[["entries held at zero on one side"]] <- one
  # Exact pairs: the fit's precision, with exact zeros, and its covariance on the bounds.
  cases[["exact, scalar rho"]] <- pair_of(mt, dornelt(mt, 0.3), exact = TRUE)
  cases[["exact, per-entry rho with unpenalised entries"]] <-
    pair_of(sw, dornelt(sw, R, tol = 1e-9), exact = TRUE)
  cases[["exact, unpenalised diagonal"]] <-
    pair_of(mt, dornelt(mt, 0.15, penalizeDiagonal = FALSE, tol = 1e-8), exact = TRUE)
  cases[["exact, entries held at zero"]] <-
    pair_of(mt, dornelt(mt, 0.05, zero = zero, tol = 1e-8), exact = TRUE)
  cases[["exact, raw covariance"]] <-
    pair_of(stats::cov(datasets::state.x77), dornelt(stats::cov(datasets::state.x77), 0.1),
            exact = TRUE)
  cases[["exact, screened"]] <- pair_of(B, dornelt(B, 0.3, tol = 1e-10), exact = TRUE)
  cases[["exact, screened"]]$byBlock <- TRUE
  # An exact pair with one entry of U moved off its bound by 1e-9, far beyond rounding:
  # the conditions fail and the gap's radius stands.
  moved <- cases[["exact, scalar rho"]]
  k <- which(moved$X != 0 & row(moved$X) > col(moved$X), arr.ind = TRUE)[1L, ]
  shift <- sign(moved$X[k[1], k[2]]) * 1e-9
  moved$U[k[1], k[2]] <- moved$U[k[2], k[1]] <- moved$U[k[1], k[2]] - shift
  cases[["exact, an entry moved off its bound"]] <- moved
  cases
}

test_that("the native certificate makes the reference's decisions on every kind of pair", {
  cases <- native_cases()
  for (name in names(cases)) {
    p <- cases[[name]]
    X0 <- p$X + 0
    ct <- certifyFit(p$S, p$rho, p$U, p$X, zero = p$zero)
    ref <- certify_reference(p$S, p$rho, p$U, p$X, p$zero)
    expect_identical(ct$valid, ref$valid, info = name)
    for (m in c("support", "undecided", "precision"))
      expect_identical(ct[[m]], ref[[m]], info = paste(name, m))
    for (m in c("provenZero", "provenNonzero", "undecidedPairs"))
      expect_identical(ct[[m]], as.integer(ref[[m]]), info = paste(name, m))
    # Factored block by block, the log determinants are rounded otherwise than the
    # reference's whole factors: the gap then agrees to rounding on the scale of the
    # objective (relative to a gap of 1e-10, 1e-5 where long double is double, as under
    # valgrind), and the radii, which grow with its square root, to half that.
    gapTol <- if (isTRUE(p$byBlock)) 1e-13 * max(1, abs(ref$objective)) / ref$absGap else 0
    expect_equal(ct$objective, ref$objective, tolerance = 1e-12, info = paste(name, "objective"))
    # The radius from the conditions is linear in the residual, which by blocks is summed
    # in another order: it agrees to 1e-12 either way.
    for (m in c("absGap", "delta", "nonzeroBound", "deltaGap", "deltaKkt")) {
      tol <- if (m %in% c("delta", "nonzeroBound") && ref$radius == "conditions") 0 else gapTol
      expect_equal(ct[[m]], ref[[m]], tolerance = max(1e-12, tol), info = paste(name, m))
    }
    expect_identical(ct$radius, ref$radius, info = name)
    expect_identical(p$X, X0, info = name)  # the precision is factored in place, not X
  }
  # The table reaches each branch it is there for.
  ct <- lapply(cases, function(p) certifyFit(p$S, p$rho, p$U, p$X, zero = p$zero))
  expect_gt(ct[["scalar rho, loose"]]$undecidedPairs, 0L)
  expect_gt(ct[["scalar rho, tight"]]$provenNonzero, 0L)
  expect_false(ct[["a pair outside the box"]]$valid)
  expect_match(ct[["a pair outside the box"]]$problem, "outside the box", all = FALSE)
  expect_true(all(ct[["entries held at zero"]]$support[cbind(c(1, 3, 1), c(2, 4, 5))] == FALSE))
  # Every exact pair is certified by the conditions; the dense inverses and the moved
  # entry are not.
  radius <- vapply(ct, `[[`, "", "radius")
  exact <- grepl("^exact, ", names(ct)) & names(ct) != "exact, an entry moved off its bound"
  expect_true(all(radius[exact] == "conditions"),
              label = paste(names(ct)[exact], collapse = ", "))
  expect_true(all(radius[!exact] == "gap"))
  expect_true(all(is.infinite(vapply(ct[!exact], `[[`, 0, "deltaKkt"))))
})

test_that("the native move onto the bounds is the reference's on every kind of pair", {
  cases <- native_cases()
  for (name in names(cases)) {
    p <- cases[[name]]
    n <- nrow(p$S)
    dd <- 1 / sqrt(diag(p$U))
    R <- if (length(p$rho) == 1L) matrix(p$rho, n, n) else p$rho
    Z <- if (is.null(p$zero)) matrix(FALSE, n, n) else p$zero
    kappa <- certificate_kappa(p$U, dd)
    mv <- optimalityMove(p$S, p$rho, p$U, p$X, p$zero, dd, kappa)
    ref <- conditions_reference(p$S, R, p$U, p$X, Z, dd, 8 * n * kappa)
    # The same terms summed in the same order: the same bits.
    expect_identical(mv, ref, info = name)
  }
  # The dense inverse has no entry at zero, so each of its entries inside the box is a
  # move of its whole slack; a held entry on one side only is an asymmetry.
  p <- cases[["scalar rho, tight"]]
  mv <- optimalityMove(p$S, p$rho, p$U, p$X, NULL, 1 / sqrt(diag(p$U)),
                       certificate_kappa(p$U))
  expect_false(mv$holds)
  expect_gt(mv$off, 0)
  p <- cases[["entries held at zero on one side"]]
  expect_identical(optimalityMove(p$S, p$rho, p$U, p$X, p$zero, 1 / sqrt(diag(p$U)),
                                  certificate_kappa(p$U))$asymmetric, 2)
  p <- cases[["exact, an entry moved off its bound"]]
  mv <- optimalityMove(p$S, p$rho, p$U, p$X, NULL, 1 / sqrt(diag(p$U)),
                       certificate_kappa(p$U))
  expect_identical(mv$off, 2)
  expect_gt(mv$max, 0.99e-9 / max(diag(p$U)))
  expect_error(.Call("dorneltCertConditions", p$S, p$rho, p$U, p$X, NULL, 1, 8,
                     PACKAGE = "Dornelt"), "'dd' must be a double vector")
})

test_that("the native residual and sums are those of the whole matrices", {
  p <- native_cases()[["raw covariance"]]
  dd <- 1 / sqrt(diag(p$U))
  res <- inverseResidual(p$U, p$X, dd)
  E <- p$X %*% p$U - diag(nrow(p$U))
  expect_equal(res$max, max(abs(E)), tolerance = 1e-12)
  expect_equal(res$frobenius, sqrt(sum((E * outer(1 / dd, dd))^2)), tolerance = 1e-12)
  expect_identical(res$scale, norm(p$X, "1") * norm(p$U, "1"))
  terms <- primalTerms(p$S, p$rho, p$X, p$U)
  dX <- sqrt(diag(p$X))
  expect_equal(unlist(terms), c(inner = sum(p$S * p$X), pen = sum(p$rho * abs(p$X)),
                                absInner = sum(abs(p$S * p$X)),
                                chol = sum(abs(p$U) * outer(dX, dX))), tolerance = 1e-14)
  # Arguments the entries cannot read are R errors, not crashes.
  expect_error(.Call("dorneltCertKeep", p$S, p$rho, p$U, p$X[1:2, 1:2], NULL, dX, dd,
                     c(0, 0), NULL, NULL, PACKAGE = "Dornelt"), "'X' must be of order")
  expect_error(.Call("dorneltCertChanged", p$S, p$rho, p$U, p$X, NULL, dX, dd, c(0, 0), 0,
                     PACKAGE = "Dornelt"), "'after' must be a double vector of length 2")
  expect_error(certifyFit(p$S, p$rho, p$U, p$X, zero = matrix(NA, nrow(p$S), nrow(p$S))),
               "must not contain NA")
})

test_that("a block-diagonal pair is factored block by block, with the blocks of both matrices", {
  p <- native_cases()[["screened, block-diagonal"]]
  n <- nrow(p$U)
  b <- certBlocks(p$U, p$X)
  expect_false(is.null(b))
  # Blocks are components of the pattern of U and X: no entry couples two of them.
  count <- b[1L]
  label <- integer(n)
  for (k in seq_len(count)) label[b[count + 3L + seq.int(b[1L + k], b[2L + k] - 1L)] + 1L] <- k
  expect_true(all(label > 0L))
  expect_true(all(p$U[outer(label, label, "!=")] == 0 & p$X[outer(label, label, "!=")] == 0))
  # Here the two data sets, interleaved.
  expect_identical(label, c(rep(1:2, 6), rep(1L, 5)))
  dd <- 1 / sqrt(diag(p$U))
  expect_equal(cholLogDet(p$U, b), cholLogDet(p$U), tolerance = 1e-14)
  expect_equal(cholLogDet(p$X, b), cholLogDet(p$X), tolerance = 1e-14)
  expect_equal(.Call("dorneltFactor", p$U, dd, 1L, b, PACKAGE = "Dornelt"),
               .Call("dorneltFactor", p$U, dd, 1L, NULL, PACKAGE = "Dornelt"), tolerance = 1e-13)
  expect_equal(inverseResidual(p$U, p$X, dd, b), inverseResidual(p$U, p$X, dd),
               tolerance = 1e-12)
  # An entry of X that couples two blocks of U joins them, and the residual sees it.
  i <- which(label == 1L)[1L]
  j <- which(label == 2L)[1L]
  q <- p
  q$X[i, j] <- q$X[j, i] <- 1e-3
  ct <- certifyFit(q$S, q$rho, q$U, q$X)
  expect_false(ct$valid)
  expect_match(ct$problem, "X is not the inverse of U", all = FALSE)
  # One block, or a largest block of over 1/sqrt(2) of the variables: the whole is factored.
  expect_null(certBlocks(diag(4), diag(4) + 0.1))
  expect_null(certBlocks(diag(c(1, 1, 1, 1)) + rbind(c(0, .1, .1, 0), c(.1, 0, .1, 0),
                                                     c(.1, .1, 0, 0), 0), diag(4)))
  # Blocks that do not describe the matrix are R errors.
  bad <- b
  bad[length(bad)] <- bad[length(bad) - 1L]  # not a permutation
  expect_error(cholLogDet(p$U, bad), "does not describe blocks of order 17")
  expect_error(inverseResidual(p$U, p$X, dd, b[-1L]), "does not describe blocks")
  expect_error(cholLogDet(p$U, as.double(b)), "integer vector")
})

test_that("the masks from the precision are those from X, at any radii", {
  # The certificate forms each precision from X with no mask and the masks last, from the
  # precision, once X is gone: the decision must not see the difference.  Radii from
  # none proven to all, through those of the fit, so that both tests settle entries.
  cases <- native_cases()
  for (name in names(cases)) {
    p <- cases[[name]]
    n <- nrow(p$S)
    dd <- 1 / sqrt(diag(p$U))
    d <- sqrt(diag(p$X))
    ct <- certifyFit(p$S, p$rho, p$U, p$X, zero = p$zero)
    radii <- list(c(delta = Inf, bound = Inf), c(delta = 0, bound = 0),
                  c(delta = ct$delta, bound = ct$nonzeroBound),
                  c(delta = 1e3 * ct$delta, bound = 1e3 * ct$nonzeroBound),
                  c(delta = 1e-3 * ct$delta, bound = 1e-3 * ct$nonzeroBound),
                  c(delta = 0.05, bound = 0.5))
    keeps <- list()
    for (k in seq_along(radii)) {
      rad <- radii[[k]]
      info <- paste(name, k)
      fromX <- decideSupport(p$S, p$rho, p$U, p$X, p$zero, d, dd, rad)
      sp <- keptPrecision(p$S, p$rho, p$U, p$X, p$zero, d, dd, rad)
      P <- p$X * fromX$keep
      diag(P) <- diag(p$X)
      expect_identical(sp$precision, P, info = info)
      expect_identical(decideSupport(p$S, p$rho, p$U, sp$precision, p$zero, d, dd, rad),
                       fromX, info = info)
      keeps[[k]] <- fromX$keep
    }
    for (a in seq_along(radii)) for (b in seq_along(radii))
      expect_identical(keptChanges(p$S, p$rho, p$U, p$X, p$zero, d, dd, radii[[a]], radii[[b]]),
                       as.double(sum(keeps[[a]] != keeps[[b]])), info = paste(name, a, b))
  }
  # The radii reach keeps that differ, as a second pass that settles more would.
  p <- cases[["scalar rho, tight"]]
  dd <- 1 / sqrt(diag(p$U))
  d <- sqrt(diag(p$X))
  expect_gt(keptChanges(p$S, p$rho, p$U, p$X, NULL, d, dd, c(delta = Inf, bound = Inf),
                        c(delta = 0, bound = 0)), 0)
})

test_that("a fit hands X over to the certificate, which lets it go", {
  p <- native_cases()[["scalar rho, tight"]]
  held <- holdMatrix(p$X)
  ct <- certifyHeld(p$S, p$rho, p$U, held)
  expect_false(exists("X", envir = held, inherits = FALSE))
  expect_identical(ct, certifyFit(p$S, p$rho, p$U, p$X))
})
