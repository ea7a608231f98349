#pragma once
// A literal, deliberately plain implementation of the bunching calculation,
// written straight from the algorithm's description with std::vector and no
// sharing with model/.  The tests compare the model with it value for value,
// and it stays the reference when faster paths of the model appear.  Its
// sines, cosines and exponentials are the model's portable ones (the same
// code on every system and processor), which define the program's floats.

#include <cmath>
#include <cstdint>
#include <vector>

#include "model/CalcParams.h"
#include "model/PortableMath.h"

namespace reference {

struct Results {
    int32_t nRows = 0;
    std::vector<float> z;
    std::vector<float> outputFactor;
    std::vector<std::vector<float>> phase;     // [row][particle]
    std::vector<std::vector<float>> velocity;  // [row][particle], V/V0
    std::vector<std::vector<float>> harmonic;  // [row][harmonic − 1]
    float zEnd = 0.0f;
};

// dφ_i/dz = v_i;  dv_i/dz = (1 + v_i)³ · S_i · P² · (−π) / N.
inline std::vector<double> Derivatives(const CCalcParams& p, const std::vector<double>& y) {
    const int N = p.m_nParticles;
    std::vector<double> d(y.size());
    for (int i = 0; i < N; ++i) {
        d[i] = y[N + i];
        double S = 0.0;
        for (int j = 0; j < N; ++j) {
            if (j == i)
                continue;
            const double dist = (y[j] - y[i]) / (1.0 + y[N + j]);
            double sgn = 0.0;
            if (dist > 0.0)
                sgn = 1.0;
            if (dist < 0.0)
                sgn = -1.0;
            S += sgn * portable::Exp(-p.m_dCoulombDecay * std::fabs(dist));
        }
        const double one = 1.0 + y[N + i];
        const double P2 = p.m_dPlasmaFreq * p.m_dPlasmaFreq;
        d[N + i] = (one * one * one) * S * P2 * (-3.141592653589793) / N;
    }
    return d;
}

// The classical Runge–Kutta driver; steps, when given, records each step length.
inline void RK4(const CCalcParams& p, double z1, double z2, double hMax, std::vector<double>& y,
                std::vector<double>* steps = nullptr) {
    const double third = 0.3333333333333333;
    const size_t n = y.size();
    double h = hMax;
    if (std::fabs(z2 - z1) < hMax)
        h = z2 - z1;
    const double zLast = z2 - h;
    double z = z1;
    while (true) {
        if (steps)
            steps->push_back(h);
        const std::vector<double> y0 = y;
        std::vector<double> acc(n);
        std::vector<double> k = Derivatives(p, y);
        for (size_t e = 0; e < n; ++e) {
            acc[e] = y[e] + ((h * 0.5) * k[e]) * third;
            y[e] = y0[e] + (h * 0.5) * k[e];
        }
        k = Derivatives(p, y);
        for (size_t e = 0; e < n; ++e) {
            acc[e] = acc[e] + (((h * 0.5) * k[e]) * third) * 2.0;
            y[e] = y0[e] + (h * 0.5) * k[e];
        }
        k = Derivatives(p, y);
        for (size_t e = 0; e < n; ++e) {
            acc[e] = acc[e] + (h * k[e]) * third;
            y[e] = y0[e] + h * k[e];
        }
        k = Derivatives(p, y);
        for (size_t e = 0; e < n; ++e)
            y[e] = acc[e] + ((h * 0.5) * third) * k[e];
        z += h;
        if (std::fabs(z2 - z) < 0.00001)
            return;
        if (z >= zLast)
            h = z2 - z;
    }
}

// Amplitudes 2·|Σ e^{inφ_j}|/N for n = 1 … H, then the output factor.
inline void Harmonics(const std::vector<double>& y, int N, int H, std::vector<double>& amp,
                      double& factor) {
    amp.assign(H, 0.0);
    for (int n = 1; n <= H; ++n) {
        double C = 0.0, S = 0.0;
        for (int j = 0; j < N; ++j)
            C += portable::Cos(n * y[j]);
        for (int j = 0; j < N; ++j)
            S += portable::Sin(n * y[j]);
        amp[n - 1] = 2.0 * std::sqrt(S * S + C * C) / N;
    }
    double A = 0.0, vMax = y[N];
    bool bAllZero = true;
    for (int j = 0; j < N; ++j) {
        A += 1.0 / (1.0 + y[N + j]);
        if (y[N + j] > vMax)
            vMax = y[N + j];
        if (!(y[N + j] == 0.0))
            bAllZero = false;
    }
    if (bAllZero)
        factor = 0.0;
    else
        factor = ((amp[0] * 0.5) * (1.0 / (1.0 + vMax))) / (A / N);
}

inline Results Run(const CCalcParams& p) {
    const int N = p.m_nParticles, H = p.m_nHarmonics, M = p.m_nPoints;
    const int T = p.m_nResonators - 1;
    Results r;
    r.nRows = T * M;
    r.z.resize(r.nRows);
    r.outputFactor.resize(r.nRows);
    r.phase.resize(r.nRows);
    r.velocity.resize(r.nRows);
    r.harmonic.resize(r.nRows);
    std::vector<double> y(2 * N, 0.0);
    std::vector<double> amp;
    double zStart = 0.0;
    for (int i = 0; i < T; ++i) {
        for (int k = 0; k < N; ++k) {
            if (i == 0) {
                y[k] = 6.283185307179586 * k / N;
                y[N + k] = 0.0;
            }
            const double w = 1.0 / ((1.0 + y[N + k]) * (1.0 + y[N + k]));
            y[N + k] =
                1.0 / std::sqrt(w - p.m_adModulation[i] * portable::Sin(y[k] - p.m_adPhase[i])) - 1.0;
        }
        const double dz = p.m_adLength[i] / (M - 1);
        for (int pt = 0; pt < M; ++pt) {
            const int row = i * M + pt;
            double factor = 0.0;
            Harmonics(y, N, H, amp, factor);
            r.z[row] = float(zStart + pt * dz);
            r.outputFactor[row] = float(factor);
            for (int k = 0; k < N; ++k) {
                r.phase[row].push_back(float(y[k]));
                r.velocity[row].push_back(float(1.0 / (1.0 + y[N + k])));
            }
            for (int n = 0; n < H; ++n)
                r.harmonic[row].push_back(float(amp[n]));
            if (pt < M - 1)
                RK4(p, zStart + pt * dz, zStart + (pt + 1) * dz, dz, y);
        }
        zStart += p.m_adLength[i];
    }
    r.zEnd = float(zStart);
    return r;
}

}  // namespace reference
