// coordobj.h - the one-dimensional objectives of the column subproblem, shared by the
// root choosers and by the guard of the coordinate steps, so that both evaluate the same
// expression bit for bit.  Not part of the exported library.
#ifndef DORNELT_COORDOBJ_H
#define DORNELT_COORDOBJ_H

namespace dornelt {

// phi(t) = -log(quadA t^2 + quadB t + quadC) - 2mu log(t + rho - center)
//          - 2mu log(rho - t + center): F along one off-diagonal coordinate.
double offDiagObjective(double t, double quadA, double quadB, double quadC, double mu,
                        double center, double rho) noexcept;

// psi(w) = -log(w - q) - mu log(rho + w - center) - mu log(rho - w + center): F along
// the diagonal entry.
double diagObjective(double w, double q, double center, double mu, double rho) noexcept;

}  // namespace dornelt

#endif
