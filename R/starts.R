# Starts of both paths of the estimator: a dual matrix inside the box |U - S| <= rho with
# a margin and positive definite with a margin, cold or from a previous fit; and, when
# none can be formed, the reason.
#
# The cold start is a convex combination U = (1 - t) (S + W) + t T: W widens the diagonal
# by a fraction of its width, and T is positive definite with the diagonal of S + W and
# the entries of width 0 of S.  An entry of width 0 is then S_ij, the diagonal S_ii + w_i,
# and any other entry S_ij + t (T_ij - S_ij), inside its box with a margin for t small
# enough.  For S positive semidefinite,
#   lambda_min(E U E) >= (1 - t) min_i w_i / u_i + t lambda_min(E T E),   E = diag(u)^-1/2,
# with u the diagonal of U: the start is as well conditioned as T and t allow, whatever
# the rank of S.  Without entries of width 0 off the diagonal T is the diagonal of S + W
# and the bound is min_i (t S_ii + w_i) / u_i >= t.

# Fractions of the widths: a cold start widens the diagonal by `diagonal` of its width
# and moves an off-diagonal entry by at most `reach` of its width; a warm start found on
# or beyond a face of the box is pulled towards S until its farthest entry is at
# `warmReach` (nearer the face than a cold start: on a path of falling penalties the
# entries that reach it are those active at the next solution, and 0.99 takes a tenth
# fewer rounds than 0.9).
# A start whose smallest eigenvalue in the unit-diagonal scale is under `floor` times
# p times the rounding unit is singular to working precision.  `projections` bounds the
# search of a last resort (alternating projections, one eigendecomposition each).
startSettings <- list(diagonal = 0.5, reach = 0.9, warmReach = 0.99, floor = 64, projections = 200L)

# Whether a symmetric matrix is numerically positive definite, by a Cholesky factor on
# a work copy that is freed at once (chol() would leave its factor to the collector).
# With d, whether D M D is.
positiveDefinite <- function(M, d = 1) {
  is.finite(.Call("dorneltFactor", M, as.double(d), 0L, NULL, PACKAGE = "Dornelt"))
}

# The smallest and largest eigenvalues of D M D, on a work copy (NaN when they fail).
extremeEigen <- function(M, d = 1) .Call("dorneltFactor", M, as.double(d), 1L, NULL, PACKAGE = "Dornelt")

# The smallest eigenvalue of a start in its unit-diagonal scale that counts as nonsingular.
singularFloor <- function(p) startSettings$floor * p * .Machine$double.eps

# The off-diagonal entries of width 0, as a logical matrix, or NULL for none.  Looked for
# in blocks of columns first, so that the common case (none) forms no p-by-p temporary.
fixedPairs <- function(rho) {
  if (length(rho) == 1L) return(NULL)
  p <- nrow(rho)
  any0 <- FALSE
  for (j in columnBlocks(p)) {
    block <- rho[, j, drop = FALSE] == 0
    block[cbind(j, seq_along(j))] <- FALSE
    any0 <- any(block)
    rm(block)
    if (any0) break
  }
  if (!any0) return(NULL)
  fixed <- rho == 0
  diag(fixed) <- FALSE
  fixed
}

# The largest t <= 1 for which S + t (T - S) keeps every off-diagonal entry of finite
# positive width within `reach` of its width (T a matrix, or NULL for a diagonal T).
# Entries of width 0 are left out: the start sets them to S.  In blocks of columns, whose
# temporaries are collected as they go at large p.
shrinkWeight <- function(S, rho, T = NULL) {
  p <- nrow(S)
  scalar <- length(rho) == 1L
  far <- 0
  for (j in columnBlocks(p)) {
    r <- if (scalar) rho else rho[, j, drop = FALSE]
    move <- if (is.null(T)) abs(S[, j, drop = FALSE]) else abs(T[, j, drop = FALSE] - S[, j, drop = FALSE])
    move <- move / r
    move[cbind(j, seq_along(j))] <- 0
    if (!scalar) move[r == 0] <- 0   # Inf or NaN; 0 where the width is Inf
    far <- max(far, move)
    rm(move, r)
  }
  if (far > 0) min(1, startSettings$reach / far) else 1
}

# Candidates T for a start with entries of width 0 off the diagonal (fixed): the
# diagonal u with those entries (zeros elsewhere), and the same closed over the connected
# components of the graph of the fixed pairs (each component's block of S, whole).  Each
# comes with the smallest eigenvalue of its unit-diagonal scale; only positive definite
# ones are returned.
fixedTargets <- function(S, fixed, u) {
  p <- nrow(S)
  at <- cbind(seq_len(p), seq_len(p))
  scale <- 1 / sqrt(u)
  out <- list()
  T <- S * fixed
  T[at] <- u
  lam <- extremeEigen(T, scale)[1L]
  if (is.finite(lam) && lam > 0) out[[length(out) + 1L]] <- list(T = T, lambda = lam)
  comp <- .Call("dorneltComponents", fixed * 1, 0.5, PACKAGE = "Dornelt")
  inside <- outer(comp, comp, "==")
  if (sum(inside) - p > sum(fixed)) {   # a component that is not a clique
    T <- S * inside
    T[at] <- u
    lam <- min(vapply(split(seq_len(p), comp), function(idx) {
      if (length(idx) == 1L) return(1)
      extremeEigen(T[idx, idx, drop = FALSE], scale[idx])[1L]
    }, 0))
    if (is.finite(lam) && lam > 0) out[[length(out) + 1L]] <- list(T = T, lambda = lam)
  }
  out
}

# The last resort: alternating projections, in the unit-diagonal scale, between the box
# narrowed to `reach` of its widths (with the diagonal at the top of it) and the matrices
# whose eigenvalues are at least a target, from the candidate U0 (or S).  The target
# starts at 0.1 and falls tenfold after every 20 projections that did not reach a tenth
# of it.  Returns the start whose smallest eigenvalue in that scale is the largest seen
# (above the floor of singularity), or NULL.
projectedStart <- function(S, rho, U0 = NULL) {
  p <- nrow(S)
  ss <- startSettings
  at <- cbind(seq_len(p), seq_len(p))
  u <- diag(S) + ss$reach * penaltyDiagonal(rho, p)
  if (!all(u > 0)) return(NULL)
  e <- 1 / sqrt(u)
  E <- outer(e, e)
  lo <- (S - ss$reach * rho) * E
  hi <- (S + ss$reach * rho) * E
  clamp <- function(V) {
    V <- pmin(pmax(V, lo), hi)
    V[at] <- 1
    V
  }
  V <- clamp(if (is.null(U0)) S * E else U0 * E)
  floor <- singularFloor(p)
  target <- 0.1
  best <- NULL
  # Each projection is an eigendecomposition: at most `projections` of them, and about
  # 2e10 / p^3 at large p (20 at p = 1000).
  rounds <- as.integer(max(20, min(ss$projections, 2e10 / p^3)))
  for (k in seq_len(rounds)) {
    ev <- eigen(V, symmetric = TRUE)
    lam <- ev$values[p]
    if (lam > floor && (is.null(best) || lam > best$lambda))
      best <- list(V = V, lambda = lam)
    if (lam >= 0.1 * target) break
    if (k %% 20L == 0L) target <- max(target / 10, 1e3 * floor)
    V <- ev$vectors %*% (pmax(ev$values, target) * t(ev$vectors))
    V <- clamp((V + t(V)) / 2)
  }
  if (is.null(best)) return(NULL)
  U <- best$V / E
  U[at] <- u
  if (length(rho) > 1L) U[rho == 0] <- S[rho == 0]
  if (!positiveDefinite(U)) return(NULL)
  list(U = U, t = NA_real_, bound = best$lambda, how = "projections")
}

# A cold start with how it was formed: U, t, `bound`, a lower bound on the smallest
# eigenvalue of U in its unit-diagonal scale, and `how` ("diagonal", "fixed",
# "projections").  The bound of the construction, b (see the top of this file, proven
# for S positive semidefinite), is checked by a Cholesky factor of E U E - (b / 2) I:
# `bound` is b / 2 when that factor exists, and otherwise the smallest eigenvalue of
# E U E (S not positive semidefinite), which must be above the floor of singularity.
# NULL when no positive definite start inside the box could be formed.
coldStart <- function(S, rho) {
  p <- nrow(S)
  ss <- startSettings
  at <- cbind(seq_len(p), seq_len(p))
  w <- ss$diagonal * penaltyDiagonal(rho, p)
  u <- diag(S) + w
  if (!all(u > 0)) return(NULL)   # a zero variance with an unpenalised diagonal
  floor <- singularFloor(p)
  fixed <- fixedPairs(rho)
  free <- TRUE                    # some off-diagonal entry of positive width
  U <- NULL
  if (is.null(fixed)) {
    t <- shrinkWeight(S, rho)
    U <- S * (1 - t)              # one copy of S
    U[at] <- u
    claim <- min((t * diag(S) + w) / u)
    how <- "diagonal"
  } else {
    free <- sum(fixed) < p * (p - 1)
    shrink <- min(w / u)
    best <- -Inf
    for (cand in fixedTargets(S, fixed, u)) {
      tc <- if (free) shrinkWeight(S, rho, cand$T) else 1
      bc <- (1 - tc) * shrink + tc * cand$lambda
      if (bc > best) {
        best <- bc
        t <- tc
        T <- cand$T
      }
    }
    if (is.finite(best)) {
      U <- S * (1 - t) + t * T
      rm(T)
      U[fixed] <- S[fixed]
      U[at] <- u
      claim <- best
      how <- "fixed"
    }
  }
  if (!is.null(U) && claim > floor) {
    U[at] <- u * (1 - claim / 2)  # in place: E U E - (b / 2) I
    proven <- positiveDefinite(U, 1 / sqrt(u))
    U[at] <- u
    if (proven) return(list(U = U, t = t, bound = claim / 2, how = how))
    lam <- extremeEigen(U, 1 / sqrt(u))[1L]
    if (is.finite(lam) && lam > floor) return(list(U = U, t = t, bound = lam, how = how))
  }
  # Nothing to move when every width is 0: the box is S alone.
  if (!free && !any(w > 0)) return(NULL)
  projectedStart(S, rho, U)
}

# A cold start strictly inside the box and positive definite, or NULL (coldStart).
coldStartDual <- function(S, rho) coldStart(S, rho)$U

# A warm start's dual matrix brought inside the box: entries of width 0 set to S; when
# an entry lies on a face of the box or beyond, all are pulled towards S,
# S + s (U - S), until the farthest is at `warmReach` of its width.  For S positive
# semidefinite that is the convex combination (1 - s) S + s U, positive definite with U.
# One strictly inside is kept as it is (a fit's own U, whose slacks are its barrier's).
# NULL when the result is not positive definite.
warmStartDual <- function(S, U, rho) {
  D <- U - S
  if (length(rho) > 1L) D[rho == 0] <- 0
  ratio <- abs(D) / rho
  ratio[!is.finite(ratio)] <- 0
  far <- max(ratio)
  if (far >= 1 - 4 * .Machine$double.eps) D <- D * (startSettings$warmReach / far)
  U <- S + D                      # S itself where D was set to 0
  if (positiveDefinite(U)) U else NULL
}

# Why no start could be formed, as the message of an error.  The box holds no positive
# definite matrix, and the problem no solution, when some positive semidefinite Z != 0
# has <Z, S> + sum_ij rho_ij |Z_ij| <= 0: along Z the primal objective falls without
# bound (X + s Z as s grows).  Tried here, each to the rounding of S:
#   * every width 0: Z = v v', v an eigenvector of S's smallest eigenvalue;
#   * a pair whose 2-by-2 block no entries inside their boxes make positive definite;
#   * Z = v v' for v an eigenvector of S's smallest eigenvalue, refined by a few
#     eigenvectors of S + rho * sign(v v');
#   * on each block of unpenalised variables joined by pairs of width 0, the same, and a
#     v in the null space of the block of S that is 0 on a cover of the block's pairs of
#     positive width (it exists when the null space has more dimensions than the cover).
# Otherwise the message says that the problem may have no solution.
# The error of a problem with no solution (no positive definite dual matrix in its box,
# or a zero variance with an unpenalised diagonal), of class "dorneltNoSolution" so that
# a caller can tell it from other failures.
noSolution <- function(message)
  structure(class = c("dorneltNoSolution", "error", "condition"),
            list(message = message, call = NULL))

startFailure <- function(S, rho) {
  p <- nrow(S)
  R <- if (length(rho) == 1L) matrix(rho, p, p) else rho
  ev <- eigen(S, symmetric = TRUE)
  lmin <- ev$values[p]
  tol <- singularFloor(p) * max(abs(ev$values))
  what <- if (lmin < -tol) sprintf("S is not positive semidefinite (smallest eigenvalue %.3g)", lmin)
          else sprintf("S is singular (smallest eigenvalue %.3g)", lmin)
  if (all(R == 0))
    return(sprintf(paste("%s and rho is 0: the problem has no solution (no precision matrix",
                         "minimises -log det X + <S, X>, which falls without bound along an",
                         "eigenvector of S); no positive definite dual matrix lies in the box"),
                   what))
  low <- pmax(abs(S) - R, 0)
  top <- diag(S) + diag(R)
  pair <- which(low > 0 & low^2 >= outer(top, top) & row(S) < col(S), arr.ind = TRUE)
  if (nrow(pair)) {
    i <- pair[1L, 1L]
    j <- pair[1L, 2L]
    return(sprintf(paste("the box abs(U - S) <= rho holds no positive definite dual matrix:",
                         "for variables %d and %d, abs(S_ij) - rho_ij = %.3g is at least",
                         "sqrt((S_ii + rho_ii) (S_jj + rho_jj)) = %.3g, so the problem has no",
                         "solution; rho must be larger"), i, j, low[i, j], sqrt(top[i] * top[j])))
  }
  # <Z, S> + sum rho |Z| for Z = v v' (v of unit length on the variables idx).
  value <- function(v, idx) {
    a <- outer(abs(v), abs(v))
    pen <- a * R[idx, idx, drop = FALSE]
    pen[a == 0] <- 0              # a free entry (width Inf) where Z is 0
    sum(v * (S[idx, idx, drop = FALSE] %*% v)) + sum(pen)
  }
  # v when its value is at most tol, else NULL.
  refine <- function(idx, v) {
    for (k in 0:4) {
      if (value(v, idx) <= tol) return(v)
      if (k == 4L) break
      M <- R[idx, idx, drop = FALSE]
      M[!is.finite(M)] <- 0
      v <- eigen(S[idx, idx, drop = FALSE] + M * sign(outer(v, v)), symmetric = TRUE)$vectors[, length(idx)]
    }
    NULL
  }
  # A v in the null space of S[idx, idx] that is 0 on a cover of the pairs of positive
  # width, chosen greedily (the variable in most uncovered pairs first).
  covered <- function(idx, e) {
    null <- e$vectors[, e$values <= tol, drop = FALSE]
    open <- R[idx, idx, drop = FALSE] != 0
    diag(open) <- FALSE
    cover <- integer(0)
    while (any(open) && length(cover) < ncol(null)) {
      k <- which.max(rowSums(open))
      cover <- c(cover, k)
      open[k, ] <- open[, k] <- FALSE
    }
    if (any(open) || length(cover) >= ncol(null)) return(NULL)
    if (length(cover)) {
      sv <- svd(null[cover, , drop = FALSE], nv = ncol(null))
      v <- as.vector(null %*% sv$v[, ncol(null)])
      v[cover] <- 0
    } else {
      v <- null[, 1L]
    }
    v <- v / sqrt(sum(v^2))
    if (value(v, idx) <= tol) v else NULL
  }
  v <- refine(seq_len(p), ev$vectors[, p])
  on <- seq_len(p)
  held <- which(diag(R) == 0)
  if (is.null(v) && length(held) > 1L) {
    comp <- .Call("dorneltComponents", (R[held, held] == 0) * 1, 0.5, PACKAGE = "Dornelt")
    for (idx in split(held, comp)) {
      if (length(idx) < 2L) next
      e <- eigen(S[idx, idx], symmetric = TRUE)
      v <- refine(idx, e$vectors[, length(idx)])
      if (is.null(v)) v <- covered(idx, e)
      if (!is.null(v)) {
        on <- idx
        break
      }
    }
  }
  if (!is.null(v)) {
    vars <- on[abs(v) > 1e-8 * max(abs(v))]
    shown <- paste(utils::head(vars, 8L), collapse = ", ")
    if (length(vars) > 8L) shown <- paste0(shown, ", ...")
    return(sprintf(paste("the box abs(U - S) <= rho holds no positive definite dual matrix:",
                         "%s, and rho does not offset it along v v' for a v on the",
                         "variables %s, so the problem has no solution (the objective falls",
                         "without bound along that direction); rho must be larger there or",
                         "the diagonal penalised"), what, shown))
  }
  sprintf(paste("no positive definite dual matrix inside the box abs(U - S) <= rho could be",
                "found (%s): the problem may have no solution; a larger rho or a penalised",
                "diagonal makes one"), what)
}

# Column ranges of about a quarter of n (at least 64 columns each), over which the
# entrywise passes of the starts run, so that their temporaries are a fraction of an
# n-by-n matrix.
columnBlocks <- function(n, parts = 4L) {
  if (n < 1L) return(list())
  width <- max(64L, as.integer(ceiling(n / parts)))
  lapply(seq(1L, n, by = width), function(s) s:min(n, s + width - 1L))
}
