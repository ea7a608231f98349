#include "SimdDispatch.h"

#include <atomic>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace klystron {
namespace {

std::atomic<int64_t> g_forcedTarget{0};
hwy::ChosenTarget g_chosenTarget;

#if defined(__x86_64__) || defined(__i386__)

struct CpuidWords {
    uint32_t a = 0, b = 0, c = 0, d = 0;
};

CpuidWords Cpuid(uint32_t leaf, uint32_t subleaf) {
    CpuidWords w;
    if (__get_cpuid_count(leaf, subleaf, &w.a, &w.b, &w.c, &w.d) == 0)
        return {};
    return w;
}

bool Bit(uint32_t word, int nBit) {
    return ((word >> nBit) & 1u) != 0;
}

uint64_t ExtendedControlRegister() {
    uint32_t lo = 0;
    uint32_t hi = 0;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (uint64_t(hi) << 32) | lo;
}

// The feature groups of Highway's x86 targets: each target needs its own
// features and those of the targets below it, and the operating system must
// save the vector registers it uses.
int64_t ProcessorTargets() {
    const CpuidWords leaf1 = Cpuid(1, 0);
    const CpuidWords leaf7 = Cpuid(7, 0);
    const CpuidWords extended = Cpuid(0x80000001u, 0);
    const bool bSsse3 = Bit(leaf1.d, 25) && Bit(leaf1.d, 26) && Bit(leaf1.c, 0) && Bit(leaf1.c, 9);
    const bool bSse4 =
        bSsse3 && Bit(leaf1.c, 19) && Bit(leaf1.c, 20) && Bit(leaf1.c, 1) && Bit(leaf1.c, 25);
    // AVX, AVX2, LZCNT, BMI, BMI2, FMA, F16C.
    bool bAvx2 = bSse4 && Bit(leaf1.c, 28) && Bit(leaf7.b, 5) && Bit(extended.c, 5) &&
                 Bit(leaf7.b, 3) && Bit(leaf7.b, 8) && Bit(leaf1.c, 12) && Bit(leaf1.c, 29);
    // AVX-512 F, VL, DQ, BW.
    bool bAvx3 = bAvx2 && Bit(leaf7.b, 16) && Bit(leaf7.b, 31) && Bit(leaf7.b, 17) &&
                 Bit(leaf7.b, 30);
    // VNNI, VPCLMULQDQ, VBMI, VBMI2, VAES, VPOPCNTDQ, BITALG.
    bool bAvx3Dl = bAvx3 && Bit(leaf7.c, 11) && Bit(leaf7.c, 10) && Bit(leaf7.c, 1) &&
                   Bit(leaf7.c, 6) && Bit(leaf7.c, 9) && Bit(leaf7.c, 14) && Bit(leaf7.c, 12);
    // The operating system saves XMM and YMM (and for AVX-512 the mask and
    // ZMM registers) only when it says so with OSXSAVE and XCR0.
    const uint64_t xcr0 = Bit(leaf1.c, 27) ? ExtendedControlRegister() : 0;
    if ((xcr0 & 0x6) != 0x6)
        bAvx2 = bAvx3 = bAvx3Dl = false;
    if ((xcr0 & 0xE0) != 0xE0)
        bAvx3 = bAvx3Dl = false;
    int64_t targets = 0;
    if (bSsse3)
        targets |= HWY_SSSE3;
    if (bSse4)
        targets |= HWY_SSE4;
    if (bAvx2)
        targets |= HWY_AVX2;
    if (bAvx3)
        targets |= HWY_AVX3;
    if (bAvx3Dl)
        targets |= HWY_AVX3_DL;
    return targets;
}

#else

// No run-time detection elsewhere: what the compiler's baseline allows.
int64_t ProcessorTargets() {
    return HWY_STATIC_TARGET;
}

#endif

}  // namespace

int64_t SimdProcessorTargets() {
    static const int64_t processor =
        ProcessorTargets() | HWY_STATIC_TARGET | HWY_SCALAR | HWY_EMU128;
    return processor;
}

int64_t SimdSupportedTargets() {
    const int64_t forced = g_forcedTarget.load();
    if (forced != 0 && (SimdProcessorTargets() & forced) != 0)
        return forced;
    return SimdProcessorTargets();
}

bool SimdTargetForced() {
    const int64_t forced = g_forcedTarget.load(std::memory_order_relaxed);
    return forced != 0 && (SimdProcessorTargets() & forced) != 0;
}

void UseSimdTarget(int64_t target) {
    g_forcedTarget.store(target);
    g_chosenTarget.Update(SimdSupportedTargets());
}

hwy::ChosenTarget& SimdChosenTarget() {
    return g_chosenTarget;
}

}  // namespace klystron
