# The doors for the tests and the benchmarks only (tests/, bench/, scripts/): R wrappers
# that nothing in the package calls, each reaching one floor of the fit, the certificate
# or the screening on its own (the default fit runs them inside its one native call,
# dorneltFit).  Their native entries are the last group of src/boundary/entries.h.

# The barrier alone on a problem, from the dual start U (the fit runs it natively where
# Newton's steps stall; the benchmarks and tests call it so): returns the barrier's list
# (U, X, logdetU, status, rounds, gap, relGap, trace).  The barrier forms X from U by its
# Cholesky factor, so a start's inverse is never taken on trust.
# With a scale d the problem solved is D S D with widths D rho D (U in that scale), read
# so by the barrier from S and rho as they are.
barrierCall <- function(S, U, rho, tol, absTol, maxRounds, scale = NULL, maxSeconds = Inf) {
  .Call("dorneltBarrier", S, U, rho, barrierControl(tol, absTol, maxRounds, maxSeconds), scale,
        PACKAGE = "Dornelt")
}

# One native call of the Newton steps on a block (X = NULL: from the diagonal precision
# 1 / (S_ii + rho_ii), optimal among diagonal matrices): returns its list (U, X, status, steps,
# products, active, objective, logdetX, decrement, seconds, trace).  With a scale d the
# problem solved is D S D with widths D rho D, and X and U are in that scale.
newtonCall <- function(S, X, U, rho, maxSteps, scale = NULL, threads = 1L, maxSeconds = Inf) {
  .Call("dorneltNewton", S, X, U, rho, scale, newtonControl(maxSteps, threads, maxSeconds),
        PACKAGE = "Dornelt")
}

# The certificate of a pair on its own (dorneltCertify).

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
# maskForm = 1L gives support and undecided as the two-column integer matrices (i, j) of
# the pairs i < j that the masks hold, in column-major order of the upper triangle.
certifyFit <- function(S, rho, U, X, checked = FALSE, zero = NULL,
                       factor = c("auto", "dense", "sparse"), maskForm = 0L) {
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
        match(factor, c("auto", "dense", "sparse")) - 1L, as.integer(maskForm),
        PACKAGE = "Dornelt")
}

# The screening on its own (dorneltComponents).

# Connected components of the graph with an edge where |S_ij| > rho, as index vectors,
# numbered by their first variable (src/toolkit/screening.cpp: no n-by-n temporary).
components <- function(S, rho) split(seq_len(nrow(S)), componentLabels(S, rho))

# The component of each variable, from 1.
componentLabels <- function(S, rho) {
  if (!is.double(rho)) storage.mode(rho) <- "double"
  .Call("dorneltComponents", S, rho, PACKAGE = "Dornelt")
}
