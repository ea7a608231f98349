#pragma once
// The elementary and Bessel functions whose results reach the stored floats,
// the CSV digits and the pictures.  The C library's differ in rare last bits
// between systems (glibc on the desktop, musl in the WebAssembly module) and,
// for glibc, between processors with and without fused multiply-add, which it
// picks at run time.  These are one implementation compiled the same way in
// every build, without contraction, so the same input gives the same floats
// on every machine and in the browser:
// - Sin … J1: musl's code (third_party/musl-math: fdlibm's sin, cos, atan2,
//   hypot, log10, j0 and j1, below 1 ulp; Arm's exp, log and pow, below
//   0.52 ulp);
// - BesselI0 … BesselK1: ours (PortableMath.cpp; accuracy there).
// sqrt, floor and the like are exact in IEEE arithmetic and stay std::.

#include <complex>

#include "klm_math.h"

namespace portable {

inline double Sin(double x) { return klm_sin(x); }
inline double Cos(double x) { return klm_cos(x); }
inline double Exp(double x) { return klm_exp(x); }
inline double Log(double x) { return klm_log(x); }
inline double Log10(double x) { return klm_log10(x); }
inline double Pow(double x, double y) { return klm_pow(x, y); }
inline double Atan2(double y, double x) { return klm_atan2(y, x); }
inline double Hypot(double x, double y) { return klm_hypot(x, y); }
// The cylinder functions J0 and J1 of a real argument.
inline double BesselJ0(double x) { return klm_j0(x); }
inline double BesselJ1(double x) { return klm_j1(x); }

// The modified cylinder functions I0, I1, K0, K1 of x ≥ 0 (K of 0 is +∞).
double BesselI0(double x);
double BesselI1(double x);
double BesselK0(double x);
double BesselK1(double x);

// The complex operations of the C++ libraries differ too (libstdc++'s norm is
// |z|² through hypot, libc++'s re² + im²; their divisions scale differently),
// so the model writes them out.
inline double Abs(std::complex<double> z) { return Hypot(z.real(), z.imag()); }
inline double Arg(std::complex<double> z) { return Atan2(z.imag(), z.real()); }
inline double Norm(std::complex<double> z) { return z.real() * z.real() + z.imag() * z.imag(); }
inline std::complex<double> Polar(double r, double angle) {
    return {r * Cos(angle), r * Sin(angle)};
}
// a·b and a/b by the schoolbook formulas (no overflow guard: the model's
// impedances and currents are far from the range's ends).
inline std::complex<double> Multiply(std::complex<double> a, std::complex<double> b) {
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}
inline std::complex<double> Divide(std::complex<double> a, std::complex<double> b) {
    const double d = Norm(b);
    return {(a.real() * b.real() + a.imag() * b.imag()) / d,
            (a.imag() * b.real() - a.real() * b.imag()) / d};
}

}  // namespace portable
