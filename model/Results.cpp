#include "Calculation.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "NumberText.h"
#include "PortableMath.h"
#include "TryAllocate.h"
#include "i18n/Translate.h"

void FreeResults(CCalcResults& results) {
    // unique_ptr releases each row with its array of rows.
    results.m_ppfPhase.reset();
    results.m_ppfHarmonic.reset();
    results.m_pfZ.reset();
    results.m_pfOutputFactor.reset();
    results.m_ppfVelocity.reset();
    results.m_nRows = 0;
    results.m_fZEnd = 0.0f;
    results.m_nFirstBadTube = -1;
    results.m_nFirstBadRow = -1;
    results.m_nBreakdownCause = BREAKDOWN_NONE;
    results.m_bOutOfMemory = false;
    results.m_bOutputGap = false;
    results.m_dEfficiency = 0.0;
    results.m_nOutputStopped = 0;
}

bool AllocateResults(const CCalcParams& params, CCalcResults& results) {
    FreeResults(results);
    const int64_t nRows = int64_t{params.m_nResonators - 1} * params.m_nPoints;
    const bool bSizesValid =
        nRows >= 0 && nRows <= INT32_MAX && params.m_nParticles >= 0 && params.m_nHarmonics >= 0;
    bool bComplete = false;
    if (bSizesValid) {
        const auto nRowCount = static_cast<size_t>(nRows);
        results.m_nRows = static_cast<int32_t>(nRows);
        results.m_pfZ = TryAllocateArray<float>(nRowCount);
        results.m_pfOutputFactor = TryAllocateArray<float>(nRowCount);
        results.m_ppfPhase = TryAllocateArray<FloatRow>(nRowCount);
        results.m_ppfVelocity = TryAllocateArray<FloatRow>(nRowCount);
        results.m_ppfHarmonic = TryAllocateArray<FloatRow>(nRowCount);
        bComplete = results.m_pfZ && results.m_pfOutputFactor && results.m_ppfPhase &&
                    results.m_ppfVelocity && results.m_ppfHarmonic;
        for (size_t row = 0; bComplete && row < nRowCount; ++row) {
            results.m_ppfPhase[row] = TryAllocateArray<float>(size_t(params.m_nParticles));
            results.m_ppfVelocity[row] = TryAllocateArray<float>(size_t(params.m_nParticles));
            results.m_ppfHarmonic[row] = TryAllocateArray<float>(size_t(params.m_nHarmonics));
            bComplete =
                results.m_ppfPhase[row] && results.m_ppfVelocity[row] && results.m_ppfHarmonic[row];
        }
    }
    if (!bComplete) {
        FreeResults(results);
        results.m_bOutOfMemory = true;
    }
    return bComplete;
}

std::string DescribeOutputGapRu(const CCalcParams& params, const CCalcResults& results) {
    if (!results.m_bOutputGap || results.m_nOutputStopped == 0)
        return {};
    return FormatPrintf(Tr("Выходной резонатор %d останавливает частицы (%d из %d): КПД не определен"),
                        params.m_nResonators, results.m_nOutputStopped, params.m_nParticles);
}

std::string DescribeBreakdownRu(const CCalcResults& results) {
    if (results.m_bOutOfMemory) {
        return Tr("Недостаточно памяти для расчета: результаты не получены");
    }
    const int32_t nRow = results.m_nFirstBadRow;
    if (nRow < 0 || !results.m_pfZ)
        return {};
    // The z up to which the results hold: that of the last row whose samples
    // are all finite (row 0 always is), which for a resonator is its place.
    const double z = double(results.m_pfZ[nRow > 0 ? nRow - 1 : 0]);
    // Enough decimals to name one row: the spacing of the rows before it
    // shown with two significant digits, and never fewer than two decimals.
    double spacing = 0.0;
    for (int32_t row = nRow - 1; row > 0 && spacing == 0.0; --row)
        spacing = std::fabs(double(results.m_pfZ[row]) - double(results.m_pfZ[row - 1]));
    int nDecimals = 2;
    if (spacing > 0.0 && std::isfinite(spacing))
        nDecimals = std::clamp(int(std::ceil(-portable::Log10(spacing))) + 1, 2, 12);
    const int nTube = results.m_nFirstBadTube + 1;
    switch (results.m_nBreakdownCause) {
        case BREAKDOWN_RESONATOR:
            return FormatPrintf(
                Tr("Резонатор %d останавливает частицы: результаты после z = %.*f не определены"),
                nTube, nDecimals, z);
        case BREAKDOWN_SPACE_CHARGE:
            return FormatPrintf(
                Tr("Кулоновские силы останавливают частицы в трубе дрейфа %d: результаты после z = "
                "%.*f не определены"),
                nTube, nDecimals, z);
        case BREAKDOWN_NONE:
        case BREAKDOWN_NUMBER_RANGE:
            break;
    }
    return FormatPrintf(
        Tr("Значения выходят за пределы представимых чисел в трубе дрейфа %d: результаты после z = "
        "%.6g не определены"),
        nTube, z);
}
