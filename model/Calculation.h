#pragma once
// One calculation run: the result store, the progress sink and the run
// itself.  The run (Calculation.cpp) keeps the row loop; the algorithms that
// sample and advance the state are its steppers (Stepper.h).  What the graphs
// draw from, and who is handed it at the end of a run, is graphs/ResultsView.h.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "CalcOptions.h"
#include "CalcParams.h"
#include "ModelSettings.h"
#include "i18n/Translate.h"

// Status texts of a run: from its start, at its end, and at the end of a run
// that could not obtain memory (the store is then empty).
inline constexpr std::string_view STATUS_RUNNING = TrNoop("Расчет");
inline constexpr std::string_view STATUS_DONE = TrNoop("Готово");
inline constexpr std::string_view STATUS_OUT_OF_MEMORY = TrNoop("Недостаточно памяти");

// Why the samples of a run stop being finite numbers.
enum BreakdownCause : int32_t {
    BREAKDOWN_NONE = 0,          // every sample is finite
    BREAKDOWN_RESONATOR = 1,     // the resonator at the entrance of the tube stops or turns back
                                 // particles: (V/V0)² after it is 0 or negative
    BREAKDOWN_SPACE_CHARGE = 2,  // inside the tube the space-charge forces stop particles
    BREAKDOWN_NUMBER_RANGE = 3,  // the values leave the range of floats (tubes of about 1e38)
};

// One separately allocated row of floats.
using FloatRow = std::unique_ptr<float[]>;

// Results of the last run, row = drift tube × m_nPoints + point.  Every value is
// computed in double and stored as the nearest float.  Arrays are empty (null)
// until the first run and after an allocation failure.
struct CCalcResults {
    int32_t m_nRows = 0;                        // (m_nResonators − 1) × m_nPoints at allocation
    std::unique_ptr<FloatRow[]> m_ppfPhase;     // [row][particle], phase (radians)
    std::unique_ptr<FloatRow[]> m_ppfHarmonic;  // [row][harmonic − 1], I_n/I_0
    std::unique_ptr<float[]> m_pfZ;             // [row], z (relative units)
    std::unique_ptr<float[]> m_pfOutputFactor;  // [row]
    std::unique_ptr<FloatRow[]> m_ppfVelocity;  // [row][particle], V/V0
    float m_fZEnd = 0.0f;  // sum of the used tube lengths (relative units of z)

    // Not-a-number bookkeeping: the first drift tube (0-based) and row whose
    // samples are not all finite, −1 when every sample is finite.
    int32_t m_nFirstBadTube = -1;
    int32_t m_nFirstBadRow = -1;
    BreakdownCause m_nBreakdownCause = BREAKDOWN_NONE;  // what made that row not finite
    // The last AllocateResults could not obtain memory; the store is empty.
    bool m_bOutOfMemory = false;
    // The output gap (CModelSettings::m_bOutputGap) after the last row: the
    // electronic efficiency, the kinetic energy the particles give up in it
    // over the beam's (I0·V0); not-a-number when a row is no result
    // (m_nFirstBadRow ≥ 0) or the gap stops a particle.  m_nOutputStopped
    // counts the particles the gap stops or turns back: a run with any is
    // infeasible.
    bool m_bOutputGap = false;
    double m_dEfficiency = 0.0;
    int32_t m_nOutputStopped = 0;
};

// Where a run reports its progress: the main window's progress bar and status
// text, the batch program's progress line, or a test's recorder.
class IProgressSink {
public:
    virtual void SetRange(int32_t nLow, int32_t nHigh) = 0;
    virtual void SetPos(int32_t nPos) = 0;
    virtual void SetStatusText(std::string_view textUtf8) = 0;

protected:
    ~IProgressSink() = default;
};

// A sink that reports nothing: for runs whose progress no one watches (the
// runs of a sweep or an optimisation, the batch program's quiet runs).
class CSilentProgress final : public IProgressSink {
public:
    void SetRange(int32_t, int32_t) override {}
    void SetPos(int32_t) override {}
    void SetStatusText(std::string_view) override {}
};

// Releases every array; the store becomes empty.
void FreeResults(CCalcResults& results);
// Allocates the store for the parameter set with its exact sizes.  Returns
// false, leaving an empty store and m_bOutOfMemory set, when memory is short.
bool AllocateResults(const CCalcParams& params, CCalcResults& results);

// The whole run for a parameter set within the limits (CheckParamLimits) with
// the given options; safe on any thread, and runs on different threads (each
// with its own results and sink) may overlap.  Progress is reported on the
// calling thread: the range over the rows, "Расчет", the position after each
// row, and at the end "Готово" (or the out-of-memory text).  Without a cancel
// flag the run frees, allocates and fills `results` in place.  With one it
// fills a store of its own and moves it into `results` only when complete: a
// cancelled run (RUN_CANCELLED) leaves `results` as they were and leaves the
// status text to the caller.  A run that cannot obtain memory empties
// `results`.  The set's model settings (ModelSettings.h: the space-charge
// model, the relativistic beam, the output gap) choose the physics; default
// settings run exactly as the set alone.
RunOutcome RunCalculation(const CCalcInput& input, CCalcResults& results,
                          IProgressSink& progress, const CCalcOptions& options = {});
// The same with the default settings: the classic model.
RunOutcome RunCalculation(const CCalcParams& params, CCalcResults& results,
                          IProgressSink& progress, const CCalcOptions& options = {});

// The kick of one gap: the change of each particle's kinetic energy is
// −AM·e·V0·sin(n·(φ − ψ)).
struct CGapKick {
    double m_dModulation = 0.0;  // AM = M·V/V0
    double m_dPhase = 0.0;       // ψ (radians)
    int32_t m_nHarmonic = 1;     // n: 1, or 2 … 3 for a cavity tuned near that harmonic
};

// Gap voltages set from the beam as it arrives at each gap (beam-loaded
// cavities, model/BeamLoading.h).  The beam moves forward only, so the kick
// of gap k depends on the kicks before it alone and one pass in beam order
// computes every voltage.
class IGapDrive {
public:
    // Before resonator nResonator (0-based) kicks the beam, and with
    // nResonator = resonators − 1 before the output gap (when the settings
    // have one), with the state as it arrives there (nParticles phases, then
    // the velocity variables).  kick holds the set's AM and phase on entry
    // (the settings' for the output gap, harmonic 1); the drive may change
    // them.  The output gap is always at the fundamental.
    virtual void DriveGap(int32_t nResonator, const double* state, int32_t nParticles,
                          CGapKick& kick) = 0;

protected:
    ~IGapDrive() = default;
};

// The run of a set whose gaps the drive sets.
RunOutcome ComputeRun(const CCalcInput& input, CCalcResults& results, IProgressSink& progress,
                      const CCalcOptions& options, IGapDrive& drive);

// The output gap on a state (phases, then velocity variables, N particles):
// the efficiency AM·⟨sin(φ − ψ)⟩ (docs/physics.md, "The output gap") and the
// number of particles whose kinetic energy it leaves at 0 or below.
void ComputeOutputGap(const CModelSettings& settings, const double* state, int32_t nParticles,
                      double* efficiency, int32_t* stopped);

// A Russian warning for a run whose output gap stops or turns back particles,
// empty otherwise: "Выходной резонатор 3 останавливает частицы (2 из 48): КПД не определен".
std::string DescribeOutputGapRu(const CCalcParams& params, const CCalcResults& results);

// The same run in two halves, for a front end that shows the results before
// the status says the run is over: ComputeRun is the run without its closing
// status text, ReportRunEnd sets that text for its outcome (none for a
// cancelled run).
RunOutcome ComputeRun(const CCalcInput& input, CCalcResults& results, IProgressSink& progress,
                      const CCalcOptions& options);
RunOutcome ComputeRun(const CCalcParams& params, CCalcResults& results, IProgressSink& progress,
                      const CCalcOptions& options);
void ReportRunEnd(IProgressSink& progress, RunOutcome outcome);

// A Russian warning for a run whose results hold not-a-number, empty when they
// do not.  It names the cause and the last z whose samples are all finite:
// "Резонатор 6 останавливает частицы: результаты после z = 25.00 не определены",
// "Кулоновские силы останавливают частицы в трубе дрейфа 1: результаты после z = 0.69 не
// определены".  After a run that could not obtain memory it is the out-of-memory report.
std::string DescribeBreakdownRu(const CCalcResults& results);
