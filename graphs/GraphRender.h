#pragma once
// Drawing of the graphs onto any drawing surface: the window buffer, the
// bitmap raster and the metafile all show the same picture.  The frame, the
// axes and the resonator markers are common; each kind's curves and vertical
// range are its own routines, named by the table of graph kinds (GraphKinds.h).

#include <cstdint>
#include <string>
#include <vector>

#include "i18n/Translate.h"
#include "graphs/AxisLayout.h"
#include "graphs/DrawingSurface.h"
#include "graphs/ResultsView.h"
#include "model/Calculation.h"

inline constexpr CRgb AXIS_COLOUR{0, 0, 0};
inline constexpr CRgb GRID_COLOUR{210, 210, 210};
inline constexpr CRgb BACKGROUND_COLOUR{255, 255, 255};
inline constexpr CRgb CURVE_COLOUR{0, 155, 0};            // phases and velocities
inline constexpr CRgb OUTPUT_FACTOR_COLOUR{200, 0, 200};  // dash-dot curve of the harmonics graph
inline constexpr CRgb MARKER_COLOUR{0, 0, 0};             // resonator markers, dash-dot-dot

// The state of one drawing pass.  Drawing always starts at surface point (0, 0);
// the bounds only give the size W × H.
struct CPlotFrame {
    CPlotFrame(IDrawingSurface& surface, int32_t left, int32_t top, int32_t right, int32_t bottom)
        : m_surface(surface), m_nLeft(left), m_nTop(top), m_nRight(right), m_nBottom(bottom) {}

    IDrawingSurface& m_surface;
    int32_t m_nLeft = 0, m_nTop = 0, m_nRight = 0, m_nBottom = 0;  // pixels
    double m_dXMin = 0, m_dXMax = 0;  // horizontal data range (relative units of z)
    double m_dYMin = 0, m_dYMax = 0;  // vertical data range of the current step
    std::string m_xTitle, m_yTitle;   // UTF-8
    CRgb m_axisColour = AXIS_COLOUR;
    CRgb m_gridColour = GRID_COLOUR;
    bool m_bGrid = true;
    // Device pixels per picture pixel (1: the picture at its own size), the frame's
    // margin and the width of the lines the surface draws, in device pixels.
    double m_dScale = 1;
    int32_t m_nMargin = PLOT_MARGIN;
    int32_t m_nLineWidth = 1;
    // Whether DrawCurve clamps the rows of a polyline to the picture (the
    // whole graph); a zoomed picture leaves the cut to the clip, which keeps
    // the slope of a curve that leaves the plot.
    bool m_bClampCurveRows = true;
    // The axis numbers per unit of the ranges (AxisScale): the curves map
    // the ranges, the axes are labelled in these units (1: the same numbers).
    double m_dXLabelScale = 1;
    double m_dYLabelScale = 1;
    bool m_bCompactLabels = false;  // CAxesInput::m_bCompactLabels (a tube's SI axes)

    // Sets the scale and the margin and line width that follow from it.
    void SetScale(double scale);

    int32_t Width() const { return m_nRight - m_nLeft; }
    int32_t Height() const { return m_nBottom - m_nTop; }
    int32_t MapX(double x) const;  // pixel column of x
    int32_t MapY(double y) const;  // pixel row of y in the current vertical range
    // The data clip: left 51, top 50, right W − 50, bottom H − 50, right and
    // bottom excluded, so data never paints over an axis line (at another
    // scale: the margin, and the Y axis line's width beside it).
    void SetDataClip() const;
};

// The width (device pixels) of the lines of a picture drawn at `scale` device
// pixels per picture pixel: 1 at scale 1, about the scale elsewhere.
int32_t LineWidthForScale(double scale);

// The ranges a picture shows, in the units written on its axes: z (relative
// units) horizontally; vertically radians, V/V0 or I/I0 by the graph kind.
struct CGraphRanges {
    double m_dXMin = 0, m_dXMax = 0, m_dYMin = 0, m_dYMax = 0;
    friend bool operator==(const CGraphRanges&, const CGraphRanges&) = default;
};

// The ranges of the whole graph of view: z from 0 to m_fZEnd (0 to 2 without
// results) and the kind's vertical range (0 to 6.28; the smallest to the
// largest velocity, 0 to 0 without velocities; 0 to 1).
CGraphRanges WholeRanges(const CResultsView& view);

// How a picture is drawn beyond the plain whole graph; the defaults give that.
struct CGraphOptions {
    // The ranges shown (within the whole graph's), or null for the whole graph.
    const CGraphRanges* m_pZoom = nullptr;
    // Device pixels per picture pixel: the bounds are in device pixels and the
    // fixed distances of the frame are scaled; the surface's texts and lines
    // must be made for the scale (a font of its pixel size times the scale,
    // lines LineWidthForScale wide).
    double m_dScale = 1;
};

// A harmonic's legend swatch (device pixels, right and bottom excluded, not
// yet cut by the data clip).  Swatches keep their place in a zoomed picture.
struct CSwatchRect {
    int32_t m_nLeft = 0, m_nTop = 0, m_nRight = 0, m_nBottom = 0;
};
// Swatch j (0-based) of a picture of width × height device pixels; view must
// have rows.
CSwatchRect HarmonicSwatch(const CResultsView& view, int32_t width, int32_t height, double scale,
                           int32_t j);

// The legend's labels of the harmonics graph: beside each swatch the name of
// its harmonic ("I1"), and below the swatches a dash-dot sample with "Квых"
// for the output factor.  Each label sits on a box of the background colour,
// so that no curve runs through its text; a label that would overlap the one
// above it, or leave the data clip, is left out (labels thin out on a low
// picture).  Device pixels, like the swatches.
inline constexpr char HARMONIC_LABEL_PREFIX[] = "I";
inline constexpr const char* OUTPUT_FACTOR_LABEL = TrNoop("Квых");  // shown through Tr()
// The title of the harmonics graph's right axis: the harmonic amplitudes'
// own scale, twice the left one.
inline constexpr char HARMONICS_RIGHT_TITLE[] = "In/Io";
// The same in a tube's SI view: the amplitudes in the current's unit ("In, А");
// the left axis stays the output factor's, without a unit.
inline constexpr char HARMONICS_RIGHT_SYMBOL_SI[] = "In";
std::string HarmonicsRightTitle(const CViewUnits& units);
struct CLegendLabel {
    int32_t m_nHarmonic = -1;  // 0-based; -1 for the output factor
    CSwatchRect m_box;         // the background box (right and bottom excluded)
    CPoint m_textAt;           // the text's top-left corner
    std::string m_text;        // UTF-8
    CPoint m_sampleFrom, m_sampleTo;  // the output factor's dash-dot sample
};
// The labels of the picture of view (width × height device pixels), whose
// texts `measure` sizes; none without rows.  With harmonics the harmonics'
// labels, with an output factor its label.
std::vector<CLegendLabel> HarmonicsLegend(const CResultsView& view, int32_t width, int32_t height,
                                          double scale, const TextMeasure& measure);

// The primitives of a pass set the data clip before drawing and remove it after.
// Up to 3000 points: one polyline through all of them, rows clamped to 0 … H.
// More: every pair of neighbours as its own line, each starting the pen's
// pattern afresh, rows not clamped.
void DrawCurve(const CPlotFrame& frame, const float* xs, const float* ys, int32_t count,
               CRgb colour, PenStyle style);
// The axis lines, ticks, grid, titles and labels of the current ranges and titles.
void DrawAxes(const CPlotFrame& frame);
// A second vertical axis on the right frame line over `yMin` … `yMax` (the
// numbers written) with its title; its ticks on the pixels those numbers
// have when the frame's vertical range is mapped onto them.
void DrawRightAxis(const CPlotFrame& frame, double yMin, double yMax, const char* title);

// The colour of harmonic j (0-based) of n: red for the first, blue for the
// last, green peaking in the middle.
CRgb HarmonicColour(int32_t j, int32_t n);

// The routines of the phase, velocity and harmonics kinds (GraphKinds.h).
// The velocity range: the smallest to the largest velocity, 0 to 0 without
// velocities.  Harmonic amplitudes are drawn over twice the axis range, so
// that an amplitude of 1 lies at the axis mark 0.50; the output factor over
// the axis range, dash-dot.  The harmonics graph then gets a right axis
// "In/Io" over twice the left one's range, which the harmonic curves match,
// and the legend's labels.
void VelocityRanges(const CResultsView& view, CGraphRanges* ranges);
void DrawPhaseCurves(CPlotFrame& frame, const CResultsView& view, const CGraphRanges& whole,
                     const CGraphRanges& shown);
void DrawVelocityCurves(CPlotFrame& frame, const CResultsView& view, const CGraphRanges& whole,
                        const CGraphRanges& shown);
void DrawHarmonicCurves(CPlotFrame& frame, const CResultsView& view, const CGraphRanges& whole,
                        const CGraphRanges& shown);

// The frequency response (GraphResponse.cpp): the drive frequency in MHz
// horizontally; the gain in dB on the left axis, from at most 40 dB below its
// peak to just above it; the output power on the right axis from 0 to a
// little above its largest value, in the unit its size asks for (мВт, Вт,
// кВт, МВт); the −1 dB band shaded between its edges, with dash-dot lines at
// the edges, under the curves.
inline constexpr CRgb RESPONSE_GAIN_COLOUR{220, 0, 0};
inline constexpr CRgb RESPONSE_POWER_COLOUR{0, 0, 220};
inline constexpr CRgb RESPONSE_BAND_COLOUR{215, 232, 255};
void ResponseRanges(const CResultsView& view, CGraphRanges* ranges);
void DrawResponseCurves(CPlotFrame& frame, const CResultsView& view, const CGraphRanges& whole,
                        const CGraphRanges& shown);
// The output power's scale on the right axis of a response whose largest
// power is `peak` (W): the power at the top of the whole graph's range (W),
// and the unit and its size ("кВт", 1000).
struct CPowerAxis {
    double m_dTop = 1.0;  // W
    double m_dUnit = 1.0;  // W per unit written
    const char* m_szUnit = TrNoop("Вт");  // in the language shown
};
CPowerAxis ResponsePowerAxis(const CResultsView& view);

// Paints the complete graph of view.m_nGraphKind into the rectangle
// (left, top) … (right, bottom) of the surface (pixels), drawn from (0, 0).
// Reads the results through the view and changes nothing in them.
void DrawGraph(IDrawingSurface& surface, const CResultsView& view, int32_t left, int32_t top,
               int32_t right, int32_t bottom);
// The same with a zoom or at another scale; default options give the picture above.
void DrawGraph(IDrawingSurface& surface, const CResultsView& view, int32_t left, int32_t top,
               int32_t right, int32_t bottom, const CGraphOptions& options);
