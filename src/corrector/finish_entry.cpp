// The .Call entry of the second-order finish, dorneltFinish(S, X, U, rho, scale, control):
// Newton's method on the active set of the problem D S D with widths D rho D (D =
// diag(scale), or the identity for NULL), from the positive definite start X (with U, a
// dual matrix whose inverse X is, the set is read from U's slacks; X = NULL is the cold
// diagonal start).  As for the engine's entry, R work and C++ work never overlap: the
// arguments are checked and the results allocated first, the finish runs inside a try
// on them, and the list is formed after.
#include <cmath>
#include <climits>
#include <cstddef>
#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

#include "../engine/blocks.h"
#include "../engine/finish.h"
#include "scratch.h"
#include "dornelt.h"

namespace {

const int kControlLength = 5;

void checkInterrupt(void *) { R_CheckUserInterrupt(); }
bool userInterrupted() { return R_ToplevelExec(checkInterrupt, nullptr) == FALSE; }

void squareDouble(const char *entry, SEXP x, const char *name, int n) {
  if (TYPEOF(x) != REALSXP || !Rf_isMatrix(x) || Rf_nrows(x) != n || Rf_ncols(x) != n)
    Rf_error("%s: '%s' must be a double matrix of order %d", entry, name, n);
}

// The problem of an entry: the order of S, and the widths (a number or a matrix) with the
// scale (NULL, or n positive finite numbers) through which S and rho are read.
dornelt::Widths readProblem(const char *entry, SEXP S, SEXP rho, SEXP scale) {
  if (TYPEOF(S) != REALSXP || !Rf_isMatrix(S) || Rf_nrows(S) != Rf_ncols(S))
    Rf_error("%s: 'S' must be a square double matrix", entry);
  const int n = Rf_nrows(S);
  if (n < 1 || static_cast<long long>(n) * n > INT_MAX)
    Rf_error("%s: the order of 'S' must be between 1 and 46340 (got %d)", entry, n);
  dornelt::Widths w{nullptr, 0.0, n};
  if (TYPEOF(rho) != REALSXP) Rf_error("%s: 'rho' must be double", entry);
  if (Rf_xlength(rho) == 1) {
    w.scalar = REAL(rho)[0];
  } else {
    squareDouble(entry, rho, "rho", n);
    w.matrix = REAL(rho);
  }
  if (scale != R_NilValue) {
    if (TYPEOF(scale) != REALSXP || Rf_xlength(scale) != n)
      Rf_error("%s: 'scale' must be NULL or a double vector of length %d", entry, n);
    for (int i = 0; i < n; ++i)
      if (!(REAL(scale)[i] > 0.0) || !std::isfinite(REAL(scale)[i]))
        Rf_error("%s: 'scale' must be positive and finite", entry);
    w.scale = REAL(scale);
  }
  return w;
}

// The settings maxSteps, tol, slack, interruptSeconds and threads, by position.
dornelt::FinishSettings readControl(const char *entry, SEXP control) {
  if (TYPEOF(control) != REALSXP || Rf_xlength(control) != kControlLength)
    Rf_error("%s: 'control' must be a double vector of length %d", entry, kControlLength);
  const double *c = REAL(control);
  if (!(c[0] >= 0 && c[0] <= 1e6 && c[1] >= 0 && c[2] >= 0 && c[2] <= 1 && c[3] > 0 &&
        c[4] >= 1 && c[4] <= dornelt::kMaxThreads && c[4] == std::floor(c[4])))
    Rf_error("%s: 'control' is out of range", entry);
  return dornelt::FinishSettings{static_cast<int>(c[0]), c[1], c[2], c[3], static_cast<int>(c[4])};
}

SEXP element(const char *name, SEXP value, SEXP list, SEXP names, int at) {
  SET_VECTOR_ELT(list, at, value);
  SET_STRING_ELT(names, at, Rf_mkChar(name));
  return value;
}

// The rows of runBlocks' trace (from the scratch allocator) on their way into R.
struct TraceCopy {
  double *rows;
  long count, capacity;
};

SEXP copyTrace(void *data) {
  const TraceCopy *t = static_cast<const TraceCopy *>(data);
  SEXP out = Rf_allocMatrix(REALSXP, static_cast<int>(t->count), dornelt::kBlockTraceColumns);
  for (int col = 0; col < dornelt::kBlockTraceColumns; ++col)
    for (long i = 0; i < t->count; ++i) REAL(out)[i + col * t->count] = t->rows[i + col * t->capacity];
  return out;
}

void freeTraceOnJump(void *data, Rboolean jump) {
  if (jump) {
    TraceCopy *t = static_cast<TraceCopy *>(data);
    dornelt::scratchFree(t->rows);
    t->rows = nullptr;
  }
}

}  // namespace

extern "C" SEXP dorneltFinish(SEXP S, SEXP X, SEXP U, SEXP rho, SEXP scale, SEXP control) {
  const char *entry = "dorneltFinish";
  const dornelt::Widths w = readProblem(entry, S, rho, scale);
  const int n = w.n;
  if (X != R_NilValue) squareDouble(entry, X, "X", n);
  if (X == R_NilValue && U != R_NilValue)
    Rf_error("dorneltFinish: a start from 'U' needs its inverse 'X'");
  if (U != R_NilValue) squareDouble(entry, U, "U", n);
  const dornelt::FinishSettings settings = readControl(entry, control);

  SEXP xOut = Rf_protect(Rf_allocMatrix(REALSXP, n, n));
  SEXP uOut = Rf_protect(Rf_allocMatrix(REALSXP, n, n));
  const std::ptrdiff_t nn = static_cast<std::ptrdiff_t>(n) * n;
  // No X: the cold start, the diagonal precision 1 / (S_ii + rho_ii) of the problem solved,
  // optimal among diagonal matrices.
  for (std::ptrdiff_t e = 0; e < nn; ++e) REAL(xOut)[e] = X == R_NilValue ? 0.0 : REAL(X)[e];
  if (X == R_NilValue)
    for (int i = 0; i < n; ++i) {
      const double wii = w.at(i, i);
      REAL(xOut)[i + static_cast<std::ptrdiff_t>(i) * n] =
          1.0 / (w.data(REAL(S), i, i) + (std::isinf(wii) ? 0.0 : wii));
    }
  const int rows = settings.maxSteps + 1;
  SEXP trace = Rf_protect(Rf_allocMatrix(REALSXP, rows, dornelt::kFinishTraceColumns));

  dornelt::FinishReport rep{dornelt::FinishStatus::failed, 0, 0, 0, 0.0, 0.0, 0.0, 0.0, 0};
  try {
    rep = dornelt::runFinish(REAL(S), w, U == R_NilValue ? nullptr : REAL(U), REAL(xOut),
                             REAL(uOut), n, settings, REAL(trace),
                             userInterrupted);
  } catch (...) {
    rep.status = dornelt::FinishStatus::failed;
  }

  if (rep.status == dornelt::FinishStatus::failed)
    Rf_error("dorneltFinish: the finish failed (a start that is not positive definite, or "
             "no memory)");
  const char *statusNames[] = {"converged", "maxSteps", "stalled", "interrupted", "failed"};
  SEXP traceOut = Rf_protect(Rf_allocMatrix(REALSXP, rep.traceRows, dornelt::kFinishTraceColumns));
  for (int col = 0; col < dornelt::kFinishTraceColumns; ++col)
    for (int i = 0; i < rep.traceRows; ++i)
      REAL(traceOut)[i + col * rep.traceRows] = REAL(trace)[i + col * rows];
  SEXP ans = Rf_protect(Rf_allocVector(VECSXP, 11));
  SEXP names = Rf_protect(Rf_allocVector(STRSXP, 11));
  element("U", uOut, ans, names, 0);
  element("X", xOut, ans, names, 1);
  element("status", Rf_mkString(statusNames[static_cast<int>(rep.status)]), ans, names, 2);
  element("steps", Rf_ScalarInteger(rep.steps), ans, names, 3);
  element("products", Rf_ScalarReal(static_cast<double>(rep.products)), ans, names, 4);
  element("active", Rf_ScalarReal(static_cast<double>(rep.active)), ans, names, 5);
  element("objective", Rf_ScalarReal(rep.objective), ans, names, 6);
  element("logdetX", Rf_ScalarReal(rep.logdetX), ans, names, 7);
  element("decrement", Rf_ScalarReal(rep.decrement), ans, names, 8);
  element("seconds", Rf_ScalarReal(rep.seconds), ans, names, 9);
  element("trace", traceOut, ans, names, 10);
  Rf_setAttrib(ans, R_NamesSymbol, names);
  Rf_unprotect(6);
  return ans;
}

// dorneltSolve(S, rho, scale, comp, warmX, control): the fit of every block of the
// screened problem in one call (runBlocks).  comp holds each variable's component, from
// 1; warmX is NULL or a precision in the scale of S.  Returns the precision X and the
// covariance U in the scale of S (the problem solved is D S D with widths D rho D),
// each block's status,
// Newton steps, Hessian products and whether a warm start's block was refused (and
// started cold), and the trace (block, step, the Newton estimate of the relative gap, f,
// the active pairs, seconds).
extern "C" SEXP dorneltSolve(SEXP S, SEXP rho, SEXP scale, SEXP comp, SEXP warmX,
                             SEXP control) {
  const char *entry = "dorneltSolve";
  const dornelt::Widths w = readProblem(entry, S, rho, scale);
  const int n = w.n;
  if (warmX != R_NilValue) squareDouble(entry, warmX, "warmX", n);
  if (TYPEOF(comp) != INTSXP || Rf_xlength(comp) != n)
    Rf_error("dorneltSolve: 'comp' must be an integer vector of length %d", n);
  int *labels = reinterpret_cast<int *>(R_alloc(n, sizeof(int)));
  for (int i = 0; i < n; ++i) {
    const int c = INTEGER(comp)[i];
    if (c == NA_INTEGER || c < 1 || c > n) Rf_error("dorneltSolve: 'comp' must be in 1 .. %d", n);
    labels[i] = c - 1;
  }
  const dornelt::FinishSettings settings = readControl(entry, control);

  SEXP xOut = Rf_protect(Rf_allocMatrix(REALSXP, n, n));
  SEXP uOut = Rf_protect(Rf_allocMatrix(REALSXP, n, n));
  const std::size_t nb = dornelt::blocksOutcomes(labels, n);
  dornelt::BlockOutcome *outcome = reinterpret_cast<dornelt::BlockOutcome *>(
      R_alloc(nb, sizeof(dornelt::BlockOutcome)));
  dornelt::BlocksReport rep{false, 0, 0, nullptr, 0, 0};
  try {
    rep = dornelt::runBlocks(REAL(S), w, labels, warmX == R_NilValue ? nullptr : REAL(warmX),
                             REAL(xOut), REAL(uOut), n, settings, outcome, userInterrupted);
  } catch (...) {
    rep.ok = false;
  }
  // The trace is copied into an R matrix; should that allocation jump, its rows are freed
  // on the way out.
  TraceCopy copy{rep.trace, rep.ok ? rep.traceRows : 0, rep.traceCapacity};
  SEXP token = Rf_protect(R_MakeUnwindCont());
  SEXP traceOut = Rf_protect(R_UnwindProtect(copyTrace, &copy, freeTraceOnJump, &copy, token));
  dornelt::scratchFree(copy.rows);
  if (!rep.ok) {
    if (rep.failedBlock > 0)
      Rf_error("dorneltSolve: the fit of block %d failed (no memory)", rep.failedBlock);
    Rf_error("dorneltSolve: the fit failed (no memory)");
  }
  const char *statusNames[] = {"converged", "maxSteps", "stalled", "interrupted", "failed"};
  SEXP status = Rf_protect(Rf_allocVector(STRSXP, rep.blocks));
  SEXP steps = Rf_protect(Rf_allocVector(INTSXP, rep.blocks));
  SEXP products = Rf_protect(Rf_allocVector(REALSXP, rep.blocks));
  SEXP startedCold = Rf_protect(Rf_allocVector(LGLSXP, rep.blocks));
  for (int b = 0; b < rep.blocks; ++b) {
    SET_STRING_ELT(status, b, Rf_mkChar(statusNames[static_cast<int>(outcome[b].status)]));
    INTEGER(steps)[b] = outcome[b].steps;
    REAL(products)[b] = static_cast<double>(outcome[b].products);
    LOGICAL(startedCold)[b] = outcome[b].startedCold;
  }
  SEXP ans = Rf_protect(Rf_allocVector(VECSXP, 7));
  SEXP names = Rf_protect(Rf_allocVector(STRSXP, 7));
  element("U", uOut, ans, names, 0);
  element("X", xOut, ans, names, 1);
  element("status", status, ans, names, 2);
  element("steps", steps, ans, names, 3);
  element("products", products, ans, names, 4);
  element("trace", traceOut, ans, names, 5);
  element("startedCold", startedCold, ans, names, 6);
  Rf_setAttrib(ans, R_NamesSymbol, names);
  Rf_unprotect(10);
  return ans;
}
