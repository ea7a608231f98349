/*
 * Reads a thread count digit by digit.
 */
#include "CalcOptions.h"

int32_t ParseThreadCount(const char* text) {
    if (text == nullptr || *text == '\0')
        return 0;
    int32_t nValue = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9')
            return 0;
        nValue = nValue * 10 + (*c - '0');
        // Tested after each digit, so nValue never exceeds 2569 and cannot overflow.
        if (nValue > MAX_CALC_THREADS)
            return 0;
    }
    return nValue;
}
