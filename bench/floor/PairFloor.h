#pragma once
// The machine's floor for the space-charge pair sums: what the right-hand
// sides of a run cost with nothing but the division and a vector exponential
// per pair term, the compiler's own vectorisation (glibc's libmvec) and
// OpenMP over every core.  A reference for the benchmarks, not part of the
// program: it rounds differently from the literal algorithm.

#include <cstdint>

// nEvaluations right-hand sides of nParticles particles, each followed by one
// barrier (the next one reads the phases this one moved), on nThreads threads
// (0: OpenMP's default, every core).  Returns a checksum so that nothing is
// dropped.
double RunPairFloor(int32_t nParticles, int64_t nEvaluations, double decay, int32_t nThreads);
