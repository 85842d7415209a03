// Registration of the .Call entries.  A registered entry is called with its argument
// count checked by R, so a call with too few arguments is an R error instead of a read
// past the arguments.  Dynamic lookup stays on: the R code finds the entries by name
// (.Call("bcdCorrector", ..., PACKAGE = "Dornelt")), and other native code links against
// the exported names.
#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>
#include <R_ext/Rdynload.h>

#include "entries.h"  // the entries, declared once

namespace {

// A new entry needs its declaration in entries.h and one row here, in the same group
// (the package's, or the tests' and benchmarks'): name, address, argument count.  The
// null row ends the table.
const R_CallMethodDef kCallEntries[] = {
    // The entries the package calls.
    {"bcdCorrector", reinterpret_cast<DL_FUNC>(&bcdCorrector), 8},
    {"bcdCorrectorInc", reinterpret_cast<DL_FUNC>(&bcdCorrectorInc), 8},
    {"dorneltFit", reinterpret_cast<DL_FUNC>(&dorneltFit), 8},
    {"dorneltRescale", reinterpret_cast<DL_FUNC>(&dorneltRescale), 2},
    {"dorneltResidual", reinterpret_cast<DL_FUNC>(&dorneltResidual), 4},
    {"dorneltAsymmetry", reinterpret_cast<DL_FUNC>(&dorneltAsymmetry), 1},
    {"dorneltPairComponents", reinterpret_cast<DL_FUNC>(&dorneltPairComponents), 3},
    {"dorneltUpperEntries", reinterpret_cast<DL_FUNC>(&dorneltUpperEntries), 3},
    {"dorneltStatusTable", reinterpret_cast<DL_FUNC>(&dorneltStatusTable), 0},
    {"dorneltSettingTable", reinterpret_cast<DL_FUNC>(&dorneltSettingTable), 0},
    {"dorneltColdStart", reinterpret_cast<DL_FUNC>(&dorneltColdStart), 3},
    {"dorneltDataGram", reinterpret_cast<DL_FUNC>(&dorneltDataGram), 4},
    {"dorneltDataScreen", reinterpret_cast<DL_FUNC>(&dorneltDataScreen), 3},
    {"dorneltDataPairs", reinterpret_cast<DL_FUNC>(&dorneltDataPairs), 5},
    // For the tests and the benchmarks only (entries.h).
    {"dorneltComponents", reinterpret_cast<DL_FUNC>(&dorneltComponents), 2},
    {"dorneltBarrier", reinterpret_cast<DL_FUNC>(&dorneltBarrier), 5},
    {"dorneltNewton", reinterpret_cast<DL_FUNC>(&dorneltNewton), 6},
    {"dorneltCertify", reinterpret_cast<DL_FUNC>(&dorneltCertify), 9},
    {"dorneltCertStats", reinterpret_cast<DL_FUNC>(&dorneltCertStats), 8},
    {"dorneltFactor", reinterpret_cast<DL_FUNC>(&dorneltFactor), 4},
    {nullptr, nullptr, 0}};

}  // namespace

extern "C" void R_init_Dornelt(DllInfo *dll) {
  R_registerRoutines(dll, nullptr, kCallEntries, nullptr, nullptr);
  R_useDynamicSymbols(dll, TRUE);
}
