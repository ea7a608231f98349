#include "ResultsView.h"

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
    const RunOutcome outcome = ComputeRun(params, results, progress, options);
    if (outcome != RUN_CANCELLED) {
        receiver.SetResultsView(MakeResultsView(params, results, graphKind));
        receiver.RequestRepaint();
    }
    ReportRunEnd(progress, outcome);
    return outcome;
}
