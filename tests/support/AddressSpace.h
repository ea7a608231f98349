#pragma once
// Memory that cannot be obtained, for death tests: the child process's
// address space is capped just above what it already uses.

#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <fstream>

// Lets the process have only nExtraBytes more address space than it uses now.
inline void CapAddressSpace(size_t nExtraBytes) {
    std::ifstream statm("/proc/self/statm");
    size_t nPages = 0;
    statm >> nPages;
    const rlim_t limit = nPages * size_t(sysconf(_SC_PAGESIZE)) + nExtraBytes;
    const rlimit cap = {limit, limit};
    setrlimit(RLIMIT_AS, &cap);
}
