#pragma once
// The classical Runge–Kutta driver shared by the literal integrator
// (IntegrateRK4) and the fast path of a run: one sequence of floating-point
// operations for both, whatever computes the derivatives.

#include <cmath>
#include <cstddef>

inline constexpr double RK4_ONE_THIRD = 0.3333333333333333;
// The driver stops once z is this close to the end of the interval (relative units of z).
inline constexpr double RK4_Z_TOLERANCE = 0.00001;

// Advances y (nCount doubles) from z1 to z2 in steps of at most hMax; k, y0 and
// acc are work vectors of nCount doubles.  derivatives(state, derivative)
// writes the right-hand side of the equations of motion.
template <class Derivatives>
void StepRK4(Derivatives&& derivatives, double z1, double z2, double hMax, size_t nCount, double* y,
             double* k, double* y0, double* acc) {
    double h = std::fabs(z2 - z1) < hMax ? z2 - z1 : hMax;
    const double zLast = z2 - h;
    double z = z1;
    for (;;) {
        // Far from z = 0 a step can be shorter than half the spacing of doubles:
        // z would never move and the loop never end.  Such a step covers the
        // remaining distance instead (it is 0 for a tube of length 0).
        if (z + h == z)
            h = z2 - z;
        for (size_t e = 0; e < nCount; ++e)
            y0[e] = y[e];

        derivatives(static_cast<const double*>(y), k);
        for (size_t e = 0; e < nCount; ++e) {
            acc[e] = y[e] + h * 0.5 * k[e] * RK4_ONE_THIRD;
            y[e] = y0[e] + h * 0.5 * k[e];
        }
        derivatives(static_cast<const double*>(y), k);
        for (size_t e = 0; e < nCount; ++e) {
            acc[e] = acc[e] + h * 0.5 * k[e] * RK4_ONE_THIRD * 2.0;
            y[e] = y0[e] + h * 0.5 * k[e];
        }
        derivatives(static_cast<const double*>(y), k);
        for (size_t e = 0; e < nCount; ++e) {
            acc[e] = acc[e] + h * k[e] * RK4_ONE_THIRD;
            y[e] = y0[e] + h * k[e];
        }
        derivatives(static_cast<const double*>(y), k);
        for (size_t e = 0; e < nCount; ++e)
            y[e] = acc[e] + h * 0.5 * RK4_ONE_THIRD * k[e];

        z = z + h;
        if (std::fabs(z2 - z) < RK4_Z_TOLERANCE)
            break;
        // z becomes not-a-number only when the tube lengths add up beyond the
        // range of doubles; it would never meet the stop test.
        if (std::isnan(z))
            break;
        if (z >= zLast)
            h = z2 - z;
    }
}
