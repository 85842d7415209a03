// The column exchange: the reduced inverse of phase A, the arguments handed to the
// subproblem, and the pair (U, X) it leaves, at the first, a middle and the last column.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "dornelt.h"
#include "exchange.h"
#include "solver_problems.h"
#include "test_support.h"

namespace {

using dornelt::ExchangeScratch;

// The scratch of one exchange, sized as the sweep driver sizes it.
struct Scratch {
  explicit Scratch(int n)
      : colDelta(n), rowDelta(n), workVec(n), pivotRow(n),
        redInv(n > 1 ? (n - 1) * (n - 1) : 1), sCol(n > 1 ? n - 1 : 1),
        uCol(n > 1 ? n - 1 : 1), newCol(n > 1 ? n - 1 : 1), newDiag(1) {}
  ExchangeScratch view() {
    return {colDelta.data(), rowDelta.data(), workVec.data(), pivotRow.data(),
            redInv.data(),   sCol.data(),     uCol.data(),    newCol.data(),
            newDiag.data()};
  }
  std::vector<double> colDelta, rowDelta, workVec, pivotRow, redInv, sCol, uCol, newCol,
      newDiag;
};

std::vector<int> columnsToTry(int n) {
  if (n == 1) return {0};
  if (n == 2) return {0, 1};
  return {0, n / 2, n - 1};
}

// What the last call of a test subproblem received.
struct Received {
  std::vector<double> redInv, sCol, uCol;
  double sDiag, mu, rho, uDiag, tol;
  int m;
};
Received received;

// A subproblem that keeps the column as it is, recording its arguments.
void keepColumn(const double *redInv, const double *sCol, double sDiag, double mu,
                double rho, const double *uCol, double uDiag, double *newCol,
                double *newDiag, int m, double tol) {
  received = {std::vector<double>(redInv, redInv + m * m), std::vector<double>(sCol, sCol + m),
              std::vector<double>(uCol, uCol + m), sDiag, mu, rho, uDiag, tol, m};
  for (int i = 0; i < m; ++i) newCol[i] = uCol[i];
  *newDiag = uDiag;
}

// A subproblem with a prescribed answer: the off-diagonal entries halfway to S, the
// diagonal raised by rho/10; inside the box and positive definite on these problems.
void halfwayToS(const double *, const double *sCol, double, double, double rho,
                const double *uCol, double uDiag, double *newCol, double *newDiag, int m,
                double) {
  for (int i = 0; i < m; ++i) newCol[i] = (uCol[i] + sCol[i]) / 2;
  *newDiag = uDiag + rho / 10;
}

TEST(ColumnExchange, ReducedInverseIsTheInverseOfTheMinor) {
  for (int n : {2, 3, 8, 33}) {
    const Problem p = randomProblem(n, 100u + n);
    for (int k : columnsToTry(n)) {
      SCOPED_TRACE(::testing::Message() << "n = " << n << ", k = " << k);
      Scratch s(n);
      const std::vector<double> U0 = p.U, X0 = p.X;
      dornelt::reduceInverse(k, p.U.data(), p.X.data(), n, s.view());
      EXPECT_EQ(p.U, U0);
      EXPECT_EQ(p.X, X0);
      const int m = n - 1;
      const std::vector<double> minor = withoutRowCol(p.U, n, k);
      const std::vector<double> expected = inverseOf(minor, m);
      const double cond = infNorm(minor, m) * infNorm(expected, m);
      const double scale = infNorm(expected, m);
      for (int t = 0; t < m * m; ++t)
        EXPECT_NEAR(s.redInv[t], expected[t],
                    64.0 * n * std::numeric_limits<double>::epsilon() * cond * scale)
            << t;
    }
  }
}

TEST(ColumnExchange, HandsTheSubproblemColumnKInReducedOrder) {
  const int n = 5;
  const Problem p = randomProblem(n, 7u);
  for (int k : columnsToTry(n)) {
    SCOPED_TRACE(::testing::Message() << "k = " << k);
    Scratch s(n);
    std::vector<double> U = p.U, X = p.X;
    dornelt::exchangeColumn(k, p.S.data(), U.data(), X.data(), n, p.rho, 0.25, -3.5,
                            s.view(), keepColumn);
    std::vector<double> sCol, uCol;
    for (int i = 0; i < n; ++i)
      if (i != k) {
        sCol.push_back(at(p.S, n, i, k));
        uCol.push_back(at(p.U, n, i, k));
      }
    EXPECT_EQ(received.m, n - 1);
    EXPECT_EQ(received.sCol, sCol);
    EXPECT_EQ(received.uCol, uCol);
    EXPECT_EQ(received.sDiag, at(p.S, n, k, k));
    EXPECT_EQ(received.uDiag, at(p.U, n, k, k));
    EXPECT_EQ(received.mu, 0.25);
    EXPECT_EQ(received.rho, p.rho);
    EXPECT_EQ(received.tol, -3.5);
    // A column kept as it is changes nothing: zero deltas, and X was exactly symmetric.
    EXPECT_EQ(U, p.U);
    EXPECT_EQ(X, p.X);
  }
}

TEST(ColumnExchange, PrescribedColumnIsWrittenAndXFollows) {
  for (int n : {1, 2, 3, 8, 33}) {
    const Problem p = randomProblem(n, 200u + n);
    for (int k : columnsToTry(n)) {
      SCOPED_TRACE(::testing::Message() << "n = " << n << ", k = " << k);
      Scratch s(n);
      std::vector<double> U = p.U, X = p.X;
      dornelt::exchangeColumn(k, p.S.data(), U.data(), X.data(), n, p.rho, 0.1, 0.0,
                              s.view(), halfwayToS);
      for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
          double expected = at(p.U, n, i, j);
          if (i == k && j == k) expected = at(p.U, n, k, k) + p.rho / 10;
          else if (i == k || j == k) expected = (at(p.U, n, i, j) + at(p.S, n, i, j)) / 2;
          ASSERT_EQ(at(U, n, i, j), expected) << i << "," << j;
        }
      expectConsistentPair(p, U, X);
    }
  }
}

// With the real subproblem, on every column of a sweep in turn: each exchange sees the
// pair the one before left, and leaves a consistent pair that moved.
TEST(ColumnExchange, SubproblemExchangesKeepThePairConsistent) {
  for (dornelt::ColumnUpdate update : {&cdIndexUpdate, &cdIndexUpdateInc}) {
    for (int n : {1, 2, 3, 8, 33}) {
      const Problem p = randomProblem(n, 300u + n);
      Scratch s(n);
      std::vector<double> U = p.U, X = p.X;
      for (int k = n - 1; k >= 0; --k) {
        SCOPED_TRACE(::testing::Message()
                     << "n = " << n << ", k = " << k
                     << (update == &cdIndexUpdate ? " exact" : " incremental"));
        const std::vector<double> before = U;
        dornelt::exchangeColumn(k, p.S.data(), U.data(), X.data(), n, p.rho, 1e-2,
                                -std::numeric_limits<double>::infinity(), s.view(), update);
        EXPECT_NE(U, before);
        for (int j = 0; j < n; ++j)
          for (int i = 0; i < n; ++i)
            if (i != k && j != k) {
              ASSERT_EQ(at(U, n, i, j), at(before, n, i, j));
            }
        expectConsistentPair(p, U, X);
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
  }
}

}  // namespace
