# The native certificate (dorneltCertify) against the plain R reference (helper-
# certificate-reference.R): the same proofs, support, undecided pairs and precision, bit
# for bit, and the same statistics up to the order of their sums.

nativeCases <- function() {
  denseInverse <- function(U) {
    X <- solve(U)
    (X + t(X)) / 2
  }
  # The fit's covariance with its dense inverse, or (exact) with the fit's own precision:
  # a pair on the bounds of its box, which the radius from the optimality conditions
  # takes.
  pairOf <- function(S, fit, rho = fit$rho, zero = fit$zero, exact = FALSE) {
    U <- unname(fit$covariance)
    list(S = unname(S), rho = rho, U = U,
         X = if (exact) unname(fit$precision) else denseInverse(U),
         zero = if (is.null(zero)) NULL else unname(zero))
  }
  mt <- stats::cor(datasets::mtcars)
  sw <- stats::cor(datasets::swiss)
  cases <- list()
  # Under-converged: six corrector steps along a falling mu leave a gap of 1.6e-6, large
  # enough that some entries stay undecided (the fit itself is exact in its first call).
  U <- unname(mt) + diag(0.05, nrow(mt))
  X <- NULL
  for (k in 1:6) {
    st <- bcdStep(unname(mt), U, X, rho = 0.1, mu = 0.1 * 10^-k, tol = -Inf, incremental = TRUE)
    U <- st$Uk
    X <- st$Xk
  }
  cases[["scalar rho, loose"]] <- list(S = unname(mt), rho = 0.1, U = U, X = denseInverse(U))
  cases[["scalar rho, tight"]] <- pairOf(mt, dornelt(mt, 0.2, tol = 1e-10))
  R <- matrix(0.08, 6, 6)
  R[1, 2] <- R[2, 1] <- R[3, 5] <- R[5, 3] <- 0
  R[4, 6] <- R[6, 4] <- 0.3
  cases[["per-entry rho with unpenalised entries"]] <- pairOf(sw, dornelt(sw, R, tol = 1e-9))
  cases[["unpenalised diagonal"]] <- pairOf(mt, dornelt(mt, 0.15, penalizeDiagonal = FALSE,
                                                         tol = 1e-8))
  zero <- rbind(c(1, 2), c(3, 4), c(1, 5))
  cases[["entries held at zero"]] <- pairOf(mt, dornelt(mt, 0.05, zero = zero, tol = 1e-8))
  cases[["raw covariance"]] <- pairOf(stats::cov(datasets::state.x77),
                                       dornelt(stats::cov(datasets::state.x77), 1, tol = 1e-9))
  # A screened fit of two unrelated data sets, their variables interleaved: U and X are
  # block-diagonal up to the order, and certified block by block.
  B <- matrix(0, 17, 17)
  B[1:11, 1:11] <- mt
  B[12:17, 12:17] <- sw
  mix <- c(rbind(1:6, 12:17), 7:11)
  B <- B[mix, mix]
  cases[["screened, block-diagonal"]] <- pairOf(B, dornelt(B, 0.3, tol = 1e-10))
  cases[["screened, block-diagonal"]]$byBlock <- TRUE
  out <- cases[["scalar rho, tight"]]
  i <- 2L
  j <- 5L
  out$U[i, j] <- out$U[j, i] <- out$S[i, j] + sign(out$U[i, j] - out$S[i, j]) * (0.2 + 1e-6)
  out$X <- denseInverse(out$U)
  cases[["a pair outside the box"]] <- out
  # A `zero` on one side only: the precision is not symmetric and is factored on a copy.
  one <- cases[["entries held at zero"]]
  one$zero[2, 1] <- one$zero[4, 3] <- FALSE
  cases[["entries held at zero on one side"]] <- one
  # Exact pairs: the fit's precision, with exact zeros, and its covariance on the bounds.
  cases[["exact, scalar rho"]] <- pairOf(mt, dornelt(mt, 0.3), exact = TRUE)
  cases[["exact, per-entry rho with unpenalised entries"]] <-
    pairOf(sw, dornelt(sw, R, tol = 1e-9), exact = TRUE)
  cases[["exact, unpenalised diagonal"]] <-
    pairOf(mt, dornelt(mt, 0.15, penalizeDiagonal = FALSE, tol = 1e-8), exact = TRUE)
  cases[["exact, entries held at zero"]] <-
    pairOf(mt, dornelt(mt, 0.05, zero = zero, tol = 1e-8), exact = TRUE)
  cases[["exact, raw covariance"]] <-
    pairOf(stats::cov(datasets::state.x77), dornelt(stats::cov(datasets::state.x77), 0.1),
            exact = TRUE)
  cases[["exact, screened"]] <- pairOf(B, dornelt(B, 0.3, tol = 1e-10), exact = TRUE)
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
  cases <- nativeCases()
  for (name in names(cases)) {
    p <- cases[[name]]
    X0 <- p$X + 0
    ct <- certifyFit(p$S, p$rho, p$U, p$X, zero = p$zero)
    ref <- certifyReference(p$S, p$rho, p$U, p$X, p$zero)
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

test_that("the native conditions hold exactly where the reference's move holds", {
  # The move itself is tested natively (tests/native/test_certificate_conditions.cpp);
  # here its verdict, through the radius the certificate takes from it.
  cases <- nativeCases()
  holds <- logical(0)
  for (name in names(cases)) {
    p <- cases[[name]]
    ct <- certifyFit(p$S, p$rho, p$U, p$X, zero = p$zero)
    if (!ct$valid) next
    mv <- optimalityMove(p$S, p$rho, p$U, p$X, p$zero, ct$scaling,
                         certificateKappa(p$U, ct$scaling, p$X))
    holds[[name]] <- mv$holds
    expect_identical(is.finite(ct$deltaKkt), mv$holds, info = name)
  }
  expect_true(any(holds) && !all(holds))
})

test_that("the native residual and sums are those of the whole matrices", {
  p <- nativeCases()[["raw covariance"]]
  dd <- 1 / sqrt(diag(p$U))
  res <- inverseResidual(p$U, p$X, dd)
  E <- p$X %*% p$U - diag(nrow(p$U))
  expect_equal(res$max, max(abs(E)), tolerance = 1e-12)
  expect_equal(res$frobenius, sqrt(sum((E * outer(1 / dd, dd))^2)), tolerance = 1e-12)
  expect_identical(res$scale, norm(p$X, "1") * norm(p$U, "1"))
  # The objective and the dual value are those of the precision and of U, by hand.
  ct <- certifyFit(p$S, p$rho, p$U, p$X)
  P <- ct$precision
  expect_equal(ct$objective, -cholLogDet(P) + sum(p$S * P) + sum(p$rho * abs(P)),
               tolerance = 1e-13)
  expect_equal(ct$dual, cholLogDet(p$U) + nrow(p$U), tolerance = 1e-14)
  # Arguments the entry cannot read are R errors, not crashes.
  n <- nrow(p$S)
  bad <- list(list("X", p$X[1:2, 1:2], "'X' must be of order"),
              list("U", p$U[, 1], "'U' must be a square double matrix"),
              list("rho", matrix(0.1, 2, 2), "'rho' must be of order"),
              list("zero", matrix(1, n, n), "'zero' must be NULL or a logical matrix"))
  for (b in bad) {
    args <- list(S = p$S, rho = p$rho, U = p$U, X = p$X, zero = NULL)
    args[[b[[1]]]] <- b[[2]]
    expect_error(.Call("dorneltCertify", args$S, args$rho, args$U, args$X, args$zero, FALSE, 1L, 0L, 0L,
                       PACKAGE = "Dornelt"), b[[3]], info = b[[1]])
  }
  expect_error(certifyFit(p$S, p$rho, p$U, p$X, zero = matrix(NA, nrow(p$S), nrow(p$S))),
               "must not contain NA")
})

test_that("a block-diagonal pair is factored block by block, with the blocks of both matrices", {
  p <- nativeCases()[["screened, block-diagonal"]]
  n <- nrow(p$U)
  # Blocks are components of the pattern of U and X: no entry couples two of them; here
  # the two data sets, interleaved.
  label <- c(rep(1:2, 6), rep(1L, 5))
  expect_true(all(p$U[outer(label, label, "!=")] == 0 & p$X[outer(label, label, "!=")] == 0))
  # The blocks as the factorisations take them: the count, the starts, the order (0-based).
  members <- lapply(1:2, function(k) which(label == k) - 1L)
  b <- c(2L, 0L, length(members[[1]]), n, unlist(members))
  dd <- 1 / sqrt(diag(p$U))
  byBlocks <- function(M) .Call("dorneltFactor", M, 1, 0L, b, PACKAGE = "Dornelt")
  expect_equal(byBlocks(p$U), cholLogDet(p$U), tolerance = 1e-14)
  expect_equal(byBlocks(p$X), cholLogDet(p$X), tolerance = 1e-14)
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
  # Blocks that do not describe the matrix are R errors.
  bad <- b
  bad[length(bad)] <- bad[length(bad) - 1L]  # not a permutation
  expect_error(.Call("dorneltFactor", p$U, 1, 0L, bad, PACKAGE = "Dornelt"),
               "does not describe blocks of order 17")
  expect_error(inverseResidual(p$U, p$X, dd, b[-1L]), "does not describe blocks")
  expect_error(.Call("dorneltFactor", p$U, 1, 0L, as.double(b), PACKAGE = "Dornelt"),
               "integer vector")
})

test_that("a precision that the keep leaves as it is is X itself, not a copy", {
  # The fit's own precision, with exact zeros off what it proves: the certificate holds
  # no second n-by-n matrix for it and returns the argument object.
  cases <- nativeCases()
  for (name in c("exact, scalar rho", "exact, screened")) {
    p <- cases[[name]]
    ct <- certifyFit(p$S, p$rho, p$U, p$X, zero = p$zero)
    expect_identical(tracemem(ct$precision), tracemem(p$X), info = name)
    untracemem(p$X)
  }
  # A dense inverse loses entries: its precision is a new matrix.
  p <- cases[["scalar rho, tight"]]
  ct <- certifyFit(p$S, p$rho, p$U, p$X)
  expect_false(identical(tracemem(ct$precision), tracemem(p$X)))
  untracemem(p$X)
  untracemem(ct$precision)
  # dornelt() hands its X to the certificate with the dimnames of S.
  S <- stats::cor(datasets::mtcars)
  fit <- dornelt(S, 0.3)
  expect_identical(dimnames(fit$precision), dimnames(S))
})

test_that("the sparse factor of X decides as the dense factor of U, and fill keeps the dense one", {
  # A chain: the fit's precision is banded and factors with no fill, so the automatic
  # choice takes the sparse factor; a random pattern of some 18 entries a column fills
  # in and keeps the dense factor unless the sparse one is forced.
  S <- stats::toeplitz(0.6^(0:399))
  fit <- dornelt(S, 0.1)
  chain <- list(S = S, rho = 0.1, U = unname(fit$covariance), X = unname(fit$precision),
                path = "sparse")
  set.seed(26)
  n <- 400
  A <- matrix(0, n, n)
  A[sample(which(upper.tri(A)), 3500)] <- 0.01
  X <- A + t(A) + diag(n)
  U <- solve(X)
  U <- (U + t(U)) / 2
  filled <- list(S = U, rho = 0.05, U = U, X = X, path = "dense")
  for (name in c("chain", "filled")) {
    p <- get(name)
    dense <- certifyFit(p$S, p$rho, p$U, p$X, factor = "dense")
    expect_identical(dense$factor, "dense", info = name)
    expect_identical(certifyFit(p$S, p$rho, p$U, p$X)$factor, p$path, info = name)
    sparse <- certifyFit(p$S, p$rho, p$U, p$X, factor = "sparse")
    expect_identical(sparse$factor, "sparse", info = name)
    expect_true(sparse$valid, info = name)
    for (m in c("support", "undecided", "precision", "provenZero", "provenNonzero",
                "undecidedPairs", "radius"))
      expect_identical(sparse[[m]], dense[[m]], info = paste(name, m))
    # The log determinants come from different factors: the gap agrees to their rounding.
    scale <- 1e-12 * max(1, abs(dense$objective))
    for (m in c("objective", "dual", "absGap"))
      expect_lt(abs(sparse[[m]] - dense[[m]]), scale, label = paste(name, m))
  }
  # An X that is not exactly symmetric, or a pair that does not belong together, has no
  # sparse path even when forced.
  p <- chain
  p$X[2, 1] <- p$X[2, 1] * (1 + 2^-40)
  expect_identical(certifyFit(p$S, p$rho, p$U, p$X, checked = TRUE, factor = "sparse")$factor,
                   "dense")
  far <- certifyFit(chain$S, chain$rho, chain$U, chain$X * 1.5, factor = "sparse")
  expect_identical(far$factor, "dense")
  expect_error(certifyFit(S, 0.1, chain$U, chain$X, factor = "cholmod"), "should be one of")
})
