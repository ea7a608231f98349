#include "CalcParams.h"

#include <cmath>

#include "NumberText.h"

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

namespace {

CLimitViolation IntegerViolation(ParamField field, int32_t nValue, int32_t nMin, int32_t nMax) {
    return {field, -1, true, true, double(nValue), double(nMin), double(nMax)};
}

CLimitViolation RealViolation(ParamField field, int nColumn, double dValue, double dMin,
                              double dMax) {
    return {field, nColumn, false, true, dValue, dMin, dMax};
}

CLimitViolation NotFiniteViolation(ParamField field, int nColumn, double dValue) {
    return {field, nColumn, false, false, dValue, 0.0, 0.0};
}

bool OutsideRange(int32_t nValue, int32_t nMin, int32_t nMax) {
    return nValue < nMin || nValue > nMax;
}

// Written so that not-a-number fails as well.
bool OutsideRange(double dValue, double dMin, double dMax) {
    return !(dValue >= dMin && dValue <= dMax);
}

}  // namespace

bool CheckParamLimits(const CCalcParams& params, CLimitViolation* violation) {
    struct IntegerLimit {
        ParamField field;
        int32_t nValue, nMin, nMax;
    };
    const IntegerLimit counts[] = {
        {ParamField::Particles, params.m_nParticles, 12, 500},
        {ParamField::Resonators, params.m_nResonators, 2, 10},
        {ParamField::Harmonics, params.m_nHarmonics, 1, 20},
        {ParamField::Points, params.m_nPoints, 10, 2000},
    };
    CLimitViolation found{};
    bool bFailed = false;
    for (const IntegerLimit& limit : counts) {
        if (OutsideRange(limit.nValue, limit.nMin, limit.nMax)) {
            found = IntegerViolation(limit.field, limit.nValue, limit.nMin, limit.nMax);
            bFailed = true;
            break;
        }
    }
    if (!bFailed && OutsideRange(params.m_dCoulombDecay, 0.0, 20.0)) {
        found = RealViolation(ParamField::CoulombDecay, -1, params.m_dCoulombDecay, 0.0, 20.0);
        bFailed = true;
    }
    if (!bFailed && OutsideRange(params.m_dPlasmaFreq, 0.0, 1.0)) {
        found = RealViolation(ParamField::PlasmaFreq, -1, params.m_dPlasmaFreq, 0.0, 1.0);
        bFailed = true;
    }
    for (int k = 0; !bFailed && k < MAX_DRIFT_TUBES; ++k) {
        if (OutsideRange(params.m_adModulation[k], 0.0, 1.0)) {
            found = RealViolation(ParamField::Modulation, k, params.m_adModulation[k], 0.0, 1.0);
            bFailed = true;
        }
    }
    for (int k = 0; !bFailed && k < MAX_DRIFT_TUBES; ++k) {
        if (!std::isfinite(params.m_adLength[k])) {
            found = NotFiniteViolation(ParamField::Length, k, params.m_adLength[k]);
            bFailed = true;
        }
    }
    for (int k = 0; !bFailed && k < MAX_DRIFT_TUBES; ++k) {
        if (!std::isfinite(params.m_adPhase[k])) {
            found = NotFiniteViolation(ParamField::Phase, k, params.m_adPhase[k]);
            bFailed = true;
        }
    }
    if (bFailed && violation != nullptr)
        *violation = found;
    return !bFailed;
}

std::string ParamFieldNameRu(ParamField field, int nColumn) {
    const std::string tube = " (труба дрейфа " + std::to_string(nColumn + 1) + ")";
    switch (field) {
        case ParamField::Particles:
            return "Число крупных частиц";
        case ParamField::Resonators:
            return "Число резонаторов";
        case ParamField::Harmonics:
            return "Число гармоник тока";
        case ParamField::Points:
            return "Число расчетных точек";
        case ParamField::PlasmaFreq:
            return "Параметр плазменной частоты пучка";
        case ParamField::CoulombDecay:
            return "Параметр убывания кулоновских сил";
        case ParamField::Modulation:
            return "Параметр АМ" + tube;
        case ParamField::Length:
            return "Длина" + tube;
        case ParamField::Phase:
            return "Фаза" + tube;
    }
    return {};
}

std::string DescribeViolationRu(const CLimitViolation& violation) {
    const std::string name = ParamFieldNameRu(violation.m_field, violation.m_nColumn);
    if (!violation.m_bHasRange) {
        return name +
               FormatPrintf(": значение %.15g не является конечным числом", violation.m_dValue);
    }
    if (violation.m_bInteger) {
        return name + FormatPrintf(": значение %.0f вне диапазона [%.0f..%.0f]", violation.m_dValue,
                                   violation.m_dMin, violation.m_dMax);
    }
    return name + FormatPrintf(": значение %.15g вне диапазона [%.15g..%.15g]", violation.m_dValue,
                               violation.m_dMin, violation.m_dMax);
}
