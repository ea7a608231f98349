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
    GRAPH_FREQUENCY = 3,  // frequency response of a tube with loaded cavities
    GRAPH_KIND_COUNT      // the number of kinds
};

// The physical scales of a tube's results, for axes and readouts in SI units
// instead of the normalised ones.  The results stay normalised; only the
// numbers written on the axes and read out are scaled, so a picture in SI
// units has every curve on the pixels of the normalised one.
struct CViewUnits {
    bool m_bSI = false;          // label z in metres and currents in amperes
    double m_dMetresPerZ = 1.0;  // 1/βe: metres per relative unit of z
    double m_dAmperes = 1.0;     // I0: amperes per I/I0
    // The unit the currents are written in: amperes, or milliamperes for a
    // beam below 1 A (so that its labels need no third decimal).
    double m_dCurrentUnit = 1.0;      // amperes per unit written
    const char* m_szCurrentUnit = "А";  // UTF-8
};

// A tube's frequency response as the graph of kind GRAPH_FREQUENCY draws it
// (non-owning): the swept drive frequencies with the gain and the output power
// at each, and the −1 dB band around the largest gain.
struct CResponseView {
    int32_t m_nPoints = 0;
    const double* m_pdFrequency = nullptr;    // Hz, increasing
    const double* m_pdGainDb = nullptr;       // dB; not a number where undefined
    const double* m_pdOutputPower = nullptr;  // W; not a number where undefined
    bool m_bBand = false;     // the band below is known
    double m_dLowEdge = 0;    // Hz
    double m_dHighEdge = 0;   // Hz
    double m_dPeakGainDb = 0;  // dB
};

struct CResultsSI;

// The run a view was made from, with a tube's SI columns (files/ResultsTable.h),
// for the rows copied as CSV in the table's columns; none (null) by default,
// when the copied rows have the normalised columns of the view alone.
struct CTableSource {
    const CCalcParams* m_pParams = nullptr;
    const CCalcResults* m_pResults = nullptr;
    const CResultsSI* m_pSI = nullptr;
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
    CViewUnits m_units;                  // normalised unless a tube's SI view is chosen
    CResponseView m_response;            // GRAPH_FREQUENCY's data; none by default
    CTableSource m_table;                // a tube's run for the copied rows; none by default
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
