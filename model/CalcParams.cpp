#include "CalcParams.h"

#include <charconv>
#include <cmath>

#include "NumberText.h"
#include "ParamFields.h"
#include "i18n/Translate.h"

void SetDefaultParams(CCalcParams& params) {
    params.m_nParticles = 48;
    params.m_nResonators = 2;
    params.m_nHarmonics = 3;
    params.m_nPoints = 30;
    for (int k = 0; k < MAX_DRIFT_TUBES; ++k) {
        params.m_adLength[k] = 5.0;
        params.m_adModulation[k] = 0.4;
        params.m_adPhase[k] = 0.0;
    }
    params.m_dPlasmaFreq = 0.3;
    params.m_dCoulombDecay = 3.0;
}

bool CheckParamLimits(const CCalcParams& params, CLimitViolation* violation) {
    for (const CParamFieldInfo* info : ParamFieldsInExchangeOrder()) {
        const int nColumns = info->m_bPerTube ? MAX_DRIFT_TUBES : 1;
        for (int k = 0; k < nColumns; ++k) {
            const int nColumn = info->m_bPerTube ? k : -1;
            CLimitViolation found{info->m_field, nColumn, info->m_kind == ParamKind::Count,
                                  info->m_kind != ParamKind::Finite, 0.0, info->m_dMin,
                                  info->m_dMax};
            bool bFailed = false;
            if (info->m_kind == ParamKind::Count) {
                const int32_t nValue = *CountField(params, info->m_field);
                found.m_dValue = double(nValue);
                bFailed = nValue < int32_t(info->m_dMin) || nValue > int32_t(info->m_dMax);
            } else {
                const double dValue = *RealField(params, info->m_field, k);
                found.m_dValue = dValue;
                // Written so that not-a-number fails as well.
                bFailed = info->m_kind == ParamKind::Finite
                              ? !std::isfinite(dValue)
                              : !(dValue >= info->m_dMin && dValue <= info->m_dMax);
            }
            if (bFailed) {
                if (violation != nullptr)
                    *violation = found;
                return false;
            }
        }
    }
    return true;
}

std::string ParamFieldNameRu(ParamField field, int nColumn) {
    const CParamFieldInfo& info = ParamFieldInfo(field);
    if (!info.m_bPerTube)
        return Tr(info.m_szNameRu);
    return std::string(Tr(info.m_szNameRu)) + Tr(" (труба дрейфа ") + std::to_string(nColumn + 1) + ")";
}

namespace {

// The shortest text that reads back as the value: a value just beyond a limit
// shows its last digits ("1.000000000000001", not "1").
std::string ShortestText(double value) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

}  // namespace

std::string DescribeViolationRu(const CLimitViolation& violation) {
    const std::string name = ParamFieldNameRu(violation.m_field, violation.m_nColumn);
    if (!violation.m_bHasRange) {
        return name + Tr(": значение ") + ShortestText(violation.m_dValue) +
               Tr(" не является конечным числом");
    }
    if (violation.m_bInteger) {
        return name + FormatPrintf(Tr(": значение %.0f вне диапазона [%.0f..%.0f]"), violation.m_dValue,
                                   violation.m_dMin, violation.m_dMax);
    }
    return name + Tr(": значение ") + ShortestText(violation.m_dValue) + Tr(" вне диапазона [") +
           ShortestText(violation.m_dMin) + ".." + ShortestText(violation.m_dMax) + "]";
}
