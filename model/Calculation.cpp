#include "Calculation.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <limits>

#include "BeamPhysics.h"
#include "FastStepper.h"
#include "LiteralStepper.h"
#include "MathConstants.h"
#include "PortableMath.h"
#include "Stepper.h"
#include "TryAllocate.h"

namespace {

constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();

// The unperturbed beam at the first resonator: phases evenly over one
// period, every velocity variable 0.
void StartBeam(int32_t nParticles, double* state) {
    for (int32_t k = 0; k < nParticles; ++k) {
        state[k] = TWO_PI * k / nParticles;
        state[nParticles + k] = 0.0;
    }
}

// The resonator at the entrance of a tube changes every particle's (V/V0)²
// by −AM·sin(n·(φ − ψ)) (n = 1 but for a harmonic cavity).
void ModulateBeam(int32_t nParticles, const CModelSettings& settings, const CGapKick& kick,
                  double* state) {
    double* phase = state;
    double* velocity = state + nParticles;
    const double gamma0Minus1 = settings.m_dGamma0 - 1.0;
    const double beta0 = std::sqrt(gamma0Minus1 * (gamma0Minus1 + 2.0)) / settings.m_dGamma0;
    const double harmonic = kick.m_nHarmonic;
    for (int32_t k = 0; k < nParticles; ++k) {
        // 1·x is x exactly: the fundamental keeps the classic floats.
        const double sine = portable::Sin(harmonic * (phase[k] - kick.m_dPhase));
        if (settings.m_bRelativistic && gamma0Minus1 > 0.0) {
            // The gap changes the kinetic energy by −AM·(γ0 − 1)·mc²·sin(φ − ψ).
            const double change = -kick.m_dModulation * sine;
            velocity[k] =
                RelativisticGapRatio(1.0 + velocity[k], gamma0Minus1, beta0, change) - 1.0;
            continue;
        }
        const double ratio = 1.0 + velocity[k];
        const double w = 1.0 / (ratio * ratio);
        // A negative radicand (a particle stopped or turned back) gives
        // not-a-number here; the run keeps it and reports it afterwards.
        velocity[k] = 1.0 / std::sqrt(w - kick.m_dModulation * sine) - 1.0;
    }
}

bool IsRowFinite(const CCalcResults& results, int32_t nRow, int32_t nParticles,
                 int32_t nHarmonics) {
    if (!std::isfinite(results.m_pfZ[nRow]) || !std::isfinite(results.m_pfOutputFactor[nRow])) {
        return false;
    }
    for (int32_t k = 0; k < nParticles; ++k) {
        if (!std::isfinite(results.m_ppfPhase[nRow][k]) ||
            !std::isfinite(results.m_ppfVelocity[nRow][k])) {
            return false;
        }
    }
    for (int32_t n = 0; n < nHarmonics; ++n) {
        if (!std::isfinite(results.m_ppfHarmonic[nRow][n]))
            return false;
    }
    return true;
}

bool IsAllFinite(const double* values, int32_t nCount) {
    for (int32_t e = 0; e < nCount; ++e) {
        if (!std::isfinite(values[e]))
            return false;
    }
    return true;
}

bool IsAllNaN(const double* values, int32_t nCount) {
    for (int32_t e = 0; e < nCount; ++e) {
        if (!std::isnan(values[e]))
            return false;
    }
    return true;
}

// Whether a particle of the state has stopped or turned back (V/V0 ≤ 0: a
// ratio 1 + v that is not positive, or a v that is not finite), or, with
// space charge, the particles' phases slip apart so fast that one step of dz
// no longer resolves their forces: (max v − min v)·|dz| > π, half a period
// in one step (docs/physics.md, "Stopped particles").  Either way the rows
// from this one on are not results.  Without space charge every step is exact
// (the phases grow linearly) and only a stop counts.
bool IsStoppedOrUnresolved(const double* velocity, int32_t nParticles, double dz,
                           bool bSpaceCharge) {
    double lowest = velocity[0];
    double highest = velocity[0];
    for (int32_t k = 0; k < nParticles; ++k) {
        const double v = velocity[k];
        if (!(1.0 + v > 0.0) || !std::isfinite(v))
            return true;
        lowest = std::min(lowest, v);
        highest = std::max(highest, v);
    }
    return bSpaceCharge && (highest - lowest) * std::fabs(dz) > PI;
}

bool IsCancelled(const CCalcOptions& options) {
    return options.m_pbCancel != nullptr && options.m_pbCancel->load(std::memory_order_relaxed);
}

// The row loop of a run over an allocated store: each resonator's kick, then
// the rows of its drift tube sampled and the state advanced between them.
// Returns RUN_CANCELLED when the flag was seen set before a row.
RunOutcome ComputeRows(const CCalcParams& params, const CModelSettings& settings,
                       CCalcResults& results, IProgressSink& progress, IStepper& stepper,
                       double* state, double* amplitudes, const CCalcOptions& options,
                       IGapDrive* pDrive) {
    const int32_t nParticles = params.m_nParticles;
    const int32_t nHarmonics = params.m_nHarmonics;
    const int32_t nPoints = params.m_nPoints;
    const int32_t nTubes = params.m_nResonators - 1;
    // Once every state value is not-a-number no later step can change it, so
    // the integration is skipped; the stored rows stay exactly the same.
    bool bStateAllNaN = false;
    // A resonator that stops a particle ((V/V0)² = 0) or turns it back (< 0)
    // leaves its velocity variable infinite or not a number.  The samples show
    // it in this tube: at once, or (a stopped particle's V/V0 of 0 is finite)
    // one row later, when its phase has become infinite.
    bool bResonatorStopped = false;
    double zStart = 0.0;
    StartBeam(nParticles, state);
    for (int32_t i = 0; i < nTubes; ++i) {
        CGapKick kick{params.m_adModulation[i], params.m_adPhase[i], 1};
        if (pDrive != nullptr)
            pDrive->DriveGap(i, state, nParticles, kick);
        ModulateBeam(nParticles, settings, kick, state);
        if (results.m_nFirstBadRow < 0 && !bResonatorStopped)
            bResonatorStopped = !IsAllFinite(state + nParticles, nParticles);
        // The accuracy of a run.  Each sampling interval, dz = length / (points
        // − 1), is one classical Runge–Kutta step (hMax = dz: DriveRK4 takes a
        // single step over an interval no longer than hMax).  The method is of
        // fourth order: the error of one step is O(dz⁵), that at the end of a
        // tube O(dz⁴), so doubling points − 1 divides it by about 16, and the
        // same set sampled more densely is also integrated more accurately.
        // Measured on the last row against 1153 points per tube (largest
        // difference of a phase): the default set (P = 0.3, Γ = 3, AM 0.4,
        // length 5) is off by 4.5e-6 rad at 10 points, 2.4e-7 at 19, and from
        // 37 points on by less than the stored float's rounding; a set with
        // strong space charge (100 particles, P = 0.5, Γ = 1, AM 0.4, length
        // 12) by 5.4e-3, 4.4e-4, 3.1e-5 and 1.9e-6 at 10, 19, 37 and 73
        // points, the ratios 12, 14 and 16 of a fourth-order method.
        const double dz = params.m_adLength[i] / (nPoints - 1);
        // The row's floats are stored already (by the stepper, with the state).
        bool bRowStored = false;
        for (int32_t p = 0; p < nPoints; ++p) {
            const double z = zStart + p * dz;
            const double zNext = zStart + (p + 1) * dz;
            const int32_t row = i * nPoints + p;
            if (IsCancelled(options))
                return RUN_CANCELLED;

            // The phases and velocities of the row, and what the state is
            // like, before the stepper samples and advances it.
            results.m_pfZ[row] = static_cast<float>(z);
            if (!bRowStored) {
                for (int32_t k = 0; k < nParticles; ++k) {
                    results.m_ppfPhase[row][k] = static_cast<float>(state[k]);
                    results.m_ppfVelocity[row][k] =
                        static_cast<float>(1.0 / (1.0 + state[nParticles + k]));
                }
            }
            const bool bFirstBadUnknown = results.m_nFirstBadRow < 0;
            const bool bStateFinite = bFirstBadUnknown && IsAllFinite(state, 2 * nParticles);
            // An all-NaN state makes its row not finite, so it is looked for
            // only from the first row that is not.
            if (!bStateAllNaN && !bStateFinite)
                bStateAllNaN = IsAllNaN(state, 2 * nParticles);

            // A particle stopped or unresolved makes this row the first that
            // is not a result; the resonator is the cause when it is the
            // first row after it.
            const bool bStopped =
                bFirstBadUnknown && IsStoppedOrUnresolved(state + nParticles, nParticles, dz,
                                                           params.m_dPlasmaFreq != 0.0);
            if (bStopped) {
                results.m_nFirstBadRow = row;
                results.m_nFirstBadTube = i;
                results.m_nBreakdownCause = bResonatorStopped || p == 0 ? BREAKDOWN_RESONATOR
                                                                        : BREAKDOWN_SPACE_CHARGE;
            }
            // A state that is still all numbers but already stopped or
            // unresolved would go on giving numbers that are no results; it is
            // marked as a state that broke down is: not-a-number from this row
            // on (z stays), so that tables, graphs and summaries end where the
            // warning says.  A state that is already not finite keeps its
            // values, as before.
            const bool bMaskRow = bStopped && bStateFinite;
            if (bMaskRow) {
                std::fill(state, state + 2 * size_t(nParticles), NOT_A_NUMBER);
                bStateAllNaN = true;
                for (int32_t k = 0; k < nParticles; ++k) {
                    results.m_ppfPhase[row][k] = static_cast<float>(NOT_A_NUMBER);
                    results.m_ppfVelocity[row][k] = static_cast<float>(NOT_A_NUMBER);
                }
            }

            const CStepInterval interval{z, zNext, dz};
            const bool bStep = p < nPoints - 1 && !bStateAllNaN;
            double outputFactor = 0.0;
            // The next row of this tube, which the stepper may store as it
            // computes it (nothing changes the state before that row).
            if (bStep) {
                stepper.SetNextRowStore(results.m_ppfPhase[row + 1].get(),
                                        results.m_ppfVelocity[row + 1].get());
            }
            stepper.SampleAndStep(state, amplitudes, &outputFactor, bStep ? &interval : nullptr);
            bRowStored = bStep && stepper.NextRowStored();

            if (bMaskRow) {
                outputFactor = NOT_A_NUMBER;
                std::fill(amplitudes, amplitudes + nHarmonics, NOT_A_NUMBER);
            }
            results.m_pfOutputFactor[row] = static_cast<float>(outputFactor);
            for (int32_t n = 0; n < nHarmonics; ++n) {
                results.m_ppfHarmonic[row][n] = static_cast<float>(amplitudes[n]);
            }
            if (bFirstBadUnknown && !bStopped &&
                !IsRowFinite(results, row, nParticles, nHarmonics)) {
                results.m_nFirstBadRow = row;
                results.m_nFirstBadTube = i;
                // Not the resonator: either the space-charge forces have driven
                // the state beyond any number, or the state is still finite and
                // only its floats (or z itself) are out of range.
                if (bResonatorStopped)
                    results.m_nBreakdownCause = BREAKDOWN_RESONATOR;
                else if (!std::isfinite(z) || bStateFinite)
                    results.m_nBreakdownCause = BREAKDOWN_NUMBER_RANGE;
                else
                    results.m_nBreakdownCause = BREAKDOWN_SPACE_CHARGE;
            }
            progress.SetPos(row);
        }
        zStart = zStart + params.m_adLength[i];
    }
    results.m_fZEnd = static_cast<float>(zStart);
    if (settings.m_bOutputGap) {
        results.m_bOutputGap = true;
        CModelSettings output = settings;
        if (pDrive != nullptr) {
            CGapKick kick{settings.m_dOutputModulation, settings.m_dOutputPhase, 1};
            pDrive->DriveGap(nTubes, state, nParticles, kick);
            output.m_dOutputModulation = kick.m_dModulation;
            output.m_dOutputPhase = kick.m_dPhase;
        }
        // An efficiency is a result only of a beam that reached the gap
        // whole (a beam stopped before it is not counted as stopped by the
        // gap) and passes it whole.
        if (results.m_nFirstBadRow < 0) {
            ComputeOutputGap(output, state, nParticles, &results.m_dEfficiency,
                             &results.m_nOutputStopped);
        }
        if (results.m_nFirstBadRow >= 0 || results.m_nOutputStopped > 0)
            results.m_dEfficiency = NOT_A_NUMBER;
    }
    return RUN_COMPLETE;
}

// A run over the allocated store `results`: the work arrays, the stepper the
// options ask for, then the rows.
RunOutcome FillResults(const CCalcParams& params, const CModelSettings& settings,
                       CCalcResults& results, IProgressSink& progress,
                       const CCalcOptions& options, IGapDrive* pDrive) {
    auto state = TryAllocateArray<double>(2 * size_t(params.m_nParticles));
    auto amplitudes = TryAllocateArray<double>(size_t(params.m_nHarmonics));
    if (!state || !amplitudes)
        return RUN_OUT_OF_MEMORY;
    // The literal one-thread algorithm only when asked for (the reference of
    // tests and benchmarks); the fast one otherwise.
    if (options.m_bLiteral) {
        CLiteralStepper literal;
        if (!literal.Init(params, options, settings))
            return RUN_OUT_OF_MEMORY;
        return ComputeRows(params, settings, results, progress, literal, state.get(),
                           amplitudes.get(), options, pDrive);
    }
    CFastStepper fast;
    if (!fast.Init(params, options, settings))
        return RUN_OUT_OF_MEMORY;
    return ComputeRows(params, settings, results, progress, fast, state.get(), amplitudes.get(),
                       options, pDrive);
}

RunOutcome ComputeRunWith(const CCalcParams& params, const CModelSettings& settings,
                          CCalcResults& results, IProgressSink& progress,
                          const CCalcOptions& options, IGapDrive* pDrive);

}  // namespace

RunOutcome RunCalculation(const CCalcParams& params, CCalcResults& results,
                          IProgressSink& progress, const CCalcOptions& options) {
    const RunOutcome outcome = ComputeRun(params, results, progress, options);
    ReportRunEnd(progress, outcome);
    return outcome;
}

RunOutcome ComputeRun(const CCalcParams& params, CCalcResults& results, IProgressSink& progress,
                      const CCalcOptions& options) {
    return ComputeRunWith(params, CModelSettings{}, results, progress, options, nullptr);
}

RunOutcome RunCalculation(const CCalcInput& input, CCalcResults& results,
                          IProgressSink& progress, const CCalcOptions& options) {
    const RunOutcome outcome = ComputeRun(input, results, progress, options);
    ReportRunEnd(progress, outcome);
    return outcome;
}

RunOutcome ComputeRun(const CCalcInput& input, CCalcResults& results, IProgressSink& progress,
                      const CCalcOptions& options) {
    return ComputeRunWith(input.m_params, input.m_settings, results, progress, options, nullptr);
}

RunOutcome ComputeRun(const CCalcInput& input, CCalcResults& results, IProgressSink& progress,
                      const CCalcOptions& options, IGapDrive& drive) {
    return ComputeRunWith(input.m_params, input.m_settings, results, progress, options, &drive);
}

void ComputeOutputGap(const CModelSettings& settings, const double* state, int32_t nParticles,
                      double* efficiency, int32_t* stopped) {
    // Each particle gives up AM·sin(φ − ψ) of e·V0 (a thin gap); the gap
    // stops it when that reaches its kinetic energy, (V/V0)² of e·V0 in the
    // classic model and (γ − 1)/(γ0 − 1) of it for the relativistic beam.
    const double gamma0Minus1 = settings.m_dGamma0 - 1.0;
    const double beta0 = std::sqrt(gamma0Minus1 * (gamma0Minus1 + 2.0)) / settings.m_dGamma0;
    double sum = 0.0;
    int32_t nStopped = 0;
    for (int32_t k = 0; k < nParticles; ++k) {
        const double given =
            settings.m_dOutputModulation * portable::Sin(state[k] - settings.m_dOutputPhase);
        const double ratio = 1.0 + state[nParticles + k];
        double kinetic = 1.0 / (ratio * ratio);
        if (settings.m_bRelativistic && gamma0Minus1 > 0.0) {
            const double betaSquared = beta0 * beta0 / (ratio * ratio);
            const double gammaSquared = 1.0 / (1.0 - betaSquared);
            kinetic = betaSquared * gammaSquared / (1.0 + std::sqrt(gammaSquared)) / gamma0Minus1;
        }
        if (!(kinetic - given > 0.0))
            ++nStopped;
        sum += given;
    }
    *efficiency = sum / nParticles;
    *stopped = nStopped;
}

namespace {

// The run proper with its settings.
RunOutcome ComputeRunWith(const CCalcParams& params, const CModelSettings& settings,
                          CCalcResults& results, IProgressSink& progress,
                          const CCalcOptions& options, IGapDrive* pDrive) {
    const int32_t nTubes = params.m_nResonators - 1;
    const bool bCancellable = options.m_pbCancel != nullptr;

    // A run that may be cancelled keeps the caller's store until its own is complete.
    CCalcResults fresh;
    CCalcResults& store = bCancellable ? fresh : results;
    FreeResults(store);
    const bool bAllocated = AllocateResults(params, store);
    progress.SetRange(0, nTubes * params.m_nPoints - 1);
    progress.SetPos(0);
    progress.SetStatusText(STATUS_RUNNING);

    RunOutcome outcome =
        bAllocated ? FillResults(params, settings, store, progress, options, pDrive)
                   : RUN_OUT_OF_MEMORY;
    // Set after the last row, the flag still keeps the old results.
    if (outcome == RUN_COMPLETE && IsCancelled(options))
        outcome = RUN_CANCELLED;
    if (outcome == RUN_CANCELLED)
        return outcome;
    if (outcome == RUN_OUT_OF_MEMORY) {
        FreeResults(results);
        results.m_bOutOfMemory = true;
    } else if (bCancellable) {
        results = std::move(fresh);
    }
    return outcome;
}

}  // namespace

void ReportRunEnd(IProgressSink& progress, RunOutcome outcome) {
    if (outcome != RUN_CANCELLED)
        progress.SetStatusText(outcome == RUN_COMPLETE ? STATUS_DONE : STATUS_OUT_OF_MEMORY);
}
