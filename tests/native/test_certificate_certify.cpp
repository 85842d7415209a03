// The whole certificate (certify.cpp) from C++: the masks it forms from the precision are
// those from X at any radii (the invariant its passes rely on to drop the masks of X),
// a certificate resumed for its precision and masks is the one given them at once, a
// precision that the keep leaves as it is is X itself, and every failed scratch
// allocation is reported with nothing left behind and no trace in the next call; the
// pairs form lists the pairs of the masks.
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

// The same certificate in the pairs form: resumed for the precision where it is asked
// for, then always for the lists, allocated at the lengths the report gives; support and
// undecided hold the lists, count rows of (i, j).
CertRun runPairs(const dornelt::CertProblem &problem) {
  const int n = problem.n;
  CertRun r{dornelt::CertStatus::done, dornelt::certReport(), std::vector<double>(n * n, -1.0),
            std::vector<double>(n), {}, {}, 0};
  std::vector<int> counts(2 * n, -1);
  dornelt::CertOutputs out{nullptr, nullptr, nullptr, r.scaling.data()};
  out.maskForm = dornelt::CertMaskForm::pairs;
  out.pairCounts = counts.data();
  r.status = dornelt::certify(problem, out, r.report);
  if (r.status == dornelt::CertStatus::needPrecision) {
    r.resumed += 1;
    out.precision = r.precision.data();
    r.status = dornelt::certify(problem, out, r.report);
  }
  if (r.status != dornelt::CertStatus::needMasks) return r;
  r.resumed += 10;
  const auto rows = [](double count) { return static_cast<std::size_t>(count); };
  // Room for one row at least, so that an empty list is still given.
  r.support.assign(2 * rows(r.report.supportListed) + 1, -1);
  r.undecided.assign(2 * rows(r.report.undecidedListed) + 1, -1);
  out.support = r.support.data();
  out.undecided = r.undecided.data();
  r.status = dornelt::certify(problem, out, r.report);
  r.support.pop_back();
  r.undecided.pop_back();
  return r;
}

// The pairs i < j of an n-by-n mask in column-major order: the i's, then the j's.
std::vector<int> maskPairs(const std::vector<int> &mask, int n) {
  std::vector<int> is, js;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < j; ++i)
      if (mask[i + j * n] != 0) {
        is.push_back(i);
        js.push_back(j);
      }
  is.insert(is.end(), js.begin(), js.end());
  return is;
}

// A dense run with its masks as the pairs form lists them.
CertRun listed(CertRun dense, int n) {
  dense.support = maskPairs(dense.support, n);
  dense.undecided = maskPairs(dense.undecided, n);
  return dense;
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
  const auto dense = [](const dornelt::CertProblem &p) { return runCertify(p, false); };
  const std::vector<CertRun (*)(const dornelt::CertProblem &)> forms = {+dense, &runPairs};
  for (std::size_t k = 0; k < forms.size(); ++k) {
    SCOPED_TRACE(::testing::Message() << (k == 0 ? "masks" : "pairs"));
    const auto run = forms[k];
    dornelt::failAllocationAfter(0);
    const CertRun clean = run(c.view());
    const int taken = dornelt::scratchAllocations();
    ASSERT_EQ(clean.status, dornelt::CertStatus::done);
    ASSERT_GT(taken, 5);
    const long live = dornelt::scratchLiveBlocks();
    for (int f = 1; f <= taken; ++f) {
      SCOPED_TRACE(::testing::Message() << "allocation " << f << " of " << taken);
      dornelt::failAllocationAfter(f);
      const CertRun failed = run(c.view());
      EXPECT_EQ(failed.status, dornelt::CertStatus::noMemory);
      EXPECT_EQ(dornelt::scratchLiveBlocks(), live);
      dornelt::failAllocationAfter(0);
      expectSameCertificate(run(c.view()), clean);
    }
  }
}

// The pairs form lists the pairs i < j of the masks, in column-major order, with the
// same report: on the small pair with every kind of entry, and on one whose passes run
// in chunks of columns on threads (the lists then written from each column's start).
TEST(Certify, ThePairsFormListsThePairsOfTheMasks) {
  struct Case {
    CertCase c;
    int threads;
  };
  const CertCase large = mixedCase(300, 7u, {{0, 1}, {140, 290}}, {3, 200});
  const Case cases[] = {{mixedCase(), 1}, {large, 1}, {large, 3}, {large, 7}};
  double listedTotal = 0.0;
  for (const Case &k : cases) {
    const int n = k.c.p.n;
    SCOPED_TRACE(::testing::Message() << "order " << n << ", " << k.threads << " threads");
    dornelt::CertProblem problem = k.c.view();
    problem.threads = k.threads;
    const CertRun masks = runCertify(problem, false), pairs = runPairs(problem);
    ASSERT_EQ(pairs.status, dornelt::CertStatus::done);
    EXPECT_EQ(pairs.resumed, masks.resumed);
    expectSameCertificate(pairs, listed(masks, n));
    EXPECT_EQ(pairs.report.supportListed, pairs.support.size() / 2.0);
    EXPECT_EQ(pairs.report.undecidedListed, pairs.report.undecidedPairs);
    listedTotal += pairs.report.supportListed;
  }
  EXPECT_GT(listedTotal, 0.0);
}

}  // namespace
