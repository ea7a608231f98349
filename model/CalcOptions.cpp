#include "CalcOptions.h"

#include <algorithm>
#include <thread>

int32_t ParseThreadCount(const char* text) {
    if (text == nullptr || *text == '\0')
        return 0;
    int32_t nValue = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9')
            return 0;
        nValue = nValue * 10 + (*c - '0');
        if (nValue > MAX_CALC_THREADS)
            return 0;
    }
    return nValue;
}

int32_t CalculationThreads(const CCalcOptions& options) {
    if (options.m_nThreads > 0)
        return std::min(options.m_nThreads, MAX_CALC_THREADS);
    const unsigned nCores = std::thread::hardware_concurrency();
    return std::clamp(int32_t(nCores), 1, MAX_CALC_THREADS);
}
