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
// run cannot obtain memory.
[[nodiscard]] bool SweepFrequency(const CTube& tube, double fLow, double fHigh, int32_t nPoints,
                                  int32_t nThreads, std::vector<CFrequencyPoint>& points,
                                  const std::atomic<bool>* pbCancel = nullptr);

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
