#pragma once
// The classical Runge–Kutta driver shared by the literal integrator
// (IntegrateRK4) and the fast stepper: one sequence of floating-point
// operations for both, whatever computes the derivatives.  DriveRK4 chooses
// the steps; the Rk4AfterStage* functions are the updates of one element of
// the state after each stage, which the fast stepper applies particle by
// particle.
//
// The method is Kutta's classical fourth-order one (e.g. Hairer, Nørsett and
// Wanner, Solving Ordinary Differential Equations I, section II.1): for
// y' = f(y) (the equations of motion, LiteralStepper.cpp) and a step h in
// relative units of z,
//     k1 = f(y),  k2 = f(y + h/2·k1),  k3 = f(y + h/2·k2),  k4 = f(y + h·k3),
//     y(z + h) = y + h/6·(k1 + 2·k2 + 2·k3 + k4),
// the sum gathered stage by stage in acc (h·0.5·k·⅓ = h·k/6).  Its error is
// O(h⁵) a step and O(h⁴) over an interval; a run takes one step per sampling
// interval (Calculation.cpp says what that gives).

#include <cmath>
#include <cstddef>

inline constexpr double RK4_ONE_THIRD = 0.3333333333333333;
// The driver stops once z is this close to the end of the interval (relative units of z).
inline constexpr double RK4_Z_TOLERANCE = 0.00001;

// The most steps that finish an interval once the step rule has gone astray
// (below); each covers the remaining distance, so two suffice.
inline constexpr int RK4_MAX_FINISHING_STEPS = 4;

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

// Calls step(h) for each step from z1 to z2 of at most hMax, in order.  It
// ends for any finite z1, z2: after the steps of the rule below wherever they
// reach z2, else after a few more that cover the remaining distance.
template <class Step>
void DriveRK4(double z1, double z2, double hMax, Step&& step) {
    double h = std::fabs(z2 - z1) < hMax ? z2 - z1 : hMax;
    const double zLast = z2 - h;
    const bool bDownward = h < 0.0;
    double z = z1;
    // Once set, every step covers the remaining distance.
    bool bFinishing = false;
    int nFinishingSteps = 0;
    // Wherever the rule reaches z2 it takes at most two steps more than the
    // interval's length in steps of z as it moves; far from z = 0 z moves by
    // h rounded to the spacing of doubles, no less than 2/3 of h (1.49
    // spacings move it by one), so twice the length in steps of hMax holds
    // them all.  Beyond that the rule has gone astray.
    // (Not a number or infinite when hMax is 0: such steps cannot move z and
    // cover the remaining distance at once.)
    const double dStepBound = 2.0 * (std::fabs(z2 - z1) / std::fabs(hMax)) + 8.0;
    double dSteps = 0.0;
    for (;;) {
        // Far from z = 0 a step can be shorter than half the spacing of doubles.
        // Where z is already at the end, or the rule shortens the next step to
        // the remaining distance (z >= zLast), the step is still taken: it
        // moves the state, not z.  Otherwise z would never move and the loop
        // never end: the step covers the remaining distance instead.
        if (z + h == z && !(std::fabs(z2 - z) < RK4_Z_TOLERANCE) && !(z >= zLast))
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
        step(h);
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

// Advances y (nCount doubles) from z1 to z2 in steps of at most hMax (as
// DriveRK4 chooses them); k, y0 and acc are work vectors of nCount doubles.
// derivatives(state, derivative) writes the right-hand side of the equations
// of motion.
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
