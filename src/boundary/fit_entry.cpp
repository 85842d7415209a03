// The .Call entry of Newton's method on an active set, dorneltNewton(S, X, U, rho, scale, control):
// Newton's method on the active set of the problem D S D with widths D rho D (D =
// diag(scale), or the identity for NULL), from the positive definite start X (with U, a
// dual matrix whose inverse X is, the set is read from U's slacks; X = NULL is the cold
// diagonal start); and dorneltFit, the default fit of every block of a screened
// problem with its certificate.  Both run in the three phases of boundary.h.
#include <algorithm>
#include <cmath>
#include <climits>
#include <cstddef>
#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

#include "blocks.h"
#include "newton.h"
#include "newtonstart.h"
#include "boundary.h"
#include "cbuffer.h"
#include "scratch.h"
#include "dornelt.h"
#include "entries.h"

namespace {

struct Settings {
  dornelt::NewtonSettings newton;
  double maxSeconds;
};

// The Newton steps' settings (maxSteps, decrementTol, slack, interruptSeconds, threads)
// and the time limit, read from control (whose names the caller has checked).
void readNewtonPart(const char *entry, SEXP control, dornelt::NewtonSettings *f,
                    double *maxSeconds) {
  using dornelt::setting;
  using dornelt::Setting;
  f->maxSteps = static_cast<int>(setting(entry, control, Setting::maxSteps));
  f->tol = setting(entry, control, Setting::decrementTol);
  f->slack = setting(entry, control, Setting::slack);
  f->interruptSeconds = setting(entry, control, Setting::interruptSeconds);
  f->threads = static_cast<int>(setting(entry, control, Setting::threads));
  *maxSeconds = setting(entry, control, Setting::maxSeconds);
}

Settings readNewtonSettings(const char *entry, SEXP control) {
  dornelt::readSettings(entry, control, dornelt::kNewtonEntry);
  Settings s;
  readNewtonPart(entry, control, &s.newton, &s.maxSeconds);
  return s;
}

// The settings of dorneltFit: the Newton steps', and the fallback's where Newton's steps
// stall: the barrier's rounds, passes, muDivisor and select, and barrierSteps (Newton's
// steps from its iterate); the sweeps' maxSweeps and sweepTol; tol, the gap asked of the
// fit; denseStopOrder (BlocksSettings).
struct FitSettings {
  dornelt::BlocksSettings blocks;
  double maxSeconds;
  int maskForm;  // of the certificate (dornelt::CertMaskForm)
};

FitSettings readFitSettings(const char *entry, SEXP control) {
  using dornelt::setting;
  using dornelt::Setting;
  dornelt::readSettings(entry, control, dornelt::kFitEntry);
  FitSettings s;
  readNewtonPart(entry, control, &s.blocks.newton, &s.maxSeconds);
  dornelt::BarrierSettings &b = s.blocks.barrier;
  // The barrier stops on its own estimate of the zeroed gap, not on the certificate's:
  // it aims at half of tol, so that the gap certified on the pair it leaves (the rounding
  // bounds added, and after Newton's steps from it) is still within tol.
  b.tol = 0.5 * setting(entry, control, Setting::tol);
  b.absTol = 0.0;
  b.maxRounds = static_cast<int>(setting(entry, control, Setting::barrierRounds));
  dornelt::readBarrierPart(entry, control, &b);
  b.interruptSeconds = s.blocks.newton.interruptSeconds;
  s.blocks.barrierSteps = static_cast<int>(setting(entry, control, Setting::barrierSteps));
  s.blocks.sweeps.maxSweeps = static_cast<int>(setting(entry, control, Setting::maxSweeps));
  s.blocks.sweeps.interruptSeconds = s.blocks.newton.interruptSeconds;
  s.blocks.sweeps.tol = setting(entry, control, Setting::sweepTol);
  s.blocks.sweeps.threads = s.blocks.newton.threads;
  s.blocks.denseStopOrder = static_cast<int>(setting(entry, control, Setting::denseStopOrder));
  s.maskForm = static_cast<int>(setting(entry, control, Setting::maskForm));
  return s;
}

// The rows of runBlocks' trace (from the scratch allocator) on their way into R.
struct TraceCopy {
  double *rows;
  long count, capacity;
};

SEXP copyTrace(void *data) {
  const TraceCopy *t = static_cast<const TraceCopy *>(data);
  return dornelt::traceMatrix(t->rows, t->count, t->capacity, dornelt::kBlockTraceNames,
                              dornelt::kBlockTraceColumns);
}

void freeTraceOnJump(void *data, Rboolean jump) {
  if (jump) {
    TraceCopy *t = static_cast<TraceCopy *>(data);
    dornelt::scratchFree(t->rows);
    t->rows = nullptr;
  }
}

// Phase 2 of dorneltNewton: the start (X0 as given, or the cold diagonal start when X0 is
// null) and the Newton steps from it, inside a try (nothing in it throws; the try keeps an
// unexpected exception from unwinding through R's frames).
dornelt::NewtonReport newtonPhase(const double *S, const dornelt::Widths &w, const double *X0,
                                  const double *U, double *X, double *W, int n,
                                  const Settings &settings, double *trace) noexcept {
  dornelt::NewtonReport rep{dornelt::FitStatus::failed, 0, 0, 0, 0, 0.0, 0.0, 0.0, 0.0, 0};
  try {
    dornelt::startClock(settings.maxSeconds);
    rep = dornelt::runNewtonFrom(S, w, X0, U, X, W, n, settings.newton, trace,
                                 dornelt::stopRequested);
    rep.status = dornelt::stopCause(rep.status);
  } catch (...) {
    rep.status = dornelt::FitStatus::failed;
  }
  return rep;
}

}  // namespace

extern "C" SEXP dorneltNewton(SEXP S, SEXP X, SEXP U, SEXP rho, SEXP scale, SEXP control) {
  // Phase 1.
  const char *entry = "dorneltNewton";
  const dornelt::Widths w = dornelt::readProblem(entry, S, rho, scale);
  const int n = w.n;
  if (X != R_NilValue) dornelt::sameOrder(entry, X, n, "X");
  if (X == R_NilValue && U != R_NilValue)
    Rf_error("dorneltNewton: a start from 'U' needs its inverse 'X'");
  if (U != R_NilValue) dornelt::sameOrder(entry, U, n, "U");
  const Settings settings = readNewtonSettings(entry, control);

  SEXP xOut = Rf_protect(Rf_allocMatrix(REALSXP, n, n));
  SEXP uOut = Rf_protect(Rf_allocMatrix(REALSXP, n, n));
  const int rows = settings.newton.maxSteps + 1;
  SEXP trace = Rf_protect(Rf_allocMatrix(REALSXP, rows, dornelt::kNewtonTraceColumns));

  // Phase 2: no X is the cold diagonal start (src/newton/newtonstart.cpp).
  const dornelt::NewtonReport rep =
      newtonPhase(REAL(S), w, X == R_NilValue ? nullptr : REAL(X),
                  U == R_NilValue ? nullptr : REAL(U), REAL(xOut), REAL(uOut), n, settings,
                  REAL(trace));

  // Phase 3.
  if (rep.status == dornelt::FitStatus::failed)
    Rf_error("dorneltNewton: the Newton steps failed (no memory)");
  if (rep.status == dornelt::FitStatus::badStart)
    Rf_error("dorneltNewton: the start 'X' is not positive definite");
  dornelt::ResultList ans(12);
  ans.set("U", uOut);
  ans.set("X", xOut);
  ans.set("status", Rf_mkString(dornelt::statusName(rep.status)));
  ans.set("steps", Rf_ScalarInteger(rep.steps));
  ans.set("products", Rf_ScalarReal(static_cast<double>(rep.products)));
  ans.set("directSolves", Rf_ScalarReal(static_cast<double>(rep.directSolves)));
  ans.set("active", Rf_ScalarReal(static_cast<double>(rep.active)));
  ans.set("objective", Rf_ScalarReal(rep.objective));
  ans.set("logdetX", Rf_ScalarReal(rep.logdetX));
  ans.set("decrement", Rf_ScalarReal(rep.decrement));
  ans.set("seconds", Rf_ScalarReal(rep.seconds));
  ans.set("trace", dornelt::traceMatrix(REAL(trace), rep.traceRows, rows,
                                        dornelt::kNewtonTraceNames,
                                        dornelt::kNewtonTraceColumns));
  Rf_unprotect(5);
  return ans.get();
}

namespace {

// Phase 2 of dorneltFit: the blocks' labels from 0, the fit of every block, and each
// block's outcome into the columns of `out` (status, steps, products, startedCold).
struct SolveOut {
  int *status, *sweeps, *steps, *rounds, *startedCold, *newtonPair;
  double *products;
  dornelt::NoStartReason *why;  // status noStart: why, one a block
};

dornelt::BlocksReport solvePhase(const double *S, const dornelt::Widths &w, const int *comp,
                                 const double *warmX, double *X, double *U, int n,
                                 const FitSettings &settings, int blocks,
                                 const SolveOut &out) noexcept {
  dornelt::BlocksReport rep{false, 0, 0, nullptr, 0, 0};
  try {
    dornelt::CBuffer<int> labels = dornelt::zeroed<int>(n);
    dornelt::CBuffer<dornelt::BlockOutcome> outcome =
        dornelt::zeroed<dornelt::BlockOutcome>(blocks);
    if (!labels || !outcome) return rep;
    for (int i = 0; i < n; ++i) labels[i] = comp[i] - 1;
    dornelt::startClock(settings.maxSeconds);
    rep = dornelt::runBlocks(S, w, labels.get(), warmX, X, U, n, settings.blocks,
                             outcome.get(), dornelt::stopRequested);
    for (int b = 0; rep.ok && b < rep.blocks; ++b) {
      out.status[b] = static_cast<int>(dornelt::stopCause(outcome[b].status));
      out.sweeps[b] = outcome[b].sweeps;
      out.steps[b] = outcome[b].steps;
      out.rounds[b] = outcome[b].rounds;
      out.products[b] = static_cast<double>(outcome[b].products);
      out.startedCold[b] = outcome[b].startedCold;
      out.newtonPair[b] = outcome[b].newtonPair;
      out.why[b] = outcome[b].why;
    }
  } catch (...) {
    rep.ok = false;
  }
  return rep;
}

// A vector of `blocks` elements of the given type, protected.
SEXP perBlock(SEXPTYPE type, int blocks) { return Rf_protect(Rf_allocVector(type, blocks)); }

}  // namespace

// dorneltFit(S, rho, width, scale, comp, zero, warmX, control): the default fit in
// one call.  The problem solved is D S D with widths D width D (D = diag(scale), or the
// identity for NULL; width is rho with the entries held at zero made infinite); comp holds
// each variable's component from 1, or is NULL for the components of the graph with an
// edge where |S_ij| > width_ij, found here; warmX is NULL or a precision in the scale of
// S.  Every block is fitted (runBlocks, with its fallback where Newton's steps stall);
// when rho is not NULL, the pair is certified in the same call on the problem of S and
// rho with the entries of the logical matrix zero held at zero (with keepX where a
// block's pair is not a converged Newton fit's).  Returns the precision X and the covariance
// U in the scale of S with the dimnames of S, each block's status, Newton steps, barrier
// rounds, Hessian products and whether a warm start's block was refused (and started
// cold), the trace (kBlockTraceNames), comp, the certificate (certifyFit's list,
// or NULL when rho is NULL or a block has no start: status "noStart"), exact, and
// noStart: why the first block without a start has none (noStartList, with that block
// as its attribute "block"; its variables are the block's), or NULL.
extern "C" SEXP dorneltFit(SEXP S, SEXP rho, SEXP width, SEXP scale, SEXP comp,
                                SEXP zero, SEXP warmX, SEXP control) {
  // Phase 1.
  const char *entry = "dorneltFit";
  const dornelt::Widths w = dornelt::readProblem(entry, S, width, scale);
  const int n = w.n;
  if (warmX != R_NilValue) dornelt::sameOrder(entry, warmX, n, "warmX");
  const bool screenHere = comp == R_NilValue;
  if (!screenHere) {
    if (TYPEOF(comp) != INTSXP || Rf_xlength(comp) != n)
      Rf_error("%s: 'comp' must be NULL or an integer vector of length %d", entry, n);
    for (int i = 0; i < n; ++i) {
      const int c = INTEGER(comp)[i];
      if (c == NA_INTEGER || c < 1 || c > n) Rf_error("%s: 'comp' must be in 1 .. %d", entry, n);
    }
  }
  if (rho != R_NilValue) {  // checked as the certificate reads it
    const double *rhoMatrix;
    double rhoScalar;
    dornelt::readRho(entry, rho, n, &rhoMatrix, &rhoScalar);
    dornelt::readZero(entry, zero, n);
  }
  const FitSettings settings = readFitSettings(entry, control);
  SEXP names = Rf_getAttrib(S, R_DimNamesSymbol);
  SEXP xOut = Rf_protect(Rf_allocMatrix(REALSXP, n, n));
  SEXP uOut = Rf_protect(Rf_allocMatrix(REALSXP, n, n));
  if (names != R_NilValue) {
    Rf_setAttrib(xOut, R_DimNamesSymbol, names);
    Rf_setAttrib(uOut, R_DimNamesSymbol, names);
  }
  SEXP compOut = Rf_protect(screenHere ? Rf_allocVector(INTSXP, n) : Rf_duplicate(comp));
  // At most n blocks; trimmed to those run in phase 3.
  SEXP status = perBlock(INTSXP, n), steps = perBlock(INTSXP, n);
  SEXP products = perBlock(REALSXP, n), startedCold = perBlock(LGLSXP, n);
  SEXP newtonPair = perBlock(LGLSXP, n), rounds = perBlock(INTSXP, n);
  SEXP sweeps = perBlock(INTSXP, n);
  // Each block's reason for having no start, in a raw vector of one a block.
  SEXP whyRaw = perBlock(RAWSXP, n * static_cast<int>(sizeof(dornelt::NoStartReason)));
  dornelt::NoStartReason *why = reinterpret_cast<dornelt::NoStartReason *>(RAW(whyRaw));

  // Phase 2.
  bool screened = true;
  if (screenHere)
    screened = dornelt::componentsPhase(REAL(S), w.matrix, w.scalar, n, INTEGER(compOut));
  int blocks = 1;
  for (int i = 0; screened && i < n; ++i) blocks = std::max(blocks, INTEGER(compOut)[i]);
  const dornelt::BlocksReport rep =
      screened ? solvePhase(REAL(S), w, INTEGER(compOut),
                            warmX == R_NilValue ? nullptr : REAL(warmX), REAL(xOut),
                            REAL(uOut), n, settings, blocks,
                            SolveOut{INTEGER(status), INTEGER(sweeps), INTEGER(steps),
                                     INTEGER(rounds),
                                     LOGICAL(startedCold), LOGICAL(newtonPair),
                                     REAL(products), why})
               : dornelt::BlocksReport{false, 0, 0, nullptr, 0, 0};

  // Phase 3.  The trace is copied into an R matrix; should that allocation jump, its rows
  // are freed on the way out.
  TraceCopy copy{rep.trace, rep.ok ? rep.traceRows : 0, rep.traceCapacity};
  SEXP token = Rf_protect(R_MakeUnwindCont());
  SEXP traceOut = Rf_protect(R_UnwindProtect(copyTrace, &copy, freeTraceOnJump, &copy, token));
  dornelt::scratchFree(copy.rows);
  if (!rep.ok) {
    if (rep.failedBlock > 0)
      Rf_error("%s: the fit of block %d failed (no memory)", entry, rep.failedBlock);
    Rf_error("%s: the fit failed (no memory)", entry);
  }
  const int used = rep.blocks;
  // exact: every block's pair is a converged Newton fit's; a block without a start has no
  // pair to certify (the caller names the cause).
  bool exact = true, started = true;
  int firstNoStart = -1;
  for (int b = 0; b < used; ++b) {
    exact = exact && LOGICAL(newtonPair)[b];
    const bool none = INTEGER(status)[b] == static_cast<int>(dornelt::FitStatus::noStart);
    if (none && firstNoStart < 0) firstNoStart = b;
    started = started && !none;
  }
  // Why the first block without a start has none, with that block (from 1).
  SEXP noStart = R_NilValue;
  if (firstNoStart >= 0) {
    noStart = Rf_protect(dornelt::noStartList(why[firstNoStart]));
    SEXP block = Rf_protect(Rf_ScalarInteger(firstNoStart + 1));
    Rf_setAttrib(noStart, Rf_install("block"), block);
    Rf_unprotect(2);
  }
  Rf_protect(noStart);
  // The certificate, from the returned pair alone, once nothing of the fit is held; a
  // pair that is not a converged Newton fit's keeps its precision (the inverse of its
  // covariance) rather than a sparser one that the covariance does not invert.
  SEXP certificate = Rf_protect(started && rho != R_NilValue
                                    ? dornelt::certificateList(S, rho, uOut, xOut, zero, !exact,
                                                               settings.blocks.newton.threads,
                                                               0, settings.maskForm)
                                    : R_NilValue);
  dornelt::ResultList ans(13);
  ans.set("U", uOut);
  ans.set("X", xOut);
  ans.set("status", dornelt::statusNames(INTEGER(status), used));
  ans.set("sweeps", Rf_lengthgets(sweeps, used));
  ans.set("steps", Rf_lengthgets(steps, used));
  ans.set("rounds", Rf_lengthgets(rounds, used));
  ans.set("products", Rf_lengthgets(products, used));
  ans.set("trace", traceOut);
  ans.set("startedCold", Rf_lengthgets(startedCold, used));
  ans.set("comp", compOut);
  ans.set("certificate", certificate);
  ans.set("exact", Rf_ScalarLogical(exact));
  ans.set("noStart", noStart);
  Rf_unprotect(17);
  return ans.get();
}
