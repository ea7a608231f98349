#pragma once
// The space-charge pair sums of the equations of motion, vectorised over the
// particle i that feels the force, and the vector exponential they use.  The
// instruction set (AVX-512, AVX2, SSE4, … or plain C++) is chosen at run time.
//
// Every particle's sum runs over j in index order and every vector lane does
// exactly the same operations, so a sum does not depend on the lane, the
// vector width of an instruction set with fused multiply-add, or the thread
// that computes it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The arrays of ComputePairSums are padded to a whole number of blocks of
// this many particles, the widest vector the kernel uses.
inline constexpr int32_t PAIR_BLOCK = 8;

// The number of doubles an array of nParticles values padded to whole blocks holds.
inline constexpr int32_t PaddedParticleCount(int32_t nParticles) {
    return (nParticles + PAIR_BLOCK - 1) / PAIR_BLOCK * PAIR_BLOCK;
}

// For i = nFirst … nFirst + nCount − 1 (both multiples of PairSumsGranule(),
// nFirst + nCount at most the padded count; whole vectors, then what is left
// in vectors of half, a quarter … of the lanes):
//     sums[i] = Σ over j = 0 … nParticles − 1, j ≠ i, in index order, of
//               sgn(d) · exp(−decay · |d|),   d = (phase[j] − phase[i]) / ratio[j],
// with IEEE semantics identical to the scalar loop (a not-a-number in d
// reaches the sum, d = 0 adds nothing).  phase (radians) and ratio (1 + v,
// V0/V) hold PaddedParticleCount(nParticles) values; the padding must be
// finite, and the sums of padding lanes are written but meaningless.
void ComputePairSums(const double* phase, const double* ratio, int32_t nParticles, double decay,
                     int32_t nFirst, int32_t nCount, double* sums);

// The vector width of the chosen instruction set in doubles: 1, 2, 4 or 8,
// a divisor of PAIR_BLOCK.
int32_t PairKernelLanes();

// What the blocks of ComputePairSums are a multiple of: 1, or the lanes of a
// kernel that takes whole vectors only (the WebAssembly one).
int32_t PairSumsGranule();

// The exponential of the pair sums on n arguments: the same double as
// std::exp except for rare last-bit cases (about 0.07 % of arguments, each
// one unit in the last place).
void ComputeExpArray(const double* x, double* y, size_t n);

// The instruction set the dispatch chose, for reports: "AVX2", "AVX3", "SSE4", …
const char* PairKernelTarget();

// The instruction sets compiled in that this processor runs, best first, by
// the names PairKernelTarget gives.
std::vector<std::string> PairKernelTargets();
// For tests: dispatch to the named instruction set only; an empty name
// returns to the best.  False for a name not in PairKernelTargets.
bool UsePairKernelTarget(const std::string& name);
