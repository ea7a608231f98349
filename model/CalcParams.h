#pragma once
// The parameter set of one calculation: counts, beam parameters and the
// drift-tube tables, with their defaults and limits.

#include <cstdint>
#include <string>

inline constexpr int MAX_DRIFT_TUBES = 9;

// Field order is part of the program's vocabulary; the parameter file has its
// own order (files/ParamFile.h) and is written field by field, never as a dump.
struct CCalcParams {
    int32_t m_nParticles;   // large particles per period, 12 … 500
    int32_t m_nResonators;  // resonators, 2 … 10; drift tubes = m_nResonators − 1
    int32_t m_nHarmonics;   // beam-current harmonics stored, 1 … 20
    int32_t m_nPoints;      // sampling points per drift tube, ends included, 10 … 2000
    double m_adLength[MAX_DRIFT_TUBES];  // tube lengths (relative units of z), any finite number
    double m_adModulation[MAX_DRIFT_TUBES];  // AM parameter of the tube's entrance resonator, 0 … 1
    double m_adPhase[MAX_DRIFT_TUBES];  // resonator voltage phase ψ (radians), any finite number
    double m_dPlasmaFreq;               // beam plasma frequency parameter, 0 … 1
    double m_dCoulombDecay;             // Coulomb force decay rate (1 per unit of z), 0 … 20
};

// The defaults every start of the program begins with: 48, 2, 3, 30,
// lengths 5.0, AM 0.4, phases 0 in all nine columns, plasma 0.3, decay 3.0.
void SetDefaultParams(CCalcParams& params);

// Which field of a parameter set failed the limits check.
enum class ParamField {
    Particles,
    Resonators,
    Harmonics,
    Points,
    PlasmaFreq,
    CoulombDecay,
    Modulation,  // m_nColumn says which column
    Length,      // only "not a finite number" applies
    Phase,       // only "not a finite number" applies
};

struct CLimitViolation {
    ParamField m_field;
    int m_nColumn;     // 0 … 8 for the tables, −1 for the other fields
    bool m_bInteger;   // the field is one of the four counts
    bool m_bHasRange;  // false for lengths and phases, which only must be finite
    double m_dValue;   // the offending value
    double m_dMin;     // the allowed range, both ends included (when m_bHasRange)
    double m_dMax;
};

// Checks every limit, in the order of the parameters dialog's exchange (the four
// counts, Coulomb decay, plasma frequency, the nine AM columns, then lengths and
// phases must be finite).  Returns true when the set is within the limits; else
// fills *violation (when not null) with the first failing field.
[[nodiscard]] bool CheckParamLimits(const CCalcParams& params, CLimitViolation* violation);

// The Russian name of a field as the parameters dialog labels it, with the
// drift tube for table fields: "Число крупных частиц", "Параметр АМ (труба дрейфа 3)".
std::string ParamFieldNameRu(ParamField field, int nColumn);

// A one-line Russian report of a violation naming the field and its range, for
// message boxes: "Число крупных частиц: значение 600 вне диапазона [12..500]".
std::string DescribeViolationRu(const CLimitViolation& violation);
