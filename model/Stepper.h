#pragma once
// What the row loop of a run (Calculation.cpp) asks of an algorithm: the
// samples of one row, then the state advanced to the next row.  The literal
// stepper (LiteralStepper.h) and the fast one (FastStepper.h) implement it.

#include <cstdint>

// One interval of the integration: from z1 to z2 (relative units of z) in
// classical Runge–Kutta steps of at most hMax.
struct CStepInterval {
    double m_dZ1 = 0.0;
    double m_dZ2 = 0.0;
    double m_dHMax = 0.0;
};

class IStepper {
public:
    // For the state y (2N doubles: phases, then velocity variables v) writes
    // the amplitudes of harmonics 1 … H (I_n/I_0) and the output factor of y
    // as it is on entry; then, when pInterval is not null, advances y over the
    // interval.  One call per row lets a stepper sample a row in the same
    // pass as the first derivatives of the following step.  It cannot fail:
    // every work array is obtained before the first row.
    virtual void SampleAndStep(double* y, double* amplitudes, double* outputFactor,
                               const CStepInterval* pInterval) = 0;

    // The next row's floats, which a stepper may store while it advances the
    // state (instead of the row loop after it, on one thread): before a call
    // of SampleAndStep with an interval, where they go (nullptr: nowhere);
    // after it, whether they were stored: the phases y[k] and V/V0 =
    // 1/(1 + y[N + k]) of the state as it returned, each as a float.
    virtual void SetNextRowStore(float* /*pfPhase*/, float* /*pfVelocity*/) {}
    virtual bool NextRowStored() const { return false; }

protected:
    ~IStepper() = default;
};
