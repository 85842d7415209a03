# The certificate in plain R on whole matrices, term for term as certifyFit states it: the
# reference of its native passes.  The log determinants and eigenvalues come from the
# package's own factorisations, so that the two differ only by the order of the sums.
certify_reference <- function(S, rho, U, X, zero = NULL) {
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
  logdetX <- cholLogDet(X)
  if (is.na(logdetX)) problem <- c(problem, "X not positive definite")
  dU <- sqrt(pmax(diag(U), 0))
  dd <- if (all(dU > 0)) 1 / dU else rep(1, n)
  Dd <- outer(dd, dd)
  E <- X %*% U - diag(n)
  if (!(max(abs(E)) <= 1e-8 * norm(X, "1") * norm(U, "1"))) problem <- c(problem, "not the inverse")
  frobenius <- sqrt(sum((E * outer(1 / dd, dd))^2))
  valid <- length(problem) == 0L
  dual <- logdetU + n
  cholU <- sum(abs(X) * outer(dU, dU))
  top <- sqrt((diag(S) + diag(R)) * dd^2)
  rowAbs <- (abs(S) + R) * Dd
  rowAbs[Z] <- outer(top, top)[Z]
  L <- max(colSums(rowAbs))
  ev <- .Call("dorneltFactor", U, dd, 1L, NULL, PACKAGE = "Dornelt")
  lmin <- ev[1L] - 4 * n * eps * max(abs(ev))
  lmax <- ev[2L] + 4 * n * eps * max(abs(ev))
  invErr <- frobenius + n * eps * sqrt(sum((X / Dd)^2)) * sqrt(sum((U * Dd)^2))
  gapOf <- function(P, logdetP) {
    dP <- sqrt(pmax(diag(P), 0))
    terms <- list(inner = sum(S * P), pen = sum(R * abs(P)), absInner = sum(abs(S * P)),
                  chol = sum(abs(U) * outer(dP, dP)))
    objective <- -logdetP + terms$inner + terms$pen
    raw <- objective - dual
    tau <- gapRounding(n, terms, cholU, logdetP, logdetU)
    if (valid) raw <- checkedGap(raw, tau)
    list(objective = objective, raw = raw, bound = raw + tau)
  }
  radii <- function(g) {
    if (!valid) return(c(delta = Inf, bound = Inf))
    sg <- sqrt(2 * max(g, 0))
    delta <- L * sg
    if (sg < 1) delta <- min(delta, lmax * sg / (1 - sg))
    bound <- Inf
    if (lmin > 0 && delta / lmin < 1) bound <- delta / (lmin^2 * (1 - delta / lmin)) + invErr / lmin
    c(delta = delta, bound = bound)
  }
  dist <- abs(U - S)
  d <- sqrt(pmax(diag(X), 0))
  decide <- function(rad) {
    zr <- ((R - dist) - 4 * eps * (abs(S) + R)) * Dd > rad[["delta"]]
    nz <- abs(X) / Dd > rad[["bound"]]
    rel <- ifelse(R > 0, 1 - dist / R, 0)
    pc <- abs(X) / outer(d, d)
    keep <- nz | (!zr & !is.na(pc) & pc > rel)
    zr <- (zr | Z) & off
    nz <- nz & !Z & off
    list(zero = zr, nonzero = nz, keep = keep & !Z & off, undecided = off & !(zr | nz))
  }
  dense <- if (is.na(logdetX) || any(Z)) NULL else gapOf(X, logdetX)
  best <- if (is.null(dense)) Inf else dense$bound
  keep <- matrix(FALSE, n, n)
  for (pass in 1:2) {
    rad <- radii(best)
    dec <- decide(rad)
    if (pass > 1L && identical(dec$keep, keep)) break
    keep <- dec$keep
    P <- X * keep
    diag(P) <- diag(X)
    logdetP <- cholLogDet(P)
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
    sparse <- gapOf(P, logdetP)
    if (!isTRUE(sparse$bound < best)) break
    best <- sparse$bound
  }
  list(precision = P, support = keep, undecided = dec$undecided,
       provenZero = sum(dec$zero) / 2, provenNonzero = sum(dec$nonzero) / 2,
       undecidedPairs = sum(dec$undecided) / 2, objective = sparse$objective,
       absGap = if (valid) sparse$raw else Inf, delta = rad[["delta"]],
       nonzeroBound = rad[["bound"]], valid = valid)
}
