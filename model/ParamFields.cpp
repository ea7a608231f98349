#include "ParamFields.h"
#include "i18n/Translate.h"

#include <array>
#include <utility>

namespace {

constexpr CParamFieldInfo kFields[] = {
    {ParamField::Particles, ParamKind::Count, false, 12, 500, TrNoop("Число крупных частиц"),
     "--particles", TrNoop("число крупных частиц"), nullptr, "particles",
     "Large particles per period of the beam", 0},
    {ParamField::Resonators, ParamKind::Count, false, 2, 10, TrNoop("Число резонаторов"), "--resonators",
     TrNoop("число резонаторов"), nullptr, "resonators",
     "Resonators; the klystron has resonators − 1 drift tubes, and only columns 0 … "
     "resonators − 2 of the tables take part",
     1},
    {ParamField::Harmonics, ParamKind::Count, false, 1, 20, TrNoop("Число гармоник тока"), "--harmonics",
     TrNoop("число гармоник тока"), nullptr, "harmonics", "Beam-current harmonics computed and stored",
     2},
    {ParamField::Points, ParamKind::Count, false, 10, 2000, TrNoop("Число расчетных точек"), "--points",
     TrNoop("число расчетных точек на трубу дрейфа"), nullptr, "points",
     "Calculation points per drift tube, both ends included", 3},
    {ParamField::PlasmaFreq, ParamKind::Real, false, 0.0, 1.0, TrNoop("Параметр плазменной частоты пучка"),
     "--plasma-freq", TrNoop("параметр плазменной частоты пучка"), "plasma-freq", "plasma_freq",
     "Beam plasma frequency parameter", 5},
    // The Coulomb decay is exchanged before the plasma frequency above it.
    {ParamField::CoulombDecay, ParamKind::Real, false, 0.0, 20.0,
     TrNoop("Параметр убывания кулоновских сил"), "--coulomb-decay", TrNoop("параметр убывания кулоновских сил"),
     "coulomb-decay", "coulomb_decay", "Coulomb force decay parameter (1 per unit of z)", 4},
    {ParamField::Modulation, ParamKind::Real, true, 0.0, 1.0, TrNoop("Параметр АМ"), "--am",
     TrNoop("параметр АМ резонатора трубы дрейфа K"), "am", "am",
     "AM parameter of the resonator at the entrance of each drift tube", 6},
    {ParamField::Length, ParamKind::Finite, true, 0.0, 0.0, TrNoop("Длина"), "--length",
     TrNoop("длина трубы дрейфа K, отн. ед. z"), "length", "length",
     "Length of each drift tube (relative units of z)", 7},
    {ParamField::Phase, ParamKind::Finite, true, 0.0, 0.0, TrNoop("Фаза"), "--phase",
     TrNoop("фаза резонатора трубы дрейфа K, рад"), "phase", "phase",
     "Phase of the resonator at the entrance of each drift tube (radians)", 8},
};
constexpr size_t kFieldCount = std::size(kFields);

constexpr bool RowsInFieldOrder() {
    for (size_t f = 0; f < kFieldCount; ++f) {
        if (size_t(kFields[f].m_field) != f)
            return false;
    }
    return true;
}
static_assert(RowsInFieldOrder(), "one row per ParamField, in its order");

constexpr std::array<const CParamFieldInfo*, kFieldCount> MakeExchangeOrder() {
    std::array<const CParamFieldInfo*, kFieldCount> order{};
    for (const CParamFieldInfo& info : kFields)
        order[size_t(info.m_nExchangeOrder)] = &info;
    return order;
}
constexpr std::array<const CParamFieldInfo*, kFieldCount> kExchangeOrder = MakeExchangeOrder();

}  // namespace

std::span<const CParamFieldInfo> ParamFields() {
    return kFields;
}

std::span<const CParamFieldInfo* const> ParamFieldsInExchangeOrder() {
    return kExchangeOrder;
}

const CParamFieldInfo& ParamFieldInfo(ParamField field) {
    return kFields[size_t(field)];
}

const int32_t* CountField(const CCalcParams& params, ParamField field) {
    switch (field) {
        case ParamField::Particles:
            return &params.m_nParticles;
        case ParamField::Resonators:
            return &params.m_nResonators;
        case ParamField::Harmonics:
            return &params.m_nHarmonics;
        case ParamField::Points:
            return &params.m_nPoints;
        default:
            return nullptr;
    }
}

const double* RealField(const CCalcParams& params, ParamField field, int nColumn) {
    const int k = nColumn;
    switch (field) {
        case ParamField::PlasmaFreq:
            return &params.m_dPlasmaFreq;
        case ParamField::CoulombDecay:
            return &params.m_dCoulombDecay;
        case ParamField::Modulation:
            return &params.m_adModulation[k];
        case ParamField::Length:
            return &params.m_adLength[k];
        case ParamField::Phase:
            return &params.m_adPhase[k];
        default:
            return nullptr;
    }
}

int32_t* CountField(CCalcParams& params, ParamField field) {
    return const_cast<int32_t*>(CountField(std::as_const(params), field));
}

double* RealField(CCalcParams& params, ParamField field, int nColumn) {
    return const_cast<double*>(RealField(std::as_const(params), field, nColumn));
}
