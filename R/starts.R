# The cold start of the dual: a matrix inside the box |U - S| <= rho with a margin and
# positive definite with a margin, whatever the rank of S (formed natively: starts.h
# says how); and, when none can be formed, the reason.

# The start's settings, from the native code: the diagonal is widened by `diagonal` of
# its width, an off-diagonal entry moves by at most `reach` of its width, a start whose
# smallest eigenvalue in the unit-diagonal scale is under `floor` times p times the
# rounding unit is singular to working precision, and the last resort takes at most
# `projections` eigendecompositions.
startSettings <- function() {
  list(diagonal = settingValue("startDiagonal"), reach = settingValue("startReach"),
       floor = settingValue("startFloor"), projections = settingValue("startProjections"))
}

# The smallest eigenvalue of a start in its unit-diagonal scale that counts as nonsingular.
singularFloor <- function(p) startSettings()$floor * p * .Machine$double.eps

# A cold start with how it was formed: U, t (NA for the projections), `bound`, a lower
# bound on the smallest eigenvalue of U in its unit-diagonal scale, and `how`
# ("diagonal", "fixed", "projections"); NULL when no positive definite start inside the
# box could be formed.
coldStart <- function(S, rho) {
  if (!is.double(rho)) storage.mode(rho) <- "double"
  st <- .Call("dorneltColdStart", S, rho, NULL, PACKAGE = "Dornelt")
  if (!is.null(st) && is.nan(st$t)) st$t <- NA_real_
  st
}

# A cold start strictly inside the box and positive definite, or NULL (coldStart).
coldStartDual <- function(S, rho) coldStart(S, rho)$U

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
