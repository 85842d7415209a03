# The certificate of a fit: the duality gap of the returned precision against the dual
# matrix, and the support entries that the gap proves zero or nonzero at the optimum.
# The whole certificate, its mathematics and its rounding bounds are native
# (src/certificate/certify.cpp); the default fit certifies its pair in its own native
# call, and certifyFit (R/testdoors.R) is the door of the tests and the benchmarks to the
# certificate alone.  This file holds the residual check that the corrector shares.

# max |X U - I| is compared with inverseTolerance() * ||X||_1 ||U||_1 (the certificate's
# rule, a row of the native table of settings; the corrector checks its start X the same
# way).
inverseTolerance <- function() settingValue("inverseTolerance")

# max |X U - I|, formed a band of columns at a time, and the scale ||X||_1 ||U||_1 that it
# is compared with; `frobenius` is the Frobenius norm of D^-1 (X U - I) D for the
# diagonal D = diag(dd).
inverseResidual <- function(U, X, dd = rep(1, nrow(U)), blocks = NULL) {
  n <- nrow(U)
  r <- .Call("dorneltResidual", U, X, as.double(dd), blocks, PACKAGE = "Dornelt")
  list(max = r[1L], frobenius = sqrt(r[2L]), scale = if (n > 0L) r[3L] * r[4L] else 0)
}

