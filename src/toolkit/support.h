// support.h - the support rule: which off-diagonal entries of a precision a fit keeps.
// The certificate keeps an entry that it proves nonzero, and one that it proves neither
// zero nor nonzero when the rule below holds; the barrier estimates the gap of its
// iterate with the entries the rule drops set to zero, so that it stops on the gap the
// certificate will find.  Both call these functions.
#ifndef DORNELT_SUPPORT_H
#define DORNELT_SUPPORT_H

#include <cmath>

namespace dornelt {

// The relative slack 1 - |U_ij - S_ij| / w_ij of an entry's box, dist = |U_ij - S_ij|;
// an unpenalised entry (w_ij = 0) has none.
inline double relativeSlack(double dist, double width) noexcept {
  return width > 0.0 ? 1.0 - dist / width : 0.0;
}

// Kept: the partial correlation |X_ij| / sqrt(X_ii X_jj) (absX / rootXX) exceeds the
// relative slack of the entry's box.  A NaN never is.
inline bool keptEntry(double absX, double rootXX, double dist, double width) noexcept {
  const double pc = absX / rootXX;
  return !std::isnan(pc) && pc > relativeSlack(dist, width);
}

}  // namespace dornelt

#endif
