// cdIndexUpdate and cdIndexUpdateInc on small random columns.  The input chooses the
// order m (0 to 6), rho, mu, tol, a well-conditioned symmetric positive definite U of
// order m + 1 and S = U + D with |D_ij| < rho, so that the starting column is inside
// the barrier's domain; redInv is the inverse of U's leading block of order m.  Both
// variants must return finite values inside the domain: every off-diagonal slack, both
// diagonal slacks and the Schur complement z - y'Ay positive.
#include <cmath>

#include "dornelt.h"
#include "fuzz_util.h"

namespace {
const int kMaxOrder = 7;  // n = m + 1

double fromByte(std::uint8_t b) { return (static_cast<double>(b) - 127.5) / 127.5; }

// Schur complement z - y'Ay, formed as the subproblem forms it.
double schur(const double *A, const double *y, double z, int m, double *work) {
  if (m == 0) return z;
  cblasR_dgemv(102, 111, m, m, 1.0, A, m, y, 1, 0.0, work, 1);
  return z - cblasR_ddot(m, y, 1, work, 1);
}

bool insideDomain(const double *A, const double *s, double sDiag, double rho,
                  const double *y, double z, int m, double *work) {
  for (int i = 0; i < m; ++i) {
    if (!std::isfinite(y[i])) return false;
    if (!((rho - y[i]) + s[i] > 0.0) || !((y[i] + rho) - s[i] > 0.0)) return false;
  }
  if (!std::isfinite(z)) return false;
  if (!((sDiag + rho) - z > 0.0) || !((rho - sDiag) + z > 0.0)) return false;
  return schur(A, y, z, m, work) > 0.0;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  ByteReader in{data, size};
  const int m = in.nextByte() % kMaxOrder;
  const int n = m + 1;
  const double rho = std::pow(10.0, static_cast<double>(in.nextByte() % 13) - 6.0);
  const double mu = std::pow(10.0, -static_cast<double>(in.nextByte() % 13));
  const std::uint8_t tolCode = in.nextByte() % 3;
  const double tol = tolCode == 0 ? -HUGE_VAL : (tolCode == 1 ? 0.0 : 1e-8);
  const double scale = std::pow(10.0, static_cast<double>(in.nextByte() % 7) - 3.0);
  // How close the start lies to the box boundary: |D_ij| up to rho * (1 - 10^-e).
  const double reach = 1.0 - std::pow(10.0, -static_cast<double>(in.nextByte() % 10));

  // U = scale * (I + B B' / n), B with entries in [-1, 1]: condition number below 1 + n.
  double B[kMaxOrder * kMaxOrder], U[kMaxOrder * kMaxOrder], S[kMaxOrder * kMaxOrder];
  for (int i = 0; i < n * n; ++i) B[i] = fromByte(in.nextByte());
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      double sum = 0.0;
      for (int l = 0; l < n; ++l) sum += B[i + l * n] * B[j + l * n];
      U[i + j * n] = scale * ((i == j ? 1.0 : 0.0) + sum / n);
    }
  for (int j = 0; j < n; ++j)
    for (int i = 0; i <= j; ++i) {
      const double d = rho * reach * fromByte(in.nextByte());
      S[i + j * n] = S[j + i * n] = U[i + j * n] + d;
    }

  // The column k = m against the leading block of order m.
  double lead[kMaxOrder * kMaxOrder], A[kMaxOrder * kMaxOrder];
  for (int j = 0; j < m; ++j)
    for (int i = 0; i < m; ++i) lead[i + j * m] = U[i + j * n];
  real_inverse(lead, m, A);
  for (int j = 0; j < m; ++j)
    for (int i = 0; i < j; ++i) A[i + j * m] = A[j + i * m] = 0.5 * (A[i + j * m] + A[j + i * m]);
  double sCol[kMaxOrder], uCol[kMaxOrder], work[kMaxOrder];
  for (int i = 0; i < m; ++i) {
    sCol[i] = S[i + m * n];
    uCol[i] = U[i + m * n];
  }
  const double sDiag = S[m + m * n], uDiag = U[m + m * n];
  // Rounding in S = U + D may put a start on the boundary: such inputs say nothing.
  if (!insideDomain(A, sCol, sDiag, rho, uCol, uDiag, m, work)) return 0;

  for (int variant = 0; variant < 2; ++variant) {
    double newCol[kMaxOrder], newDiag = 0.0;
    (variant == 0 ? cdIndexUpdate : cdIndexUpdateInc)(A, sCol, sDiag, mu, rho, uCol, uDiag,
                                                      newCol, &newDiag, m, tol);
    FUZZ_CHECK(insideDomain(A, sCol, sDiag, rho, newCol, newDiag, m, work));
  }
  return 0;
}
