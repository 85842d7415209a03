// boundary.h - what every .Call entry of the package shares.  An entry runs in three
// phases, so that neither an R error (a long jump) nor a C++ exception ever crosses a live
// C++ object:
//   1. R only: check the arguments (readProblem, readSettings), allocate and protect the
//      results;
//   2. C++ only, noexcept: the work, with every scratch array from the scratch allocator
//      (CBuffer), all of it released before the phase returns a status;
//   3. R only: the error for a failed status, or the result list (ResultList).
// A user interrupt and the caller's time limit are polled through stopRequested(), whose
// R_ToplevelExec keeps the interrupt's long jump inside R's own context.
#ifndef DORNELT_BOUNDARY_H
#define DORNELT_BOUNDARY_H

#ifndef R_NO_REMAP
# define R_NO_REMAP
#endif
#include <R.h>
#include <Rinternals.h>

#include "rounds.h"
#include "settings.h"
#include "starts.h"

namespace dornelt {

// The order of M, which must be a square double matrix; sameOrder: of order n too.
int squareOrder(const char *entry, SEXP M, const char *name);
void sameOrder(const char *entry, SEXP M, int n, const char *name);

// rho: a double number (*scalar) or a double matrix of order n (*matrix, else null).
void readRho(const char *entry, SEXP rho, int n, const double **matrix, double *scalar);
// zero: NULL (null) or a logical matrix of order n with no NA.
const int *readZero(const char *entry, SEXP zero, int n);

// The problem of an entry: the order of S (a square double matrix), and the widths (rho:
// a number or a double matrix) with the scale (NULL, or n positive finite numbers) through
// which S and rho are read.
Widths readProblem(const char *entry, SEXP S, SEXP rho, SEXP scale);

// The settings of an entry come as a named list of numbers, each a row of the table of
// settings.h.  readSettings checks that every name given is that of a row the entry reads
// (entryBit: kNewtonEntry, kFitEntry or kBarrierEntry; a misspelt setting is an error, not
// a default), and setting() reads one by its row: it must be given and lie in the row's
// range (a whole number where the row says so).
void readSettings(const char *entry, SEXP control, int entryBit);
double setting(const char *entry, SEXP control, Setting s);

// The barrier's settings of the column passes by name, read into s: passes, muDivisor and
// select (each entry that runs the barrier names its tolerances and budget its own way).
void readBarrierPart(const char *entry, SEXP control, BarrierSettings *s);

// The clock of a fit: startClock(maxSeconds) before phase 2 (Inf for no limit), then
// stopRequested is the callback that the barrier polls: true once the user interrupts or
// the time is up.  stopCause() tells which stopped the fit (FitStatus::interrupted or
// FitStatus::maxSeconds), and maps an barrier's "interrupted" to it.
void startClock(double maxSeconds);
bool stopRequested();
FitStatus stopCause(FitStatus reported);

// A named list built entry by entry (each value is protected by the list once set).
class ResultList {
 public:
  explicit ResultList(int size);  // protects the list and its names: 2 protections
  void set(const char *name, SEXP value);
  SEXP get() const { return list_; }

 private:
  SEXP list_, names_;
  int at_ = 0;
};

// rows (count rows of `columns` columns, column-major with leading dimension ld) as a
// double matrix with the column names given; not protected.
SEXP traceMatrix(const double *rows, long count, long ld, const char *const *columns,
                 int columnCount);

// Phase 2 of the screening: the component of each variable (from 1) in the graph with
// an edge where |S_ij| > rho_ij (rho a matrix, or rhoScalar for every entry when null);
// false when its scratch cannot be had.
bool componentsPhase(const double *S, const double *rho, double rhoScalar, int n,
                     int *comp) noexcept;

// The certificate of the pair (U, X) on the problem of S and rho with the entries of zero
// held at zero (certify_entry.cpp): the list of certifyFit, protected by nobody.
// keepX: the precision is X as given (CertProblem::keepX); factor: CertFactor's value
// (0 the automatic choice); maskForm: CertMaskForm's (0 the masks, 1 their lists of
// pairs, columns i and j from 1).
SEXP certificateList(SEXP S, SEXP rho, SEXP U, SEXP X, SEXP zero, bool keepX, int threads,
                     int factor = 0, int maskForm = 0);

// Why a problem has no start (start_entry.cpp), as the list R forms its message from:
// cause, indefinite, smallest, i, j, excess, reach, count and variables (from 1); not
// protected.
SEXP noStartList(const NoStartReason &why);

// The names of FitStatus codes as a character vector; not protected.
SEXP statusNames(const int *codes, int count);

}  // namespace dornelt

#endif
