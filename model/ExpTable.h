#pragma once
// The table of the vector exponential (PairKernel.cpp): 2^(i/128) for
// i = 0 … 127 as hi · (1 + tau), hi the double nearest to 2^(i/128) and tau the
// relative remainder.  Since hi lies in [1, 2), its sign and exponent bits are
// always 0x3FF; they carry tau · 2^64 + 2048 instead, a 12-bit integer (tau is
// below 2^-53, so the quantisation error stays below 2^-65).  Generated with
// 200-bit arithmetic (Python, mpmath):
//     v = 2 ** (mpf(i) / 128); hi = nearest double of v; tau = (v - hi) / hi
//     word = (bits(hi) & (2**52 - 1)) | ((nint(tau * 2**64) + 2048) << 52)
// The test ExpTable.MatchesPowersOfTwo checks every entry.

#include <cstdint>

namespace klystron {

alignas(64) inline constexpr uint64_t EXP2_TABLE[128] = {
    0x8000000000000000ull, 0xecf0163da9fb3335ull, 0x6ea02c9a3e778061ull, 0x3e804315e86e7f85ull,
    0xb9a059b0d3158574ull, 0x4860706b29ddf6deull, 0x8880874518759bc8ull, 0xc2909e3ecac6f383ull,
    0xde70b5586cf9890full, 0xbd70cc922b7247f7ull, 0x81f0e3ec32d3d1a2ull, 0x7300fb66affed31bull,
    0x2aa11301d0125b51ull, 0x7be12abdc06c31ccull, 0x38e1429aaea92de0ull, 0xa1a15a98c8a58e51ull,
    0x5fd172b83c7d517bull, 0x41c18af9388c8deaull, 0xb711a35beb6fcb75ull, 0x24a1bbe084045cd4ull,
    0xebb1d4873168b9aaull, 0x4031ed5022fcd91dull, 0xb4e2063b88628cd6ull, 0xa0f21f49917ddc96ull,
    0xda42387a6e756238ull, 0xaec251ce4fb2a63full, 0xa0926b4565e27cddull, 0x252284dfe1f56381ull,
    0xa5f29e9df51fdee1ull, 0x7e32b87fd0dad990ull, 0xb672d285a6e4030bull, 0x8f12ecafa93e2f56ull,
    0xa6a306fe0a31b715ull, 0xac832170fc4cd831ull, 0xbfc33c08b26416ffull, 0x52c356c55f929ff1ull,
    0x36d371a7373aa9cbull, 0x1be38cae6d05d866ull, 0x6e33a7db34e59ff7ull, 0x1ba3c32dc313a8e5ull,
    0xab43dea64c123422ull, 0x33b3fa4504ac801cull, 0x79d4160a21f72e2aull, 0x63d431f5d950a897ull,
    0x82744e086061892dull, 0xd9a46a41ed1d0057ull, 0x8f6486a2b5c13cd0ull, 0xd004a32af0d7d3deull,
    0x9694bfdad5362a27ull, 0xcc74dcb299fddd0dull, 0x40d4f9b2769d2ca7ull, 0x504516daa2cf6642ull,
    0x6725342b569d4f82ull, 0x53e551a4ca5d920full, 0xccd56f4736b527daull, 0x9ba58d12d497c7fdull,
    0xc195ab07dd485429ull, 0x8155c9268a5946b7ull, 0xd0d5e76f15ad2148ull, 0x463605e1b976dc09ull,
    0x47a6247eb03a5585ull, 0x5766434634ccc320ull, 0x30c6623882552225ull, 0x85c68155d44ca973ull,
    0x3136a09e667f3bcdull, 0x72f6c012750bdabfull, 0x7656dfb23c651a2full, 0x5e46ff7df9519484ull,
    0x67e71f75e8ec5f74ull, 0x52273f9a48a58174ull, 0x53d75feb564267c9ull, 0xc27780694fde5d3full,
    0x64d7a11473eb0187ull, 0xd3b7c1ed0130c132ull, 0x8af7e2f336cf4e62ull, 0x4ec80427543e1a12ull,
    0x32682589994cce13ull, 0x5f48471a4623c7adull, 0x2cb868d99b4492edull, 0xc2b88ac7d98a6699ull,
    0xbb78ace5422aa0dbull, 0x7528cf3216b5448cull, 0x9bf8f1ae99157736ull, 0x33e9145b0b91ffc6ull,
    0x78993737b0cdc5e5ull, 0x71f95a44cbc8520full, 0x36f97d829fde4e50ull, 0x5479a0f170ca07baull,
    0x91b9c49182a3f090ull, 0x8ef9e86319e32323ull, 0x507a0c667b5de565ull, 0xb64a309bec4a2d33ull,
    0x391a5503b23e255dull, 0xc33a799e1330b358ull, 0xa8da9e6b5579fdbfull, 0x5a4ac36bbfd3f37aull,
    0xb83ae89f995ad3adull, 0x3e1b0e07298db666ull, 0x7a9b33a2b84f15fbull, 0x3d7b59728de5593aull,
    0x739b7f76f2fb5e47ull, 0x384ba5b030a1064aull, 0x950bcc1e904bc1d2ull, 0x391bf2c25bd71e09ull,
    0x937c199bdd85529cull, 0xbdcc40ab5fffd07aull, 0xa9cc67f12e57d14bull, 0x89ec8f6d9406e7b5ull,
    0x8bbcb720dcef9069ull, 0x5efcdf0b555dc3faull, 0x40ad072d4a07897cull, 0x3fdd2f87080d89f2ull,
    0x94ad5818dcfba487ull, 0x5aed80e316c98398ull, 0xbcbda9e603db3285ull, 0xa87dd321f301b460ull,
    0x5a5dfc97337b9b5full, 0x4dbe264614f5a129ull, 0x94be502ee78b3ff6ull, 0xa79e7a51fbc74c83ull,
    0x401ea4afa2a490daull, 0x44aecf482d8e67f1ull, 0xbd8efa1bee615a27ull, 0xa85f252b376bba97ull,
    0xb4df50765b6e4540ull, 0x439f7bfdad9cbe14ull, 0x979fa7c1819e90d8ull, 0x84cfd3c22b8f71f1ull,
};

// ln 2 / 128 as L1 + L2: L1 the nearest double, L2 the nearest double to the rest.
inline constexpr double LN2_BY_128_HI = 0x1.62e42fefa39efp-8;
inline constexpr double LN2_BY_128_LO = 0x1.abc9e3b39803fp-63;
// 128 / ln 2, nearest double.
inline constexpr double INV_LN2_BY_128 = 0x1.71547652b82fep+7;

}  // namespace klystron
