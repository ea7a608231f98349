#pragma once
// The relativistic beam in the normalised model (docs/physics.md, "The
// relativistic beam"): the factor of the equations of motion and the energy
// change of a gap, in the variables of the state (ratio r = 1 + v = V0/V).

#include <cmath>

// (γ0/γ)³ for a particle of ratio r, from (γ0/γ)² = γ0² − (γ0² − 1)/r²: the
// longitudinal mass γ³m of the particle relative to that of the unperturbed
// beam, which P already holds.
inline double RelativisticMassFactor(double gamma0Squared, double ratio) {
    const double square = gamma0Squared - (gamma0Squared - 1.0) / (ratio * ratio);
    return square * std::sqrt(square);
}

// The ratio r after a gap that changes the kinetic energy by −AM·(γ0 − 1)·
// sin(φ − ψ) (units of m·c²), from the ratio before it; gamma0Minus1 = γ0 − 1,
// beta0 = v0/c.  K = γ − 1 is formed as β²γ²/(1 + γ) so that no digits are
// lost for a slow beam.  A particle stopped (K = 0) gets r = +∞ and one
// turned back (K < 0) not-a-number, as the classic modulation gives them.
inline double RelativisticGapRatio(double ratio, double gamma0Minus1, double beta0,
                                   double energyChange) {
    const double betaSquared = beta0 * beta0 / (ratio * ratio);
    const double gammaSquared = 1.0 / (1.0 - betaSquared);
    const double kinetic = betaSquared * gammaSquared / (1.0 + std::sqrt(gammaSquared));
    const double after = kinetic + gamma0Minus1 * energyChange;
    const double beta = std::sqrt(after * (after + 2.0)) / (1.0 + after);
    return beta0 / beta;
}
