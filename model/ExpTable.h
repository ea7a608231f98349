#pragma once
// The table of the vector exponential (PairKernel.cpp): 2^(i/128) for
// i = 0 … 127 as hi · (1 + tau), hi the double nearest to 2^(i/128) and tau the
// relative remainder rounded to a multiple of 2^-64 (it is below 2^-53; the
// rounding stays below 2^-65).  EXP2_HI_SHIFTED holds the bits of hi less
// i << 45, so that adding k << 45 for k = 128·m + i gives the bits of hi·2^m.
// Generated with 200-bit arithmetic (Python, mpmath):
//     v = 2 ** (mpf(i) / 128); hi = nearest double of v
//     EXP2_HI_SHIFTED[i] = bits(hi) - (i << 45)
//     EXP2_TAU[i] = nint((v - hi) / hi * 2**64) * 2**-64
// The test ExpTable.MatchesPowersOfTwo checks every entry.

#include <array>
#include <bit>
#include <cstdint>

namespace klystron {

// One step of i is 2^45 because the 52 fraction bits of a double divided by 128 leave 45, and 128
// steps carry exactly one into the exponent. Take k = 192, so m = 1 and i = 64: 0x3feea09e667f3bcd
// + (192 << 45) = 0x4006a09e667f3bcd, which is 2·√2. A negative k works through wraparound of the
// unsigned sum, provided i is k & 127: k = -64 also gives i = 64, and the sum 0x3fe6a09e667f3bcd
// is √2 / 2. The result is right only while hi·2^m is a normal double, m from -1022 to 1023; past
// that the sum runs out of the exponent field. Entries fall until i = 68 and then rise, so the
// order is by index, not by value.
alignas(64) inline constexpr uint64_t EXP2_HI_SHIFTED[128] = {
    0x3ff0000000000000ull, 0x3feff63da9fb3335ull, 0x3fefec9a3e778061ull, 0x3fefe315e86e7f85ull,
    0x3fefd9b0d3158574ull, 0x3fefd06b29ddf6deull, 0x3fefc74518759bc8ull, 0x3fefbe3ecac6f383ull,
    0x3fefb5586cf9890full, 0x3fefac922b7247f7ull, 0x3fefa3ec32d3d1a2ull, 0x3fef9b66affed31bull,
    0x3fef9301d0125b51ull, 0x3fef8abdc06c31ccull, 0x3fef829aaea92de0ull, 0x3fef7a98c8a58e51ull,
    0x3fef72b83c7d517bull, 0x3fef6af9388c8deaull, 0x3fef635beb6fcb75ull, 0x3fef5be084045cd4ull,
    0x3fef54873168b9aaull, 0x3fef4d5022fcd91dull, 0x3fef463b88628cd6ull, 0x3fef3f49917ddc96ull,
    0x3fef387a6e756238ull, 0x3fef31ce4fb2a63full, 0x3fef2b4565e27cddull, 0x3fef24dfe1f56381ull,
    0x3fef1e9df51fdee1ull, 0x3fef187fd0dad990ull, 0x3fef1285a6e4030bull, 0x3fef0cafa93e2f56ull,
    0x3fef06fe0a31b715ull, 0x3fef0170fc4cd831ull, 0x3feefc08b26416ffull, 0x3feef6c55f929ff1ull,
    0x3feef1a7373aa9cbull, 0x3feeecae6d05d866ull, 0x3feee7db34e59ff7ull, 0x3feee32dc313a8e5ull,
    0x3feedea64c123422ull, 0x3feeda4504ac801cull, 0x3feed60a21f72e2aull, 0x3feed1f5d950a897ull,
    0x3feece086061892dull, 0x3feeca41ed1d0057ull, 0x3feec6a2b5c13cd0ull, 0x3feec32af0d7d3deull,
    0x3feebfdad5362a27ull, 0x3feebcb299fddd0dull, 0x3feeb9b2769d2ca7ull, 0x3feeb6daa2cf6642ull,
    0x3feeb42b569d4f82ull, 0x3feeb1a4ca5d920full, 0x3feeaf4736b527daull, 0x3feead12d497c7fdull,
    0x3feeab07dd485429ull, 0x3feea9268a5946b7ull, 0x3feea76f15ad2148ull, 0x3feea5e1b976dc09ull,
    0x3feea47eb03a5585ull, 0x3feea34634ccc320ull, 0x3feea23882552225ull, 0x3feea155d44ca973ull,
    0x3feea09e667f3bcdull, 0x3feea012750bdabfull, 0x3fee9fb23c651a2full, 0x3fee9f7df9519484ull,
    0x3fee9f75e8ec5f74ull, 0x3fee9f9a48a58174ull, 0x3fee9feb564267c9ull, 0x3feea0694fde5d3full,
    0x3feea11473eb0187ull, 0x3feea1ed0130c132ull, 0x3feea2f336cf4e62ull, 0x3feea427543e1a12ull,
    0x3feea589994cce13ull, 0x3feea71a4623c7adull, 0x3feea8d99b4492edull, 0x3feeaac7d98a6699ull,
    0x3feeace5422aa0dbull, 0x3feeaf3216b5448cull, 0x3feeb1ae99157736ull, 0x3feeb45b0b91ffc6ull,
    0x3feeb737b0cdc5e5ull, 0x3feeba44cbc8520full, 0x3feebd829fde4e50ull, 0x3feec0f170ca07baull,
    0x3feec49182a3f090ull, 0x3feec86319e32323ull, 0x3feecc667b5de565ull, 0x3feed09bec4a2d33ull,
    0x3feed503b23e255dull, 0x3feed99e1330b358ull, 0x3feede6b5579fdbfull, 0x3feee36bbfd3f37aull,
    0x3feee89f995ad3adull, 0x3feeee07298db666ull, 0x3feef3a2b84f15fbull, 0x3feef9728de5593aull,
    0x3feeff76f2fb5e47ull, 0x3fef05b030a1064aull, 0x3fef0c1e904bc1d2ull, 0x3fef12c25bd71e09ull,
    0x3fef199bdd85529cull, 0x3fef20ab5fffd07aull, 0x3fef27f12e57d14bull, 0x3fef2f6d9406e7b5ull,
    0x3fef3720dcef9069ull, 0x3fef3f0b555dc3faull, 0x3fef472d4a07897cull, 0x3fef4f87080d89f2ull,
    0x3fef5818dcfba487ull, 0x3fef60e316c98398ull, 0x3fef69e603db3285ull, 0x3fef7321f301b460ull,
    0x3fef7c97337b9b5full, 0x3fef864614f5a129ull, 0x3fef902ee78b3ff6ull, 0x3fef9a51fbc74c83ull,
    0x3fefa4afa2a490daull, 0x3fefaf482d8e67f1ull, 0x3fefba1bee615a27ull, 0x3fefc52b376bba97ull,
    0x3fefd0765b6e4540ull, 0x3fefdbfdad9cbe14ull, 0x3fefe7c1819e90d8ull, 0x3feff3c22b8f71f1ull,
};
alignas(64) inline constexpr double EXP2_TAU[128] = {
    0x0.0p+0,
    0x1.b3c0000000000p-54,
    -0x1.1600000000000p-56,
    -0x1.0600000000000p-54,
    0x1.cd00000000000p-55,
    -0x1.bd00000000000p-55,
    0x1.1000000000000p-57,
    0x1.0a40000000000p-54,
    0x1.79c0000000000p-54,
    0x1.eb80000000000p-55,
    0x1.f000000000000p-60,
    -0x1.a000000000000p-57,
    -0x1.5580000000000p-54,
    -0x1.0800000000000p-58,
    -0x1.1c80000000000p-54,
    0x1.0d00000000000p-55,
    -0x1.0180000000000p-55,
    -0x1.f200000000000p-55,
    0x1.b880000000000p-55,
    -0x1.6d80000000000p-54,
    0x1.aec0000000000p-54,
    -0x1.fe80000000000p-55,
    0x1.a700000000000p-55,
    0x1.0780000000000p-55,
    0x1.6900000000000p-54,
    0x1.7600000000000p-55,
    0x1.0480000000000p-55,
    -0x1.6b80000000000p-54,
    0x1.2f80000000000p-55,
    -0x1.d000000000000p-60,
    0x1.b380000000000p-55,
    0x1.e200000000000p-57,
    0x1.3500000000000p-55,
    0x1.6400000000000p-55,
    0x1.fe00000000000p-55,
    -0x1.6a00000000000p-55,
    -0x1.24c0000000000p-54,
    -0x1.9080000000000p-54,
    -0x1.1d00000000000p-56,
    -0x1.9180000000000p-54,
    0x1.5a00000000000p-55,
    -0x1.3140000000000p-54,
    -0x1.8c00000000000p-58,
    -0x1.c300000000000p-56,
    0x1.3800000000000p-59,
    0x1.6680000000000p-54,
    0x1.ec00000000000p-57,
    0x1.4000000000000p-54,
    0x1.6900000000000p-56,
    0x1.31c0000000000p-54,
    -0x1.f980000000000p-55,
    -0x1.7e00000000000p-55,
    -0x1.8e00000000000p-56,
    -0x1.6100000000000p-55,
    0x1.3340000000000p-54,
    0x1.ba00000000000p-56,
    0x1.0640000000000p-54,
    0x1.5000000000000p-60,
    0x1.4340000000000p-54,
    -0x1.ce80000000000p-55,
    -0x1.c300000000000p-55,
    -0x1.4500000000000p-55,
    -0x1.3d00000000000p-54,
    0x1.7000000000000p-58,
    -0x1.3b40000000000p-54,
    -0x1.a200000000000p-57,
    -0x1.3600000000000p-57,
    -0x1.0e00000000000p-55,
    -0x1.8200000000000p-56,
    -0x1.6f00000000000p-55,
    -0x1.6180000000000p-55,
    0x1.09c0000000000p-54,
    -0x1.b300000000000p-56,
    0x1.4ec0000000000p-54,
    0x1.5e00000000000p-57,
    -0x1.8a00000000000p-55,
    -0x1.3680000000000p-54,
    -0x1.0600000000000p-55,
    -0x1.4d40000000000p-54,
    0x1.0ac0000000000p-54,
    0x1.db80000000000p-55,
    -0x1.5c00000000000p-57,
    0x1.bf00000000000p-56,
    -0x1.3080000000000p-54,
    -0x1.dc00000000000p-58,
    -0x1.c200000000000p-57,
    -0x1.2440000000000p-54,
    -0x1.5c80000000000p-55,
    0x1.1b00000000000p-56,
    0x1.de00000000000p-57,
    -0x1.7c80000000000p-55,
    0x1.b200000000000p-55,
    -0x1.1bc0000000000p-54,
    0x1.0cc0000000000p-54,
    0x1.4680000000000p-55,
    -0x1.2e00000000000p-55,
    0x1.c180000000000p-55,
    -0x1.07c0000000000p-54,
    -0x1.5c00000000000p-58,
    -0x1.0a40000000000p-54,
    -0x1.8e00000000000p-57,
    -0x1.1f00000000000p-54,
    0x1.5000000000000p-56,
    -0x1.1bc0000000000p-54,
    0x1.3700000000000p-56,
    0x1.ee00000000000p-55,
    0x1.4e00000000000p-55,
    0x1.3c00000000000p-57,
    0x1.7600000000000p-57,
    -0x1.0880000000000p-55,
    -0x1.fb00000000000p-55,
    -0x1.00c0000000000p-54,
    0x1.4a00000000000p-56,
    -0x1.2900000000000p-55,
    0x1.e580000000000p-55,
    0x1.4380000000000p-55,
    -0x1.2d80000000000p-55,
    -0x1.9280000000000p-55,
    0x1.4b00000000000p-56,
    0x1.3c80000000000p-55,
    -0x1.ff80000000000p-55,
    -0x1.db00000000000p-55,
    0x1.ec00000000000p-55,
    0x1.4280000000000p-55,
    0x1.a680000000000p-55,
    -0x1.e380000000000p-55,
    0x1.7900000000000p-56,
    0x1.3000000000000p-58,
};

// The two tables interleaved, hi (as the bits above) then tau for each i: one
// 16-byte read per lane gives both, where a gather would need two.
alignas(64) inline constexpr std::array<double, 256> EXP2_HI_TAU = [] {
    // Pair i takes slots 2i and 2i + 1, 16 bytes from byte 16·i. With the 64-byte alignment four
    // whole pairs fill each 64-byte block, so no pair straddles two blocks.
    std::array<double, 256> pairs{};
    // The bound must match the length of both source tables and half that of the result: i = 127
    // writes slots 254 and 255, the last two. An index out of range here would stop the build,
    // since the initialiser is evaluated as a constant.
    for (int i = 0; i < 128; ++i) {
        // The bits are copied, not converted; a numeric cast would give a value near 4.6e18. The
        // stored double is not yet hi: for i = 64 it reads as about 0.957, and only after k << 45
        // is added to its bits does it become √2 times a power of two. The exponent fields here
        // are 0x3fe or 0x3ff, so no entry is a NaN.
        pairs[2 * i] = std::bit_cast<double>(EXP2_HI_SHIFTED[i]);
        // Tau is a ratio to hi, so it needs no shift and serves for every m: scaling hi by 2^m
        // scales hi·tau with it.
        pairs[2 * i + 1] = EXP2_TAU[i];
    }
    // Returned as a constant expression, so the filled array is part of the program's constant
    // data.
    return pairs;
}();

// ln 2 / 128 as L1 + L2: L1 the nearest double, L2 the nearest double to the rest.
inline constexpr double LN2_BY_128_HI = 0x1.62e42fefa39efp-8;
inline constexpr double LN2_BY_128_LO = 0x1.abc9e3b39803fp-63;
// 128 / ln 2, nearest double.
inline constexpr double INV_LN2_BY_128 = 0x1.71547652b82fep+7;
// LN2_BY_128_HI split into halves of at most 27 bits, for the reduction
// without fused multiply-add: k times either half is exact.
inline constexpr double LN2_BY_128_HI_A =
    std::bit_cast<double>(std::bit_cast<uint64_t>(LN2_BY_128_HI) & ~((uint64_t{1} << 27) - 1));
inline constexpr double LN2_BY_128_HI_B = LN2_BY_128_HI - LN2_BY_128_HI_A;

// The arguments the vector exponential assembles itself: below EXP_LOWEST
// the result would leave the normal range, where the assembly of the
// exponent is not valid; such arguments (and not-a-number) go to the scalar
// exp (portable::Exp).
inline constexpr double EXP_LOWEST = -708.0;
inline constexpr double EXP_HIGHEST = 709.0;

}  // namespace klystron
