// Registration of the .Call entries.  A registered entry is called with its argument
// count checked by R, so a call with too few arguments is an R error instead of a read
// past the arguments.  Dynamic lookup stays on: the R code finds the entries by name
// (.Call("bcdCorrector", ..., PACKAGE = "Dornelt")), and other native code links against
// the exported names.
#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>
#include <R_ext/Rdynload.h>

extern "C" {
SEXP bcdCorrector(SEXP S, SEXP Uk, SEXP rho, SEXP mu, SEXP tol, SEXP colFraction, SEXP Xk,
                  SEXP gapScale);
SEXP bcdCorrectorInc(SEXP S, SEXP Uk, SEXP rho, SEXP mu, SEXP tol, SEXP colFraction,
                     SEXP Xk, SEXP gapScale);
SEXP dorneltFit(SEXP S, SEXP U, SEXP rho, SEXP control, SEXP scale);
SEXP dorneltFactor(SEXP M, SEXP scale, SEXP what);
SEXP dorneltRescale(SEXP M, SEXP d);
SEXP dorneltCertStats(SEXP S, SEXP rho, SEXP U, SEXP X, SEXP zero, SEXP dU, SEXP dd,
                      SEXP top);
SEXP dorneltCertPrimal(SEXP S, SEXP rho, SEXP P, SEXP U);
SEXP dorneltResidual(SEXP U, SEXP X, SEXP dd);
SEXP dorneltCertDecide(SEXP S, SEXP rho, SEXP U, SEXP X, SEXP zero, SEXP d, SEXP dd,
                       SEXP radii, SEXP names);
SEXP dorneltCertChanged(SEXP S, SEXP rho, SEXP U, SEXP X, SEXP zero, SEXP d, SEXP dd,
                        SEXP before, SEXP after);
SEXP dorneltCertKeep(SEXP S, SEXP rho, SEXP U, SEXP X, SEXP zero, SEXP d, SEXP dd,
                     SEXP radii, SEXP names);
SEXP dorneltAsymmetry(SEXP M);
SEXP dorneltComponents(SEXP S, SEXP rho);
}

namespace {

// A new entry needs its declaration above and one row here: name, address, argument
// count.  The null row ends the table.
const R_CallMethodDef kCallEntries[] = {
    {"bcdCorrector", reinterpret_cast<DL_FUNC>(&bcdCorrector), 8},
    {"bcdCorrectorInc", reinterpret_cast<DL_FUNC>(&bcdCorrectorInc), 8},
    {"dorneltFit", reinterpret_cast<DL_FUNC>(&dorneltFit), 5},
    {"dorneltFactor", reinterpret_cast<DL_FUNC>(&dorneltFactor), 3},
    {"dorneltRescale", reinterpret_cast<DL_FUNC>(&dorneltRescale), 2},
    {"dorneltCertStats", reinterpret_cast<DL_FUNC>(&dorneltCertStats), 8},
    {"dorneltCertPrimal", reinterpret_cast<DL_FUNC>(&dorneltCertPrimal), 4},
    {"dorneltResidual", reinterpret_cast<DL_FUNC>(&dorneltResidual), 3},
    {"dorneltCertDecide", reinterpret_cast<DL_FUNC>(&dorneltCertDecide), 9},
    {"dorneltCertChanged", reinterpret_cast<DL_FUNC>(&dorneltCertChanged), 9},
    {"dorneltCertKeep", reinterpret_cast<DL_FUNC>(&dorneltCertKeep), 9},
    {"dorneltAsymmetry", reinterpret_cast<DL_FUNC>(&dorneltAsymmetry), 1},
    {"dorneltComponents", reinterpret_cast<DL_FUNC>(&dorneltComponents), 2},
    {nullptr, nullptr, 0}};

}  // namespace

extern "C" void R_init_Dornelt(DllInfo *dll) {
  R_registerRoutines(dll, nullptr, kCallEntries, nullptr, nullptr);
  R_useDynamicSymbols(dll, TRUE);
}
