#pragma once
// The edits of the parameters dialog (template IDD_DATADLG) that show the
// fields of the parameter set: the dialog's side of the set's table of fields
// (model/ParamFields.h), which names no control.

#include <cstdint>

#include "model/CalcParams.h"
#include "res/ResourceIds.h"

// The edit of a field; of column 0 for a field with one value per drift tube,
// whose column k (0 … 8) is this id + k.
constexpr int32_t ParamControlId(ParamField field) {
    switch (field) {
        case ParamField::Particles:
            return IDC_PARTICLES;
        case ParamField::Resonators:
            return IDC_RESONATORS;
        case ParamField::Harmonics:
            return IDC_HARMONICS;
        case ParamField::Points:
            return IDC_POINTS;
        case ParamField::PlasmaFreq:
            return IDC_PLASMA_FREQ;
        case ParamField::CoulombDecay:
            return IDC_COULOMB_DECAY;
        case ParamField::Modulation:
            return IDC_MODULATION_FIRST;
        case ParamField::Length:
            return IDC_LENGTH_FIRST;
        case ParamField::Phase:
            return IDC_PHASE_FIRST;
    }
    return IDC_STATIC;
}
