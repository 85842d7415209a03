# The certificate of a fit: the duality gap of the returned precision against the dual
# matrix, and the support entries that the gap proves zero or nonzero at the optimum.
#
# Primal  f(X) = -log det X + <S, X> + sum_ij rho_ij |X_ij|       over X > 0,
# dual    D(U) = log det U + n          over U > 0 with |U_ij - S_ij| <= rho_ij.
# For any X > 0 and any U in the box, f(X) - D(U) >= f(X) - f* >= 0 and
# f(X) - D(U) >= D* - D(U) >= 0 (weak duality, and f* = D*), so a single gap bounds both the
# primal suboptimality of X and the dual suboptimality of U.
#
# The entrywise statistics (the box check, the sums of the gap and its rounding bound,
# the norms, the residual of X as the inverse of U, the move that makes X normal to the
# box, the support decision and the sparse precision) are native passes over the columns
# (src/toolkit/certstats.cpp, certkkt.cpp and certsupport.cpp) with no n-by-n
# temporary; the log determinants of U and X and the
# eigenvalues take one work copy that is freed at once, and the sparse precision is
# formed from X with no mask and factored in place.  The masks are formed last, from the
# precision, once X is gone: a caller that hands X over (certifyHeld) has U, X and the
# precision, then U, the precision and the masks held at once, 3 n-by-n matrices.


# log det M from its Cholesky factor; NA when M is not numerically positive definite.
# With blocks (certBlocks) M is block-diagonal and factored block by block.
cholLogDet <- function(M, blocks = NULL) {
  v <- .Call("dorneltFactor", M, 1, 0L, blocks, PACKAGE = "Dornelt")
  if (is.nan(v)) NA_real_ else v
}

# The diagonal blocks of the pair (U, X), read off their exact zeros (the components of
# the graph with an edge where U_ij or X_ij is not zero), in the form the native passes
# take; NULL when the whole matrix is factored instead: one block, or a largest block
# whose copy would exceed half a matrix (it would raise the peak memory, for a saving
# of at most two thirds of the work).  A screened fit's pair is block-diagonal, and its
# log determinants, extreme eigenvalues and residual are the sums and extremes of its
# blocks'.
certBlocks <- function(U, X) {
  b <- .Call("dorneltCertBlocks", U, X, PACKAGE = "Dornelt")
  count <- b[1L]
  if (count < 2L) return(NULL)
  largest <- max(diff(b[seq.int(2L, count + 2L)]))
  if (2 * as.double(largest)^2 > as.double(nrow(U))^2) NULL else b
}

# max |X U - I|, formed a band of columns at a time, and the scale ||X||_1 ||U||_1 that it
# is compared with: the residual of a computed inverse of a positive definite U is of
# order n * eps * ||X||_1 * ||U||_1 (at most about 1e-11 of the scale for n below 46341),
# so 1e-8 of the scale separates a rounded inverse from a matrix that is not the inverse.
# `frobenius` is the Frobenius norm of D^-1 (X U - I) D for the diagonal D = diag(dd),
# the residual of the pair scaled as in certifyFit.
inverseTolerance <- 1e-8
inverseResidual <- function(U, X, dd = rep(1, nrow(U)), blocks = NULL) {
  n <- nrow(U)
  r <- .Call("dorneltResidual", U, X, as.double(dd), blocks, PACKAGE = "Dornelt")
  list(max = r[1L], frobenius = sqrt(r[2L]), scale = if (n > 0L) r[3L] * r[4L] else 0)
}

# rho as a scalar, or as a symmetric nonnegative n-by-n matrix.
certRho <- function(rho, n) {
  if (length(rho) == 1L && !is.matrix(rho)) return(checkScalar(rho, "rho", lower = 0, open = FALSE))
  rho <- checkSymmetric(rho, "rho", n)
  if (any(rho < 0)) stop("`rho` must be nonnegative", call. = FALSE)
  rho
}

# The terms of f(P) that need no factorisation, with the magnitudes its rounding bound
# reads: <S, P>, sum rho |P|, sum |S .* P|, and sum_ij |U_ij| sqrt(P_ii P_jj).
primalTerms <- function(S, rho, P, U) {
  r <- .Call("dorneltCertPrimal", S, rho, P, U, PACKAGE = "Dornelt")
  list(inner = r[1L], pen = r[2L], absInner = r[3L], chol = r[4L])
}

# Rounding bound of a computed gap f(P) - D(U).  The sums <S, P> and sum rho |P| are each
# off by at most a few eps times sum |S .* P| and sum rho |P| (R sums in extended
# precision).  A Cholesky factor R of A is exact for A + dA with |dA| <= (n + 1) eps
# |R'| |R|, and (|R'| |R|)_ij <= sqrt(A_ii A_jj) (Cauchy-Schwarz on the columns of R),
# so to first order log det A is off by |tr(A^-1 dA)| <= (n + 1) eps
# sum_ij |A^-1_ij| sqrt(A_ii A_jj).  For A = U, A^-1 is X; for A = P it is taken as U
# (P is X with some small entries zeroed).  The logs of the diagonal and the final sums
# add eps times |log det| and n.  A factor 8 covers the constants.
gapRounding <- function(n, terms, cholU, logdetP, logdetU) {
  8 * .Machine$double.eps *
    ((n + 1) * (terms$chol + cholU) + terms$absInner + terms$pen +
       abs(logdetP) + abs(logdetU) + n)
}

# A computed gap with rounding bound tau: a negative gap within rounding is 0; one beyond
# it can only come from a defect (U outside the box, a wrong log det), and stops.
checkedGap <- function(raw, tau) {
  if (!isTRUE(raw >= -tau))
    stop(sprintf(paste("certifyFit: the duality gap %.6g is negative beyond its rounding",
                       "bound %.3g; the objective or the dual value is wrong"), raw, tau),
         call. = FALSE)
  max(raw, 0)
}

# A move of U_ij onto the bound of its box of up to conditionUlps * n * kappa * eps times
# |S_ij| + rho_ij + sqrt(U_ii U_jj) counts as rounding: that of the bound, and that of U
# as a computed inverse, whose error relative to the scale sqrt(U_ii U_jj) of its entry
# goes with n eps kappa, kappa = lambda_max(U') / lambda_min(U') (sums of n terms, and
# the conditioning of the inverse).  The covariance of a fit is the inverse of its
# precision clipped into the box: a fit whose gap is at rounding leaves its entries on
# the support within some 5 to 20 such eps of their bounds at p = 200 to 1000 (kappa 5
# to 15 there), one stopped at a gap of 1e-14 to 1e-13 within some 100 to 7000; a pair
# from an early stop, or an entry moved by 1e-9, is far beyond the allowance, and the
# gap's radius alone stands for it.
conditionUlps <- 8

# The move Delta of U onto the bounds of its box that the signs of X select
# (src/toolkit/certkkt.cpp), measured in the scale dd: holds is TRUE when X is normal to
# the box at U + Delta with every move within rounding (conditionUlps, with kappa the
# condition number of U') and the pair exactly symmetric; frobenius and max bound
# ||D Delta D||_F and max |D Delta D| (their rounding included); off counts the entries
# moved beyond rounding (or held at zero with X_ij != 0) and asymmetric the pairs whose
# mirror differs.
optimalityMove <- function(S, rho, U, X, zero, dd, kappa) {
  ulps <- conditionUlps * max(nrow(S), 1) * kappa
  r <- .Call("dorneltCertConditions", S, rho, U, X, zero, as.double(dd), as.double(ulps),
             PACKAGE = "Dornelt")
  list(holds = r[["holds"]] == 1, frobenius = r[["frobenius"]], max = r[["max"]],
       off = r[["off"]], asymmetric = r[["asymmetric"]])
}

# The residual part of the radius from the optimality conditions: an upper bound on
# ||U~'^-1 - X'||_F for U~' = U' + Delta', or Inf when the conditions do not hold or
# U~' is not shown positive definite.  All in the scaled problem.
#   ||U~'^-1 - X'||_F = ||(I - X' U~') U~'^-1||_F <= ||I - X' U~'||_F ||U~'^-1||_2, and
#   I - X' U~' = (I - X' U') - X' Delta', so
#   ||I - X' U~'||_F <= r + ||X'||_2 ||Delta'||_F with r >= ||X' U' - I||_F, and
#   ||X'||_2 <= min(||X'||_F, (1 + r) / lminU) as X' = (I + (X' U' - I)) U'^-1;
#   lambda_min(U~') >= lambda_min(U') - ||Delta'||_2 (Weyl), ||Delta'||_2 <= ||Delta'||_F,
#   and lminU is a lower bound on lambda_min(U').
# ||X' U' - I||_F = ||D^-1 (X U - I) D||_F, whose computed value (res$frobenius) is that
# of the computed product: a product of length n has |fl(X U) - X U| <= gamma_n |X| |U|
# entrywise (any order of the sums, gamma_n <= (n + 1) eps / 2 for n eps < 1e-11), and
# ||D^-1 |X| |U| D||_F = || |X'| |U'| ||_F <= ||X'||_F ||U'||_F.  The computed Frobenius
# norms (residual, X', U') are sums of n^2 squares of terms with a few roundings each:
# exact <= computed (1 + (n^2 + 16) eps) + 2^-400, the last for squares lost to
# underflow (at most n^2 2^-1022 in all).  The final arithmetic here and in
# conditionsRadius is a few roundings, covered by a factor 1 + 32 eps there.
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

# The radius from the optimality conditions: with ||G'||_F <= g for G' = U~'^-1 - X'
# (g = conditionsResidual), the distance of U' from U'*, or Inf.
#   X' is normal to the box at U~' (certkkt.cpp), so <X', U'* - U~'> <= 0; U'* maximises
#   D over the box, so <grad D(U'*), U~' - U'*> <= 0; and D is strongly concave with
#   modulus 1 / Lambda^2 on the segment between them (lambda_max <= Lambda there):
#     ||U~' - U'*||^2 / Lambda^2 <= <grad D(U~') - grad D(U'*), U'* - U~'>
#                                <= <X' + G', U'* - U~'> <= ||G'||_F ||U'* - U~'||_F,
#   that is ||U~' - U'*||_F <= Lambda^2 g, and ||U' - U'*||_F <= Lambda^2 g + ||Delta'||_F.
#   Lambda: the segment lies in the box and is positive definite (U~' is, by
#   conditionsResidual, and U'* is), so its entries are bounded as for L (an entry held at
#   zero by sqrt(V_ii V_jj)) and lambda_max <= L, the Gershgorin bound, whose computed
#   column sums of n terms are inflated by 1 + (n + 16) eps; and along it lambda_max(V) <=
#   lambda_max(U~') + ||V - U~'||_2 <= (lmaxU + ||Delta'||_F) + (deltaGap + ||Delta'||_F),
#   with deltaGap the radius from the gap (||U' - U'*||_F <= deltaGap).
conditionsRadius <- function(g, move, L, lmaxU, deltaGap, n) {
  if (!is.finite(g)) return(Inf)  # the conditions do not hold
  eps <- .Machine$double.eps
  dF <- move$frobenius
  lambda <- min(L * (1 + (n + 16) * eps), lmaxU + deltaGap + 2 * dF)
  (lambda^2 * g + dF) * (1 + 32 * eps)
}

# The support decision (src/toolkit/certsupport.cpp), given the radius delta of the
# ball around the scaled U' = D U D that holds U'*, and the entrywise bound on
# |X'*_ij - X'_ij| for X' = D^-1 X D^-1 (dd the diagonal of D, d = sqrt(diag(X))).  An
# off-diagonal entry is a proven zero when its scaled slack, less its own rounding,
# ((rho_ij - |U_ij - S_ij|) - 4 eps (|S_ij| + rho_ij)) dd_i dd_j, exceeds delta, a proven
# nonzero when |X_ij| / (dd_i dd_j) exceeds the bound, and kept in the precision when
# proven nonzero or, not proven zero, when |X_ij| / (d_i d_j) exceeds the relative slack
# 1 - |U_ij - S_ij| / rho_ij (0 for rho_ij = 0); an entry held at zero is a proven zero
# and not kept.  Returns keep and undecided (logical, FALSE diagonal, dimnames of S) and
# the counts of proven zeros, proven nonzeros and undecided entries.
# X may be the precision formed at the same radii (keptPrecision): an entry it does not
# keep is not kept at |X_ij| = 0 either, and the others are those of X, so the
# decision is that of X.
decideSupport <- function(S, rho, U, X, zero, d, dd, rad) {
  .Call("dorneltCertDecide", S, rho, U, X, zero, d, dd,
        c(rad[["delta"]], rad[["bound"]]), dimnames(S), PACKAGE = "Dornelt")
}

# The number of entries that the decision keeps at one of the radii `before` and `after`
# and not at the other.
keptChanges <- function(S, rho, U, X, zero, d, dd, before, after) {
  .Call("dorneltCertChanged", S, rho, U, X, zero, d, dd,
        c(before[["delta"]], before[["bound"]]), c(after[["delta"]], after[["bound"]]),
        PACKAGE = "Dornelt")
}

# The precision X * keep with the diagonal of X (dimnames of S) for the keep of the
# decision at rad, formed with no mask, and its log det by a Cholesky factor taken in
# place (NA when it is not positive definite).
keptPrecision <- function(S, rho, U, X, zero, d, dd, rad, blocks = NULL) {
  .Call("dorneltCertKeep", S, rho, U, X, zero, d, dd, c(rad[["delta"]], rad[["bound"]]),
        dimnames(S), blocks, PACKAGE = "Dornelt")
}

# A matrix in an environment of its own, which certifyHeld takes it from: a caller that
# keeps no other reference lets the certificate drop it halfway (an argument stays
# referenced until its function returns).
holdMatrix <- function(X) {
  held <- new.env(parent = emptyenv())
  held$X <- X
  held
}

# Certifies a fit: the duality gap of the returned precision, its support, and which
# entries of the support are proven.
#
# S      the data matrix; rho a scalar or a symmetric nonnegative n-by-n matrix of box
#        half-widths (rho_ij = 0 fixes U_ij at S_ij and leaves X_ij unpenalised);
# U      the dual matrix, inside the box; X its computed inverse (dense, no exact zeros
#        needed).
#
# The support rule.  D is strongly concave on the box: its Hessian in a direction H is
# -||U^-1/2 H U^-1/2||_F^2 <= -||H||_F^2 / lambda_max(U)^2, and every U in the box has
# |U_ij| <= |S_ij| + rho_ij, so lambda_max(U) <= L = max_i sum_j (|S_ij| + rho_ij)
# (Gershgorin).  The segment from U to U* lies in the box (it is convex), and U* maximises
# D there, so <grad D(U*), U - U*> <= 0 and
#     D* - D(U) >= ||U - U*||_F^2 / (2 L^2),   i.e.   ||U - U*||_F <= delta = L sqrt(2 g)
# for any g >= D* - D(U); g is the smallest computed gap plus its rounding bound.
#   Zeros: at the optimum X*_ij != 0 forces |U*_ij - S_ij| = rho_ij, and
#   |U*_ij - U_ij| <= ||U* - U||_F <= delta; so an off-diagonal entry whose slack
#   rho_ij - |U_ij - S_ij| exceeds delta has X*_ij = 0.
#   Nonzeros: let W = U^-1 and E = U* - U, ||E||_2 <= delta.  When
#   q = delta ||W||_2 < 1, X* = (U + E)^-1 = (I + W E)^-1 W, so
#   X* - W = -(I + W E)^-1 W E W and ||X* - W||_2 <= delta ||W||_2^2 / (1 - q).  The given
#   X is not W exactly: W - X = W (I - U X), so ||W - X||_2 <= ||I - U X||_F ||W||_2.
#   ||W||_2 = 1 / lambda_min(U), with lambda_min taken from the eigenvalues less their
#   rounding (4 n eps ||U||_2).  An entry with |X_ij| above the sum of the two bounds
#   (which bounds every entry of X* - X) has X*_ij != 0.
# A second radius, from the optimality conditions, is linear in the residual where the gap
# radius goes with its square root (delta ~ 1e-5 even at a gap of 1e-16): when moving
# every entry of U onto the bound that the sign of X_ij selects (onto S_ij where
# rho_ij = 0, into the box where X_ij = 0) is a move within rounding, X is exactly normal
# to the box at the moved U~, and then ||U - U*||_F <= Lambda^2 ||U~^-1 - X||_F +
# ||U~ - U||_F (conditionsRadius; Lambda <= L bounds lambda_max between U~ and U*).  Both
# tests take the smaller radius.  The conditions are those of X, the matrix whose residual
# the certificate forms: the radius is a statement about U* proven with X, and holds
# whichever of X's entries the precision keeps.
# All of this is applied to the scaled pair U' = D U D, X' = D^-1 X D^-1 with
# D = diag(U)^-1/2: with X = D Y D the problem in Y has data D S D and box half-widths
# D rho D, U' is its dual point and the gap is unchanged (both objectives shift by
# 2 sum log D_ii), while L and 1 / lambda_min no longer carry the spread of the
# variances.  Slacks then compare as D_ii D_jj (rho_ij - |U_ij - S_ij|) with delta, and
# entries as |X_ij| / (D_ii D_jj) with the bound.
# Entries that neither test settles are undecided: they are kept in the precision when
# the partial correlation |X_ij| / sqrt(X_ii X_jj) exceeds the relative slack
# 1 - |U_ij - S_ij| / rho_ij.
#
# Returns a list: precision (X with exact zeros off the support), support and undecided
# (logical, FALSE diagonal), provenZero, provenNonzero and undecidedPairs (counts of pairs
# i < j), objective f(precision), dual D(U), absGap = objective - dual, gap = absGap /
# max(1, |objective|), delta (the radius of the ball around D U D that holds D U* D),
# nonzeroBound (the bound on every entry of D^-1 (X* - X) D^-1), deltaGap and deltaKkt
# (the radius from the gap, and the one from the optimality conditions, Inf when they do
# not hold), radius ("gap" or "conditions": which of them is delta), scaling (the
# diagonal of D), valid, and problem (the reasons, character(0) when none).
# An invalid certificate (U outside the box or not positive definite, X not its inverse
# or not positive definite) has gap = absGap = Inf and proves nothing.
# checked = TRUE skips the argument checks (and the garbage of their n-by-n temporaries,
# some 25 MB at n = 1000) for a caller whose S, U and X are already finite, exactly
# symmetric double matrices of one order and whose rho is a nonnegative scalar or such a
# matrix.
certifyFit <- function(S, rho, U, X, checked = FALSE, zero = NULL) {
  if (!checked) {
    S <- checkCovariance(S)
    U <- checkSymmetric(U, "U", nrow(S))
    X <- checkSymmetric(X, "X", nrow(S))
    rho <- certRho(rho, nrow(S))
  }
  certifyHeld(S, rho, U, holdMatrix(X), zero)
}

# certifyFit on checked arguments, with X held by `held` (holdMatrix), which it is taken
# from: once the statistics and the precision that need X are formed, X goes (unless it
# is the precision) before the masks are, so that U, X and the precision, then U, the
# precision and the masks are held at once: 3 n-by-n matrices besides S for a caller
# that holds X nowhere else.
certifyHeld <- function(S, rho, U, held, zero = NULL) {
  X <- held$X
  rm("X", envir = held)
  n <- nrow(S)
  eps <- .Machine$double.eps
  problem <- character(0)
  if (!is.double(rho)) storage.mode(rho) <- "double"
  if (!is.null(zero) && !is.logical(zero)) stop("`zero` must be a logical matrix", call. = FALSE)

  dU <- sqrt(pmax(diag(U), 0))
  dd <- if (all(dU > 0)) 1 / dU else rep(1, n)
  # An entry held at zero has no box: there |U*'_ij| <= sqrt(U*'_ii U*'_jj) with
  # U*'_ii <= (S_ii + rho_ii) dd_i^2 (U* is positive definite and inside the diagonal box).
  top <- sqrt((diag(S) + if (length(rho) == 1L) rho else diag(rho)) * dd^2)
  # The box excess (inside to a few ulps of |S_ij| + rho_ij), sum |X_ij| dU_i dU_j, L, and
  # the squared Frobenius norms of U' = D U D and X' = D^-1 X D^-1.
  st <- .Call("dorneltCertStats", S, rho, U, X, zero, dU, dd, top, PACKAGE = "Dornelt")
  excess <- st[1L]
  if (excess > 0)
    problem <- c(problem, sprintf("U lies outside the box abs(U - S) <= rho (by %.3g)", excess))
  blocks <- certBlocks(U, X)
  logdetU <- cholLogDet(U, blocks)
  if (is.na(logdetU)) problem <- c(problem, "U is not positive definite")
  logdetX <- cholLogDet(X, blocks)
  if (is.na(logdetX)) problem <- c(problem, "X is not positive definite")
  res <- inverseResidual(U, X, dd, blocks)
  if (!(res$max <= inverseTolerance * res$scale))
    problem <- c(problem, sprintf("X is not the inverse of U (max |XU - I| = %.3g, scale %.3g)",
                                  res$max, res$scale))
  valid <- length(problem) == 0L
  dual <- logdetU + n

  d <- sqrt(pmax(diag(X), 0))
  cholU <- st[2L]

  # The gap of a candidate precision P with log det P; stops on a negative gap beyond
  # rounding, since that can only come from a defect (U outside the box, a wrong log det).
  gapOf <- function(P, logdetP) {
    terms <- primalTerms(S, rho, P, U)
    objective <- -logdetP + terms$inner + terms$pen
    raw <- objective - dual
    tau <- gapRounding(n, terms, cholU, logdetP, logdetU)
    if (valid) raw <- checkedGap(raw, tau)
    list(objective = objective, raw = raw, bound = raw + tau)
  }

  # Radius of the ball around U' = D U D that holds U'*, and the entrywise bound on
  # X'* - X'.  The scaled pair solves the same problem with S' = D S D and
  # rho' = D rho D, with the same gap, and D = diag(U)^-1/2 makes U' a correlation
  # matrix: the bounds then do not grow with the spread of the variances.
  L <- st[3L]
  lminU <- lmaxU <- NA_real_
  normX <- normU <- NA_real_
  move <- NULL
  if (valid) {
    normU <- sqrt(st[4L])
    # The extreme eigenvalues of U' = D U D, less their rounding.
    ev <- .Call("dorneltFactor", U, dd, 1L, blocks, PACKAGE = "Dornelt")
    lminU <- ev[1L] - 4 * n * eps * max(abs(ev))
    lmaxU <- ev[2L] + 4 * n * eps * max(abs(ev))
    normX <- sqrt(st[5L])
    # The optimality conditions of X, whose residual res is (X is still held).
    if (lminU > 0) move <- optimalityMove(S, rho, U, X, zero, dd, lmaxU / lminU)
  }
  kktResidual <- if (valid) conditionsResidual(move, res, normX, normU, lminU, n) else Inf
  radii <- function(g) {
    if (!valid) return(c(delta = Inf, bound = Inf, deltaGap = Inf, deltaKkt = Inf))
    # Along the segment lambda_max <= lambda_max(U') + ||U'* - U'||_F as well, so with
    # e = ||U'* - U'||_F and s = sqrt(2 g): e <= (lambda_max(U') + e) s, that is
    # e <= lambda_max(U') s / (1 - s) when s < 1; the smaller radius holds.
    sg <- sqrt(2 * max(g, 0))
    deltaGap <- L * sg
    if (sg < 1) deltaGap <- min(deltaGap, lmaxU * sg / (1 - sg))
    deltaKkt <- conditionsRadius(kktResidual, move, L, lmaxU, deltaGap, n)
    delta <- min(deltaGap, deltaKkt)
    bound <- Inf
    if (lminU > 0 && delta / lminU < 1) {
      invErr <- res$frobenius + n * eps * normX * normU
      bound <- delta / (lminU^2 * (1 - delta / lminU)) + invErr / lminU
    }
    c(delta = delta, bound = bound, deltaGap = deltaGap, deltaKkt = deltaKkt)
  }

  # With entries held at zero only a precision with those zeros is primal feasible: the
  # dense X bounds nothing.
  dense <- if (is.na(logdetX) || (!is.null(zero) && any(zero))) NULL else gapOf(X, logdetX)
  best <- if (is.null(dense)) Inf else dense$bound
  # Two passes at most: the sparse precision's gap may be the smaller bound, which can
  # prove more entries; the entries it settles differently change the precision.  Each
  # precision is formed from X with no mask, and the previous one goes before the next:
  # U, X and one precision are held at once.
  P <- prev <- NULL
  for (pass in 1:2) {
    rad <- radii(best)
    if (pass > 1L) {
      # The same keep: the previous pass's precision stands.
      if (keptChanges(S, rho, U, X, zero, d, dd, prev, rad) == 0) break
      P <- NULL
    }
    # A precision that the keep leaves as it is (the fit's own, with exact zeros off the
    # pairs it proves) is X itself, not a copy of it: the keep of radii 0 keeps exactly
    # X's nonzeros, and no entry's keep differs at these radii.
    if (pass == 1L && !is.na(logdetX) &&
        keptChanges(S, rho, U, X, zero, d, dd, c(delta = 0, bound = 0), rad) == 0) {
      if (!identical(dimnames(X), dimnames(S))) dimnames(X) <- dimnames(S)
      P <- X
      logdetP <- logdetX
    } else {
      sp <- keptPrecision(S, rho, U, X, zero, d, dd, rad, blocks)
      P <- sp$precision
      logdetP <- sp$logdet
      rm(sp)
    }
    prev <- rad
    if (is.na(logdetP) && !is.null(zero) && any(zero)) {
      problem <- c(problem, "the precision with the entries held at zero is not positive definite")
      valid <- FALSE
      sparse <- list(objective = NA_real_, raw = Inf, bound = Inf)
      break
    }
    if (is.na(logdetP)) {
      if (!is.na(logdetX))
        problem <- c(problem, paste("zeroing the entries off the support left the precision",
                                    "not positive definite; the dense X is returned"))
      P <- X
      if (!identical(dimnames(P), dimnames(S))) dimnames(P) <- dimnames(S)
      logdetP <- logdetX
      sparse <- dense
      break
    }
    sparse <- gapOf(P, logdetP)
    if (!isTRUE(sparse$bound < best)) break
    best <- sparse$bound
  }
  # The masks of the last radii, from the precision (the same as from X): X goes first.
  rm(X)
  dec <- decideSupport(S, rho, U, P, zero, d, dd, rad)
  counts <- dec$counts

  objective <- if (is.null(sparse)) NA_real_ else sparse$objective
  absGap <- if (valid) sparse$raw else Inf
  gap <- if (valid) absGap / max(1, abs(objective)) else Inf
  list(precision = P, support = dec$keep, undecided = dec$undecided,
       provenZero = as.integer(round(counts[["zero"]] / 2)),
       provenNonzero = as.integer(round(counts[["nonzero"]] / 2)),
       undecidedPairs = as.integer(round(counts[["undecided"]] / 2)),
       objective = objective, dual = dual, gap = gap, absGap = absGap,
       delta = rad[["delta"]], nonzeroBound = rad[["bound"]], deltaGap = rad[["deltaGap"]],
       deltaKkt = rad[["deltaKkt"]],
       radius = if (rad[["deltaKkt"]] < rad[["deltaGap"]]) "conditions" else "gap",
       scaling = dd, valid = valid, problem = problem)
}
