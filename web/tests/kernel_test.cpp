// The WebAssembly SIMD kernels (model/WasmKernels.h) give the sums of
// Highway's portable kernels to the bit: the one-period sums, the train's
// and the disks', on states with every case the kernels treat apart (a
// particle at i = j, equal phases, a far particle beyond the fast exponential,
// not-a-number and infinite values, the train's other kinds of image series),
// for particle counts that are not a multiple of the block of four, and over
// ranges that begin or end inside a block.  Exit code 0 when all agree.
//
//   node --no-experimental-fetch build-web/web/tests/web_kernel_test.js

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "model/DiskKernel.h"
#include "model/PairKernel.h"
#include "model/PeriodicKernel.h"

namespace {

int g_nFailures = 0;

bool SameDouble(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

void Expect(bool bOk, const std::string& what) {
    if (!bOk) {
        ++g_nFailures;
        std::printf("FAILED: %s\n", what.c_str());
    }
}

struct CState {
    std::vector<double> phase, ratio;
};

// A bunched beam over one period; padding as the fast stepper leaves it.
CState Bunched(int32_t nParticles) {
    CState s;
    const auto nPadded = size_t(PaddedParticleCount(nParticles));
    s.phase.assign(nPadded, 0.0);
    s.ratio.assign(nPadded, 1.0);
    for (int32_t k = 0; k < nParticles; ++k) {
        const double u = 6.283185307179586 * (k + 0.5) / nParticles;
        s.phase[k] = u - 0.7 * std::sin(u) + 0.01 * std::sin(37.0 * u);
        s.ratio[k] = 1.0 + 0.05 * std::cos(u);
    }
    return s;
}

struct CChange {
    const char* name;
    std::function<void(CState&, int32_t)> apply;
};

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double INF = std::numeric_limits<double>::infinity();

const CChange kChanges[] = {
    {"bunched", [](CState&, int32_t) {}},
    {"equal phases", [](CState& s, int32_t n) { s.phase[n / 2] = s.phase[n - 1]; }},
    // At a decay of 3, 300 radians is an argument of −900: the checked sums.
    {"a far particle", [](CState& s, int32_t n) { s.phase[n - 1] += 300.0; }},
    {"a phase run far", [](CState& s, int32_t n) { s.phase[n / 3] += 2.0e6; }},
    {"a not-a-number phase", [](CState& s, int32_t n) { s.phase[n / 2] = NaN; }},
    {"an infinite phase", [](CState& s, int32_t) { s.phase[0] = -INF; }},
    {"an infinite ratio", [](CState& s, int32_t n) { s.ratio[n - 1] = INF; }},
    {"a zero ratio", [](CState& s, int32_t n) { s.ratio[n / 2] = 0.0; }},
    {"a negative ratio", [](CState& s, int32_t n) { s.ratio[n / 2] = -0.5; }},
};

// Sums computed in pieces of nPiece particles from nFirst on (the fast
// stepper's tasks), nPiece a multiple of two.
using SumsFunction = std::function<void(int32_t nFirst, int32_t nCount, double* sums)>;

std::vector<double> InPieces(const SumsFunction& f, int32_t nPadded, int32_t nPiece) {
    std::vector<double> sums(size_t(nPadded), -1.0);
    for (int32_t i0 = 0; i0 < nPadded; i0 += nPiece)
        f(i0, std::min(nPiece, nPadded - i0), sums.data());
    return sums;
}

// The sums of f on the WebAssembly kernels against Highway's portable
// target, whole and in pieces of two, four and six.
void CompareTargets(const std::string& what, int32_t nParticles, const SumsFunction& f) {
    const int32_t nPadded = PaddedParticleCount(nParticles);
    if (!UsePairKernelTarget("EMU128")) {
        Expect(false, "the portable target EMU128 is not compiled in");
        return;
    }
    const std::vector<double> expected = InPieces(f, nPadded, nPadded);
    UsePairKernelTarget("");
    for (int32_t nPiece : {nPadded, 2, 4, 6}) {
        const std::vector<double> got = InPieces(f, nPadded, nPiece);
        for (int32_t i = 0; i < nParticles; ++i) {
            if (!SameDouble(got[i], expected[i])) {
                char text[160];
                std::snprintf(text, sizeof text, "%s, pieces of %d: i = %d: %.17g against %.17g",
                              what.c_str(), nPiece, i, got[i], expected[i]);
                Expect(false, text);
                break;
            }
        }
    }
}

}  // namespace

int main() {
    UsePairKernelTarget("");
    Expect(std::string(PairKernelTarget()) == "WASM_SIMD128",
           std::string("the default kernels are ") + PairKernelTarget());
    Expect(PairKernelLanes() == 2, "two lanes");
    const CDiskTerms diskTerms = MakeDiskTerms(0.8, 0.6);
    for (int32_t nParticles : {1, 2, 3, 5, 6, 7, 12, 33, 500}) {
        for (const CChange& change : kChanges) {
            CState s = Bunched(nParticles);
            change.apply(s, nParticles);
            // Decay 0: every term ±1, and the train's power series; 150:
            // the checked exponentials and the train's separate ones.
            for (double decay : {0.0, 3.0, 150.0}) {
                const std::string what = std::to_string(nParticles) + " particles, " + change.name +
                                         ", decay " + std::to_string(decay);
                CompareTargets("one period, " + what, nParticles,
                               [&](int32_t nFirst, int32_t nCount, double* sums) {
                                   ComputePairSums(s.phase.data(), s.ratio.data(), nParticles,
                                                   decay, nFirst, nCount, sums);
                               });
                CPeriodicImages images;
                if (!images.Allocate(nParticles))
                    return 2;
                CompareTargets("train, " + what, nParticles,
                               [&](int32_t nFirst, int32_t nCount, double* sums) {
                                   images.Prepare(s.phase.data(), s.ratio.data(), nParticles,
                                                  decay);
                                   ComputePeriodicPairSums(images, nFirst, nCount, sums);
                               });
            }
            CDiskImages disks;
            if (!disks.Allocate(nParticles, diskTerms))
                return 2;
            std::vector<double> scratch(size_t(PaddedParticleCount(nParticles)));
            CompareTargets(
                std::string("disks, ") + std::to_string(nParticles) + " particles, " + change.name,
                nParticles, [&](int32_t nFirst, int32_t nCount, double* sums) {
                    disks.Prepare(s.phase.data(), s.ratio.data(), nParticles);
                    disks.ComputeSums(nFirst, nCount, scratch.data(), sums);
                });
        }
    }
    UsePairKernelTarget("");
    if (g_nFailures == 0)
        std::printf("the WebAssembly kernels give Highway's sums on every case\n");
    return g_nFailures == 0 ? 0 : 1;
}
