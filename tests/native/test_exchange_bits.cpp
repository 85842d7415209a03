// The fused passes of the column exchange against the step-by-step reference
// (reference_exchange.h): U and X must agree bit for bit, for one exchange at the first,
// a middle and the last column, and over whole runs of sweeps of both subproblems.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "dornelt.h"
#include "exchange.h"
#include "reference_exchange.h"
#include "solver_problems.h"
#include "test_support.h"

namespace {

const double kInf = std::numeric_limits<double>::infinity();

struct Variant {
  const char *name;
  dornelt::ColumnUpdate update;
};
const Variant kVariants[] = {{"exact", cdIndexUpdate}, {"incremental", cdIndexUpdateInc}};

// Index of the first entry whose bit pattern differs, or -1.
int firstDifference(const std::vector<double> &a, const std::vector<double> &b) {
  for (size_t t = 0; t < a.size(); ++t)
    if (bitsOf(a[t]) != bitsOf(b[t])) return static_cast<int>(t);
  return -1;
}

struct Scratch {
  explicit Scratch(int n)
      : colDelta(n), rowDelta(n), workVec(n), pivotRow(n),
        redInv(n > 1 ? (n - 1) * (n - 1) : 1), sCol(n > 1 ? n - 1 : 1),
        uCol(n > 1 ? n - 1 : 1), newCol(n > 1 ? n - 1 : 1), newDiag(1) {}
  dornelt::ExchangeScratch view() {
    return {colDelta.data(), rowDelta.data(), workVec.data(), pivotRow.data(),
            redInv.data(),   sCol.data(),     uCol.data(),    newCol.data(),
            newDiag.data()};
  }
  std::vector<double> colDelta, rowDelta, workVec, pivotRow, redInv, sCol, uCol, newCol,
      newDiag;
};

// One exchange, and then a further exchange on every column from the pair it left, so
// that X is no longer exactly the symmetrised inverse of a fresh U.
TEST(ExchangeBits, EachExchangeMatchesTheStepByStepReference) {
  for (const Variant &v : kVariants) {
    for (int n : {1, 2, 3, 10, 37}) {
      const Problem p = randomProblem(n, 900u + n);
      std::vector<int> ks = {0, n / 2, n - 1};
      for (int k = 0; k < n; ++k) ks.push_back((7 * k + 3) % n);
      Scratch s(n);
      reference::RefScratch r(n);
      std::vector<double> U = p.U, X = p.X, Uref = p.U, Xref = p.X;
      for (int k : ks) {
        SCOPED_TRACE(::testing::Message() << v.name << ", n = " << n << ", k = " << k);
        dornelt::exchangeColumn(k, p.S.data(), U.data(), X.data(), n, p.rho, 1e-2, -kInf,
                                s.view(), v.update);
        reference::exchangeColumn(k, p.S.data(), Uref.data(), Xref.data(), n, p.rho, 1e-2,
                                  -kInf, r, v.update);
        ASSERT_EQ(firstDifference(U, Uref), -1);
        ASSERT_EQ(firstDifference(X, Xref), -1);
        const int m = n - 1;
        ASSERT_EQ(firstDifference(std::vector<double>(s.redInv.begin(), s.redInv.begin() + m * m),
                                  std::vector<double>(r.redInvV.begin(), r.redInvV.begin() + m * m)),
                  -1);
      }
      EXPECT_NE(U, p.U);  // the columns did move
    }
  }
}

// A start whose X is not symmetric, with entries of both signs of large magnitude on
// the diagonal, still symmetrises to the reference's bits (the pairs and the diagonal).
TEST(ExchangeBits, UnsymmetricXIsSymmetrisedLikeTheReference) {
  const int n = 37;
  const Problem p = randomProblem(n, 41u);
  std::vector<double> X0 = p.X;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) X0[i + j * n] *= 1.0 + 1e-9 * ((i * 31 + j * 17) % 13 - 6);
  X0[5 + 5 * n] = std::numeric_limits<double>::max();  // (x + x) * 0.5 overflows
  Scratch s(n);
  reference::RefScratch r(n);
  std::vector<double> U = p.U, X = X0, Uref = p.U, Xref = X0;
  auto keep = [](const double *, const double *, double, double, double, const double *uCol,
                 double uDiag, double *newCol, double *newDiag, int m, double) {
    for (int i = 0; i < m; ++i) newCol[i] = uCol[i];
    *newDiag = uDiag;
  };
  dornelt::exchangeColumn(n - 1, p.S.data(), U.data(), X.data(), n, p.rho, 1e-2, -kInf,
                          s.view(), keep);
  reference::exchangeColumn(n - 1, p.S.data(), Uref.data(), Xref.data(), n, p.rho, 1e-2,
                            -kInf, r, keep);
  EXPECT_EQ(firstDifference(X, Xref), -1);
  EXPECT_EQ(X[5 + 5 * n], kInf);
}

// Whole runs through the exported drivers, all columns and a part of them per sweep.
TEST(ExchangeBits, SweepsMatchTheReference) {
  struct Driver {
    const char *name;
    double (*run)(const double *, double *, double, double, double, int *, int, int,
                  double *, double, int);
    dornelt::ColumnUpdate update;
  };
  const Driver drivers[] = {{"coordDescent", coordDescent, cdIndexUpdate},
                            {"coordDescentInc", coordDescentInc, cdIndexUpdateInc}};
  for (const Driver &d : drivers) {
    for (int n : {2, 3, 10, 37}) {
      for (int ncols : {n, (n + 1) / 2}) {
        SCOPED_TRACE(::testing::Message() << d.name << ", n = " << n << ", ncols = " << ncols);
        const Problem p = randomProblem(n, 500u + n);
        std::vector<double> keys(n + 1);
        cmpvec = keys.data();
        std::vector<int> order(n), orderRef(n);
        std::vector<double> U = p.U, X = p.X, Uref = p.U, Xref = p.X;
        const double gap = d.run(p.S.data(), U.data(), p.rho, 1e-3, -kInf, order.data(), ncols,
                                 n, X.data(), 1.0, 3);
        const double gapRef = reference::sweeps(p.S.data(), Uref.data(), p.rho, 1e-3, -kInf,
                                                orderRef.data(), ncols, n, Xref.data(), 1.0, 3,
                                                d.update);
        cmpvec = nullptr;
        EXPECT_EQ(bitsOf(gap), bitsOf(gapRef));
        EXPECT_EQ(order, orderRef);
        EXPECT_EQ(firstDifference(U, Uref), -1);
        EXPECT_EQ(firstDifference(X, Xref), -1);
      }
    }
  }
}

}  // namespace
