#include "FrequencyResponse.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <thread>

namespace {

constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();

double PointFrequency(double fLow, double fHigh, int32_t nPoints, int32_t index) {
    return nPoints == 1 ? fLow : fLow + (fHigh - fLow) * index / (nPoints - 1);
}

}  // namespace

bool SweepFrequency(const CTube& tube, double fLow, double fHigh, int32_t nPoints,
                    int32_t nThreads, std::vector<CFrequencyPoint>& points,
                    const std::atomic<bool>* pbCancel, IProgressSink* progress) {
    points.assign(size_t(std::max(nPoints, 0)), CFrequencyPoint{});
    for (int32_t i = 0; i < nPoints; ++i) {
        points[size_t(i)].m_dFrequency = PointFrequency(fLow, fHigh, nPoints, i);
        points[size_t(i)].m_dGainDb = points[size_t(i)].m_dOutputPower = NOT_A_NUMBER;
        points[size_t(i)].m_dEfficiency = points[size_t(i)].m_dElectronicEfficiency = NOT_A_NUMBER;
    }
    if (nThreads <= 0)
        nThreads = int32_t(std::max(1u, std::thread::hardware_concurrency()));
    nThreads = std::min(nThreads, std::max(nPoints, 1));
    std::atomic<int32_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex progressLock;  // the sink is told one point at a time
    int32_t nDone = 0;
    if (progress != nullptr) {
        progress->SetRange(0, std::max(nPoints, 1));
        progress->SetStatusText(STATUS_RUNNING);
        progress->SetPos(0);
    }
    const auto work = [&] {
        CCalcResults results;
        CTubeReport report;
        CSilentProgress quiet;
        CCalcOptions options;
        options.m_nThreads = 1;
        for (;;) {
            if (pbCancel != nullptr && pbCancel->load(std::memory_order_relaxed))
                return;
            const int32_t i = next.fetch_add(1);
            if (i >= nPoints)
                return;
            CTube at = tube;
            at.m_dFrequency = points[size_t(i)].m_dFrequency;
            if (RunTube(at, results, report, quiet, options) != RUN_COMPLETE) {
                failed = true;
                return;
            }
            CFrequencyPoint& point = points[size_t(i)];
            point.m_bBroken = report.m_bBroken;
            point.m_dGainDb = report.m_dGainDb;
            point.m_dOutputPower = report.m_dOutputPower;
            point.m_dEfficiency = report.m_dEfficiency;
            point.m_dElectronicEfficiency = report.m_dElectronicEfficiency;
            if (progress != nullptr) {
                const std::lock_guard<std::mutex> hold(progressLock);
                progress->SetPos(++nDone);
            }
        }
    };
    std::vector<std::thread> threads;
    for (int32_t t = 1; t < nThreads; ++t)
        threads.emplace_back(work);
    work();
    for (std::thread& thread : threads)
        thread.join();
    const bool bCancelled = pbCancel != nullptr && pbCancel->load(std::memory_order_relaxed);
    return !failed && !bCancelled;
}

bool HasFrequencyResponse(const CTube& tube) {
    if (tube.m_cavities.size() < 2)
        return false;
    const CTubeCavity& input = tube.m_cavities.front();
    const CTubeCavity& output = tube.m_cavities.back();
    return input.m_bLoaded && input.m_dDrivePower > 0 && output.m_bLoaded && output.m_bOutput;
}

void DefaultResponseRange(const CTube& tube, double* fLow, double* fHigh) {
    double lo = tube.m_dFrequency, hi = tube.m_dFrequency;
    double narrowest = INFINITY;
    for (const CTubeCavity& cavity : tube.m_cavities) {
        if (!cavity.m_bLoaded || cavity.m_nHarmonic != 1 || !(cavity.m_dQ > 0) ||
            !(cavity.m_dResonance > 0))
            continue;
        lo = std::min(lo, cavity.m_dResonance);
        hi = std::max(hi, cavity.m_dResonance);
        narrowest = std::min(narrowest, cavity.m_dResonance / cavity.m_dQ);
    }
    // Without a tuned cavity: ±1 % of the drive frequency.
    const double wing = std::isfinite(narrowest) ? 2.0 * narrowest : 0.01 * tube.m_dFrequency;
    *fLow = std::max(lo - wing, 0.5 * lo);
    *fHigh = hi + wing;
}

CResponseFigures AnalyseResponse(const std::vector<CFrequencyPoint>& points, double dropDb) {
    CResponseFigures figures;
    int32_t best = -1;
    for (size_t i = 0; i < points.size(); ++i) {
        if (std::isfinite(points[i].m_dGainDb) &&
            (best < 0 || points[i].m_dGainDb > points[size_t(best)].m_dGainDb))
            best = int32_t(i);
    }
    if (best < 0)
        return figures;
    figures.m_bValid = true;
    const CFrequencyPoint& peak = points[size_t(best)];
    figures.m_dPeakGainDb = peak.m_dGainDb;
    figures.m_dPeakFrequency = peak.m_dFrequency;
    figures.m_dPeakOutputPower = peak.m_dOutputPower;
    const double level = peak.m_dGainDb - dropDb;
    // Walk out from the peak to the first point below the level (or not
    // finite), and interpolate the crossing.
    const auto edge = [&](int32_t step) {
        int32_t i = best;
        while (i + step >= 0 && i + step < int32_t(points.size()) &&
               std::isfinite(points[size_t(i + step)].m_dGainDb) &&
               points[size_t(i + step)].m_dGainDb >= level)
            i += step;
        const int32_t out = i + step;
        if (out < 0 || out >= int32_t(points.size())) {
            figures.m_bBandOpen = true;
            return points[size_t(i)].m_dFrequency;
        }
        const CFrequencyPoint& in = points[size_t(i)];
        const CFrequencyPoint& below = points[size_t(out)];
        if (!std::isfinite(below.m_dGainDb))
            return in.m_dFrequency;
        const double t = (in.m_dGainDb - level) / (in.m_dGainDb - below.m_dGainDb);
        return in.m_dFrequency + t * (below.m_dFrequency - in.m_dFrequency);
    };
    figures.m_dLowEdge = edge(-1);
    figures.m_dHighEdge = edge(+1);
    figures.m_dBandwidth = figures.m_dHighEdge - figures.m_dLowEdge;
    return figures;
}
