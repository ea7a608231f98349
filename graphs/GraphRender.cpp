#include "graphs/GraphRender.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "graphs/AxisLayout.h"
#include "graphs/GraphKinds.h"
#include "i18n/Translate.h"

namespace {

// Curves longer than this are drawn segment by segment.
constexpr int32_t MAX_POLYLINE_POINTS = 3000;
// Rows per polyline piece of the particle curves: long enough to keep the
// metafile small, short enough that the rows read stay in the cache.
constexpr int32_t PARTICLE_BLOCK_ROWS = 512;

bool DataClipIsEmpty(const CPlotFrame& frame) {
    const int32_t m = frame.m_nMargin;
    return frame.Width() - m <= m + frame.m_nLineWidth || frame.Height() - m <= m;
}

// One pen and one clip for many lines, each drawn as a line of its own would
// be with that pen and clip.  A zero-length line paints nothing, so it is not
// issued.
class CSegmentRun {
public:
    CSegmentRun(const CPlotFrame& frame, CRgb colour, PenStyle style) : m_frame(frame) {
        frame.SetDataClip();
        frame.m_surface.SetPen(style, colour);
    }
    ~CSegmentRun() { m_frame.m_surface.RemoveClip(); }
    CSegmentRun(const CSegmentRun&) = delete;
    CSegmentRun& operator=(const CSegmentRun&) = delete;

    void Line(CPoint from, CPoint to) {
        if (from != to) {
            m_frame.m_surface.Line(from, to);
        }
    }

private:
    const CPlotFrame& m_frame;
};

// The segments (z[i], v[i][j]) – (z[i + 1], v[i + 1][j]) of every row step i and
// particle j, all in one colour with a solid pen.  Row by row, one segment per
// particle, they would paint the same pixels in any order, since they share
// the colour and the clip; so each particle's segments go out as polylines
// over blocks of rows, and a polyline paints exactly the pixels of its
// segments (each without its end pixel, which the next segment starts on).
void DrawParticleCurves(const CPlotFrame& frame, const CResultsView& view, const FloatRow* rows) {
    const int32_t nRows = view.m_nRows;
    const int32_t nParticles = view.m_nParticles;
    if (nRows < 2 || nParticles < 1 || DataClipIsEmpty(frame)) {
        return;
    }
    frame.SetDataClip();
    frame.m_surface.SetPen(PenStyle::Solid, CURVE_COLOUR);
    std::vector<int32_t> columns(static_cast<size_t>(nRows));
    for (int32_t i = 0; i < nRows; ++i) {
        columns[static_cast<size_t>(i)] = frame.MapX(view.m_pfZ[i]);
    }
    const CRowMap mapY(frame.Height(), frame.m_dYMin, frame.m_dYMax, frame.m_nMargin);
    // Rows are read a group of particles at a time: one cache line of each row.
    constexpr int32_t GROUP = 16;
    constexpr size_t BLOCK_POINTS = PARTICLE_BLOCK_ROWS + 1;
    std::vector<int32_t> mapped(GROUP * BLOCK_POINTS);  // [particle in group][row in block]
    std::vector<CPoint> points(BLOCK_POINTS);
    for (int32_t first = 0; first < nRows - 1; first += PARTICLE_BLOCK_ROWS) {
        const int32_t last = std::min(first + PARTICLE_BLOCK_ROWS, nRows - 1);
        for (int32_t j0 = 0; j0 < nParticles; j0 += GROUP) {
            const int32_t group = std::min(GROUP, nParticles - j0);
            for (int32_t i = first; i <= last; ++i) {
                const float* row = rows[i].get() + j0;
                int32_t* out = mapped.data() + (i - first);
                for (int32_t g = 0; g < group; ++g) {
                    out[g * BLOCK_POINTS] = mapY(row[g]);
                }
            }
            for (int32_t g = 0; g < group; ++g) {
                const int32_t* ys = mapped.data() + g * BLOCK_POINTS;
                size_t count = 0;
                for (int32_t i = first; i <= last; ++i) {
                    const CPoint p{columns[static_cast<size_t>(i)], ys[i - first]};
                    if (count == 0 || p != points[count - 1]) {
                        points[count++] = p;
                    }
                }
                if (count >= 2) {
                    frame.m_surface.Polyline(points.data(), static_cast<int32_t>(count));
                }
            }
        }
    }
    frame.m_surface.RemoveClip();
}

// The harmonic curves with their legend swatches, in the exact order of the
// picture: row by row, harmonic by harmonic, so that where curves of different
// colours cross, the later one covers the earlier one.
void DrawHarmonics(const CPlotFrame& frame, const CResultsView& view) {
    const int32_t nRows = view.m_nRows;
    const int32_t n = view.m_nHarmonics;
    if (nRows < 2 || n < 1 || DataClipIsEmpty(frame)) {
        return;
    }
    std::vector<CRgb> colours(static_cast<size_t>(n));
    for (int32_t j = 0; j < n; ++j) {
        colours[static_cast<size_t>(j)] = HarmonicColour(j, n);
    }
    const FloatRow* h = view.m_ppfHarmonic;
    IDrawingSurface& surface = frame.m_surface;
    frame.SetDataClip();
    int32_t x1 = frame.MapX(view.m_pfZ[0]);
    for (int32_t i = 0; i < nRows - 1; ++i) {
        const int32_t x2 = frame.MapX(view.m_pfZ[i + 1]);
        for (int32_t j = 0; j < n; ++j) {
            const CRgb colour = colours[static_cast<size_t>(j)];
            if (i == 0) {
                const CSwatchRect r =
                    HarmonicSwatch(view, frame.Width(), frame.Height(), frame.m_dScale, j);
                surface.SetPen(PenStyle::Solid, colour);
                surface.SetBrush(colour);
                surface.Rectangle(r.m_nLeft, r.m_nTop, r.m_nRight, r.m_nBottom);
            }
            const CPoint from{x1, frame.MapY(h[i][j])};
            const CPoint to{x2, frame.MapY(h[i + 1][j])};
            if (from != to) {
                surface.SetPen(PenStyle::Solid, colour);
                surface.Line(from, to);
            }
        }
        x1 = x2;
    }
    surface.RemoveClip();
}

// The smallest and largest velocity of every row and particle, starting from
// row 0, particle 0.  By comparisons, as min = v < min ? v : min, so a
// not-a-number value never enters, except that one at row 0, particle 0
// stays.  Eight running extremes side by side give the same extremes (a value
// is either a number, and the order of numbers does not change their extreme
// but for the sign of a zero, which maps to the same pixels; or it is not and
// enters none of them) in a fraction of the time.
void VelocityRange(const CResultsView& view, double* lo, double* hi) {
    constexpr int LANES = 8;
    const float start = view.m_ppfVelocity[0][0];
    float vmin[LANES], vmax[LANES];
    std::fill_n(vmin, LANES, start);
    std::fill_n(vmax, LANES, start);
    const int32_t n = view.m_nParticles;
    for (int32_t i = 0; i < view.m_nRows; ++i) {
        const float* row = view.m_ppfVelocity[i].get();
        int32_t j = 0;
        for (; j + LANES <= n; j += LANES) {
            for (int k = 0; k < LANES; ++k) {
                vmin[k] = row[j + k] < vmin[k] ? row[j + k] : vmin[k];
                vmax[k] = row[j + k] > vmax[k] ? row[j + k] : vmax[k];
            }
        }
        for (; j < n; ++j) {
            vmin[0] = row[j] < vmin[0] ? row[j] : vmin[0];
            vmax[0] = row[j] > vmax[0] ? row[j] : vmax[0];
        }
    }
    for (int k = 1; k < LANES; ++k) {
        vmin[0] = vmin[k] < vmin[0] ? vmin[k] : vmin[0];
        vmax[0] = vmax[k] > vmax[0] ? vmax[k] : vmax[0];
    }
    *lo = vmin[0];
    *hi = vmax[0];
}

void DrawResonatorMarkers(const CPlotFrame& frame, const CResultsView& view) {
    if (view.m_pdLength == nullptr || view.m_nResonators < 3 || DataClipIsEmpty(frame)) {
        return;
    }
    CSegmentRun run(frame, MARKER_COLOUR, PenStyle::DashDotDot);
    // The first and last resonators lie on the frame lines; the table holds one
    // length per drift tube.
    const int32_t interior = std::min(view.m_nResonators - 2, MAX_DRIFT_TUBES);
    double s = 0;
    for (int32_t k = 0; k < interior; ++k) {
        s += view.m_pdLength[k];
        run.Line({frame.MapX(s), frame.MapY(0)}, {frame.MapX(s), frame.MapY(1)});
    }
}

CAxesInput AxesInput(const CPlotFrame& frame) {
    CAxesInput input;
    input.m_nWidth = frame.Width();
    input.m_nHeight = frame.Height();
    input.m_dXMin = frame.m_dXMin * frame.m_dXLabelScale;
    input.m_dXMax = frame.m_dXMax * frame.m_dXLabelScale;
    input.m_dYMin = frame.m_dYMin * frame.m_dYLabelScale;
    input.m_dYMax = frame.m_dYMax * frame.m_dYLabelScale;
    input.m_xTitle = frame.m_xTitle;
    input.m_yTitle = frame.m_yTitle;
    input.m_bGrid = frame.m_bGrid;
    input.m_dScale = frame.m_dScale;
    input.m_bCompactLabels = frame.m_bCompactLabels;
    return input;
}

TextMeasure FrameMeasure(const CPlotFrame& frame) {
    IDrawingSurface& surface = frame.m_surface;
    return [&surface](std::string_view text) { return surface.MeasureText(text); };
}

// Laid-out axis elements in their order: lines of role axis and tick solid in
// the axis colour, grid lines dotted in the grid colour, texts in the axis
// colour.
void DrawAxisElements(const CPlotFrame& frame, const std::vector<CAxisElement>& elements) {
    IDrawingSurface& surface = frame.m_surface;
    surface.SetTextColor(frame.m_axisColour);
    bool gridPen = false, anyPen = false;
    for (const CAxisElement& e : elements) {
        switch (e.m_role) {
            case AxisRole::Axis:
            case AxisRole::Tick:
            case AxisRole::Grid: {
                const bool grid = e.m_role == AxisRole::Grid;
                if (!anyPen || grid != gridPen) {
                    surface.SetPen(grid ? PenStyle::Dot : PenStyle::Solid,
                                   grid ? frame.m_gridColour : frame.m_axisColour);
                    gridPen = grid;
                    anyPen = true;
                }
                if (e.m_from != e.m_to) {
                    surface.Line(e.m_from, e.m_to);
                }
                break;
            }
            case AxisRole::Title:
            case AxisRole::Label:
                surface.Text(e.m_from.x, e.m_from.y, e.m_text);
                break;
        }
    }
}

// The right axis and the legend's labels of the harmonics graph, over the
// curves.  The right axis shows the range the harmonic curves are drawn over.
void DrawHarmonicsExtras(CPlotFrame& frame, const CResultsView& view, const CGraphRanges& shown) {
    IDrawingSurface& surface = frame.m_surface;
    if (view.m_ppfHarmonic != nullptr) {
        // The amplitudes' own scale: twice the left axis's, in amperes in the SI view.
        const double scale = AxisScale(AxisQuantity::Current, view.m_units);
        DrawRightAxis(frame, 2 * shown.m_dYMin * scale, 2 * shown.m_dYMax * scale,
                      HarmonicsRightTitle(view.m_units).c_str());
    }
    if (DataClipIsEmpty(frame)) {
        return;
    }
    const std::vector<CLegendLabel> labels = HarmonicsLegend(
        view, frame.Width(), frame.Height(), frame.m_dScale, FrameMeasure(frame));
    if (labels.empty()) {
        return;
    }
    frame.SetDataClip();
    surface.SetTextColor(frame.m_axisColour);
    for (const CLegendLabel& label : labels) {
        surface.SetPen(PenStyle::Solid, BACKGROUND_COLOUR);
        surface.SetBrush(BACKGROUND_COLOUR);
        surface.Rectangle(label.m_box.m_nLeft, label.m_box.m_nTop, label.m_box.m_nRight,
                          label.m_box.m_nBottom);
        if (label.m_sampleFrom != label.m_sampleTo) {
            surface.SetPen(PenStyle::DashDot, OUTPUT_FACTOR_COLOUR);
            surface.Line(label.m_sampleFrom, label.m_sampleTo);
        }
        surface.Text(label.m_textAt.x, label.m_textAt.y, label.m_text);
    }
    surface.RemoveClip();
}

}  // namespace

int32_t CPlotFrame::MapX(double x) const {
    return CColumnMap(Width(), m_dXMin, m_dXMax, m_nMargin)(x);
}

int32_t CPlotFrame::MapY(double y) const {
    return CRowMap(Height(), m_dYMin, m_dYMax, m_nMargin)(y);
}

void CPlotFrame::SetDataClip() const {
    m_surface.SetClip(m_nMargin + m_nLineWidth, m_nMargin, Width() - m_nMargin,
                      Height() - m_nMargin);
}

void CPlotFrame::SetScale(double scale) {
    m_dScale = scale;
    m_nMargin = ScaledPixels(PLOT_MARGIN, scale);
    m_nLineWidth = LineWidthForScale(scale);
}

int32_t LineWidthForScale(double scale) {
    return scale == 1 ? 1 : std::max(1, static_cast<int32_t>(std::lround(scale)));
}

CSwatchRect HarmonicSwatch(const CResultsView& view, int32_t width, int32_t height, double scale,
                           int32_t j) {
    // In the whole graph's ranges: z 0 … m_fZEnd and the harmonics' 0 … 2.
    const int32_t margin = ScaledPixels(PLOT_MARGIN, scale);
    const CColumnMap mapX(width, 0, view.m_fZEnd, margin);
    const CRowMap mapY(height, 0, 2, margin);
    const double zLast = view.m_pfZ[view.m_nRows - 1];
    const int32_t n = view.m_nHarmonics;
    return {mapX(0.05 * zLast), mapY(2 - 1.6 * j / n), mapX(0.1 * zLast),
            mapY(2 - 1.6 * (j + 1) / n)};
}

std::vector<CLegendLabel> HarmonicsLegend(const CResultsView& view, int32_t width, int32_t height,
                                          double scale, const TextMeasure& measure) {
    std::vector<CLegendLabel> labels;
    if (view.m_pfZ == nullptr || view.m_nRows < 2) {
        return labels;
    }
    const auto px = [scale](int32_t pixels) { return ScaledPixels(pixels, scale); };
    const int32_t m = px(PLOT_MARGIN);
    const int32_t lineHeight = measure(Tr(OUTPUT_FACTOR_LABEL)).cy;
    int32_t lastBottom = m;  // the lowest row taken by a kept label
    const auto keep = [&](CLegendLabel label, int32_t cx) {
        label.m_box = {label.m_textAt.x - px(2), label.m_textAt.y,
                       label.m_textAt.x + cx + px(2), label.m_textAt.y + lineHeight};
        if (label.m_sampleFrom != label.m_sampleTo) {
            label.m_box.m_nLeft = std::min(label.m_box.m_nLeft, label.m_sampleFrom.x - px(2));
        }
        if (label.m_box.m_nTop >= lastBottom && label.m_box.m_nBottom <= height - m &&
            label.m_box.m_nRight <= width - m) {
            lastBottom = label.m_box.m_nBottom;
            labels.push_back(std::move(label));
        }
    };
    // The swatches' columns (those of harmonic 0; every swatch has them).
    int32_t swatchLeft = 0, swatchRight = 0;
    if (view.m_nHarmonics >= 1) {
        const CSwatchRect s = HarmonicSwatch(view, width, height, scale, 0);
        swatchLeft = std::min(s.m_nLeft, s.m_nRight);
        swatchRight = std::max(s.m_nLeft, s.m_nRight);
    }
    if (view.m_ppfHarmonic != nullptr) {
        for (int32_t j = 0; j < view.m_nHarmonics; ++j) {
            const CSwatchRect s = HarmonicSwatch(view, width, height, scale, j);
            CLegendLabel label;
            label.m_nHarmonic = j;
            label.m_text.append(HARMONIC_LABEL_PREFIX).append(std::to_string(j + 1));
            const int32_t centre = (s.m_nTop + s.m_nBottom) >> 1;
            label.m_textAt = {swatchRight + px(4), centre - (lineHeight >> 1)};
            const int32_t cx = measure(label.m_text).cx;
            keep(std::move(label), cx);
        }
    }
    if (view.m_pfOutputFactor != nullptr) {
        if (view.m_nHarmonics < 1) {
            const CColumnMap mapX(width, 0, view.m_fZEnd, m);
            const double zLast = view.m_pfZ[view.m_nRows - 1];
            swatchLeft = mapX(0.05 * zLast);
            swatchRight = mapX(0.1 * zLast);
        }
        // Below the swatches, which end at 0.4 of the harmonics' 0 … 2.
        const int32_t top = CRowMap(height, 0, 2, m)(0.4) + px(3);
        CLegendLabel label;
        label.m_text = Tr(OUTPUT_FACTOR_LABEL);
        label.m_textAt = {swatchRight + px(4), std::max(top, lastBottom)};
        const int32_t row = label.m_textAt.y + (lineHeight >> 1);
        label.m_sampleFrom = {swatchLeft, row};
        label.m_sampleTo = {swatchRight, row};
        keep(std::move(label), measure(Tr(OUTPUT_FACTOR_LABEL)).cx);
    }
    return labels;
}

void DrawCurve(const CPlotFrame& frame, const float* xs, const float* ys, int32_t count,
               CRgb colour, PenStyle style) {
    if (count > MAX_POLYLINE_POINTS) {
        // Separate lines, each starting its pen pattern afresh.
        CSegmentRun run(frame, colour, style);
        CPoint from{frame.MapX(xs[0]), frame.MapY(ys[0])};
        for (int32_t k = 1; k < count; ++k) {
            const CPoint to{frame.MapX(xs[k]), frame.MapY(ys[k])};
            run.Line(from, to);
            from = to;
        }
        return;
    }
    // One polyline; a repeated point adds no pixel and no pattern step.
    std::vector<CPoint> points;
    points.reserve(static_cast<size_t>(std::max(count, 0)));
    const int32_t h = frame.Height();
    for (int32_t k = 0; k < count; ++k) {
        const int32_t y = frame.MapY(ys[k]);
        const CPoint p{frame.MapX(xs[k]),
                       !frame.m_bClampCurveRows ? y : (y < 0 ? 0 : (y > h ? h : y))};
        if (points.empty() || p != points.back()) {
            points.push_back(p);
        }
    }
    frame.SetDataClip();
    frame.m_surface.SetPen(style, colour);
    if (points.size() >= 2) {
        frame.m_surface.Polyline(points.data(), static_cast<int32_t>(points.size()));
    }
    frame.m_surface.RemoveClip();
}

void DrawAxes(const CPlotFrame& frame) {
    DrawAxisElements(frame, LayoutAxes(AxesInput(frame), FrameMeasure(frame)));
}

std::string HarmonicsRightTitle(const CViewUnits& units) {
    return units.m_bSI ? std::string(HARMONICS_RIGHT_SYMBOL_SI) + ", " + Tr(units.m_szCurrentUnit)
                       : std::string(HARMONICS_RIGHT_TITLE);
}

void DrawRightAxis(const CPlotFrame& frame, double yMin, double yMax, const char* title) {
    CAxesInput input = AxesInput(frame);
    input.m_dYMin = yMin;
    input.m_dYMax = yMax;
    input.m_yTitle = title;
    DrawAxisElements(frame, LayoutRightAxis(input, FrameMeasure(frame)));
}

CRgb HarmonicColour(int32_t j, int32_t n) {
    const double v = n == 1 ? static_cast<double>(j) / n : static_cast<double>(j) / (n - 1);
    const auto channel = [](double c) { return static_cast<uint8_t>(static_cast<int32_t>(c)); };
    return {channel(255 * (1 - std::fabs(v))), channel(510 * (0.5 - std::fabs(v - 0.5))),
            channel(255 * (1 - std::fabs(v - 1)))};
}

void VelocityRanges(const CResultsView& view, CGraphRanges* ranges) {
    if (view.m_ppfVelocity != nullptr && view.m_nRows > 0 && view.m_nParticles > 0) {
        VelocityRange(view, &ranges->m_dYMin, &ranges->m_dYMax);
    }
}

void DrawPhaseCurves(CPlotFrame& frame, const CResultsView& view, const CGraphRanges&,
                     const CGraphRanges&) {
    if (view.m_ppfPhase != nullptr) {
        DrawParticleCurves(frame, view, view.m_ppfPhase);
    }
}

void DrawVelocityCurves(CPlotFrame& frame, const CResultsView& view, const CGraphRanges& whole,
                        const CGraphRanges&) {
    // Equal velocity extremes leave no vertical mapping for the curves.
    if (view.m_ppfVelocity != nullptr && whole.m_dYMin != whole.m_dYMax) {
        DrawParticleCurves(frame, view, view.m_ppfVelocity);
    }
}

void DrawHarmonicCurves(CPlotFrame& frame, const CResultsView& view, const CGraphRanges&,
                        const CGraphRanges& shown) {
    if (view.m_ppfHarmonic != nullptr) {
        // Twice the axis range, so that an amplitude of 1 lies at the axis mark 0.50.
        frame.m_dYMin = 2 * shown.m_dYMin;
        frame.m_dYMax = 2 * shown.m_dYMax;
        DrawHarmonics(frame, view);
    }
    if (view.m_pfOutputFactor != nullptr) {
        frame.m_dYMin = shown.m_dYMin;
        frame.m_dYMax = shown.m_dYMax;
        DrawCurve(frame, view.m_pfZ, view.m_pfOutputFactor, view.m_nRows, OUTPUT_FACTOR_COLOUR,
                  PenStyle::DashDot);
    }
    DrawHarmonicsExtras(frame, view, shown);
}

CGraphRanges WholeRanges(const CResultsView& view) {
    CGraphRanges r;
    r.m_dXMax = view.m_pfZ != nullptr ? view.m_fZEnd : 2;
    // A response kind sets its own horizontal range.
    if (const CGraphKindDef* kind = FindGraphKind(view.m_nGraphKind)) {
        kind->m_pfnRanges(view, &r);
    }
    return r;
}

void DrawGraph(IDrawingSurface& surface, const CResultsView& view, int32_t left, int32_t top,
               int32_t right, int32_t bottom) {
    DrawGraph(surface, view, left, top, right, bottom, CGraphOptions{});
}

void DrawGraph(IDrawingSurface& surface, const CResultsView& view, int32_t left, int32_t top,
               int32_t right, int32_t bottom, const CGraphOptions& options) {
    CPlotFrame frame(surface, left, top, right, bottom);
    frame.SetScale(options.m_dScale);
    const int32_t w = frame.Width(), h = frame.Height();
    surface.Fill(0, 0, w, h, BACKGROUND_COLOUR);

    // A value that is no kind draws the empty frame with the z axis alone.
    const CGraphKindDef* kind = FindGraphKind(view.m_nGraphKind);
    frame.m_xTitle = XTitle(kind != nullptr ? *kind : GraphKinds()[0], view.m_units);
    frame.m_dXLabelScale =
        AxisScale(kind != nullptr ? kind->m_xQuantity : AxisQuantity::Z, view.m_units);
    frame.m_bCompactLabels = view.m_units.m_bSI;
    const CGraphRanges whole = WholeRanges(view);
    const CGraphRanges shown = options.m_pZoom != nullptr ? *options.m_pZoom : whole;
    frame.m_bClampCurveRows = options.m_pZoom == nullptr;
    frame.m_dXMin = shown.m_dXMin;
    frame.m_dXMax = shown.m_dXMax;
    frame.m_dYMin = shown.m_dYMin;
    frame.m_dYMax = shown.m_dYMax;
    if (kind != nullptr) {
        frame.m_yTitle = YTitle(*kind, view.m_units);
        frame.m_dYLabelScale = AxisScale(kind->m_yQuantity, view.m_units);
    }
    DrawAxes(frame);
    if (kind != nullptr ? !HasGraphData(*kind, view) : view.m_pfZ == nullptr) {
        return;
    }
    if (kind != nullptr) {
        kind->m_pfnDraw(frame, view, whole, shown);
    }
    if (kind == nullptr || kind->m_bResonatorMarkers) {
        // The markers run over the plot's full height, zoomed or not.
        frame.m_dYMin = 0;
        frame.m_dYMax = 1;
        DrawResonatorMarkers(frame, view);
    }
}
