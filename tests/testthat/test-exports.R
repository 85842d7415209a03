# Other native code links against these names: each must be a dynamic symbol of the
# shared library under its plain, unmangled name.
test_that("every routine of the public header and cmpvec are exported unmangled", {
  exported <- c(
    "bcdCorrector", "bcdCorrectorInc", "coordDescent", "coordDescentInc",
    "cdIndexUpdate", "cdIndexUpdateInc", "bcdPrimal", "bcdDual", "mlog",
    "rootsofCubic", "minucdobj", "minwcdobj",
    "cblasR_dcopy", "cblasR_daxpy", "cblasR_dscal", "cblasR_dgemv", "cblasR_dgemm",
    "cblasR_ddot", "cblasR_dasum", "real_lineareq", "real_inverse",
    "modsort", "cmp", "cmpvec",
    "doubsum", "doubdot", "doubasum", "doubnorm2", "infnorm", "frobnorm", "idxmax",
    "idxabsmax", "planerot", "symmetrize", "dispmat",
    "dsignf", "isignf", "dminif", "dmaxf", "iminif", "imaxf", "dabsf", "iroundf")
  found <- vapply(exported, is.loaded, NA, PACKAGE = "Dornelt")
  expect_identical(names(found)[!found], character(0))
})
