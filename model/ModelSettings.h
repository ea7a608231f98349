#pragma once
// What chooses the physics of a run beyond the 248 bytes of the classic
// parameter set, and the set with its settings as the one value that the
// parameter file, the window, the batch program, explore/ and the Python
// module pass around.  The run's options (threads, the literal or fast path,
// cancel: CalcOptions.h) never change a result and travel apart from it.
//
// Default-constructed settings are the classic model: a set with them runs
// exactly as the specified program and is saved as the plain 248 bytes.

#include <cstdint>

#include "CalcParams.h"

enum SpaceChargeModel : int32_t {
    SPACE_CHARGE_PERIOD = 0,  // the particles of one period only (the default)
    SPACE_CHARGE_TRAIN = 1,   // with the images of the neighbouring periods
};

struct CModelSettings {
    SpaceChargeModel m_nSpaceCharge = SPACE_CHARGE_PERIOD;

    friend bool operator==(const CModelSettings&, const CModelSettings&) = default;
};

// The parameter set and the model settings it runs with.
struct CCalcInput {
    CCalcParams m_params;
    CModelSettings m_settings;
};
