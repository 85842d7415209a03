// The seconds of the certificate's masks stage in its two forms, on a pair saved from R:
// the masks (two n-by-n 0/1 matrices, one pass of the decision) against the pairs (the
// decision counted with the report, then taken again on the upper triangle to fill the
// lists).  For each form every call of one certificate is timed (the buffers given as
// it asks for them, allocated and touched outside the timed calls), in one process,
// the forms in rotated order, and the medians printed.  The masks stage is the last call
// of the masks form; in the pairs form it is the last call and the count, which the
// call before it ends with: that call's time less the same call's of the masks form.
//
//   R: writeBin(c(S), "S.bin"); writeBin(c(U), "U.bin"); writeBin(c(X), "X.bin")
//   (the fit's pair, e.g. solveBlocks' U and X in bench/masks.R, rho a number)
//   g++ -O2 -std=c++17 -DUSE_FC_LEN_T -DDORNELT_FAULT_INJECTION -Isrc/certificate
//       -Isrc/toolkit -Isrc/problem bench/native/bench_masks.cpp
//       <BUILD>/native/libdornelt_core.a -llapack -lblas -lpthread -o bench_masks
//   bench_masks n rho S.bin U.bin X.bin [threads = 1] [reps = 5]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "certificate.h"

namespace {

bool readDoubles(const char *path, std::vector<double> &v) {
  std::FILE *f = std::fopen(path, "rb");
  if (f == nullptr) return false;
  const std::size_t got = std::fread(v.data(), sizeof(double), v.size(), f);
  std::fclose(f);
  return got == v.size();
}

double seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The calls of one certificate in the given form: calls[k] the seconds of call k.
std::vector<double> timedCertificate(const dornelt::CertProblem &problem,
                                     dornelt::CertMaskForm form, double *listed) {
  const int n = problem.n;
  const std::size_t nn = static_cast<std::size_t>(n) * n;
  std::vector<double> precision, scaling(n), columns(n), calls;
  std::vector<int> support, undecided, counts(2 * static_cast<std::size_t>(n));
  dornelt::CertOutputs out{nullptr, nullptr, nullptr, scaling.data(), columns.data()};
  out.maskForm = form;
  out.pairCounts = counts.data();
  dornelt::CertReport report = dornelt::certReport();
  dornelt::CertStatus status = dornelt::CertStatus::needPrecision;
  for (int k = 0; k < 4 && status != dornelt::CertStatus::done; ++k) {
    const auto t0 = std::chrono::steady_clock::now();
    status = dornelt::certify(problem, out, report);
    calls.push_back(seconds(t0));
    if (status == dornelt::CertStatus::needPrecision) {
      precision.assign(nn, 0.0);
      out.precision = precision.data();
    } else if (status == dornelt::CertStatus::needMasks) {
      const bool pairs = form == dornelt::CertMaskForm::pairs;
      support.assign(pairs ? 2 * static_cast<std::size_t>(report.supportListed) + 1 : nn, 0);
      undecided.assign(pairs ? 2 * static_cast<std::size_t>(report.undecidedListed) + 1 : nn, 0);
      out.support = support.data();
      out.undecided = undecided.data();
    } else if (status != dornelt::CertStatus::done) {
      std::fprintf(stderr, "the certificate failed (status %d)\n", static_cast<int>(status));
      std::exit(1);
    }
  }
  *listed = report.supportListed;
  return calls;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: bench_masks n rho S.bin U.bin X.bin [threads] [reps]\n");
    return 2;
  }
  const int n = std::atoi(argv[1]);
  const double rho = std::atof(argv[2]);
  const int threads = argc > 6 ? std::atoi(argv[6]) : 1;
  const int reps = argc > 7 ? std::atoi(argv[7]) : 5;
  const std::size_t nn = static_cast<std::size_t>(n) * n;
  std::vector<double> S(nn), U(nn), X(nn);
  if (!readDoubles(argv[3], S) || !readDoubles(argv[4], U) || !readDoubles(argv[5], X)) {
    std::fprintf(stderr, "could not read %zu doubles from each file\n", nn);
    return 1;
  }
  dornelt::CertProblem problem{S.data(), U.data(), X.data(), nullptr, rho, nullptr, n};
  problem.threads = threads;
  // Each repetition runs both forms, in rotated order.  The masks stage of the masks
  // form is its last call; of the pairs form its last call and the count, which ends the
  // call before it: that call's time less the masks form's call before its last (the
  // same work up to the masks stage).
  std::vector<double> stage[2], whole[2];
  double listed = 0.0;
  for (int r = 0; r < reps; ++r) {
    std::vector<double> calls[2];
    for (int k = 0; k < 2; ++k) {
      const int f = (r + k) % 2;
      calls[f] = timedCertificate(
          problem, f == 0 ? dornelt::CertMaskForm::dense : dornelt::CertMaskForm::pairs, &listed);
    }
    const std::vector<double> &m = calls[0], &q = calls[1];
    if (m.size() < 2 || q.size() != m.size()) {
      std::fprintf(stderr, "unexpected calls: %zu and %zu\n", m.size(), q.size());
      return 1;
    }
    stage[0].push_back(m.back());
    stage[1].push_back(q.back() + (q[q.size() - 2] - m[m.size() - 2]));
    double a = 0.0, b = 0.0;
    for (double t : m) a += t;
    for (double t : q) b += t;
    whole[0].push_back(a);
    whole[1].push_back(b);
  }
  std::printf("order %d, %d threads, %g pairs in the support, medians of %d:\n", n, threads,
              listed, reps);
  std::printf("  masks: the stage %.4f s, the certificate %.4f s\n", median(stage[0]),
              median(whole[0]));
  std::printf("  pairs: the stage %.4f s (count and fill), the certificate %.4f s\n",
              median(stage[1]), median(whole[1]));
  return 0;
}
