// Helpers shared by the native tests.
#ifndef DORNELT_TEST_SUPPORT_H
#define DORNELT_TEST_SUPPORT_H

#include <cmath>
#include <cstdint>
#include <cstring>

// Equal as IEEE values and in the sign of zero; any NaN matches any NaN.
inline bool sameDouble(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return a == b && std::signbit(a) == std::signbit(b);
}

// The 64-bit pattern of a double, for comparisons that must be bit for bit.
inline std::uint64_t bitsOf(double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

#endif
