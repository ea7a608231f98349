#pragma once
// What the graphs draw from: the kind of graph, the view of a run's results,
// who is handed that view, and the run that hands it over at its end (the
// graph window's run; the model's own run, model/Calculation.h, only fills
// the results and reports progress).

#include <cstdint>

#include "model/CalcOptions.h"
#include "model/CalcParams.h"
#include "model/Calculation.h"

// The kinds of graph, numbered as the entries of their table (GraphKinds.h).
enum GraphKind : int32_t {
    GRAPH_PHASE = 0,      // phase trajectories
    GRAPH_VELOCITY = 1,   // velocity distribution
    GRAPH_HARMONICS = 2,  // beam current harmonics
    GRAPH_KIND_COUNT      // the number of kinds
};

// Non-owning copy of counts and pointers that the graph window draws from.
struct CResultsView {
    int32_t m_nParticles = 0;
    int32_t m_nHarmonics = 0;
    int32_t m_nRows = 0;
    int32_t m_nResonators = 0;
    int32_t m_nGraphKind = GRAPH_PHASE;
    const float* m_pfZ = nullptr;
    const FloatRow* m_ppfPhase = nullptr;
    const FloatRow* m_ppfVelocity = nullptr;
    const FloatRow* m_ppfHarmonic = nullptr;
    const float* m_pfOutputFactor = nullptr;
    float m_fZEnd = 0.0f;
    const double* m_pdLength = nullptr;  // the live m_adLength table of the parameter set
};

// Who receives the results view at the end of a run (the graph window).
class IResultsReceiver {
public:
    virtual void SetResultsView(const CResultsView& view) = 0;
    // Repaint the whole area with the background erased.
    virtual void RequestRepaint() = 0;

protected:
    ~IResultsReceiver() = default;
};

// The view of the results for a graph kind, as the end of a run and the main
// window's ShowGraph hand it over (m_fZEnd is the results' own).
CResultsView MakeResultsView(const CCalcParams& params, const CCalcResults& results,
                             GraphKind graphKind);

// The model's run, then the view of its results for the graph kind handed to
// the receiver with a repaint, then the closing status text ("Готово").  A
// cancelled run calls no receiver and leaves the status text to the caller;
// after a run that could not obtain memory the receiver gets the empty view.
void RunCalculation(const CCalcParams& params, CCalcResults& results, IProgressSink& progress,
                    GraphKind graphKind, IResultsReceiver& receiver);
RunOutcome RunCalculation(const CCalcParams& params, CCalcResults& results,
                          IProgressSink& progress, GraphKind graphKind,
                          IResultsReceiver& receiver, const CCalcOptions& options);
