# The cold start of the dual: a matrix inside the box |U - S| <= rho with a margin and
# positive definite with a margin, whatever the rank of S (formed natively: starts.h
# says how); and, when none can be formed, the native start's reason as a message.

# The start's settings, from the native code: the diagonal is widened by `diagonal` of
# its width, an off-diagonal entry moves by at most `reach` of its width, a start whose
# smallest eigenvalue in the unit-diagonal scale is under `floor` times p times the
# rounding unit is singular to working precision, and the last resort takes at most
# `projections` eigendecompositions.
startSettings <- function() {
  list(diagonal = settingValue("startDiagonal"), reach = settingValue("startReach"),
       floor = settingValue("startFloor"), projections = settingValue("startProjections"))
}

# A cold start with how it was formed: U, t (NA for the projections), `bound`, a lower
# bound on the smallest eigenvalue of U in its unit-diagonal scale, and `how`
# ("diagonal", "fixed", "projections"); when no positive definite start inside the box
# could be formed, U is NULL and `reason` says why (noStartMessage).
coldStart <- function(S, rho) {
  if (!is.double(rho)) storage.mode(rho) <- "double"
  st <- .Call("dorneltColdStart", S, rho, NULL, PACKAGE = "Dornelt")
  if (!is.null(st$t) && is.nan(st$t)) st$t <- NA_real_
  st
}

# A cold start strictly inside the box and positive definite, or NULL (coldStart).
coldStartDual <- function(S, rho) coldStart(S, rho)$U

# The message of a problem with no start, from the native start's reason (starts.h,
# NoStartReason): its cause, S's smallest eigenvalue, and the pair or the variables
# that show it.  `variables` maps the reason's variables (of a block) to those of S.
noStartMessage <- function(reason, variables = NULL) {
  at <- function(k) if (is.null(variables)) k else variables[k]
  listed <- function(most) {
    shown <- paste(utils::head(at(reason$variables), most), collapse = ", ")
    if (reason$count > min(most, length(reason$variables))) paste0(shown, ", ...") else shown
  }
  what <- if (is.na(reason$smallest)) "S is singular or not positive semidefinite"
          else sprintf("S is %s (smallest eigenvalue %.3g)",
                       if (reason$indefinite) "not positive semidefinite" else "singular",
                       reason$smallest)
  switch(reason$cause,
    zeroVariance = sprintf(paste("variable %s has zero variance and an unpenalised",
                                 "diagonal: no precision matrix exists"), listed(5L)),
    widthsZero = sprintf(paste("%s and rho is 0: the problem has no solution (no precision",
                               "matrix minimises -log det X + <S, X>, which falls without",
                               "bound along an eigenvector of S); no positive definite dual",
                               "matrix lies in the box"), what),
    pair = sprintf(paste("the box abs(U - S) <= rho holds no positive definite dual matrix:",
                         "for variables %d and %d, abs(S_ij) - rho_ij = %.3g is at least",
                         "sqrt((S_ii + rho_ii) (S_jj + rho_jj)) = %.3g, so the problem has no",
                         "solution; rho must be larger"),
                   at(reason$i), at(reason$j), reason$excess, reason$reach),
    direction = sprintf(paste("the box abs(U - S) <= rho holds no positive definite dual",
                              "matrix: %s, and rho does not offset it along v v' for a v on",
                              "the variables %s, so the problem has no solution (the",
                              "objective falls without bound along that direction); rho must",
                              "be larger there or the diagonal penalised"), what, listed(8L)),
    sprintf(paste("no positive definite dual matrix inside the box abs(U - S) <= rho could be",
                  "found (%s): the problem may have no solution; a larger rho or a penalised",
                  "diagonal makes one"), what))
}

# The error of a problem with no solution (no positive definite dual matrix in its box,
# or a zero variance with an unpenalised diagonal), of class "dorneltNoSolution" so that
# a caller can tell it from other failures; `reason` is the native start's (or NULL).
noSolution <- function(message, reason = NULL)
  errorWith("dorneltNoSolution", message, reason = reason)
