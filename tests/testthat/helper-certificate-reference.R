# The certificate in plain R, term for term as src/certificate/certify.cpp states it:
# the reference that the native certificate (dorneltCertify) is compared with.  Its
# scalar steps are written as the native code's comments state them; the log
# determinants and eigenvalues come from the package's own factorisations.

# log det M from its Cholesky factor; NA when M is not numerically positive definite.
cholLogDet <- function(M) {
  v <- .Call("dorneltFactor", M, 1, 0L, NULL, PACKAGE = "Dornelt")
  if (is.nan(v)) NA_real_ else v
}

# Rounding bound of a computed gap f(P) - D(U) (certify.cpp, gapRounding).
gapRounding <- function(n, terms, cholU, logdetP, logdetU) {
  8 * .Machine$double.eps *
    ((n + 1) * (terms$chol + cholU) + terms$absInner + terms$pen +
       abs(logdetP) + abs(logdetU) + n)
}

# A computed gap with rounding bound tau: a negative gap within rounding is 0; one beyond
# it stops, with the message of the native certificate.
checkedGap <- function(raw, tau) {
  if (!isTRUE(raw >= -tau))
    stop(sprintf(paste("certifyFit: the duality gap %.6g is negative beyond its rounding",
                       "bound %.3g; the objective or the dual value is wrong"), raw, tau),
         call. = FALSE)
  max(raw, 0)
}

# The move of U onto the bounds that the signs of X select, with the rounding allowance
# of the certificate (8 n kappa eps), in the form the radius reads it.
optimalityMove <- function(S, rho, U, X, zero, dd, kappa) {
  n <- nrow(S)
  R <- if (length(rho) == 1L) matrix(rho, n, n) else rho
  Z <- if (is.null(zero)) matrix(FALSE, n, n) else zero
  conditionsReference(S, R, U, X, Z, as.double(dd), 8 * max(n, 1) * kappa)
}

# The residual part of the radius from the optimality conditions (certify.cpp,
# conditionsResidual), from res = inverseResidual(U, X, dd).
conditionsResidual <- function(move, res, normX, normU, lminU, n) {
  if (is.null(move) || !isTRUE(move$holds) || !is.finite(lminU)) return(Inf)
  eps <- .Machine$double.eps
  grow <- 1 + (as.double(n)^2 + 16) * eps
  normXb <- normX * grow + 2^-400
  normUb <- normU * grow + 2^-400
  resid <- res$frobenius * grow + 2^-400 + (n + 2) * eps * normXb * normUb
  room <- lminU - move$frobenius
  if (!(lminU > 0) || !(room > 0)) return(Inf)
  spectralX <- min(normXb, (1 + resid) / lminU)
  (resid + move$frobenius * spectralX) / room
}

# The radius from the optimality conditions (certify.cpp, conditionsRadius).
conditionsRadius <- function(g, move, L, lmaxU, deltaGap, n) {
  if (!is.finite(g)) return(Inf)
  eps <- .Machine$double.eps
  dF <- move$frobenius
  lambda <- min(L * (1 + (n + 16) * eps), lmaxU + deltaGap + 2 * dF)
  (lambda^2 * g + dF) * (1 + 32 * eps)
}

# The move of U onto the bounds of its box that the signs of X select, on whole matrices
# and term for term as src/certificate/certkkt.cpp states it (R's sums run in the same order
# and precision): holds, bounds on the Frobenius norm and the largest entry of the scaled
# move, the entries moved beyond rounding and the asymmetric pairs.
conditionsReference <- function(S, R, U, X, Z, dd, ulps) {
  n <- nrow(S)
  eps <- .Machine$double.eps
  free <- Z | R == Inf
  e <- U - S
  interiorZero <- R > 0 & X == 0
  sigma <- ifelse(R == 0, 0, ifelse(interiorZero, ifelse(e > 0, 1, -1), sign(X)))
  exact <- (interiorZero & R >= 2^-900 & abs(e) <= R * (1 - 2^-50)) | (e == 0 & sigma == 0)
  t <- sigma * R - e
  A <- (abs(t) + eps * abs(e)) + 2^-1022
  root <- sqrt(abs(diag(U)))
  beyond <- !(A <= (ulps * eps) * ((abs(S) + R) + outer(root, root)))
  q <- A * outer(dd, dd)
  q[!(q >= 2^-500)] <- 2^-500
  q[free | exact] <- 0
  off <- as.double(sum(beyond & !free & !exact) + sum(free & X != 0))
  low <- lower.tri(S)
  mirror <- S != t(S) | U != t(U) | X != t(X) | R != t(R) | Z != t(Z)
  asymmetric <- as.double(sum(mirror[low]))
  scaled <- all(dd >= 2^-400 & dd <= 2^400)
  frobenius <- sqrt(sum(q^2)) * (1 + (as.double(n)^2 + 16) * eps)
  list(holds = off == 0 && asymmetric == 0 && scaled && is.finite(frobenius),
       frobenius = frobenius, max = max(q, 0) * (1 + 4 * eps), off = off,
       asymmetric = asymmetric)
}

# The bound r on ||D^-1 (X U - I) D||_F (the exact residual, from the computed one), and
# the certificate's bounds on the extreme eigenvalues of D U D (certify.cpp): Gershgorin
# above, (1 - r) / nX below where that exceeds the factor's backward error
# 4 n (n + 1) eps (else NaN), nX the Collatz-Wielandt bound on ||D^-1 X D^-1||_2 (its
# largest column sum for an X that is not exactly symmetric).
# The columns of |X'| = |X| / (dd_i dd_j) (certstats.cpp, cert_xcolumns): their norms
# inflated as the certificate takes them (the factors c of the nonzero test), and the
# smallest Collatz-Wielandt bound max_i (|X'| v)_i / v_i over v = 1, |X'| 1, ...,
# |X'|^sweeps 1.
xColumns <- function(X, dd, sweeps = 4L) {
  n <- nrow(X)
  eps <- .Machine$double.eps
  A <- abs(X) / outer(dd, dd)
  v <- colSums(A)
  best <- max(v, 0)
  for (s in seq_len(sweeps)) {
    if (!all(v >= 2^-500 & v <= 2^500)) break
    y <- colSums(A * v)
    ratio <- max(y / v, 0)
    if (isTRUE(ratio < best)) best <- ratio
    v <- y
  }
  list(cols = sqrt(colSums(A^2)) * (1 + (n + 16) * eps) + 2^-400, collatz = best)
}
residualBound <- function(frobenius, normX, normU, n) {
  eps <- .Machine$double.eps
  grow <- 1 + (as.double(n)^2 + 16) * eps
  frobenius * grow + 2^-400 + (n + 2) * eps * (normX * grow + 2^-400) * (normU * grow + 2^-400)
}
certificateExtremes <- function(U, X, dd, r) {
  n <- nrow(U)
  eps <- .Machine$double.eps
  Dd <- outer(dd, dd)
  grow <- 1 + (n + 16) * eps
  lmax <- max(colSums(abs(U) * Dd)) * grow
  lmin <- NaN
  cw <- xColumns(X, dd)
  spectralX <- if (identical(X, t(X))) min(cw$collatz, max(colSums(abs(X) / Dd)))
               else max(colSums(abs(X) / Dd))
  if (r < 1) {
    low <- (1 - r) / (spectralX * grow) * (1 - 4 * eps)
    if (low > 4 * n * (n + 1) * eps) lmin <- low
  }
  c(lmin = lmin, lmax = lmax)
}

# lambda_max / lambda_min of D U D as the certificate bounds them, for the rounding
# allowance of the move onto the bounds.
certificateKappa <- function(U, dd = 1 / sqrt(diag(U)), X = solve(U)) {
  n <- nrow(U)
  E <- X %*% U - diag(n)
  Dd <- outer(dd, dd)
  r <- residualBound(sqrt(sum((E * outer(1 / dd, dd))^2)), sqrt(sum((X / Dd)^2)),
                     sqrt(sum((U * Dd)^2)), n)
  ev <- certificateExtremes(U, X, dd, r)
  ev[["lmax"]] / ev[["lmin"]]
}

# The certificate in plain R on whole matrices, term for term as certifyFit states it: the
# reference of its native passes.  The log determinants and eigenvalues come from the
# package's own factorisations, so that the two differ only by the order of the sums.
# conditions = FALSE leaves out the radius from the optimality conditions (the gap's
# alone).
certifyReference <- function(S, rho, U, X, zero = NULL, conditions = TRUE) {
  n <- nrow(S)
  eps <- .Machine$double.eps
  R <- if (length(rho) == 1L) matrix(rho, n, n) else rho
  Z <- if (is.null(zero)) matrix(FALSE, n, n) else zero
  off <- row(S) != col(S)
  problem <- character(0)
  over <- abs(U - S) - R - 4 * eps * (abs(S) + R)
  over[Z] <- -Inf
  if (max(over) > 0) problem <- c(problem, "outside the box")
  logdetU <- cholLogDet(U)
  if (is.na(logdetU)) problem <- c(problem, "U not positive definite")
  dU <- sqrt(pmax(diag(U), 0))
  dd <- if (all(dU > 0)) 1 / dU else rep(1, n)
  Dd <- outer(dd, dd)
  E <- X %*% U - diag(n)
  # The residual's sums as the certificate forms them from the nonzeros of X (the pass
  # is checked against these whole matrices on its own): its Frobenius norm and trace.
  res <- .Call("dorneltResidual", U, X, as.double(dd), NULL, PACKAGE = "Dornelt")
  frobenius <- sqrt(res[2L])
  normX <- sqrt(sum((X / Dd)^2))
  normU <- sqrt(sum((U * Dd)^2))
  r <- residualBound(frobenius, normX, normU, n)
  # log det X = -log det U + tr E + theta, |theta| <= r^2, where the pair belongs
  # together (r <= 1/2, X exactly symmetric); else by its own factor.
  logdetXError <- 0
  if (!is.na(logdetU) && r <= 0.5 && identical(X, t(X))) {
    logdetX <- -logdetU + res[5L]
    logdetXError <- (r^2 + (n + 2) * eps * (res[6L] + n * res[1L])) *
      (1 + 8 * eps)
  } else {
    logdetX <- cholLogDet(X)
  }
  if (is.na(logdetX)) problem <- c(problem, "X not positive definite")
  if (!(res[1L] <= 1e-8 * norm(X, "1") * norm(U, "1"))) problem <- c(problem, "not the inverse")
  valid <- length(problem) == 0L
  dual <- logdetU + n
  cholU <- sum(abs(X) * outer(dU, dU))
  top <- sqrt((diag(S) + diag(R)) * dd^2)
  rowAbs <- (abs(S) + R) * Dd
  rowAbs[Z] <- outer(top, top)[Z]
  L <- max(colSums(rowAbs))
  ev <- certificateExtremes(U, X, dd, r)
  lmin <- if (valid) ev[["lmin"]] else NaN
  lmax <- if (valid) ev[["lmax"]] else NaN
  # The radius from the optimality conditions: ||U - U*|| <= Lambda^2 g + ||Delta||, with
  # g bounding ||(U + Delta)^-1 - X||_F, each norm with its rounding.
  move <- if (valid && conditions && isTRUE(lmin > 0))
    conditionsReference(S, R, U, X, Z, dd, 8 * n * (lmax / lmin)) else NULL
  g <- Inf
  if (!is.null(move) && move$holds) {
    grow <- 1 + (n^2 + 16) * eps
    resid <- r
    if (lmin > 0 && lmin - move$frobenius > 0)
      g <- (resid + move$frobenius * min(normX * grow + 2^-400, (1 + resid) / lmin)) /
        (lmin - move$frobenius)
  }
  gapOf <- function(P, logdetP, extra = 0) {
    dP <- sqrt(pmax(diag(P), 0))
    terms <- list(inner = sum(S * P), pen = sum(R * abs(P)), absInner = sum(abs(S * P)),
                  chol = sum(abs(U) * outer(dP, dP)))
    objective <- -logdetP + terms$inner + terms$pen
    raw <- objective - dual
    tau <- gapRounding(n, terms, cholU, logdetP, logdetU) + extra
    if (valid) raw <- checkedGap(raw, tau)
    list(objective = objective, raw = raw, bound = raw + tau)
  }
  radii <- function(gap) {
    if (!valid) return(c(delta = Inf, bound = Inf, deltaGap = Inf, deltaKkt = Inf, cross = Inf,
                         residual = Inf))
    sg <- sqrt(2 * max(gap, 0))
    deltaGap <- L * sg
    if (sg < 1) deltaGap <- min(deltaGap, lmax * sg / (1 - sg))
    deltaKkt <- Inf
    if (is.finite(g)) {
      lambda <- min(L * (1 + (n + 16) * eps), lmax + deltaGap + 2 * move$frobenius)
      deltaKkt <- (lambda^2 * g + move$frobenius) * (1 + 32 * eps)
    }
    delta <- min(deltaGap, deltaKkt)
    bound <- cross <- residual <- Inf
    room <- (1 - delta / lmin) - 2 * eps
    if (isTRUE(lmin > 0) && isTRUE(room > 0)) {
      lose <- 1 - r
      cross <- (delta / ((lose * lose) * room)) * (1 + 16 * eps)
      residual <- (r / lose) * (1 + 16 * eps)
      bound <- cross * (cmax * cmax) + residual * cmax
    }
    c(delta = delta, bound = bound, deltaGap = deltaGap, deltaKkt = deltaKkt, cross = cross,
      residual = residual)
  }
  dist <- abs(U - S)
  d <- sqrt(pmax(diag(X), 0))
  cols <- xColumns(X, dd)$cols
  cmax <- max(cols, 0)
  ci <- matrix(cols, n, n)
  decide <- function(rad) {
    zr <- ((R - dist) - 4 * eps * (abs(S) + R)) * Dd > rad[["delta"]]
    nz <- abs(X) / Dd > rad[["cross"]] * outer(cols, cols) + rad[["residual"]] * pmin(ci, t(ci))
    rel <- ifelse(R > 0, 1 - dist / R, 0)
    pc <- abs(X) / outer(d, d)
    keep <- nz | (!zr & !is.na(pc) & pc > rel)
    zr <- (zr | Z) & off
    nz <- nz & !Z & off
    list(zero = zr, nonzero = nz, keep = keep & !Z & off, undecided = off & !(zr | nz))
  }
  dense <- if (is.na(logdetX) || any(Z)) NULL else gapOf(X, logdetX, logdetXError)
  best <- if (is.null(dense)) Inf else dense$bound
  keep <- matrix(FALSE, n, n)
  for (pass in 1:2) {
    rad <- radii(best)
    dec <- decide(rad)
    if (pass > 1L && identical(dec$keep, keep)) break
    keep <- dec$keep
    P <- X * keep
    diag(P) <- diag(X)
    # A precision that keeps X as it is takes X's log determinant.
    same <- pass == 1L && !is.na(logdetX) && identical(P, X)
    logdetP <- if (same) logdetX else cholLogDet(P)
    if (is.na(logdetP) && any(Z)) {
      problem <- c(problem, "held zeros not positive definite")
      valid <- FALSE
      sparse <- list(objective = NA_real_, raw = Inf)
      break
    }
    if (is.na(logdetP)) {
      P <- X
      sparse <- dense
      break
    }
    sparse <- gapOf(P, logdetP, if (same) logdetXError else 0)
    if (!isTRUE(sparse$bound < best)) break
    best <- sparse$bound
  }
  list(precision = P, support = keep, undecided = dec$undecided,
       provenZero = sum(dec$zero) / 2, provenNonzero = sum(dec$nonzero) / 2,
       undecidedPairs = sum(dec$undecided) / 2, objective = sparse$objective,
       absGap = if (valid) sparse$raw else Inf, delta = rad[["delta"]],
       nonzeroBound = rad[["bound"]], nonzeroCross = rad[["cross"]],
       nonzeroResidual = rad[["residual"]], nonzeroColumns = cols, deltaGap = rad[["deltaGap"]],
       deltaKkt = rad[["deltaKkt"]],
       radius = if (rad[["deltaKkt"]] < rad[["deltaGap"]]) "conditions" else "gap",
       move = move, valid = valid)
}

# test-certificate.R, which stays as it is, calls the reference by these names.
certify_reference <- certifyReference
certificate_kappa <- certificateKappa
