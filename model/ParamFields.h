#pragma once
// The one table of the parameter set's fields: kind, limits, and every name a
// front end gives a field (the dialog's label, the batch program's option, the
// exploration's variable, the Python property).  The limits check and its
// messages (CalcParams.h), the dialog's ranges and exchange order, the batch
// options and their usage text, the variables of sweeps and the optimiser and
// the Python properties are all made from it.  Which control of the dialog
// shows a field is the dialog's own business (res/ParamControls.h).

#include <cstdint>
#include <span>

#include "CalcParams.h"

enum class ParamKind {
    Count,   // a whole number within [m_dMin, m_dMax]
    Real,    // a real within [m_dMin, m_dMax]
    Finite,  // any finite real (lengths and phases)
};

struct CParamFieldInfo {
    ParamField m_field;
    ParamKind m_kind;
    bool m_bPerTube;  // one value per drift tube: columns 0 … MAX_DRIFT_TUBES − 1
    double m_dMin;    // the allowed range, both ends included (not for Finite)
    double m_dMax;
    const char* m_szNameRu;       // as the dialog labels it: "Число крупных частиц"
    const char* m_szOption;       // the batch program's option: "--particles"
    const char* m_szUsageRu;      // its line in the usage text, before the range
    // The name of a sweep's or the optimiser's variable ("plasma-freq"; a
    // per-tube field is named with its tube, "am 2"), the option without its
    // dashes; null for the counts, which are never varied.
    const char* m_szVariable;
    const char* m_szPython;       // the Python property: "plasma_freq"
    const char* m_szMeaning;      // what it is, with its unit, in English (Python's help)
    int32_t m_nExchangeOrder;     // 0 … : the order of the dialog's exchange and of the check
};

// Every field, in the order of ParamField (the batch usage's order).
std::span<const CParamFieldInfo> ParamFields();
// The same fields in exchange order.
std::span<const CParamFieldInfo* const> ParamFieldsInExchangeOrder();
// The row of a field.
const CParamFieldInfo& ParamFieldInfo(ParamField field);

// Where a set keeps a field: a count (null for the real fields), or a real
// (null for the counts) at column nColumn, 0 … MAX_DRIFT_TUBES − 1, of a
// per-tube field (ignored for the others).
const int32_t* CountField(const CCalcParams& params, ParamField field);
const double* RealField(const CCalcParams& params, ParamField field, int nColumn);
int32_t* CountField(CCalcParams& params, ParamField field);
double* RealField(CCalcParams& params, ParamField field, int nColumn);
