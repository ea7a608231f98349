#pragma once
// The classical Runge–Kutta driver shared by the literal integrator
// (IntegrateRK4) and the fast path of a run: one sequence of floating-point
// operations for both, whatever computes the derivatives.

#include <cmath>
#include <cstddef>

inline constexpr double RK4_ONE_THIRD = 0.3333333333333333;
// The driver stops once z is this close to the end of the interval (relative units of z).
inline constexpr double RK4_Z_TOLERANCE = 0.00001;

// The most steps that finish an interval once the step rule has gone astray
// (below); each covers the remaining distance, so two suffice.
inline constexpr int RK4_MAX_FINISHING_STEPS = 4;

// Advances y (nCount doubles) from z1 to z2 in steps of at most hMax; k, y0 and
// acc are work vectors of nCount doubles.  derivatives(state, derivative)
// writes the right-hand side of the equations of motion.  It ends for any
// finite z1, z2: after the steps of the rule below wherever they reach z2,
// else after a few more that cover the remaining distance.
template <class Derivatives>
void StepRK4(Derivatives&& derivatives, double z1, double z2, double hMax, size_t nCount, double* y,
             double* k, double* y0, double* acc) {
    double h = std::fabs(z2 - z1) < hMax ? z2 - z1 : hMax;
    const double zLast = z2 - h;
    const bool bDownward = h < 0.0;
    double z = z1;
    // Once set, every step covers the remaining distance.
    bool bFinishing = false;
    int nFinishingSteps = 0;
    // Wherever the rule reaches z2 it takes at most two steps more than the
    // interval's length in steps of hMax; beyond that it has gone astray.
    // (Not a number or infinite when hMax is 0: such steps cannot move z and
    // cover the remaining distance at once.)
    const double dStepBound = std::fabs(z2 - z1) / std::fabs(hMax) + 8.0;
    double dSteps = 0.0;
    for (;;) {
        // Far from z = 0 a step can be shorter than half the spacing of doubles:
        // z would never move and the loop never end.  Such a step covers the
        // remaining distance instead (it is 0 for a tube of length 0).
        if (z + h == z)
            h = z2 - z;
        // A downward step shortens itself only while z is a whole step above
        // z2 (z >= zLast below).  One that would land below z2 beyond the stop
        // tolerance, because the spacing of doubles there is coarser than the
        // tolerance (|z| beyond about 1e11) or because the steps do not divide
        // the interval, would never meet the stop test and walk away from z2:
        // it covers the remaining distance instead.
        if (bDownward && z + h < z2 && !(std::fabs(z2 - (z + h)) < RK4_Z_TOLERANCE))
            bFinishing = true;
        dSteps += 1.0;
        if (dSteps > dStepBound)
            bFinishing = true;
        if (bFinishing) {
            h = z2 - z;
            ++nFinishingSteps;
        }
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
        // The remaining distance is exact once z is near z2, so z is then z2;
        // the bound holds also where it is not (z2 − z beyond the doubles).
        if (nFinishingSteps >= RK4_MAX_FINISHING_STEPS)
            break;
        if (z >= zLast)
            h = z2 - z;
    }
}
