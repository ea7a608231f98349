#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "model/CalcParams.h"

namespace {

CCalcParams Defaults() {
    CCalcParams params;
    SetDefaultParams(params);
    return params;
}

TEST(CalcParams, DefaultsHoldEveryFieldOfTheTable) {
    CCalcParams params;
    std::memset(&params, 0xAB, sizeof params);
    SetDefaultParams(params);
    EXPECT_EQ(params.m_nParticles, 48);
    EXPECT_EQ(params.m_nResonators, 2);
    EXPECT_EQ(params.m_nHarmonics, 3);
    EXPECT_EQ(params.m_nPoints, 30);
    for (int k = 0; k < MAX_DRIFT_TUBES; ++k) {
        EXPECT_EQ(params.m_adLength[k], 5.0);
        EXPECT_EQ(params.m_adModulation[k], 0.4);
        EXPECT_EQ(params.m_adPhase[k], 0.0);
    }
    EXPECT_EQ(params.m_dPlasmaFreq, 0.3);
    EXPECT_EQ(params.m_dCoulombDecay, 3.0);
    EXPECT_TRUE(CheckParamLimits(params, nullptr));
}

struct LimitCase {
    const char* name;
    std::function<void(CCalcParams&)> change;
    bool bPasses;
    ParamField field;
    int nColumn;
    const char* description;  // DescribeViolationRu, when the set fails
};

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

const LimitCase kLimitCases[] = {
    {"ParticlesLow", [](CCalcParams& p) { p.m_nParticles = 12; }, true, {}, 0, ""},
    {"ParticlesHigh", [](CCalcParams& p) { p.m_nParticles = 500; }, true, {}, 0, ""},
    {"ParticlesBelow", [](CCalcParams& p) { p.m_nParticles = 11; }, false, ParamField::Particles,
     -1, "Число крупных частиц: значение 11 вне диапазона [12..500]"},
    {"ParticlesAbove", [](CCalcParams& p) { p.m_nParticles = 600; }, false, ParamField::Particles,
     -1, "Число крупных частиц: значение 600 вне диапазона [12..500]"},
    {"Resonators", [](CCalcParams& p) { p.m_nResonators = 11; }, false, ParamField::Resonators, -1,
     "Число резонаторов: значение 11 вне диапазона [2..10]"},
    {"ResonatorsOne", [](CCalcParams& p) { p.m_nResonators = 1; }, false, ParamField::Resonators,
     -1, "Число резонаторов: значение 1 вне диапазона [2..10]"},
    {"ResonatorsTen", [](CCalcParams& p) { p.m_nResonators = 10; }, true, {}, 0, ""},
    {"HarmonicsZero", [](CCalcParams& p) { p.m_nHarmonics = 0; }, false, ParamField::Harmonics, -1,
     "Число гармоник тока: значение 0 вне диапазона [1..20]"},
    {"HarmonicsTwenty", [](CCalcParams& p) { p.m_nHarmonics = 20; }, true, {}, 0, ""},
    {"PointsNine", [](CCalcParams& p) { p.m_nPoints = 9; }, false, ParamField::Points, -1,
     "Число расчетных точек: значение 9 вне диапазона [10..2000]"},
    {"PointsNegative", [](CCalcParams& p) { p.m_nPoints = -2147483647 - 1; }, false,
     ParamField::Points, -1,
     "Число расчетных точек: значение -2147483648 вне диапазона [10..2000]"},
    {"PointsTop", [](CCalcParams& p) { p.m_nPoints = 2000; }, true, {}, 0, ""},
    {"DecayTop", [](CCalcParams& p) { p.m_dCoulombDecay = 20.0; }, true, {}, 0, ""},
    {"DecayAbove", [](CCalcParams& p) { p.m_dCoulombDecay = 25.0; }, false,
     ParamField::CoulombDecay, -1,
     "Параметр убывания кулоновских сил: значение 25 вне диапазона [0..20]"},
    {"DecayNaN", [](CCalcParams& p) { p.m_dCoulombDecay = kNaN; }, false, ParamField::CoulombDecay,
     -1, "Параметр убывания кулоновских сил: значение nan вне диапазона [0..20]"},
    {"PlasmaNegative", [](CCalcParams& p) { p.m_dPlasmaFreq = -0.001; }, false,
     ParamField::PlasmaFreq, -1,
     "Параметр плазменной частоты пучка: значение -0.001 вне диапазона [0..1]"},
    {"PlasmaJustAboveOne", [](CCalcParams& p) { p.m_dPlasmaFreq = 1.000000000000001; }, false,
     ParamField::PlasmaFreq, -1,
     "Параметр плазменной частоты пучка: значение 1.000000000000001 вне диапазона [0..1]"},
    {"PlasmaZeroAndOne",
     [](CCalcParams& p) {
         p.m_dPlasmaFreq = 1.0;
         p.m_dCoulombDecay = 0.0;
     },
     true,
     {},
     0,
     ""},
    {"ModulationUnusedColumn", [](CCalcParams& p) { p.m_adModulation[8] = 1.5; }, false,
     ParamField::Modulation, 8, "Параметр АМ (труба дрейфа 9): значение 1.5 вне диапазона [0..1]"},
    {"ModulationNaN", [](CCalcParams& p) { p.m_adModulation[2] = kNaN; }, false,
     ParamField::Modulation, 2, "Параметр АМ (труба дрейфа 3): значение nan вне диапазона [0..1]"},
    {"LengthInfinite", [](CCalcParams& p) { p.m_adLength[4] = -kInf; }, false, ParamField::Length,
     4, "Длина (труба дрейфа 5): значение -inf не является конечным числом"},
    {"LengthsAndPhasesOfAnySign",
     [](CCalcParams& p) {
         p.m_adLength[0] = -3.0;
         p.m_adLength[1] = 0.0;
         p.m_adPhase[0] = -1e6;
         p.m_adPhase[1] = 1e300;
     },
     true,
     {},
     0,
     ""},
    {"PhaseNaN", [](CCalcParams& p) { p.m_adPhase[8] = kNaN; }, false, ParamField::Phase, 8,
     "Фаза (труба дрейфа 9): значение nan не является конечным числом"},
    // The first failing field in the dialog's exchange order is the one named.
    {"ParticlesBeforePlasma",
     [](CCalcParams& p) {
         p.m_nParticles = 600;
         p.m_dPlasmaFreq = 2.0;
     },
     false, ParamField::Particles, -1,
     "Число крупных частиц: значение 600 вне диапазона [12..500]"},
    {"DecayBeforePlasma",
     [](CCalcParams& p) {
         p.m_dPlasmaFreq = 2.0;
         p.m_dCoulombDecay = 25.0;
     },
     false, ParamField::CoulombDecay, -1,
     "Параметр убывания кулоновских сил: значение 25 вне диапазона [0..20]"},
    {"ModulationBeforeLength",
     [](CCalcParams& p) {
         p.m_adLength[0] = kNaN;
         p.m_adModulation[6] = -0.5;
     },
     false, ParamField::Modulation, 6,
     "Параметр АМ (труба дрейфа 7): значение -0.5 вне диапазона [0..1]"},
    {"LengthBeforePhase",
     [](CCalcParams& p) {
         p.m_adPhase[0] = kInf;
         p.m_adLength[8] = kNaN;
     },
     false, ParamField::Length, 8,
     "Длина (труба дрейфа 9): значение nan не является конечным числом"},
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class LimitsTest : public testing::TestWithParam<LimitCase> {};

TEST_P(LimitsTest, NamesTheFirstFailingFieldAndItsRange) {
    const LimitCase& c = GetParam();
    CCalcParams params = Defaults();
    c.change(params);
    CLimitViolation violation{};
    violation.m_nColumn = 1234;
    const bool bPasses = CheckParamLimits(params, &violation);
    ASSERT_EQ(bPasses, c.bPasses);
    if (c.bPasses) {
        EXPECT_EQ(violation.m_nColumn, 1234) << "a passing set leaves the report alone";
        return;
    }
    EXPECT_EQ(violation.m_field, c.field);
    EXPECT_EQ(violation.m_nColumn, c.nColumn);
    EXPECT_EQ(DescribeViolationRu(violation), c.description);
    EXPECT_FALSE(CheckParamLimits(params, nullptr));
}

INSTANTIATE_TEST_SUITE_P(Cases, LimitsTest, testing::ValuesIn(kLimitCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
