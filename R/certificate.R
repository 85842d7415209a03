# The certificate of a fit: the duality gap of the returned precision against the dual
# matrix, and the support entries that the gap proves zero or nonzero at the optimum.
# The whole certificate, its mathematics and its rounding bounds are native
# (src/certificate/certify.cpp, behind the one entry dorneltCertify); this file checks
# the arguments.

# max |X U - I| is compared with inverseTolerance * ||X||_1 ||U||_1 (the rule of
# src/certificate/certify.cpp; the corrector checks its start X the same way).
inverseTolerance <- 1e-8

# max |X U - I|, formed a band of columns at a time, and the scale ||X||_1 ||U||_1 that it
# is compared with; `frobenius` is the Frobenius norm of D^-1 (X U - I) D for the
# diagonal D = diag(dd).
inverseResidual <- function(U, X, dd = rep(1, nrow(U)), blocks = NULL) {
  n <- nrow(U)
  r <- .Call("dorneltResidual", U, X, as.double(dd), blocks, PACKAGE = "Dornelt")
  list(max = r[1L], frobenius = sqrt(r[2L]), scale = if (n > 0L) r[3L] * r[4L] else 0)
}

# rho as a scalar, or as a symmetric nonnegative n-by-n matrix.
certRho <- function(rho, n) {
  if (length(rho) == 1L && !is.matrix(rho)) return(checkScalar(rho, "rho", lower = 0, open = FALSE))
  rho <- checkSymmetric(rho, "rho", n)
  if (any(rho < 0)) stopWith("dorneltInvalidArgument", "`rho` must be nonnegative")
  rho
}

# Certifies a fit: the duality gap of the returned precision, its support, and which
# entries of the support are proven.
#
# S      the data matrix; rho a scalar or a symmetric nonnegative n-by-n matrix of box
#        half-widths (rho_ij = 0 fixes U_ij at S_ij and leaves X_ij unpenalised);
# U      the dual matrix, inside the box; X its computed inverse (dense, no exact zeros
#        needed).
#
# The support rule: the gap g bounds ||D U D - D U* D||_F by delta (strong concavity of
# the dual on the box), and, when X is normal to the box up to rounding, the optimality
# conditions bound it too, linearly in the residual; the smaller radius proves zeros
# (slack beyond delta) and nonzeros (|X_ij| / (D_ii D_jj) beyond the entrywise bound
# cross c_i c_j + residual min(c_i, c_j), from the norms c of the columns of
# D^-1 X D^-1).  The derivations
# and every rounding bound are in src/certificate/certify.cpp.
# When the keep leaves X as it is, the precision returned is X itself (no copy).  (The
# default fit certifies its pair in its own native call, which keeps X as given where the
# pair is not a converged Newton fit's.)
#
# Returns a list: precision (X with exact zeros off the support), support and undecided
# (logical, FALSE diagonal), provenZero, provenNonzero and undecidedPairs (counts of pairs
# i < j), objective f(precision), dual D(U), absGap = objective - dual, gap = absGap /
# max(1, |objective|), delta (the radius of the ball around D U D that holds D U* D),
# nonzeroBound (the largest of the entrywise bounds on D^-1 (X* - X) D^-1),
# nonzeroCross, nonzeroResidual and nonzeroColumns (that bound at (i, j) is
# nonzeroCross c_i c_j + nonzeroResidual min(c_i, c_j), c = nonzeroColumns), deltaGap and deltaKkt
# (the radius from the gap, and the one from the optimality conditions, Inf when they do
# not hold), radius ("gap" or "conditions": which of them is delta), scaling (the
# diagonal of D), valid, and problem (the reasons, character(0) when none).
# An invalid certificate (U outside the box or not positive definite, X not its inverse
# or not positive definite) has gap = absGap = Inf and proves nothing.
# factor: where log det U and log det X come from: "auto" takes a sparse Cholesky
# factor of X where X is sparse and its symbolic analysis shows little fill (no dense
# factor at all), else the dense factor of U; "dense" forces the dense factor of U;
# "sparse" takes the sparse factor of X whatever its fill wherever the pair admits it
# (both exactly symmetric and close inverses).  The list's `factor` names the one taken.
# checked = TRUE skips the argument checks (and the garbage of their n-by-n temporaries,
# some 25 MB at n = 1000) for a caller whose S, U and X are already finite, exactly
# symmetric double matrices of one order and whose rho is a nonnegative scalar or such a
# matrix.
certifyFit <- function(S, rho, U, X, checked = FALSE, zero = NULL,
                       factor = c("auto", "dense", "sparse")) {
  factor <- match.arg(factor)
  if (!checked) {
    S <- checkCovariance(S)
    U <- checkSymmetric(U, "U", nrow(S))
    X <- checkSymmetric(X, "X", nrow(S))
    rho <- certRho(rho, nrow(S))
  }
  if (!is.double(rho)) storage.mode(rho) <- "double"
  if (!is.null(zero) && !is.logical(zero)) stopWith("dorneltInvalidArgument",
                                                    "`zero` must be a logical matrix")
  .Call("dorneltCertify", S, rho, U, X, zero, FALSE, 1L,
        match(factor, c("auto", "dense", "sparse")) - 1L, PACKAGE = "Dornelt")
}
