# The certificate of a fit: an honest gap, a support whose proven entries agree with a
# tightly converged reference, and invalid inputs that never pass for a small gap.

# glasso's pair at thr 1e-12, brought into the box (glasso leaves U up to about 1e-13
# outside it) and symmetrised; `zeros` is glasso's off-diagonal zero pattern.
glasso_pair <- function(S, rho, thr = 1e-12) {
  g <- glasso::glasso(S, rho, thr = thr, maxit = 1e5, penalize.diagonal = TRUE)
  U <- (g$w + t(g$w)) / 2
  U <- S + pmax(pmin(U - S, rho), -rho)
  X <- (g$wi + t(g$wi)) / 2
  list(S = S, rho = rho, U = U, X = X, nonzero = X != 0 & row(X) != col(X))
}

# An interior pair after some corrector steps along a falling mu: dense X, and a gap far
# above glasso's (1e-5 to 1e-9 after 5 to 9 steps on the cases below).
interior_pair <- function(S, rho, steps) {
  U <- S + diag(rho / 2, nrow(S))
  X <- NULL
  for (k in seq_len(steps)) {
    st <- bcdStep(S, U, X, rho = rho, mu = rho * 10^-k, tol = -Inf, incremental = TRUE)
    U <- st$Uk
    X <- st$Xk
  }
  list(U = U, X = X)
}

# The relative gap computed here from its definition, for comparison.
gap_by_hand <- function(S, rho, U, P) {
  f <- -as.numeric(determinant(P)$modulus) + sum(S * P) + sum(rho * abs(P))
  d <- as.numeric(determinant(U)$modulus) + nrow(S)
  c(abs = max(f - d, 0), rel = max(f - d, 0) / max(1, abs(f)))
}

chain_p_gt_N <- function(p = 30, N = 15) {
  Om <- diag(2, p)
  Om[cbind(1:(p - 1), 2:p)] <- Om[cbind(2:p, 1:(p - 1))] <- -0.8
  set.seed(7)
  Z <- matrix(stats::rnorm(N * p), N) %*% chol(solve(Om))
  stats::cov2cor(stats::cov(Z))
}

cert_cases <- function() {
  cases <- list()
  for (rho in c(0.2, 0.05, 1e-3, 1e-9)) {
    cases[[sprintf("mtcars %g", rho)]] <- list(S = stats::cor(datasets::mtcars), rho = rho)
    cases[[sprintf("swiss %g", rho)]] <- list(S = stats::cor(datasets::swiss), rho = rho)
  }
  cases[["chain p > N"]] <- list(S = chain_p_gt_N(), rho = 0.15)
  # Variances from 0.37 to 7e9; glasso reaches 1e-9 here, not 1e-12.
  cases[["state.x77 cov"]] <- list(S = stats::cov(datasets::state.x77), rho = 1, thr = 1e-9)
  cases
}

# The checks every certificate of a valid pair passes against the reference pattern.
expect_honest <- function(ct, p, ref, info) {
  expect_true(ct$valid, info = info)
  expect_identical(ct$problem, character(0), info = info)
  by_hand <- gap_by_hand(p$S, p$rho, p$U, ct$precision)
  expect_lte(abs(ct$absGap - by_hand[["abs"]]), 1e-9 * max(1, abs(ct$objective)), label = info)
  expect_lte(abs(ct$gap - by_hand[["rel"]]), 1e-9, label = info)
  expect_equal(ct$absGap, ct$objective - ct$dual, tolerance = 1e-12, info = info)
  n <- nrow(p$S)
  expect_false(any(diag(ct$support)) || any(diag(ct$undecided)), info = info)
  expect_identical(ct$support, t(ct$support), info = info)
  # The precision is X on the support and the diagonal, zero elsewhere.
  on <- ct$support | diag(n) == 1
  expect_identical(unname(ct$precision[on]), unname(p$X[on]), info = info)
  expect_true(all(ct$precision[!on] == 0), info = info)
  mismatch <- unname(ct$support) != ref
  expect_identical(which(mismatch & !unname(ct$undecided)), integer(0), label = info)
  expect_identical(ct$provenZero + ct$provenNonzero + ct$undecidedPairs,
                   as.integer(n * (n - 1) / 2), info = info)
}

test_that("glasso's converged pair: the gap is the one by hand and the support agrees", {
  skip_if_not_installed("glasso")
  for (name in names(cases <- cert_cases())) {
    cs <- cases[[name]]
    p <- glasso_pair(cs$S, cs$rho, if (is.null(cs$thr)) 1e-12 else cs$thr)
    ct <- certifyFit(p$S, p$rho, p$U, p$X)
    expect_honest(ct, p, p$nonzero, name)
    expect_lt(ct$gap, 1e-9)
    # Such a small gap settles all but a few entries of tiny value.
    n <- nrow(p$S)
    expect_lte(ct$undecidedPairs, 0.02 * n * (n - 1) / 2, label = name)
  }
})

# The certificate's bound on |D^-1 (X* - X) D^-1| at each entry.
entrywise_bound <- function(ct) {
  cc <- ct$nonzeroColumns
  ct$nonzeroCross * outer(cc, cc) + ct$nonzeroResidual * outer(cc, cc, pmin)
}

test_that("an under-converged interior pair: larger gap, fewer proofs, still no wrong proof", {
  skip_if_not_installed("glasso")
  for (name in c("mtcars 0.2", "swiss 0.05", "chain p > N")) {
    cs <- cert_cases()[[name]]
    ref <- glasso_pair(cs$S, cs$rho)
    tight <- certifyFit(ref$S, cs$rho, ref$U, ref$X)
    for (steps in c(5, 7, 9)) {
      pr <- interior_pair(cs$S, cs$rho, steps)
      p <- list(S = cs$S, rho = cs$rho, U = pr$U, X = pr$X)
      ct <- certifyFit(p$S, p$rho, p$U, p$X)
      info <- paste(name, steps)
      expect_honest(ct, p, ref$nonzero, info)
      expect_gt(ct$gap, tight$gap)
      expect_gt(ct$delta, tight$delta)
      # Both radii hold against the reference, in the scaled coordinates they bound.
      D <- outer(ct$scaling, ct$scaling)
      expect_lte(norm((ref$U - p$U) * D, "F"), ct$delta, label = info)
      expect_lte(max(abs(ref$X - p$X) / D), ct$nonzeroBound, label = info)
      expect_true(all(abs(ref$X - p$X) / D <= entrywise_bound(ct)), info = info)
    }
  }
  # One step leaves the gap large enough that some entry stays undecided.
  p <- interior_pair(stats::cor(datasets::mtcars), 0.2, 1)
  expect_gt(certifyFit(stats::cor(datasets::mtcars), 0.2, p$U, p$X)$undecidedPairs, 0L)
})

test_that("the entrywise bound proves nonzeros that no uniform bound can", {
  # Five variables equicorrelated at 0.9 (lambda_min(U') near 0.1) and a weakly linked
  # pair: seven corrector steps leave delta = 3.9e-3, where delta ||W||^2 / (1 - q) with
  # the exact ||W||_2 = 1 / lambda_min(D U D) is 0.12, above the entries (1..5, 7) of
  # X' (0.074), which the columns of X' prove.
  n <- 8
  S <- diag(n)
  S[1:6, 1:6] <- 0.9
  diag(S) <- 1
  S[7, 8] <- S[8, 7] <- 0.5
  S[6, 7] <- S[7, 6] <- 0.2
  rho <- 0.05
  U <- interior_pair(S, rho, 7)$U
  X <- solve(U)
  X <- (X + t(X)) / 2
  ct <- certifyFit(S, rho, U, X)
  D <- outer(ct$scaling, ct$scaling)
  w <- 1 / min(eigen(U * D, symmetric = TRUE, only.values = TRUE)$values)
  uniform <- ct$delta * w^2 / (1 - ct$delta * w)
  proven <- ct$support & !ct$undecided
  expect_gte(sum(proven & abs(X) / D <= uniform) / 2, 3)
  ref <- certify_reference(S, rho, U, X)
  for (m in c("support", "undecided")) expect_identical(unname(ct[[m]]), ref[[m]], info = m)
  # The proofs and the bound hold against the exact optimum.
  Xs <- unname(dornelt(S, rho)$precision)
  expect_identical(which(!ct$undecided & ct$support != (Xs != 0 & row(S) != col(S))),
                   integer(0))
  expect_true(all(abs(Xs - X) / D <= entrywise_bound(ct)))
})

test_that("a matrix rho with unpenalised entries", {
  skip_if_not_installed("glasso")
  S <- stats::cor(datasets::swiss)
  rho <- matrix(0.1, 6, 6)
  rho[1, 2] <- rho[2, 1] <- rho[3, 5] <- rho[5, 3] <- 0
  p <- glasso_pair(S, rho)
  ct <- certifyFit(S, rho, p$U, p$X)
  expect_honest(ct, p, p$nonzero, "matrix rho")
  # An unpenalised entry is never proven zero (its slack is nil) and here is nonzero.
  expect_true(ct$support[1, 2] && ct$support[3, 5])
  # The scalar 0.1 box is wider on those entries: the same pair there is not the optimum,
  # and the certificate of the scalar problem says so by a larger gap.
  expect_gt(certifyFit(S, 0.1, p$U, p$X)$gap, 10 * ct$gap)
  expect_error(certifyFit(S, -rho, p$U, p$X), "nonnegative")
})

test_that("poisoned pairs give an invalid certificate or an error, never a small gap", {
  skip_if_not_installed("glasso")
  S <- stats::cor(datasets::mtcars)
  p <- glasso_pair(S, 0.2)
  n <- nrow(S)
  shifted <- p$U
  shifted[1, 2] <- shifted[2, 1] <- S[1, 2] + sign(p$U[1, 2] - S[1, 2]) * (0.2 + 1e-9)
  chain <- chain_p_gt_N()
  invalid <- list(
    "U a hair outside the box" = list(S, 0.2, shifted, solve(shifted), "outside the box"),
    "U far outside the box" = list(S, 0.2, p$U + diag(1, n), solve(p$U + diag(1, n)),
                                   "outside the box"),
    "U singular (p > N, U = S)" = list(chain, 0.15, chain, diag(30), "not positive definite"),
    "X a scaled inverse" = list(S, 0.2, p$U, 1.01 * p$X, "not the inverse"),
    "X the identity" = list(S, 0.2, p$U, diag(n), "not the inverse"),
    "X indefinite" = list(S, 0.2, p$U, -p$X, "X is not positive definite"))
  for (name in names(invalid)) {
    a <- invalid[[name]]
    ct <- certifyFit(a[[1]], a[[2]], a[[3]], a[[4]])
    expect_false(ct$valid, info = name)
    expect_identical(c(ct$gap, ct$absGap), c(Inf, Inf), info = name)
    expect_match(paste(ct$problem, collapse = "; "), a[[5]], info = name)
    m <- nrow(a[[1]])
    expect_identical(sum(ct$undecided), as.integer(m * (m - 1)), info = name)
    expect_identical(c(ct$provenZero, ct$provenNonzero), c(0L, 0L), info = name)
  }
  bad <- p$X
  bad[3, 3] <- NA
  expect_error(certifyFit(S, 0.2, p$U, bad), "NA")
  expect_error(certifyFit(S, NA, p$U, p$X), "rho")
})

test_that("a negative gap beyond rounding stops, one within rounding is 0", {
  expect_identical(checkedGap(-1e-14, 1e-13), 0)
  expect_identical(checkedGap(2e-3, 1e-13), 2e-3)
  expect_error(checkedGap(-1e-6, 1e-13), "negative beyond its rounding")
  expect_error(checkedGap(NaN, 1e-13), "negative beyond its rounding")
})

test_that("a support whose precision is not positive definite falls back to the dense X", {
  # Partial correlations 0.75, 0.75, 0.6 against relative slacks 0.5, 0.5, 0.9: the rule
  # drops entry (2, 3) only, and X without it has determinant -0.125.
  X <- matrix(c(1, 0.75, 0.75, 0.75, 1, 0.6, 0.75, 0.6, 1), 3)
  U <- solve(X)
  U <- (U + t(U)) / 2
  X <- solve(U)
  X <- (X + t(X)) / 2
  S <- U - matrix(c(0.5, 0.5, 0.5, 0.5, 0.5, 0.1, 0.5, 0.1, 0.5), 3)
  ct <- certifyFit(S, 1, U, X)
  expect_true(ct$valid)
  expect_match(ct$problem, "not positive definite; the dense X is returned")
  expect_identical(ct$precision, X)
  expect_identical(ct$support, matrix(c(FALSE, TRUE, TRUE, TRUE, FALSE, FALSE,
                                        TRUE, FALSE, FALSE), 3))
  expect_equal(ct$absGap, gap_by_hand(S, 1, U, X)[["abs"]], tolerance = 1e-12)
  expect_gt(ct$gap, 0)
})

# An exact fit: the precision with its exact zeros and the covariance on the bounds of
# its box, certified as dornelt() certifies it.
exact_fit <- function(S, rho, ...) {
  fit <- dornelt(S, rho, ...)
  list(S = unname(S), rho = fit$rho, U = unname(fit$covariance), X = unname(fit$precision),
       zero = if (is.null(fit$zero)) NULL else unname(fit$zero), fit = fit)
}

chain_100 <- function() {
  Om <- diag(2, 100)
  Om[cbind(1:99, 2:100)] <- Om[cbind(2:100, 1:99)] <- -0.8
  set.seed(3)
  stats::cor(matrix(stats::rnorm(60 * 100), 60) %*% chol(solve(Om)))
}

test_that("on an exact fit the conditions' radius settles what the gap's leaves open", {
  skip_if_not_installed("glasso")
  mt <- stats::cor(datasets::mtcars)
  # rho = 0.2926212 is within 1e-7 of where an entry of cor(mtcars) leaves the support:
  # 1e-6 either side it is a nonzero of about 1e-6, or a zero with a slack of about 1e-6,
  # both below what the gap's radius (some 7e-6) settles.
  knot <- 0.2926212
  cases <- list(
    "mtcars 0.3" = list(S = mt, rho = 0.3),
    "swiss 1e-4" = list(S = stats::cor(datasets::swiss), rho = 1e-4),
    "chain p = 100" = list(S = chain_100(), rho = 0.2),
    # glasso does not reach thr = 1e-12 on the raw variances (from 0.4 to 7e9).
    "state.x77 cov 0.1" = list(S = stats::cov(datasets::state.x77), rho = 0.1, thr = 1e-10),
    "unpenalised diagonal" = list(S = mt, rho = 0.1, penalizeDiagonal = FALSE),
    "entries held at zero" = list(S = mt, rho = 0.05,
                                  zero = rbind(c(1, 2), c(3, 4), c(1, 5))),
    "an entry about to leave" = list(S = mt, rho = knot - 1e-6),
    "an entry just gone" = list(S = mt, rho = knot + 1e-6))
  drops <- 0L
  for (name in names(cases)) {
    cs <- cases[[name]]
    pd <- !isFALSE(cs$penalizeDiagonal)
    p <- exact_fit(cs$S, cs$rho, penalizeDiagonal = pd, zero = cs$zero)
    ct <- certifyFit(p$S, p$rho, p$U, p$X, zero = p$zero)
    gapOnly <- certify_reference(p$S, p$rho, p$U, p$X, p$zero, conditions = FALSE)
    expect_identical(ct$radius, "conditions", info = name)
    expect_lt(ct$deltaKkt, 1e-4 * ct$deltaGap, label = name)
    expect_identical(ct$delta, ct$deltaKkt, info = name)
    expect_equal(ct$deltaGap, gapOnly$delta, tolerance = 1e-12, info = name)
    expect_lte(ct$undecidedPairs, gapOnly$undecidedPairs, label = name)
    # What the fit reports is this certificate's.
    expect_identical(p$fit$undecidedPairs, ct$undecidedPairs, info = name)
    drops <- drops + gapOnly$undecidedPairs - ct$undecidedPairs
    g <- glasso::glasso(cs$S, cs$rho, thr = if (is.null(cs$thr)) 1e-12 else cs$thr,
                        maxit = 1e5, penalize.diagonal = pd, zero = cs$zero)
    nonzero <- unname(g$wi != 0 & row(g$wi) != col(g$wi))
    settled <- !unname(ct$undecided) & row(nonzero) != col(nonzero)
    expect_identical(which(settled & unname(ct$support) != nonzero), integer(0), label = name)
    if (startsWith(name, "an entry")) {
      expect_gte(gapOnly$undecidedPairs, 1L, label = name)
      expect_identical(ct$undecidedPairs, 0L, info = name)
    }
  }
  expect_gte(drops, 3L)
})

# A problem whose optimum is known: P* tridiagonal, U* its inverse, S and rho built so
# that U* sits on the bounds where P* is nonzero (with their signs) and halfway inside
# elsewhere; scale gives it raw variances.  pair(h) moves U* by h rho on the entries off
# the band, inside the box, and takes the inverse of that U with its entries off the
# band zeroed: X is exactly normal to the box at U, and the residual grows with h.
known_optimum <- function(n, scale = rep(1, n)) {
  rho <- 0.1
  Ps <- diag(2, n)
  Ps[abs(row(Ps) - col(Ps)) == 1] <- -0.6
  Us <- solve(Ps)
  Us <- (Us + t(Us)) / 2
  band <- abs(row(Ps) - col(Ps)) <= 1
  S <- ifelse(band, Us - rho * sign(Ps), Us - 0.5 * rho * (-1)^(row(Ps) + col(Ps)))
  D <- outer(scale, scale)
  pair <- function(h) {
    U <- Us + ifelse(band, 0, h * rho)
    X <- solve(U)
    X <- (X + t(X)) / 2
    X[!band] <- 0
    list(U = U * D, X = X / D)
  }
  list(S = S * D, rho = rho * D, Us = Us * D, Ps = Ps / D, pair = pair)
}

test_that("the conditions' radius holds against a known optimum, near it and far from it", {
  eps <- .Machine$double.eps
  problems <- list("tridiagonal, order 6" = known_optimum(6),
                   "tridiagonal, order 9, raw variances" =
                     known_optimum(9, 2^c(-7, 3, 0, 9, -2, 5, 1, -4, 6) * 1.1))
  for (name in names(problems)) {
    kp <- problems[[name]]
    n <- nrow(kp$S)
    # Near: the whole certificate, whose radii must hold U* and X*.
    p <- kp$pair(1e-9)
    ct <- certifyFit(kp$S, kp$rho, p$U, p$X)
    expect_true(ct$valid, info = name)
    expect_identical(ct$radius, "conditions", info = name)
    D <- outer(ct$scaling, ct$scaling)
    dist <- norm((p$U - kp$Us) * D, "F")
    expect_lte(dist, ct$delta, label = name)
    expect_lte(max(abs(kp$Ps - p$X) / D), ct$nonzeroBound, label = name)
    expect_lt(ct$delta, 100 * dist, label = name)
    # Far: X is no longer the inverse of U to the certificate's tolerance, but it is
    # normal to the box at U, and the radius still holds U*.
    for (h in c(1e-4, 0.02)) {
      p <- kp$pair(h)
      dd <- 1 / sqrt(diag(p$U))
      st <- .Call("dorneltCertStats", kp$S, kp$rho, p$U, p$X, NULL, 1 / dd, dd, rep(1, n),
                  PACKAGE = "Dornelt")
      ev <- .Call("dorneltFactor", p$U, dd, 1L, NULL, PACKAGE = "Dornelt")
      lmin <- ev[1L] - 4 * n * eps * max(abs(ev))
      lmax <- ev[2L] + 4 * n * eps * max(abs(ev))
      mv <- optimalityMove(kp$S, kp$rho, p$U, p$X, NULL, dd, lmax / lmin)
      expect_true(mv$holds, info = paste(name, h))
      g <- conditionsResidual(mv, inverseResidual(p$U, p$X, dd), sqrt(st[5L]), sqrt(st[4L]),
                              lmin, n)
      dist <- norm((p$U - kp$Us) * outer(dd, dd), "F")
      for (deltaGap in c(Inf, 2 * dist)) {
        r <- conditionsRadius(g, mv, st[3L], lmax, deltaGap, n)
        expect_lte(dist, r, label = paste(name, h, deltaGap))
        expect_lt(r, 100 * dist, label = paste(name, h, deltaGap))
      }
    }
  }
})

test_that("a pair off its bounds falls back to the gap's radius alone", {
  mt <- stats::cor(datasets::mtcars)
  cases <- list()
  # An early stop: an interior pair six corrector steps along a falling mu (the fit
  # itself is exact in its first call), with the dense inverse of its U.
  stopped <- list(S = unname(mt), rho = 0.1, U = interior_pair(unname(mt), 0.1, 6)$U)
  stopped$X <- solve(stopped$U)
  stopped$X <- (stopped$X + t(stopped$X)) / 2
  cases[["an early stop"]] <- stopped
  p <- exact_fit(mt, 0.3)
  # One entry of the support moved off its bound by 1e-9.
  k <- which(p$X != 0 & row(p$X) > col(p$X), arr.ind = TRUE)[1L, ]
  moved <- p
  moved$U[k[1], k[2]] <- moved$U[k[2], k[1]] <- p$U[k[1], k[2]] - sign(p$X[k[1], k[2]]) * 1e-9
  cases[["an entry of U off its bound"]] <- moved
  # A tiny X_ij where U_ij is inside its box: X is not normal to the box there (nor is
  # it the precision, which drops the entry).
  k <- which(p$X == 0, arr.ind = TRUE)[1L, ]
  inside <- p
  inside$X[k[1], k[2]] <- inside$X[k[2], k[1]] <- 1e-200
  cases[["X nonzero inside the box"]] <- inside
  # A nonzero at an entry held at zero.
  held <- exact_fit(mt, 0.05, zero = rbind(c(1, 2), c(3, 4), c(1, 5)))
  held$X[1, 2] <- held$X[2, 1] <- 1e-14
  cases[["X nonzero at a held entry"]] <- held
  for (name in names(cases)) {
    p <- cases[[name]]
    ct <- certifyFit(p$S, p$rho, p$U, p$X, zero = p$zero)
    gapOnly <- certify_reference(p$S, p$rho, p$U, p$X, p$zero, conditions = FALSE)
    expect_true(ct$valid, info = name)
    expect_identical(ct$radius, "gap", info = name)
    expect_identical(ct$deltaKkt, Inf, info = name)
    expect_identical(ct$delta, ct$deltaGap, info = name)
    for (m in c("support", "undecided"))
      expect_identical(unname(ct[[m]]), unname(gapOnly[[m]]), info = paste(name, m))
    expect_false(optimalityMove(p$S, p$rho, p$U, p$X, p$zero, ct$scaling,
                                certificate_kappa(p$U, ct$scaling, p$X))$holds, info = name)
  }
  # The early stop is far from the bounds: some entries stay undecided.
  expect_gt(certifyFit(stopped$S, stopped$rho, stopped$U, stopped$X)$undecidedPairs, 0L)
  expect_false(identical(certifyFit(inside$S, inside$rho, inside$U, inside$X)$precision,
                         inside$X))
})
