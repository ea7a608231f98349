#pragma once
// The space-charge field of charged disks in a conducting drift tunnel
// (docs/physics.md, "The field of charged disks in a tunnel").
//
// A disk of the beam radius a with a uniform surface charge, inside a tunnel
// of radius b, has (averaged over the beam's cross-section, in the beam frame
// where the disks are at rest) the longitudinal field
//
//     E(d) = σ/(2ε0) · sgn(d) · Σ_n W_n · exp(−k_n·|d|),   k_n = j_n/b,
//     W_n  = 4·J1(j_n·a/b)² / (j_n²·J1(j_n)²),            j_n the n-th zero of J0,
//
// a series of exponentials, one per zero of J0; Σ W_n = 1 when a = b (the
// field of an infinitely wide sheet).  In the laboratory the separation is
// 1/γ0 of the beam frame's, and in relative units of z the decay of term n is
//     Γ_n = j_n / w,   w = βe·b/γ0.
// Each term is the exponential kernel of the train model with the images of
// the neighbouring periods summed in closed form (PeriodicKernel.h), so the
// pair term is  T_ij = Σ_n W_n · T_ij(Γ_n).
//
// Truncation: the series is cut after the first term K at which what the
// left-out terms add to the small-signal field of the fundamental,
// Σ_{n>K} W_n/(1 + Γ_n²) (known from the closed form of the whole sum,
// DiskReductionSquared), is below DISK_TERM_TOLERANCE of the whole; at most
// MAX_DISK_TERMS terms.
//
// Order of the sums: for each particle i and each term n in turn the sum over
// j in index order, S_n,i; then Σ_n W_n·S_n,i in term order.  The literal
// stepper and the vector kernel keep this order.

#include <cstdint>
#include <memory>

#include "model/PeriodicKernel.h"

inline constexpr int32_t MAX_DISK_TERMS = 48;
inline constexpr double DISK_TERM_TOLERANCE = 1e-4;

struct CDiskTerms {
    int32_t m_nTerms = 0;
    double m_adDecay[MAX_DISK_TERMS] = {};   // Γ_n (1 per relative unit of z)
    double m_adWeight[MAX_DISK_TERMS] = {};  // W_n
};

// The terms for the tunnel radius w = βe·b/γ0 (> 0) and the fill a/b (0 … 1].
CDiskTerms MakeDiskTerms(double tunnel, double fill);

// Σ W_n/(1 + Γ_n²) of the kept terms: the small-signal R² of the truncated
// field at the fundamental.
double DiskTermsReductionSquared(const CDiskTerms& terms);

// The prepared image sources of every term, and the sums of one evaluation.
class CDiskImages {
public:
    CDiskImages();
    ~CDiskImages();
    CDiskImages(const CDiskImages&) = delete;
    CDiskImages& operator=(const CDiskImages&) = delete;

    // Room for nParticles and the terms; false, holding nothing, when memory is short.
    [[nodiscard]] bool Allocate(int32_t nParticles, const CDiskTerms& terms);
    // Every term's sources from the phases (radians) and ratios (1 + v) of
    // the particles, as CPeriodicImages::Prepare.
    void Prepare(const double* phase, const double* ratio, int32_t nParticles);
    // The same in pieces (CPeriodicImages::BeginPrepare, PrepareRange).
    void BeginPrepare(int32_t nParticles);
    void PrepareRange(const double* phase, const double* ratio, int32_t nFirst, int32_t nCount);
    // For i = nFirst … nFirst + nCount − 1 (multiples of PairSumsGranule()):
    // sums[i] = Σ_n W_n · S_n,i; scratch holds nFirst + nCount doubles (only
    // that block is used).  Same instruction set as ComputePeriodicPairSums.
    void ComputeSums(int32_t nFirst, int32_t nCount, double* scratch, double* sums) const;

private:
    CDiskTerms m_terms;
    std::unique_ptr<CPeriodicImages[]> m_images;
};
