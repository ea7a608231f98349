// The frequency response of a tube with loaded cavities as a graph: gain and
// output power against the drive frequency, with the −1 dB band shaded.

#include <algorithm>
#include <cmath>
#include <vector>

#include "graphs/GraphKinds.h"
#include "graphs/GraphRender.h"
#include "i18n/Translate.h"

namespace {

constexpr double HZ_PER_MHZ = 1e6;
// The gain axis reaches at most this far below the peak (dB): the skirts of
// a narrow cavity fall by tens of dB, which would leave the band a sliver.
constexpr double GAIN_DEPTH_DB = 40.0;

bool Finite(double v) { return std::isfinite(v); }

bool DataClipEmpty(const CPlotFrame& frame) {
    const int32_t m = frame.m_nMargin;
    return frame.Width() - m <= m + frame.m_nLineWidth || frame.Height() - m <= m;
}

// The polylines through the points (x, y) in the frame's ranges, broken where
// a value is not a number.
void DrawRuns(const CPlotFrame& frame, const std::vector<double>& xs,
              const std::vector<double>& ys, CRgb colour, PenStyle style) {
    frame.SetDataClip();
    frame.m_surface.SetPen(style, colour);
    std::vector<CPoint> run;
    const auto flush = [&] {
        if (run.size() >= 2)
            frame.m_surface.Polyline(run.data(), static_cast<int32_t>(run.size()));
        run.clear();
    };
    for (size_t i = 0; i < xs.size(); ++i) {
        if (!Finite(xs[i]) || !Finite(ys[i])) {
            flush();
            continue;
        }
        const CPoint p{frame.MapX(xs[i]), frame.MapY(ys[i])};
        if (run.empty() || p != run.back())
            run.push_back(p);
    }
    flush();
    frame.m_surface.RemoveClip();
}

// The whole graph's gain range, whose bottom is where the power's 0 lies.
void GainRange(const CResponseView& r, double* lo, double* hi) {
    double gMin = INFINITY, gMax = -INFINITY;
    for (int32_t i = 0; i < r.m_nPoints; ++i) {
        const double g = r.m_pdGainDb != nullptr ? r.m_pdGainDb[i] : NAN;
        if (Finite(g)) {
            gMin = std::min(gMin, g);
            gMax = std::max(gMax, g);
        }
    }
    if (!(gMin <= gMax)) {
        *lo = 0;
        *hi = 1;
        return;
    }
    gMin = std::max(gMin, gMax - GAIN_DEPTH_DB);
    // At least 2 dB shown, so that the −1 dB level lies inside.
    const double pad = std::max(0.05 * (gMax - gMin), 1.0);
    *lo = gMin - pad;
    *hi = gMax + pad;
}

}  // namespace

CPowerAxis ResponsePowerAxis(const CResultsView& view) {
    const CResponseView& r = view.m_response;
    double pMax = 0;
    for (int32_t i = 0; i < r.m_nPoints; ++i) {
        const double p = r.m_pdOutputPower != nullptr ? r.m_pdOutputPower[i] : NAN;
        if (Finite(p))
            pMax = std::max(pMax, p);
    }
    CPowerAxis axis;
    axis.m_dTop = pMax > 0 ? 1.1 * pMax : 1.0;
    static constexpr struct {
        double m_dUnit;
        const char* m_szUnit;
    } kUnits[] = {{1e6, TrNoop("МВт")}, {1e3, TrNoop("кВт")}, {1.0, TrNoop("Вт")},
                  {1e-3, TrNoop("мВт")}, {1e-6, TrNoop("мкВт")}, {1e-9, TrNoop("нВт")}};
    axis.m_dUnit = kUnits[std::size(kUnits) - 1].m_dUnit;
    axis.m_szUnit = Tr(kUnits[std::size(kUnits) - 1].m_szUnit);
    for (const auto& unit : kUnits) {
        if (axis.m_dTop >= unit.m_dUnit) {
            axis.m_dUnit = unit.m_dUnit;
            axis.m_szUnit = Tr(unit.m_szUnit);
            break;
        }
    }
    return axis;
}

void ResponseRanges(const CResultsView& view, CGraphRanges* ranges) {
    const CResponseView& r = view.m_response;
    if (r.m_nPoints < 1 || r.m_pdFrequency == nullptr) {
        ranges->m_dYMax = 1;
        return;
    }
    const double f0 = r.m_pdFrequency[0] / HZ_PER_MHZ;
    const double f1 = r.m_pdFrequency[r.m_nPoints - 1] / HZ_PER_MHZ;
    ranges->m_dXMin = f0 < f1 ? f0 : f0 - 1;
    ranges->m_dXMax = f0 < f1 ? f1 : f0 + 1;
    GainRange(r, &ranges->m_dYMin, &ranges->m_dYMax);
}

void DrawResponseCurves(CPlotFrame& frame, const CResultsView& view, const CGraphRanges& whole,
                        const CGraphRanges& shown) {
    const CResponseView& r = view.m_response;
    IDrawingSurface& surface = frame.m_surface;
    const bool bPlot = !DataClipEmpty(frame);
    // The band under everything, then the grid again over it.
    if (r.m_bBand && bPlot && Finite(r.m_dLowEdge) && Finite(r.m_dHighEdge)) {
        const int32_t x1 = frame.MapX(r.m_dLowEdge / HZ_PER_MHZ);
        const int32_t x2 = frame.MapX(r.m_dHighEdge / HZ_PER_MHZ);
        frame.SetDataClip();
        surface.SetPen(PenStyle::Solid, RESPONSE_BAND_COLOUR);
        surface.SetBrush(RESPONSE_BAND_COLOUR);
        surface.Rectangle(std::min(x1, x2), frame.m_nMargin, std::max(x1, x2) + 1,
                          frame.Height() - frame.m_nMargin);
        surface.RemoveClip();
        DrawAxes(frame);
        frame.SetDataClip();
        surface.SetPen(PenStyle::DashDot, MARKER_COLOUR);
        for (const int32_t x : {x1, x2})
            surface.Line({x, frame.m_nMargin}, {x, frame.Height() - frame.m_nMargin});
        // The −1 dB level across the band.
        const int32_t y = frame.MapY(r.m_dPeakGainDb - 1.0);
        surface.SetPen(PenStyle::Dot, RESPONSE_GAIN_COLOUR);
        surface.Line({std::min(x1, x2), y}, {std::max(x1, x2) + 1, y});
        surface.RemoveClip();
    }
    std::vector<double> xs(static_cast<size_t>(r.m_nPoints));
    std::vector<double> gains(xs.size()), powers(xs.size());
    const CPowerAxis power = ResponsePowerAxis(view);
    // The power over the whole graph's gain range: 0 at its bottom, the
    // axis's top at its top.
    const double span = whole.m_dYMax - whole.m_dYMin;
    for (size_t i = 0; i < xs.size(); ++i) {
        xs[i] = r.m_pdFrequency[i] / HZ_PER_MHZ;
        gains[i] = r.m_pdGainDb != nullptr ? r.m_pdGainDb[i] : NAN;
        const double p = r.m_pdOutputPower != nullptr ? r.m_pdOutputPower[i] : NAN;
        powers[i] = whole.m_dYMin + p / power.m_dTop * span;
    }
    if (bPlot) {
        DrawRuns(frame, xs, powers, RESPONSE_POWER_COLOUR, PenStyle::DashDot);
        DrawRuns(frame, xs, gains, RESPONSE_GAIN_COLOUR, PenStyle::Solid);
    }
    // The power's axis over the range shown.
    std::string title = std::string("P, ") + power.m_szUnit;
    const auto toPower = [&](double y) {
        return (y - whole.m_dYMin) / span * power.m_dTop / power.m_dUnit;
    };
    if (span > 0)
        DrawRightAxis(frame, toPower(shown.m_dYMin), toPower(shown.m_dYMax), title.c_str());
    if (!bPlot)
        return;
    // The legend in the plot's top-left corner: a sample of each curve and
    // the band, each label on a box of the background.
    const auto px = [&frame](int32_t pixels) { return ScaledPixels(pixels, frame.m_dScale); };
    const char* texts[] = {Tr("Усиление, дБ"), Tr("Выходная мощность"), Tr("Полоса по −1 дБ")};
    const int32_t lineHeight = surface.MeasureText(texts[0]).cy;
    int32_t top = frame.m_nMargin + px(4);
    const int32_t left = frame.m_nMargin + frame.m_nLineWidth + px(6);
    const int32_t sample = px(24);
    frame.SetDataClip();
    surface.SetTextColor(frame.m_axisColour);
    for (int k = 0; k < 3; ++k) {
        if (k == 2 && !r.m_bBand)
            break;
        const int32_t cx = surface.MeasureText(texts[k]).cx;
        if (top + lineHeight > frame.Height() - frame.m_nMargin ||
            left + sample + px(6) + cx > frame.Width() - frame.m_nMargin)
            break;
        surface.SetPen(PenStyle::Solid, BACKGROUND_COLOUR);
        surface.SetBrush(BACKGROUND_COLOUR);
        surface.Rectangle(left - px(2), top, left + sample + px(8) + cx, top + lineHeight);
        const int32_t row = top + lineHeight / 2;
        if (k == 2) {
            surface.SetPen(PenStyle::Solid, RESPONSE_BAND_COLOUR);
            surface.SetBrush(RESPONSE_BAND_COLOUR);
            surface.Rectangle(left, top + px(2), left + sample, top + lineHeight - px(2));
        } else {
            surface.SetPen(k == 0 ? PenStyle::Solid : PenStyle::DashDot,
                           k == 0 ? RESPONSE_GAIN_COLOUR : RESPONSE_POWER_COLOUR);
            surface.Line({left, row}, {left + sample, row});
        }
        surface.Text(left + sample + px(6), top, texts[k]);
        top += lineHeight + px(2);
    }
    surface.RemoveClip();
}
