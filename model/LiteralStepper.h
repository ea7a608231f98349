#pragma once
// The literal algorithm: one thread, every pair term with std::exp, in the
// order the equations of motion are written.  It is the reference the fast
// stepper is measured and tested against.

#include <cstdint>
#include <memory>

#include "CalcOptions.h"
#include "CalcParams.h"
#include "DiskKernel.h"
#include "ModelSettings.h"
#include "PeriodicKernel.h"
#include "Stepper.h"

// Right-hand side of the equations of motion for the state vector y (2N doubles:
// the phases φ, radians, then the velocity variables v = V0/V − 1): dφ/dz at
// [k], dv/dz at [N + k], per relative unit of z.  The equations, their units
// and their source are written out in LiteralStepper.cpp.
void ComputeDerivatives(const CCalcParams& params, const double* y, double* derivative);

// Advances y (n = 2N doubles) from z1 to z2 with classical Runge–Kutta steps of
// at most hMax (relative units of z).  Returns false, leaving y unchanged, only
// when its three work vectors cannot be allocated.
[[nodiscard]] bool IntegrateRK4(const CCalcParams& params, double z1, double z2, double hMax,
                                int32_t n, double* y);

class CLiteralStepper final : public IStepper {
public:
    // Obtains the work vectors for the set; false, holding nothing, when
    // memory is short.  The set must outlive the stepper.  The classic model
    // (the default settings).
    [[nodiscard]] bool Init(const CCalcParams& params, const CCalcOptions& options);
    // The same with the model settings.
    [[nodiscard]] bool Init(const CCalcParams& params, const CCalcOptions& options,
                            const CModelSettings& settings);

    void SampleAndStep(double* y, double* amplitudes, double* outputFactor,
                       const CStepInterval* pInterval) override;

private:
    void Derivatives(const double* y, double* derivative);
    // The classic model's derivatives, in the order the equations are written.
    void ClassicDerivatives(const double* y, double* derivative);
    // The pair sums of every particle, for the relativistic beam and the disks.
    void PairSums(const double* y, double* sums);

    const CCalcParams* m_pParams = nullptr;
    SpaceChargeModel m_nSpaceCharge = SPACE_CHARGE_PERIOD;
    std::unique_ptr<double[]> m_pdK;
    std::unique_ptr<double[]> m_pdY0;
    std::unique_ptr<double[]> m_pdAcc;
    // The particles as sources of the image series (SPACE_CHARGE_TRAIN only).
    std::unique_ptr<CImageSource[]> m_sources;
    // The relativistic beam: γ0², or 0 for the classic model.
    double m_dGamma0Squared = 0.0;
    // The disk field's terms, and the pair sums of one evaluation (SPACE_CHARGE_DISKS only).
    CDiskTerms m_diskTerms;
    std::unique_ptr<double[]> m_pdSum;
};
