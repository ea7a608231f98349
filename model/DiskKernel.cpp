#include "DiskKernel.h"

#include <cmath>
#include <new>

#include "PortableMath.h"
#include "TubeDesign.h"

CDiskTerms MakeDiskTerms(double tunnel, double fill) {
    CDiskTerms terms;
    const double whole = DiskReductionSquared(tunnel * fill, tunnel);
    double kept = 0.0;
    for (int32_t n = 1; n <= MAX_DISK_TERMS; ++n) {
        const double zero = BesselJ0Zero(n);
        const double j1 = portable::BesselJ1(zero);
        const double j1Fill = portable::BesselJ1(zero * fill);
        const double weight = 4.0 * j1Fill * j1Fill / (zero * zero * j1 * j1);
        const double decay = zero / tunnel;
        terms.m_adWeight[n - 1] = weight;
        terms.m_adDecay[n - 1] = decay;
        terms.m_nTerms = n;
        kept += weight / (1.0 + decay * decay);
        if (whole - kept < DISK_TERM_TOLERANCE * whole)
            break;
    }
    return terms;
}

double DiskTermsReductionSquared(const CDiskTerms& terms) {
    double sum = 0.0;
    for (int32_t n = 0; n < terms.m_nTerms; ++n)
        sum += terms.m_adWeight[n] / (1.0 + terms.m_adDecay[n] * terms.m_adDecay[n]);
    return sum;
}

CDiskImages::CDiskImages() = default;
CDiskImages::~CDiskImages() = default;

bool CDiskImages::Allocate(int32_t nParticles, const CDiskTerms& terms) {
    m_terms = terms;
    m_images.reset(new (std::nothrow) CPeriodicImages[size_t(terms.m_nTerms)]);
    if (!m_images)
        return false;
    for (int32_t n = 0; n < terms.m_nTerms; ++n) {
        if (!m_images[n].Allocate(nParticles)) {
            m_images.reset();
            return false;
        }
    }
    return true;
}

void CDiskImages::Prepare(const double* phase, const double* ratio, int32_t nParticles) {
    for (int32_t n = 0; n < m_terms.m_nTerms; ++n)
        m_images[n].Prepare(phase, ratio, nParticles, m_terms.m_adDecay[n]);
}

void CDiskImages::BeginPrepare(int32_t nParticles) {
    for (int32_t n = 0; n < m_terms.m_nTerms; ++n)
        m_images[n].BeginPrepare(nParticles);
}

void CDiskImages::PrepareRange(const double* phase, const double* ratio, int32_t nFirst,
                               int32_t nCount) {
    for (int32_t n = 0; n < m_terms.m_nTerms; ++n)
        m_images[n].PrepareRange(phase, ratio, m_terms.m_adDecay[n], nFirst, nCount);
}

void CDiskImages::ComputeSums(int32_t nFirst, int32_t nCount, double* scratch,
                              double* sums) const {
    for (int32_t i = nFirst; i < nFirst + nCount; ++i)
        sums[i] = 0.0;
    for (int32_t n = 0; n < m_terms.m_nTerms; ++n) {
        ComputePeriodicPairSums(m_images[n], nFirst, nCount, scratch);
        const double weight = m_terms.m_adWeight[n];
        for (int32_t i = nFirst; i < nFirst + nCount; ++i)
            sums[i] += weight * scratch[i];
    }
}
