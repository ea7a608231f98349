#pragma once
// The classical Runge–Kutta driver shared by the literal integrator
// (IntegrateRK4) and the fast stepper: one sequence of floating-point
// operations for both, whatever computes the derivatives.  DriveRK4 chooses
// the steps; the RK4_* functions are the updates of one element of the state
// after each stage, which the fast stepper applies particle by particle.

#include <cmath>
#include <cstddef>

inline constexpr double RK4_ONE_THIRD = 0.3333333333333333;
// The driver stops once z is this close to the end of the interval (relative units of z).
inline constexpr double RK4_Z_TOLERANCE = 0.00001;

// After stage 1 (k = f(y) with y the state at the start of the step, y0 its
// copy): the accumulated result and the input of stage 2.
inline void Rk4AfterStage1(double h, double k, double y0, double& acc, double& y) {
    acc = y + h * 0.5 * k * RK4_ONE_THIRD;
    y = y0 + h * 0.5 * k;
}
// After stage 2: the input of stage 3.
inline void Rk4AfterStage2(double h, double k, double y0, double& acc, double& y) {
    acc = acc + h * 0.5 * k * RK4_ONE_THIRD * 2.0;
    y = y0 + h * 0.5 * k;
}
// After stage 3: the input of stage 4.
inline void Rk4AfterStage3(double h, double k, double y0, double& acc, double& y) {
    acc = acc + h * k * RK4_ONE_THIRD;
    y = y0 + h * k;
}
// After stage 4: the state at the end of the step.
inline double Rk4AfterStage4(double h, double k, double acc) {
    return acc + h * 0.5 * RK4_ONE_THIRD * k;
}

// Calls step(h) for each step from z1 to z2 of at most hMax, in order.
template <class Step>
void DriveRK4(double z1, double z2, double hMax, Step&& step) {
    double h = std::fabs(z2 - z1) < hMax ? z2 - z1 : hMax;
    const double zLast = z2 - h;
    double z = z1;
    for (;;) {
        // Far from z = 0 a step can be shorter than half the spacing of doubles:
        // z would never move and the loop never end.  Such a step covers the
        // remaining distance instead (it is 0 for a tube of length 0).
        if (z + h == z)
            h = z2 - z;
        step(h);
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

// Advances y (nCount doubles) from z1 to z2 in steps of at most hMax; k, y0 and
// acc are work vectors of nCount doubles.  derivatives(state, derivative)
// writes the right-hand side of the equations of motion.
template <class Derivatives>
void StepRK4(Derivatives&& derivatives, double z1, double z2, double hMax, size_t nCount, double* y,
             double* k, double* y0, double* acc) {
    DriveRK4(z1, z2, hMax, [&](double h) {
        for (size_t e = 0; e < nCount; ++e)
            y0[e] = y[e];
        derivatives(static_cast<const double*>(y), k);
        for (size_t e = 0; e < nCount; ++e)
            Rk4AfterStage1(h, k[e], y0[e], acc[e], y[e]);
        derivatives(static_cast<const double*>(y), k);
        for (size_t e = 0; e < nCount; ++e)
            Rk4AfterStage2(h, k[e], y0[e], acc[e], y[e]);
        derivatives(static_cast<const double*>(y), k);
        for (size_t e = 0; e < nCount; ++e)
            Rk4AfterStage3(h, k[e], y0[e], acc[e], y[e]);
        derivatives(static_cast<const double*>(y), k);
        for (size_t e = 0; e < nCount; ++e)
            y[e] = Rk4AfterStage4(h, k[e], acc[e]);
    });
}
