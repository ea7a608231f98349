#include "PairFloor.h"

#include <cmath>
#include <vector>

#include <omp.h>

double RunPairFloor(int32_t nParticles, int64_t nEvaluations, double decay, int32_t nThreads) {
    const int32_t n = nParticles;
    // Two copies of the phases: an evaluation reads one and writes the other.
    std::vector<double> phase[2] = {std::vector<double>(size_t(n)), std::vector<double>(size_t(n))};
    std::vector<double> ratio(static_cast<size_t>(n));
    for (int32_t k = 0; k < n; ++k) {
        phase[0][size_t(k)] = 6.283185307179586 * k / n + 0.1 * std::sin(double(k));
        ratio[size_t(k)] = 1.0 + 0.05 * std::cos(3.0 * k);
    }
    const double negDecay = -decay;
    const int32_t nUse = nThreads > 0 ? nThreads : omp_get_max_threads();
#pragma omp parallel num_threads(nUse)
    for (int64_t e = 0; e < nEvaluations; ++e) {
        const double* p = phase[e & 1].data();
        double* next = phase[(e + 1) & 1].data();
        const double* r = ratio.data();
#pragma omp for schedule(static)
        for (int32_t i = 0; i < n; ++i) {
            const double pi = p[i];
            double sum = 0.0;
#pragma omp simd reduction(+ : sum)
            for (int32_t j = 0; j < n; ++j)
                sum += std::exp(negDecay * std::fabs((p[j] - pi) / r[j]));
            // The term of j = i is exp(0) = 1; a run would leave it out.
            next[i] = pi + 1e-12 * (sum - 1.0);
        }
    }
    double checksum = 0.0;
    for (double value : phase[nEvaluations & 1])
        checksum += value;
    return checksum;
}
