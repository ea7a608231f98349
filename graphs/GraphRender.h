#pragma once
// Drawing of the three graphs (phase trajectories, velocity distribution, beam
// current harmonics) onto any drawing surface: the window buffer, the bitmap
// raster and the metafile all show the same picture.

#include <cstdint>
#include <string>

#include "graphs/DrawingSurface.h"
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

    int32_t Width() const { return m_nRight - m_nLeft; }
    int32_t Height() const { return m_nBottom - m_nTop; }
    int32_t MapX(double x) const;  // pixel column of x
    int32_t MapY(double y) const;  // pixel row of y in the current vertical range
    // The data clip: left 51, top 50, right W − 50, bottom H − 50, right and
    // bottom excluded, so data never paints over an axis line.
    void SetDataClip() const;
};

// The primitives of a pass set the data clip before drawing and remove it after.
// Up to 3000 points: one polyline through all of them, rows clamped to 0 … H.
// More: every pair of neighbours as its own line, each starting the pen's
// pattern afresh, rows not clamped.
void DrawCurve(const CPlotFrame& frame, const float* xs, const float* ys, int32_t count,
               CRgb colour, PenStyle style);
// The axis lines, ticks, grid, titles and labels of the current ranges and titles.
void DrawAxes(const CPlotFrame& frame);

// The colour of harmonic j (0-based) of n: red for the first, blue for the
// last, green peaking in the middle.
CRgb HarmonicColour(int32_t j, int32_t n);

// Paints the complete graph of view.m_nGraphKind into the rectangle
// (left, top) … (right, bottom) of the surface (pixels), drawn from (0, 0).
// Reads the results through the view and changes nothing in them.
void DrawGraph(IDrawingSurface& surface, const CResultsView& view, int32_t left, int32_t top,
               int32_t right, int32_t bottom);
