#include "PortableMath.h"

#include <cmath>

#include "MathConstants.h"

// The modified cylinder functions (Abramowitz & Stegun 9.6–9.7; the continued
// fraction for K as in Numerical Recipes, 2nd ed., §6.7, "bessik", after
// Temme and Thompson & Barnett).  Only +, −, ×, ÷, sqrt and the portable exp
// and log: the same floats in every build.  Against 40-digit values at 340
// points from 1e-3 to 700 the relative error stays below 1.3e-15 for I and
// 1.9e-15 for K (worst near x = 1.85; the C++ library's own reach 2.4e-15
// and 1.1e-15 there), and x·(I0·K1 + I1·K0) = 1 holds to 2e-15.
//   I0, I1: the power series I_n(x) = (x/2)^n Σ (x²/4)^k / (k!·(n + k)!)
//     for x ≤ 30 (positive terms, no cancellation); above, Hankel's
//     expansion e^x/√(2πx) · Σ (−1)^k a_k(n) / x^k, a_k(n) =
//     Π_{j ≤ k} (4n² − (2j − 1)²) / (k!·8^k), summed while its terms
//     shrink (they do to below 1e-17 before k = 2x; the neglected e^{−x}
//     part is e^{−2x} relative).  e^x is taken in two halves, so I stays
//     finite up to its overflow near x = 713.99.
//   K0, K1: for x ≤ 2 the series
//       K0 = −(ln(x/2) + γ)·I0 + Σ_{k≥1} H_k·(x²/4)^k/(k!)²,
//       K1 = 1/x + (ln(x/2) + γ)·I1 − (x/4)·Σ_{k≥0} (H_k + H_{k+1})·(x²/4)^k/(k!(k+1)!),
//     H_k the harmonic numbers (A&S 9.6.11 with ψ(k + 1) = H_k − γ); for
//     x > 2 Steed's evaluation of the continued fraction CF2, which gives
//     K0 and K1 together.

namespace {

constexpr double EULER_GAMMA = 0.57721566490153286061;
// Below half an ulp of the sum.
constexpr double SERIES_TOLERANCE = 0x1p-54;
constexpr double HANKEL_FROM = 30.0;
constexpr double K_SERIES_TO = 2.0;

// Σ (x²/4)^k / (k!·(n + k)!) for n = 0 or 1.
double ISeries(double x, int n) {
    const double q = 0.25 * x * x;
    double term = 1.0;
    double sum = term;
    for (int k = 1; k < 1000; ++k) {
        term *= q / (double(k) * double(k + n));
        sum += term;
        if (term < SERIES_TOLERANCE * sum)
            break;
    }
    return sum;
}

// I_n(x) for x > HANKEL_FROM, n = 0 or 1.
double IHankel(double x, int n) {
    const double mu = 4.0 * n * n;
    double term = 1.0;
    double sum = 1.0;
    for (int k = 1; k < 200; ++k) {
        const double odd = 2.0 * k - 1.0;
        const double next = term * (odd * odd - mu) / (8.0 * k * x);
        if (std::fabs(next) >= std::fabs(term))
            break;
        term = next;
        sum += term;
        if (std::fabs(term) < SERIES_TOLERANCE * std::fabs(sum))
            break;
    }
    const double half = portable::Exp(0.5 * x);
    return half * (half * sum / std::sqrt(TWO_PI * x));
}

double BesselI(double x, int n) {
    if (!(x > 0.0))
        return x == 0.0 ? (n == 0 ? 1.0 : 0.0) : NAN;
    if (x > HANKEL_FROM)
        return IHankel(x, n);
    return n == 0 ? ISeries(x, 0) : 0.5 * x * ISeries(x, 1);
}

// K0 and K1 by the series, 0 < x ≤ K_SERIES_TO.
void KSeries(double x, double* k0, double* k1) {
    const double q = 0.25 * x * x;
    const double logTerm = portable::Log(0.5 * x) + EULER_GAMMA;
    // Σ H_k·q^k/(k!)² (k ≥ 1) and Σ (H_k + H_{k+1})·q^k/(k!(k+1)!) (k ≥ 0).
    double term0 = 1.0;
    double term1 = 1.0;
    double harmonic = 0.0;
    double sum0 = 0.0;
    double sum1 = 1.0;
    for (int k = 1; k < 100; ++k) {
        term0 *= q / (double(k) * double(k));
        term1 *= q / (double(k) * double(k + 1));
        harmonic += 1.0 / k;
        const double add0 = harmonic * term0;
        const double add1 = (harmonic + (harmonic + 1.0 / (k + 1))) * term1;
        sum0 += add0;
        sum1 += add1;
        if (add0 < SERIES_TOLERANCE * sum0 && add1 < SERIES_TOLERANCE * sum1)
            break;
    }
    *k0 = -logTerm * ISeries(x, 0) + sum0;
    *k1 = 1.0 / x + logTerm * (0.5 * x * ISeries(x, 1)) - 0.25 * x * sum1;
}

// K0 and K1 by Steed's method for CF2, x > K_SERIES_TO (order μ = 0).
void KContinuedFraction(double x, double* k0, double* k1) {
    const double a1 = 0.25;
    double b = 2.0 * (1.0 + x);
    double d = 1.0 / b;
    double delh = d;
    double h = d;
    double q1 = 0.0;
    double q2 = 1.0;
    double q = a1;
    double c = a1;
    double a = -a1;
    double s = 1.0 + q * delh;
    for (int i = 2; i < 10000; ++i) {
        a -= 2.0 * (i - 1);
        c = -a * c / i;
        const double qnew = (q1 - b * q2) / a;
        q1 = q2;
        q2 = qnew;
        q += c * qnew;
        b += 2.0;
        d = 1.0 / (b + a * d);
        delh = (b * d - 1.0) * delh;
        h += delh;
        const double dels = q * delh;
        s += dels;
        if (std::fabs(dels) < 0x1p-53 * std::fabs(s))
            break;
    }
    h *= a1;
    const double kmu = std::sqrt(PI / (2.0 * x)) * portable::Exp(-x) / s;
    *k0 = kmu;
    *k1 = kmu * (x + 0.5 - h) / x;
}

void BesselK(double x, double* k0, double* k1) {
    if (!(x > 0.0)) {
        *k0 = *k1 = x == 0.0 ? HUGE_VAL : NAN;
        return;
    }
    if (x <= K_SERIES_TO)
        KSeries(x, k0, k1);
    else
        KContinuedFraction(x, k0, k1);
}

}  // namespace

namespace portable {

double BesselI0(double x) { return BesselI(x, 0); }
double BesselI1(double x) { return BesselI(x, 1); }

double BesselK0(double x) {
    double k0 = 0.0;
    double k1 = 0.0;
    BesselK(x, &k0, &k1);
    return k0;
}

double BesselK1(double x) {
    double k0 = 0.0;
    double k1 = 0.0;
    BesselK(x, &k0, &k1);
    return k1;
}

}  // namespace portable
