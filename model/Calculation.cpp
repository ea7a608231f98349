#include "Calculation.h"

#include <atomic>
#include <cmath>
#include <cstddef>

#include "FastStepper.h"
#include "LiteralStepper.h"
#include "MathConstants.h"
#include "Stepper.h"
#include "TryAllocate.h"

namespace {

// The resonator at the entrance of tube nTube changes every particle's (V/V0)²
// by −AM·sin(φ − ψ); the first one also sets up the unperturbed beam.
void ModulateBeam(const CCalcParams& params, int32_t nTube, double* state) {
    const int32_t nParticles = params.m_nParticles;
    double* phase = state;
    double* velocity = state + nParticles;
    for (int32_t k = 0; k < nParticles; ++k) {
        if (nTube == 0) {
            phase[k] = TWO_PI * k / nParticles;
            velocity[k] = 0.0;
        }
        const double ratio = 1.0 + velocity[k];
        const double w = 1.0 / (ratio * ratio);
        // A negative radicand (a particle stopped or turned back) gives
        // not-a-number here; the run keeps it and reports it afterwards.
        velocity[k] = 1.0 / std::sqrt(w - params.m_adModulation[nTube] *
                                              std::sin(phase[k] - params.m_adPhase[nTube])) -
                      1.0;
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

bool IsCancelled(const CCalcOptions& options) {
    return options.m_pbCancel != nullptr && options.m_pbCancel->load(std::memory_order_relaxed);
}

// Steps 4 and 5 of the run over an allocated store: the row loop.  Returns
// RUN_CANCELLED when the flag was seen set before a row.
RunOutcome ComputeRows(const CCalcParams& params, CCalcResults& results, IProgressSink& progress,
                       IStepper& stepper, double* state, double* amplitudes,
                       const CCalcOptions& options) {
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
    for (int32_t i = 0; i < nTubes; ++i) {
        ModulateBeam(params, i, state);
        if (results.m_nFirstBadRow < 0 && !bResonatorStopped)
            bResonatorStopped = !IsAllFinite(state + nParticles, nParticles);
        const double dz = params.m_adLength[i] / (nPoints - 1);
        for (int32_t p = 0; p < nPoints; ++p) {
            const double z = zStart + p * dz;
            const double zNext = zStart + (p + 1) * dz;
            const int32_t row = i * nPoints + p;
            if (IsCancelled(options))
                return RUN_CANCELLED;

            // The phases and velocities of the row, and what the state is
            // like, before the stepper samples and advances it.
            results.m_pfZ[row] = static_cast<float>(z);
            for (int32_t k = 0; k < nParticles; ++k) {
                results.m_ppfPhase[row][k] = static_cast<float>(state[k]);
                results.m_ppfVelocity[row][k] =
                    static_cast<float>(1.0 / (1.0 + state[nParticles + k]));
            }
            const bool bFirstBadUnknown = results.m_nFirstBadRow < 0;
            const bool bStateFinite = bFirstBadUnknown && IsAllFinite(state, 2 * nParticles);
            // An all-NaN state makes its row not finite, so it is looked for
            // only from the first row that is not.
            if (!bStateAllNaN && !bStateFinite)
                bStateAllNaN = IsAllNaN(state, 2 * nParticles);

            const CStepInterval interval{z, zNext, dz};
            const bool bStep = p < nPoints - 1 && !bStateAllNaN;
            double outputFactor = 0.0;
            stepper.SampleAndStep(state, amplitudes, &outputFactor, bStep ? &interval : nullptr);

            results.m_pfOutputFactor[row] = static_cast<float>(outputFactor);
            for (int32_t n = 0; n < nHarmonics; ++n) {
                results.m_ppfHarmonic[row][n] = static_cast<float>(amplitudes[n]);
            }
            if (bFirstBadUnknown && !IsRowFinite(results, row, nParticles, nHarmonics)) {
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
    return RUN_COMPLETE;
}

// Steps 3 to 5 over the allocated store `results`: the stepper the options
// ask for, the work arrays, the rows.
RunOutcome FillResults(const CCalcInput& input, CCalcResults& results, IProgressSink& progress,
                       const CCalcOptions& options) {
    const CCalcParams& params = input.m_params;
    auto state = TryAllocateArray<double>(2 * size_t(params.m_nParticles));
    auto amplitudes = TryAllocateArray<double>(size_t(params.m_nHarmonics));
    if (!state || !amplitudes)
        return RUN_OUT_OF_MEMORY;
    // The literal one-thread algorithm only when asked for (the reference of
    // tests and benchmarks); the fast one otherwise.
    if (options.m_bLiteral) {
        CLiteralStepper literal;
        if (!literal.Init(params, input.m_settings))
            return RUN_OUT_OF_MEMORY;
        return ComputeRows(params, results, progress, literal, state.get(), amplitudes.get(),
                           options);
    }
    CFastStepper fast;
    if (!fast.Init(params, options, input.m_settings))
        return RUN_OUT_OF_MEMORY;
    return ComputeRows(params, results, progress, fast, state.get(), amplitudes.get(), options);
}

}  // namespace

RunOutcome RunCalculation(const CCalcInput& input, CCalcResults& results,
                          IProgressSink& progress, const CCalcOptions& options) {
    const RunOutcome outcome = ComputeRun(input, results, progress, options);
    ReportRunEnd(progress, outcome);
    return outcome;
}

RunOutcome RunCalculation(const CCalcParams& params, CCalcResults& results,
                          IProgressSink& progress, const CCalcOptions& options) {
    return RunCalculation(CCalcInput{params, CModelSettings{}}, results, progress, options);
}

RunOutcome ComputeRun(const CCalcInput& input, CCalcResults& results, IProgressSink& progress,
                      const CCalcOptions& options) {
    const CCalcParams& params = input.m_params;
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
        bAllocated ? FillResults(input, store, progress, options) : RUN_OUT_OF_MEMORY;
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

void ReportRunEnd(IProgressSink& progress, RunOutcome outcome) {
    if (outcome != RUN_CANCELLED)
        progress.SetStatusText(outcome == RUN_COMPLETE ? STATUS_DONE : STATUS_OUT_OF_MEMORY);
}
