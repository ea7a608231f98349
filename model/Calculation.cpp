#include "Calculation.h"

#include <cmath>
#include <atomic>
#include <cstddef>
#include <new>

#include "FastCalculation.h"
#include "NumberText.h"
#include "RungeKutta.h"

namespace {

constexpr double TWO_PI = 6.283185307179586;
constexpr double PI = 3.141592653589793;

// Every array of the model is obtained here, so that a shortage of memory
// shows as an empty pointer instead of an exception.
template <class T>
std::unique_ptr<T[]> TryAllocateArray(size_t nCount) {
    return std::unique_ptr<T[]>(new (std::nothrow) T[nCount]);
}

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

// Steps 4 and 5 of the run over an allocated store.  Returns RUN_OUT_OF_MEMORY
// when the integrator could not obtain its work memory, RUN_CANCELLED when
// the flag was seen set before a row.
RunOutcome ComputeRows(const CCalcParams& params, CCalcResults& results, IProgressSink& progress,
                       double* state, double* amplitudes, CFastCalculation* fast,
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
            double outputFactor = 0.0;
            if (fast != nullptr)
                fast->ComputeHarmonics(state, amplitudes, &outputFactor);
            else
                ComputeHarmonics(state, nParticles, nHarmonics, amplitudes, &outputFactor);

            results.m_pfZ[row] = static_cast<float>(z);
            results.m_pfOutputFactor[row] = static_cast<float>(outputFactor);
            for (int32_t k = 0; k < nParticles; ++k) {
                results.m_ppfPhase[row][k] = static_cast<float>(state[k]);
                results.m_ppfVelocity[row][k] =
                    static_cast<float>(1.0 / (1.0 + state[nParticles + k]));
            }
            for (int32_t n = 0; n < nHarmonics; ++n) {
                results.m_ppfHarmonic[row][n] = static_cast<float>(amplitudes[n]);
            }
            if (results.m_nFirstBadRow < 0 && !IsRowFinite(results, row, nParticles, nHarmonics)) {
                results.m_nFirstBadRow = row;
                results.m_nFirstBadTube = i;
                // Not the resonator: either the space-charge forces have driven
                // the state beyond any number, or the state is still finite and
                // only its floats (or z itself) are out of range.
                if (bResonatorStopped)
                    results.m_nBreakdownCause = BREAKDOWN_RESONATOR;
                else if (!std::isfinite(z) || IsAllFinite(state, 2 * nParticles))
                    results.m_nBreakdownCause = BREAKDOWN_NUMBER_RANGE;
                else
                    results.m_nBreakdownCause = BREAKDOWN_SPACE_CHARGE;
            }

            if (p < nPoints - 1) {
                if (results.m_nFirstBadRow >= 0 && !bStateAllNaN) {
                    bStateAllNaN = IsAllNaN(state, 2 * nParticles);
                }
                if (!bStateAllNaN) {
                    if (fast != nullptr)
                        fast->IntegrateRK4(z, zNext, dz, state);
                    else if (!IntegrateRK4(params, z, zNext, dz, 2 * nParticles, state))
                        return RUN_OUT_OF_MEMORY;
                }
            }
            progress.SetPos(row);
        }
        zStart = zStart + params.m_adLength[i];
    }
    results.m_fZEnd = static_cast<float>(zStart);
    return RUN_COMPLETE;
}

// Steps 3 to 5 over the allocated store `results`: the work arrays, the rows.
RunOutcome FillResults(const CCalcParams& params, CCalcResults& results, IProgressSink& progress,
                       const CCalcOptions& options) {
    auto state = TryAllocateArray<double>(2 * size_t(params.m_nParticles));
    auto amplitudes = TryAllocateArray<double>(size_t(params.m_nHarmonics));
    if (!state || !amplitudes)
        return RUN_OUT_OF_MEMORY;
    // The literal one-thread algorithm only when asked for (the reference of
    // tests and benchmarks); the fast path otherwise.
    // TODO: SPACE_CHARGE_TRAIN computes as SPACE_CHARGE_PERIOD until the
    // pair sums with the images of the neighbouring periods exist.
    if (options.m_bLiteral) {
        return ComputeRows(params, results, progress, state.get(), amplitudes.get(), nullptr,
                           options);
    }
    CFastCalculation fast;
    if (!fast.Init(params, CalculationThreads(options)))
        return RUN_OUT_OF_MEMORY;
    return ComputeRows(params, results, progress, state.get(), amplitudes.get(), &fast, options);
}


}  // namespace

void FreeResults(CCalcResults& results) {
    // unique_ptr releases each row with its array of rows.
    results.m_ppfPhase.reset();
    results.m_ppfHarmonic.reset();
    results.m_pfZ.reset();
    results.m_pfOutputFactor.reset();
    results.m_ppfVelocity.reset();
    results.m_nRows = 0;
    results.m_fZEnd = 0.0f;
    results.m_nFirstBadTube = -1;
    results.m_nFirstBadRow = -1;
    results.m_nBreakdownCause = BREAKDOWN_NONE;
    results.m_bOutOfMemory = false;
}

bool AllocateResults(const CCalcParams& params, CCalcResults& results) {
    FreeResults(results);
    const int64_t nRows = int64_t{params.m_nResonators - 1} * params.m_nPoints;
    const bool bSizesValid =
        nRows >= 0 && nRows <= INT32_MAX && params.m_nParticles >= 0 && params.m_nHarmonics >= 0;
    bool bComplete = false;
    if (bSizesValid) {
        const auto nRowCount = static_cast<size_t>(nRows);
        results.m_nRows = static_cast<int32_t>(nRows);
        results.m_pfZ = TryAllocateArray<float>(nRowCount);
        results.m_pfOutputFactor = TryAllocateArray<float>(nRowCount);
        results.m_ppfPhase = TryAllocateArray<FloatRow>(nRowCount);
        results.m_ppfVelocity = TryAllocateArray<FloatRow>(nRowCount);
        results.m_ppfHarmonic = TryAllocateArray<FloatRow>(nRowCount);
        bComplete = results.m_pfZ && results.m_pfOutputFactor && results.m_ppfPhase &&
                    results.m_ppfVelocity && results.m_ppfHarmonic;
        for (size_t row = 0; bComplete && row < nRowCount; ++row) {
            results.m_ppfPhase[row] = TryAllocateArray<float>(size_t(params.m_nParticles));
            results.m_ppfVelocity[row] = TryAllocateArray<float>(size_t(params.m_nParticles));
            results.m_ppfHarmonic[row] = TryAllocateArray<float>(size_t(params.m_nHarmonics));
            bComplete =
                results.m_ppfPhase[row] && results.m_ppfVelocity[row] && results.m_ppfHarmonic[row];
        }
    }
    if (!bComplete) {
        FreeResults(results);
        results.m_bOutOfMemory = true;
    }
    return bComplete;
}

CResultsView MakeResultsView(const CCalcParams& params, const CCalcResults& results,
                             GraphKind graphKind) {
    CResultsView view;
    view.m_nParticles = params.m_nParticles;
    view.m_nHarmonics = params.m_nHarmonics;
    view.m_nRows = results.m_nRows;
    view.m_nResonators = params.m_nResonators;
    view.m_nGraphKind = graphKind;
    view.m_pfZ = results.m_pfZ.get();
    view.m_ppfPhase = results.m_ppfPhase.get();
    view.m_ppfVelocity = results.m_ppfVelocity.get();
    view.m_ppfHarmonic = results.m_ppfHarmonic.get();
    view.m_pfOutputFactor = results.m_pfOutputFactor.get();
    view.m_fZEnd = results.m_fZEnd;
    view.m_pdLength = params.m_adLength;
    return view;
}

void RunCalculation(const CCalcParams& params, CCalcResults& results, IProgressSink& progress,
                    GraphKind graphKind, IResultsReceiver& receiver) {
    (void)RunCalculation(params, results, progress, graphKind, receiver, CCalcOptions{});
}

RunOutcome RunCalculation(const CCalcParams& params, CCalcResults& results,
                          IProgressSink& progress, GraphKind graphKind,
                          IResultsReceiver& receiver, const CCalcOptions& options) {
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
        bAllocated ? FillResults(params, store, progress, options) : RUN_OUT_OF_MEMORY;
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

    receiver.SetResultsView(MakeResultsView(params, results, graphKind));
    receiver.RequestRepaint();
    progress.SetStatusText(outcome == RUN_COMPLETE ? STATUS_DONE : STATUS_OUT_OF_MEMORY);
    return outcome;
}

void ComputeHarmonics(const double* state, int32_t nParticles, int32_t nHarmonics,
                      double* amplitudes, double* outputFactor) {
    const double* phase = state;
    for (int32_t n = 1; n <= nHarmonics; ++n) {
        double c = 0.0;
        double s = 0.0;
        for (int32_t j = 0; j < nParticles; ++j) {
            c += std::cos(n * phase[j]);
            s += std::sin(n * phase[j]);
        }
        amplitudes[n - 1] = 2.0 * std::sqrt(s * s + c * c) / nParticles;
    }
    *outputFactor = ComputeOutputFactor(state, nParticles, amplitudes[0]);
}

double ComputeOutputFactor(const double* state, int32_t nParticles, double firstAmplitude) {
    const double* velocity = state + nParticles;
    double sumRatio = 0.0;
    double sumRatioSquared = 0.0;
    double vMax = velocity[0];
    for (int32_t j = 0; j < nParticles; ++j) {
        const double u = 1.0 / (1.0 + velocity[j]);
        sumRatio += u;
        sumRatioSquared += u * u;
        if (velocity[j] > vMax)
            vMax = velocity[j];
    }
    if (1.0 - sumRatioSquared / nParticles == 0.0)
        return 0.0;
    return firstAmplitude * 0.5 * (1.0 / (1.0 + vMax)) / (sumRatio / nParticles);
}

void ComputeDerivatives(const CCalcParams& params, const double* y, double* derivative) {
    const int32_t nParticles = params.m_nParticles;
    const double plasmaSquared = params.m_dPlasmaFreq * params.m_dPlasmaFreq;
    const double decay = params.m_dCoulombDecay;
    for (int32_t i = 0; i < nParticles; ++i) {
        derivative[i] = y[nParticles + i];
        double sum = 0.0;
        for (int32_t j = 0; j < nParticles; ++j) {
            if (j == i)
                continue;
            const double d = (y[j] - y[i]) / (1.0 + y[nParticles + j]);
            // A product, not a branch: not-a-number in d must reach the sum.
            const double sign = d > 0.0 ? 1.0 : (d < 0.0 ? -1.0 : 0.0);
            sum += sign * std::exp(-decay * std::fabs(d));
        }
        const double ratio = 1.0 + y[nParticles + i];
        const double cube = ratio * ratio * ratio;
        derivative[nParticles + i] = cube * sum * plasmaSquared * (-PI) / nParticles;
    }
}

bool IntegrateRK4(const CCalcParams& params, double z1, double z2, double hMax, int32_t n,
                  double* y) {
    const auto nCount = size_t(n);
    auto k = TryAllocateArray<double>(nCount);
    auto y0 = TryAllocateArray<double>(nCount);
    auto acc = TryAllocateArray<double>(nCount);
    if (!k || !y0 || !acc)
        return false;
    StepRK4([&params](const double* state,
                      double* derivative) { ComputeDerivatives(params, state, derivative); },
            z1, z2, hMax, nCount, y, k.get(), y0.get(), acc.get());
    return true;
}

std::string DescribeBreakdownRu(const CCalcParams& /*params*/, const CCalcResults& results) {
    if (results.m_bOutOfMemory) {
        return "Недостаточно памяти для расчета: результаты не получены";
    }
    const int32_t nRow = results.m_nFirstBadRow;
    if (nRow < 0 || !results.m_pfZ)
        return {};
    // The z up to which the results hold: that of the last row whose samples
    // are all finite (row 0 always is), which for a resonator is its place.
    const double z = double(results.m_pfZ[nRow > 0 ? nRow - 1 : 0]);
    const int nTube = results.m_nFirstBadTube + 1;
    switch (results.m_nBreakdownCause) {
        case BREAKDOWN_RESONATOR:
            return FormatPrintf(
                "Резонатор %d останавливает частицы: результаты после z = %.2f не определены",
                nTube, z);
        case BREAKDOWN_SPACE_CHARGE:
            return FormatPrintf(
                "Кулоновские силы останавливают частицы в трубе дрейфа %d: результаты после z = "
                "%.2f не определены",
                nTube, z);
        case BREAKDOWN_NONE:
        case BREAKDOWN_NUMBER_RANGE:
            break;
    }
    return FormatPrintf(
        "Значения выходят за пределы представимых чисел в трубе дрейфа %d: результаты после z = "
        "%.6g не определены",
        nTube, z);
}
