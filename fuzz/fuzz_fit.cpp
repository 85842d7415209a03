// The whole default fit on a small problem, as the dorneltFit entry's native phase runs
// it: the components of the graph |S_ij| > w_ij, every block through runBlocks (sweeps,
// Newton's steps, the barrier where they stall), then the certificate of the pair on S
// and rho with the entries of infinite width held at zero.  From the bytes: the order
// (1 to 8); S symmetric with a nonnegative diagonal, as R asks (a Gram matrix, positive
// semidefinite, or any such symmetric one); the widths (one number or a matrix, some
// zero, off the diagonal some infinite; S_ii + w_ii > 0, as R asks); maybe a scale of
// powers of 2; the threads.  Always: no sanitizer report, a status of the table for
// every block, and the same bits on one thread and on several.  Where every block
// converged: U and X finite and exactly symmetric, a valid certificate, and its gap at
// most the requested tol where the pair is not too ill-conditioned.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "blocks.h"
#include "certificate.h"
#include "dornelt.h"
#include "fuzz_util.h"
#include "scratch.h"
#include "status.h"

namespace {

const double kTol = 1e-7;  // the fit's default tol

// The settings of the default fit, as R gives them (R/blocks.R), on `threads` threads;
// a smaller barrier budget keeps each input short.
dornelt::BlocksSettings fitSettings(int threads) {
  dornelt::BlocksSettings s;
  s.newton.maxSteps = 200;
  s.newton.tol = 1e-24;
  s.newton.slack = 0.005;
  s.newton.interruptSeconds = 0.1;
  s.newton.threads = threads;
  s.barrier.tol = 0.5 * kTol;
  s.barrier.absTol = 0.0;
  s.barrier.maxRounds = 2000;
  s.barrier.passes = 3;
  s.barrier.muDivisor = 100;
  s.barrier.select = 0.5;
  s.barrier.interruptSeconds = 0.1;
  s.barrierSteps = 50;
  s.sweeps.maxSweeps = 200;
  s.sweeps.interruptSeconds = 0.1;
  s.sweeps.tol = 0.0;
  s.sweeps.threads = threads;
  s.denseStopOrder = 1600;
  return s;
}

struct Fit {
  bool ok = false;
  std::vector<double> X, U;
  std::vector<dornelt::BlockOutcome> outcome;
  int blocks = 0;
};

Fit runFit(const std::vector<double> &S, const dornelt::Widths &w, const std::vector<int> &comp,
           int n, int threads) {
  Fit f;
  f.X.assign(static_cast<std::size_t>(n) * n, 0.0);
  f.U.assign(static_cast<std::size_t>(n) * n, 0.0);
  f.outcome.assign(static_cast<std::size_t>(n), dornelt::BlockOutcome{});
  const dornelt::BlocksReport rep =
      dornelt::runBlocks(S.data(), w, comp.data(), nullptr, f.X.data(), f.U.data(), n,
                         fitSettings(threads), f.outcome.data(), nullptr);
  dornelt::scratchFree(rep.trace);
  f.ok = rep.ok;
  f.blocks = rep.blocks;
  return f;
}

// A number from a byte: a multiple of 1/16 in [-8, 8).
double smallValue(std::uint8_t b) { return (static_cast<int>(b) - 128) / 16.0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  ByteReader in{data, size};
  const int n = 1 + in.nextByte() % 8;
  const std::uint8_t flags = in.nextByte();
  const bool matrixWidths = flags & 1, scaled = flags & 2, gram = flags & 4;
  const int threads = 1 + (flags >> 3) % 4;
  const std::size_t nn = static_cast<std::size_t>(n) * n;

  // S: symmetric, from the lower triangle, or the Gram matrix A A' / n of an n by n A.
  std::vector<double> S(nn, 0.0);
  if (gram) {
    std::vector<double> A(nn);
    for (double &a : A) a = smallValue(in.nextByte());
    for (int i = 0; i < n; ++i)
      for (int j = 0; j <= i; ++j) {
        double s = 0.0;
        for (int k = 0; k < n; ++k) s += A[i + k * n] * A[j + k * n];
        S[i + j * n] = S[j + i * n] = s / n;
      }
  } else {
    for (int j = 0; j < n; ++j)
      for (int i = j; i < n; ++i) {
        const double v = smallValue(in.nextByte());  // a nonnegative diagonal, as R asks
        S[i + j * n] = S[j + i * n] = i == j ? std::fabs(v) : v;
      }
  }
  // The widths: byte 0 a zero width, 255 off the diagonal an infinite one (held at zero),
  // else b / 64.  rho is the width with the held entries' taken as 1.
  auto widthOf = [](std::uint8_t b, bool diagonal) {
    if (b == 255 && !diagonal) return HUGE_VAL;
    return (b == 255 ? 254 : b) / 64.0;
  };
  std::vector<double> width(nn), rho(nn);
  std::vector<int> zero(nn, 0);
  const std::uint8_t first = in.nextByte();
  for (int j = 0; j < n; ++j)
    for (int i = j; i < n; ++i) {
      const double v = matrixWidths ? widthOf(in.nextByte(), i == j) : widthOf(first, true);
      width[i + j * n] = width[j + i * n] = v;
      const bool held = std::isinf(v);
      rho[i + j * n] = rho[j + i * n] = held ? 1.0 : v;
      zero[i + j * n] = zero[j + i * n] = held;
    }
  // R refuses a variable with S_ii + w_ii = 0 (no precision exists): a width of 1/64.
  for (int i = 0; i < n; ++i)
    if (S[i + i * n] + width[i + i * n] == 0.0) {
      if (!matrixWidths) {
        for (int e = 0; e < static_cast<int>(nn); e += n + 1) width[e] = rho[e] = 1.0 / 64;
        break;
      }
      width[i + i * n] = rho[i + i * n] = 1.0 / 64;
    }
  std::vector<double> scale(n, 1.0);
  if (scaled)
    for (double &d : scale) d = std::ldexp(1.0, in.nextByte() % 7 - 3);

  dornelt::Widths w{matrixWidths ? width.data() : nullptr, width[0], n,
                    scaled ? scale.data() : nullptr};
  // The components as the entry finds them (on the widths as given), from 0.
  std::vector<int> comp(n), stack(n);
  screen_components(S.data(), matrixWidths ? width.data() : nullptr, width[0], n, comp.data(),
                    stack.data());
  for (int &c : comp) --c;

  const Fit fit = runFit(S, w, comp, n, threads);
  FUZZ_CHECK(fit.ok);
  bool converged = true;
  for (int b = 0; b < fit.blocks; ++b) {
    const int s = static_cast<int>(fit.outcome[b].status);
    FUZZ_CHECK(s >= 0 && s < dornelt::kStatusCount);
    converged = converged && fit.outcome[b].status == dornelt::FitStatus::converged;
  }
  if (threads > 1) {  // the same fit on one thread, bit for bit
    const Fit one = runFit(S, w, comp, n, 1);
    FUZZ_CHECK(one.ok && one.blocks == fit.blocks);
    FUZZ_CHECK(std::memcmp(one.X.data(), fit.X.data(), nn * sizeof(double)) == 0);
    FUZZ_CHECK(std::memcmp(one.U.data(), fit.U.data(), nn * sizeof(double)) == 0);
    for (int b = 0; b < fit.blocks; ++b)
      FUZZ_CHECK(one.outcome[b].status == fit.outcome[b].status &&
                 one.outcome[b].steps == fit.outcome[b].steps);
  }
  if (!converged) return 0;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      FUZZ_CHECK(std::isfinite(fit.X[i + j * n]) && std::isfinite(fit.U[i + j * n]));
      FUZZ_CHECK(sameBits(fit.X[i + j * n], fit.X[j + i * n]));
      FUZZ_CHECK(sameBits(fit.U[i + j * n], fit.U[j + i * n]));
    }

  // The certificate, resumed with the buffers it asks for.
  bool exact = true;
  for (int b = 0; b < fit.blocks; ++b) exact = exact && fit.outcome[b].newtonPair;
  dornelt::CertProblem problem{S.data(), fit.U.data(), fit.X.data(),
                               matrixWidths ? rho.data() : nullptr, rho[0],
                               matrixWidths ? zero.data() : nullptr, n};
  problem.keepX = !exact;
  problem.threads = threads;
  std::vector<double> scaling(n), columns(n), precision(nn);
  std::vector<int> support(nn), undecided(nn);
  dornelt::CertOutputs outputs{nullptr, nullptr, nullptr, scaling.data(), columns.data()};
  dornelt::CertReport report = dornelt::certReport();
  dornelt::CertStatus status = dornelt::certify(problem, outputs, report);
  if (status == dornelt::CertStatus::needPrecision) {
    outputs.precision = precision.data();
    status = dornelt::certify(problem, outputs, report);
  }
  if (status == dornelt::CertStatus::needMasks) {
    outputs.support = support.data();
    outputs.undecided = undecided.data();
    status = dornelt::certify(problem, outputs, report);
  }
  if (std::getenv("FUZZ_FIT_SHOW") != nullptr) {
    std::fprintf(stderr, "n %d, blocks %d, status %d, valid %d, gap %g, notes", n, fit.blocks,
                 static_cast<int>(status), report.valid, report.gap);
    for (int k = 0; k < report.noteCount; ++k)
      std::fprintf(stderr, " %d (%g, %g)", static_cast<int>(report.notes[k].issue),
                   report.notes[k].a, report.notes[k].b);
    std::fprintf(stderr, "\nS, X, U:");
    for (std::size_t e = 0; e < nn; ++e)
      std::fprintf(stderr, " %g/%g/%g", S[e], fit.X[e], fit.U[e]);
    std::fprintf(stderr, "\n");
  }
  FUZZ_CHECK(status == dornelt::CertStatus::done);
  FUZZ_CHECK(report.valid);
  // The gap's bound grows with the pair's condition: it is at most tol where that is
  // moderate (||X||_1 ||U||_1 below 1e6; a nearly singular S held at zero width is
  // certified converged only within its rounding, and R then calls the fit stalled).
  double normX = 0.0, normU = 0.0;
  for (int j = 0; j < n; ++j) {
    double sx = 0.0, su = 0.0;
    for (int i = 0; i < n; ++i) {
      sx += std::fabs(fit.X[i + j * n]);
      su += std::fabs(fit.U[i + j * n]);
    }
    normX = std::fmax(normX, sx);
    normU = std::fmax(normU, su);
  }
  if (normX * normU < 1e6) FUZZ_CHECK(report.gap <= kTol);
  return 0;
}
