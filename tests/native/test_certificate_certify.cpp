// The whole certificate (certify.cpp) from C++: the masks it forms from the precision are
// those from X at any radii (the invariant its passes rely on to drop the masks of X),
// a certificate resumed for its precision and masks is the one given them at once, a
// precision that the keep leaves as it is is X itself, and every failed scratch
// allocation is reported with nothing left behind and no trace in the next call.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "certificate.h"
#include "dornelt.h"
#include "scratch_faults.h"
#include "solver_problems.h"
#include "test_support.h"

namespace {

const double kInf = std::numeric_limits<double>::infinity();

// A pair of order 6 with every kind of entry: a matrix rho with unpenalised pairs, an
// entry held at zero (with X zero there), X the dense inverse of U.
struct CertCase {
  Problem p;
  std::vector<double> rho;
  std::vector<int> held;
  dornelt::CertProblem view() const {
    return dornelt::CertProblem{p.S.data(), p.U.data(), p.X.data(), rho.data(), 0.0,
                                held.data(), p.n};
  }
  CertPair pair(const double *X) const {
    return CertPair{p.S.data(), p.U.data(), X, rho.data(), 0.0, held.data(), p.n, 1};
  }
};

// Of order n: the pairs `free` unpenalised (U on S there), `held` held at zero, X the
// dense inverse of U.
CertCase mixedCase(int n = 6, unsigned seed = 41u,
                   std::vector<std::pair<int, int>> free = {{0, 1}, {2, 4}},
                   std::pair<int, int> held = {3, 5}) {
  CertCase c{randomProblem(n, seed), {}, {}};
  c.rho.assign(n * n, c.p.rho);
  c.held.assign(n * n, 0);
  for (auto ij : free) {
    c.rho[ij.first + ij.second * n] = c.rho[ij.second + ij.first * n] = 0.0;
    c.p.U[ij.first + ij.second * n] = c.p.U[ij.second + ij.first * n] =
        c.p.S[ij.first + ij.second * n];
  }
  c.held[held.first + held.second * n] = c.held[held.second + held.first * n] = 1;
  const std::vector<double> inv = inverseOf(c.p.U, n);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) c.p.X[i + j * n] = (inv[i + j * n] + inv[j + i * n]) / 2;
  return c;
}

TEST(CertificateSupport, MasksFromThePrecisionAreThoseFromX) {
  const CertCase c = mixedCase();
  const int n = c.p.n;
  std::vector<double> d(n), dd(n);
  for (int i = 0; i < n; ++i) {
    d[i] = std::sqrt(c.p.X[i + i * n]);
    dd[i] = 1.0 / std::sqrt(c.p.U[i + i * n]);
  }
  // The column factors of the nonzero test, those of X'.
  std::vector<double> cols(n), work(2 * n);
  cert_xcolumns(c.p.X.data(), dd.data(), n, 0, cols.data(), work.data());
  // From none proven to all (delta, cross, residual), through radii where both tests
  // settle some entries.
  const double radii[][3] = {{kInf, kInf, kInf}, {0.0, 0.0, 0.0}, {0.02, 0.02, 0.01},
                             {0.05, 0.2, 0.1}, {0.2, 0.004, 0.002}};
  const int count = static_cast<int>(sizeof radii / sizeof radii[0]);
  const CertPair fromX = c.pair(c.p.X.data());
  std::vector<std::vector<int>> keeps;
  for (int k = 0; k < count; ++k) {
    SCOPED_TRACE(::testing::Message() << "radii " << k);
    std::vector<int> keep(n * n), open(n * n), keepP(n * n), openP(n * n);
    double counts[3], countsP[3];
    cert_decide(&fromX, d.data(), dd.data(), cols.data(), radii[k], keep.data(),
                open.data(), counts);
    std::vector<double> P(n * n);
    cert_keepsparse(&fromX, d.data(), dd.data(), cols.data(), radii[k], P.data());
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        const double want = i == j || keep[i + j * n] ? c.p.X[i + j * n] : 0.0;
        EXPECT_EQ(bitsOf(std::fabs(P[i + j * n])), bitsOf(std::fabs(want))) << i << ", " << j;
      }
    const CertPair fromP = c.pair(P.data());
    cert_decide(&fromP, d.data(), dd.data(), cols.data(), radii[k], keepP.data(),
                openP.data(), countsP);
    EXPECT_EQ(keepP, keep);
    EXPECT_EQ(openP, open);
    for (int q = 0; q < 3; ++q) EXPECT_EQ(countsP[q], counts[q]);
    EXPECT_EQ(keep[3 + 5 * n], 0);  // held: never kept, always proven zero
    EXPECT_EQ(open[3 + 5 * n], 0);
    keeps.push_back(keep);
  }
  // The keeps differ between the radii, and the count of changes is that of the masks.
  EXPECT_NE(keeps[0], keeps[1]);
  for (int a = 0; a < count; ++a)
    for (int b = 0; b < count; ++b) {
      double differ = 0.0;
      for (int e = 0; e < n * n; ++e) differ += keeps[a][e] != keeps[b][e] ? 1.0 : 0.0;
      EXPECT_EQ(cert_keepchanges(&fromX, d.data(), dd.data(), cols.data(), radii[a], radii[b]), differ)
          << a << ", " << b;
    }
}

// A certificate run to the end: with the buffer given at once, or resumed for it.
struct CertRun {
  dornelt::CertStatus status;
  dornelt::CertReport report;
  std::vector<double> precision, scaling;
  std::vector<int> support, undecided;
  int resumed;  // 1 for the precision, 10 for the masks
};

CertRun runCertify(const dornelt::CertProblem &problem, bool bufferFirst) {
  const int n = problem.n;
  CertRun r{dornelt::CertStatus::done, dornelt::certReport(), std::vector<double>(n * n, -1.0),
        std::vector<double>(n), std::vector<int>(n * n, -1), std::vector<int>(n * n, -1), 0};
  dornelt::CertOutputs out{r.precision.data(), r.support.data(), r.undecided.data(),
                           r.scaling.data()};
  if (!bufferFirst) {
    out.precision = nullptr;
    out.support = out.undecided = nullptr;
  }
  r.status = dornelt::certify(problem, out, r.report);
  if (r.status == dornelt::CertStatus::needPrecision) {
    r.resumed += 1;
    out.precision = r.precision.data();
    r.status = dornelt::certify(problem, out, r.report);
  }
  if (r.status == dornelt::CertStatus::needMasks) {
    r.resumed += 10;
    out.support = r.support.data();
    out.undecided = r.undecided.data();
    r.status = dornelt::certify(problem, out, r.report);
  }
  return r;
}

void expectSameCertificate(const CertRun &a, const CertRun &b) {
  ASSERT_EQ(a.status, b.status);
  EXPECT_EQ(a.report.valid, b.report.valid);
  EXPECT_EQ(a.report.precisionIsX, b.report.precisionIsX);
  for (auto pick : {&dornelt::CertReport::objective, &dornelt::CertReport::dual,
                    &dornelt::CertReport::gap, &dornelt::CertReport::absGap,
                    &dornelt::CertReport::provenZero, &dornelt::CertReport::provenNonzero,
                    &dornelt::CertReport::undecidedPairs})
    EXPECT_TRUE(sameDouble(a.report.*pick, b.report.*pick));
  EXPECT_TRUE(sameDouble(a.report.radii.delta, b.report.radii.delta));
  EXPECT_TRUE(sameDouble(a.report.radii.bound, b.report.radii.bound));
  EXPECT_TRUE(sameDouble(a.report.radii.deltaKkt, b.report.radii.deltaKkt));
  EXPECT_EQ(a.report.noteCount, b.report.noteCount);
  EXPECT_EQ(a.support, b.support);
  EXPECT_EQ(a.undecided, b.undecided);
  if (!a.report.precisionIsX) {
    EXPECT_EQ(0, std::memcmp(a.precision.data(), b.precision.data(),
                             a.precision.size() * sizeof(double)));
  }
}

TEST(Certify, ResumedForItsBuffersAsWhenGivenThem) {
  const CertCase c = mixedCase();
  const CertRun given = runCertify(c.view(), true), resumed = runCertify(c.view(), false);
  ASSERT_EQ(resumed.status, dornelt::CertStatus::done);
  EXPECT_EQ(resumed.resumed, 11);  // for the precision, then for the masks
  EXPECT_TRUE(resumed.report.valid);
  EXPECT_FALSE(resumed.report.precisionIsX);  // the dense inverse loses entries
  expectSameCertificate(given, resumed);
  // The counts cover every pair once; the precision holds the support and the diagonal.
  const int n = c.p.n;
  EXPECT_EQ(resumed.report.provenZero + resumed.report.provenNonzero +
                resumed.report.undecidedPairs, n * (n - 1) / 2.0);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const double x = c.p.X[i + j * n], q = resumed.precision[i + j * n];
      EXPECT_EQ(q, i == j || resumed.support[i + j * n] ? x : 0.0) << i << ", " << j;
    }
}

TEST(Certify, APrecisionTheKeepLeavesIsXItselfAndNoBufferIsAskedFor) {
  // U and X diagonal, |S_ij| inside the box off it: X's zeros are all proven and the
  // keep is exactly X's pattern.
  const int n = 4;
  std::vector<double> S(n * n, 0.01), U(n * n, 0.0), X(n * n, 0.0);
  for (int i = 0; i < n; ++i) {
    S[i + i * n] = 1.0 + i;
    U[i + i * n] = S[i + i * n] + 0.1;
    X[i + i * n] = 1.0 / U[i + i * n];
  }
  const dornelt::CertProblem problem{S.data(), U.data(), X.data(), nullptr, 0.1, nullptr, n};
  const CertRun r = runCertify(problem, false);
  ASSERT_EQ(r.status, dornelt::CertStatus::done);
  EXPECT_EQ(r.resumed, 10);  // for the masks only
  EXPECT_TRUE(r.report.precisionIsX);
  EXPECT_TRUE(r.report.valid);
  EXPECT_EQ(r.report.provenZero, n * (n - 1) / 2.0);
  // Given a buffer at once, the certificate leaves it as it is.
  const CertRun given = runCertify(problem, true);
  EXPECT_TRUE(given.report.precisionIsX);
  for (double v : given.precision) EXPECT_EQ(v, -1.0);
}

// Of an order whose passes run in chunks of columns on threads, with every kind of entry
// in more than one chunk: the same certificate, bit for bit, on every thread count.
TEST(Certify, TheSameOnEveryThreadCount) {
  const CertCase c = mixedCase(300, 7u, {{0, 1}, {140, 290}}, {3, 200});
  dornelt::CertProblem one = c.view();
  const CertRun alone = runCertify(one, false);
  ASSERT_EQ(alone.status, dornelt::CertStatus::done);
  EXPECT_TRUE(alone.report.valid);
  EXPECT_GT(alone.report.provenZero, 0.0);
  for (int threads : {2, 3, 7}) {
    SCOPED_TRACE(::testing::Message() << threads << " threads");
    dornelt::CertProblem many = c.view();
    many.threads = threads;
    expectSameCertificate(runCertify(many, false), alone);
  }
}

TEST(Certify, EveryFailedAllocationIsReportedAndLeavesNothing) {
  const CertCase c = mixedCase();
  dornelt::failAllocationAfter(0);
  const CertRun clean = runCertify(c.view(), false);
  const int taken = dornelt::scratchAllocations();
  ASSERT_EQ(clean.status, dornelt::CertStatus::done);
  ASSERT_GT(taken, 5);
  const long live = dornelt::scratchLiveBlocks();
  for (int f = 1; f <= taken; ++f) {
    SCOPED_TRACE(::testing::Message() << "allocation " << f << " of " << taken);
    dornelt::failAllocationAfter(f);
    const CertRun failed = runCertify(c.view(), false);
    EXPECT_EQ(failed.status, dornelt::CertStatus::noMemory);
    EXPECT_EQ(dornelt::scratchLiveBlocks(), live);
    dornelt::failAllocationAfter(0);
    expectSameCertificate(runCertify(c.view(), false), clean);
  }
}

}  // namespace
