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
    SPACE_CHARGE_DISKS = 2,   // charged disks in a conducting tunnel, with the neighbouring
                              // periods (DiskKernel.h)
};

struct CModelSettings {
    SpaceChargeModel m_nSpaceCharge = SPACE_CHARGE_PERIOD;
    // The relativistic beam (docs/physics.md): each particle's energy, velocity
    // and transit phase with its own γ, the space-charge field as in the beam
    // frame; m_dGamma0 is γ0 of the unperturbed beam (≥ 1; unused when off).
    bool m_bRelativistic = false;
    double m_dGamma0 = 1.0;
    // The disk field's geometry (SPACE_CHARGE_DISKS only): the tunnel radius
    // as the field sees it, βe·b/γ0 (relative units of z), and the beam's
    // fill of the tunnel, a/b (0 … 1].
    double m_dDiskTunnel = 1.0;
    double m_dDiskFill = 0.5;
    // An output gap at the end of the last drift: its AM (M·V2/V0, ≥ 0) and
    // phase (radians); the run then reports the electronic efficiency.
    bool m_bOutputGap = false;
    double m_dOutputModulation = 0.0;
    double m_dOutputPhase = 0.0;

    friend bool operator==(const CModelSettings&, const CModelSettings&) = default;
};

// The parameter set and the model settings it runs with.
struct CCalcInput {
    CCalcParams m_params;
    CModelSettings m_settings;
};
