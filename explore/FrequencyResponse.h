#pragma once
// The frequency response of a tube with cavities given by their impedance:
// the drive frequency swept, each point a whole run of the tube with every
// gap voltage from the beam (model/BeamLoading.h), the points spread over
// threads.  Results do not depend on the thread count.

#include <atomic>
#include <cstdint>
#include <vector>

#include "model/BeamLoading.h"

struct CFrequencyPoint {
    double m_dFrequency = 0.0;    // drive frequency (Hz)
    double m_dGainDb = 0.0;       // 10·lg(P_load/P_drive) (dB); NaN when undefined
    double m_dOutputPower = 0.0;  // power to the load (W)
    double m_dEfficiency = 0.0;   // P_load/(I0·V0)
    double m_dElectronicEfficiency = 0.0;
    bool m_bBroken = false;       // particles stopped or turned back at this frequency
};

// nPoints (≥ 1) drive frequencies evenly from fLow to fHigh (Hz; fLow alone
// when nPoints is 1) on nThreads threads (0: every core, each run on one).
// A set cancel flag stops between points: false, points done are kept in
// order with the rest left at their frequency and NaN.  False also when a
// run cannot obtain memory.  A progress sink, when given, hears the range
// 0 … nPoints and the status text "Расчет" on the calling thread, then the
// count of points done after each point, one call at a time from whichever
// thread finished it.
[[nodiscard]] bool SweepFrequency(const CTube& tube, double fLow, double fHigh, int32_t nPoints,
                                  int32_t nThreads, std::vector<CFrequencyPoint>& points,
                                  const std::atomic<bool>* pbCancel = nullptr,
                                  IProgressSink* progress = nullptr);

// Whether the tube has a frequency response: its input cavity is given by its
// impedance and driven, and its last cavity is a loaded output gap.
bool HasFrequencyResponse(const CTube& tube);

// The points a response has unless the user asks for others.
inline constexpr int32_t DEFAULT_RESPONSE_POINTS = 101;

// The sweep's range unless the user gives one (Hz): around the drive
// frequency and the resonances of the cavities tuned near it (harmonic
// cavities aside), widened on each side by twice the narrowest of their
// half-power widths f_res/Q, so that the narrowest cavity's response is
// seen down to about −12 dB:
//     fLow  = min(f, f_res,k) − 2·min_k(f_res,k/Q_k),
//     fHigh = max(f, f_res,k) + 2·min_k(f_res,k/Q_k).
void DefaultResponseRange(const CTube& tube, double* fLow, double* fHigh);

// What a response gives: the largest gain and its frequency, and the −1 dB
// bandwidth, the width of the band around that peak in which the gain stays
// within 1 dB of it (edges by linear interpolation between points; the
// sweep's end when the band reaches it, m_bBandOpen then set).
struct CResponseFigures {
    double m_dPeakGainDb = 0.0;
    double m_dPeakFrequency = 0.0;    // Hz
    double m_dBandwidth = 0.0;        // Hz
    double m_dLowEdge = 0.0;          // Hz
    double m_dHighEdge = 0.0;         // Hz
    double m_dPeakOutputPower = 0.0;  // W
    bool m_bBandOpen = false;
    bool m_bValid = false;            // some point has a finite gain
};
CResponseFigures AnalyseResponse(const std::vector<CFrequencyPoint>& points, double dropDb = 1.0);
