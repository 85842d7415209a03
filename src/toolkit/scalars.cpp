// Scalar helpers.  Every comparison is an ordinary IEEE one, false when a NaN takes
// part; the choice of branch fixes what a NaN or a signed zero gives.
#include <climits>

#include "dornelt.h"
#include "fpcontract.h"  // always the last include

double dsignf(double x) { return x >= 0 ? 1.0 : -1.0; }

int isignf(double x) { return x >= 0 ? 1 : -1; }

// Equal arguments give b.
double dminif(double a, double b) { return b <= a ? b : a; }

// Equal arguments give a.
double dmaxf(double a, double b) { return b <= a ? a : b; }

int iminif(int a, int b) { return b <= a ? b : a; }

int imaxf(int a, int b) { return b >= a ? b : a; }

// A change of sign: -0 comes back as -0.
double dabsf(double x) { return x >= 0 ? x : -x; }

// Halves away from zero: x +/- 0.5 in double, then truncated toward zero.  The
// conversion is defined only for shifted values in (INT_MIN - 1, INT_MAX + 1), both
// bounds exact doubles; beyond them the result saturates, and NaN gives 0.
int iroundf(double x) {
  const double shifted = x >= 0 ? x + 0.5 : x - 0.5;
  if (shifted >= static_cast<double>(INT_MAX) + 1.0) return INT_MAX;
  if (shifted <= static_cast<double>(INT_MIN) - 1.0) return INT_MIN;
  if (shifted != shifted) return 0;
  return static_cast<int>(shifted);
}
