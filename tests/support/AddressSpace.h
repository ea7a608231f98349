#pragma once
// Memory that cannot be obtained, for death tests: the child process's
// address space is capped just above what it already uses.

#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <fstream>

// True in a build under a sanitizer: AddressSanitizer and ThreadSanitizer
// reserve terabytes of shadow memory at start, so a cap on the address space
// stops them rather than the code under test.  GCC says so by its own macros,
// clang by __has_feature.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitizedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
inline constexpr bool kSanitizedBuild = true;
#else
inline constexpr bool kSanitizedBuild = false;
#endif
#else
inline constexpr bool kSanitizedBuild = false;
#endif

// Lets the process have only nExtraBytes more address space than it uses now.
inline void CapAddressSpace(size_t nExtraBytes) {
    std::ifstream statm("/proc/self/statm");
    size_t nPages = 0;
    statm >> nPages;
    const rlim_t limit = nPages * size_t(sysconf(_SC_PAGESIZE)) + nExtraBytes;
    const rlimit cap = {limit, limit};
    setrlimit(RLIMIT_AS, &cap);
}
