#pragma once
// The space-charge pair sums of a train of bunches: every particle j acts on i
// through itself and through its images in the neighbouring periods, at the
// phases φ_j + 2πm for every integer m, each with the distance rule and the
// kernel of the one-period sums (PairKernel.h):
//
//     T_ij = Σ over all m of sgn(d_m) · exp(−Γ · |d_m|),   d_m = (φ_j + 2πm − φ_i) / r_j,
//
// r_j = 1 + v_j (V0/V), Γ the decay of the Coulomb forces.
//
// The closed form.  Write g = Γ / |r_j| (per relative unit of phase), L = 2π/|r_j|
// the length of a period in z, and δ = φ_j − φ_i reduced into (−2π, 2π).  For
// 0 < δ < 2π the images m ≥ 0 lie ahead at d = (δ + 2πm)/r and the images
// m ≤ −1 behind at distance (2π|m| − δ)/r; both are geometric series with the
// ratio q = exp(−2πg) = exp(−ΓL):
//     Σ m ≥ 0: exp(−g(δ + 2πm))  = exp(−gδ) / (1 − q)
//     Σ m ≥ 1: exp(−g(2πm − δ))  = exp(−g(2π − δ)) / (1 − q)
//     T = (exp(−gδ) − exp(−g(2π − δ))) / (1 − q) = sinh(g(π − δ)) / sinh(gπ)
// which is sinh(Γ(L/2 − d)) / sinh(ΓL/2) with d = δ/r in [0, L).  The series is
// odd in δ, so for −2π < δ < 0 the value is −T(−δ); a negative r mirrors every
// image and multiplies T by −1.  δ = 0 (j at i or at one of i's images, and
// the images of i itself) adds nothing: the term m = 0 has sgn(0) = 0 and the
// images m and −m cancel.  As g → 0 (Γ = 0, or an r beyond bounds) the value
// tends to sgn(δ) · (1 − |δ|/π), the limit 1 − 2d/L.
//
// Evaluation, by the size of A = πg (ΓL/2), chosen once per j:
//   0.5 ≤ A ≤ 350  E = exp(−g|δ|) and T = E·c − w/E with c = 1/(1 − q) and
//                  w = q/(1 − q) per j: one exponential and one division a pair,
//                  every argument in [−2A, 0] (no overflow, q a normal number)
//   A < 0.5        T = ((π − |δ|)/π) · P(s²)/P(A²), s = g(π − |δ|), P(x) the series
//                  of sinh(√x)/√x to x⁶ (below 2^-54 for x ≤ 1/4): no
//                  cancellation as g → 0, and g = 0 exactly
//   A > 350        the two exponentials apart (q is no longer a normal number)
// Phases are reduced once per particle, φ − 2πk with 2π in two parts and the
// first product exact, so that δ keeps its precision however far the phases
// have run; per-j quantities (ρ, g, c, w) are computed once per evaluation.
//
// Not-a-number spreads as in the one-period sums: a not-a-number phase, or an
// r that is not a number, reaches every other particle's sum, and an infinite
// phase does too (it has no place within a period).  r = ±∞ gives g = 0; r = 0
// gives g = ∞ (every image infinitely far) and not-a-number for δ = 0, as d = 0/0
// does in the one-period sums.

#include <atomic>
#include <cstdint>
#include <memory>

#include "model/PairKernel.h"

// φ − 2πk (radians) for the integer k nearest φ/2π: within about [−π, π], exact
// to a unit in the last place of the result for |φ| up to 2^50 (beyond, the
// remainder by the double nearest 2π, which is off by less than half a unit
// of φ itself).  Not-a-number for an infinite or not-a-number φ.
double ReducePhase(double phase);

// How the image series of one particle j is evaluated (above).
enum ImageSeriesKind : int32_t {
    IMAGE_SERIES_EXPONENTIAL = 0,  // 0.5 ≤ A ≤ 350
    IMAGE_SERIES_POWER = 1,        // A < 0.5
    IMAGE_SERIES_SEPARATE = 2,     // A > 350, or A not a number
};

// The quantities of particle j that every term T_ij shares.
struct CImageSource {
    double m_dPhase = 0.0;  // ReducePhase(φ_j), radians
    double m_dRate = 0.0;   // g = Γ/|r_j| (per radian)
    double m_dScale = 0.0;  // sgn(r_j) × c (exponential), × 1/(π P(A²)) (power), × 1 (separate)
    double m_dFar = 0.0;    // sgn(r_j) × w (exponential), g² (power), unused (separate)
    double m_dAtZero = 0.0;  // the term at δ = 0: 0, or not-a-number when g is not finite
    ImageSeriesKind m_nKind = IMAGE_SERIES_EXPONENTIAL;
};

// phase (radians) and ratio (1 + v) of particle j, decay Γ ≥ 0.
CImageSource MakeImageSource(double phase, double ratio, double decay);

// T_ij for i at the reduced phase reducedPhaseI (ReducePhase(φ_i)), i ≠ j.
double ImageSeriesTerm(const CImageSource& source, double reducedPhaseI);

// T_ij from the state: the literal form, every quantity computed for this pair.
double PeriodicPairTerm(double phaseI, double phaseJ, double ratioJ, double decay);

// The per-particle quantities of one evaluation of the pair sums, in padded
// arrays for the vector kernel.
class CPeriodicImages {
public:
    CPeriodicImages();
    ~CPeriodicImages();
    CPeriodicImages(const CPeriodicImages&) = delete;
    CPeriodicImages& operator=(const CPeriodicImages&) = delete;

    // Room for nParticles; false, holding nothing, when memory is short.
    [[nodiscard]] bool Allocate(int32_t nParticles);

    // The quantities of particles 0 … nParticles − 1 (at most the allocated
    // number), phase (radians) and ratio (1 + v) as in ComputePairSums, decay Γ.
    // One pass over the particles, vectorised; the exponentials are the vector
    // kernel's (MakeImageSource's std::exp may differ in rare last bits).
    void Prepare(const double* phase, const double* ratio, int32_t nParticles, double decay);

    // The same in pieces, for the threads of a round: BeginPrepare once, then
    // PrepareRange over pieces that cover 0 … nParticles − 1 (of any size), each
    // on any thread; the images are
    // complete when every piece has returned.  Equal to Prepare to the bit.
    void BeginPrepare(int32_t nParticles);
    void PrepareRange(const double* phase, const double* ratio, double decay, int32_t nFirst,
                      int32_t nCount);

    int32_t ParticleCount() const { return m_nParticles; }
    // Padded arrays of PaddedParticleCount(allocated) values; the padding of
    // m_pdPhase is 0.
    const double* Phases() const { return m_pdPhase; }
    const double* Rates() const { return m_pdRate; }
    const double* Scales() const { return m_pdScale; }
    const double* Fars() const { return m_pdFar; }
    const double* AtZero() const { return m_pdAtZero; }
    const int32_t* Kinds() const { return m_pnKind; }
    // Every particle of the exponential kind and every reduced phase finite:
    // the kernel then needs no checks.
    bool IsRegular() const { return m_nIrregular.load(std::memory_order_relaxed) == 0; }

private:
    std::unique_ptr<double[]> m_storage;
    std::unique_ptr<int32_t[]> m_kinds;
    double* m_pdPhase = nullptr;
    double* m_pdRate = nullptr;
    double* m_pdScale = nullptr;
    double* m_pdFar = nullptr;
    double* m_pdAtZero = nullptr;
    int32_t* m_pnKind = nullptr;
    int32_t m_nCapacity = 0;
    int32_t m_nParticles = 0;
    // Pieces of the last preparation that were not regular (IsRegular).
    std::atomic<int32_t> m_nIrregular{1};
};

// For i = nFirst … nFirst + nCount − 1 (multiples of PairSumsGranule(), as
// the one-period sums take them):
//     sums[i] = Σ over j = 0 … nParticles − 1, j ≠ i, in index order, of T_ij,
// from the prepared images.  Each sum runs over j in index order with the
// same operations in every lane, so it does not depend on the lane, the
// pieces the sums are computed in, or the thread.  The sums of padding lanes
// are written but meaningless.  The instruction set is that of ComputePairSums
// (UsePairKernelTarget forces both).
void ComputePeriodicPairSums(const CPeriodicImages& images, int32_t nFirst, int32_t nCount,
                             double* sums);
