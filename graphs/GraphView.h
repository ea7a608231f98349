#pragma once
// What the pointer does over a graph's picture, as pure geometry: the zoom
// (the ranges shown, within the whole graph's) and the readout of the value
// under the pointer.  Positions are device pixels of a picture drawn by
// DrawGraph with the same ranges and scale, so that the readout is the exact
// inverse of the pixel mapping the picture was drawn with.

#include <cstdint>
#include <string>

#include "graphs/GraphRender.h"
#include "graphs/ResultsView.h"
#include "model/Calculation.h"

// A picture as DrawGraph draws it: its size in device pixels, the device
// pixels per picture pixel, and the ranges it shows.
struct CPictureGeometry {
    int32_t m_nWidth = 0;   // device pixels
    int32_t m_nHeight = 0;  // device pixels
    double m_dScale = 1;
    CGraphRanges m_ranges;

    int32_t Margin() const { return ScaledPixels(PLOT_MARGIN, m_dScale); }
    // The data clip (device pixels, right and bottom excluded): where curves
    // are drawn, and where the readout and the zoom take the pointer.
    bool InPlot(double x, double y) const;
    // The value of column x, of row y (device pixels, maybe fractional): the
    // inverse of CColumnMap and CRowMap over the ranges shown.
    double ValueX(double x) const;
    double ValueY(double y) const;
};

// The smallest span an axis can be zoomed to (units of the axis), for a whole
// span of `whole`: a thousandth of it, but at least 0.06 (about where
// two-decimal tick labels stop being distinct) or a twentieth of the whole
// span, whichever is smaller.
double MinZoomSpan(double whole);

// The wanted ranges made valid: each axis keeps its centre and span where it
// can, its span between MinZoomSpan and the whole span, shifted inside the
// whole range.  An axis whose whole span is empty, infinite or not a number
// keeps the whole range.
CGraphRanges ClampZoom(const CGraphRanges& wanted, const CGraphRanges& whole);

// The ranges of the rectangle between two corners (device pixels) of the
// picture, clamped.  An axis whose corners lie less than `minPixels` apart
// keeps its range, so that a flat drag zooms z alone.
CGraphRanges ZoomToRectangle(const CPictureGeometry& picture, const CGraphRanges& whole, double x1,
                             double y1, double x2, double y2, double minPixels);

// The ranges shown scaled by `factor` (below 1 zooms in) about the point
// (x, y) of the picture (device pixels), which keeps its value; clamped.
CGraphRanges ZoomAbout(const CPictureGeometry& picture, const CGraphRanges& whole, double x,
                       double y, double factor);

// The ranges shown moved so that the value under (x1, y1) comes under
// (x2, y2) (device pixels): a pan by the drag from the first point to the
// second.  The spans stay; the ranges stop at the whole graph's edges.
CGraphRanges PanBy(const CPictureGeometry& picture, const CGraphRanges& whole, double x1,
                   double y1, double x2, double y2);

// The four ranges as typed in the window's ranges dialog, in the order
// z from, z to, value from, value to (a decimal comma is taken for the full
// stop).  On success *ranges holds them clamped to the whole graph's.  Else
// *field is the index of the field to correct and *message says what is
// wrong with it, naming it by `names`.
struct CRangesEntry {
    bool m_bOk = false;
    int m_nField = -1;
    std::string m_message;  // UTF-8
    CGraphRanges m_ranges;
};
CRangesEntry ParseRangesEntry(const std::string (&texts)[4], const std::string (&names)[4],
                              const CGraphRanges& whole);

// The rows of the view whose z lies within zMin … zMax as CSV text, in the
// columns and number forms of the results table (files/ResultsTable.h):
// row,z,output_factor,I1…,phase0…,velocity0…, each stored float in its
// shortest form, "nan" for not-a-number.  Only the header without results.
// A view with a table source (a tube's run) gives that run's rows in the
// table's columns with their SI ones (files/ResultsTable.h, ResultsCsvRows).
std::string ViewRowsCsv(const CResultsView& view, double zMin, double zMax);

// The status text for the pointer at (x, y) (device pixels) of the picture of
// view, in UTF-8; empty outside the plot; inside it the readout of the view's
// graph kind (GraphKinds.h):
// - Over a legend swatch of the harmonics graph: the name of its harmonic
//   and its axis ("Гармоника 3, ось In/Io").
// - Elsewhere in the plot: z and the value under the pointer in the axis's
//   units, to the decimals that tell neighbouring pixels apart
//   ("z = 12.35  Ф = 3.14 рад", "z = 12.35  V/Vo = 1.023",
//   "z = 12.35  I/Io = 0.250"); on the harmonics graph then that sample
//   row's output factor, read on the same left axis, and after the right
//   axis's name the curve nearest to the pointer at the sample row nearest
//   in z, with its stored value ("Квых = 0.4567  In/Io: I3 = 0.8341").
std::string DescribeGraphPoint(const CResultsView& view, const CPictureGeometry& picture, double x,
                               double y);

// The readouts of the table of graph kinds, for the pointer inside the plot.
// z and the value under the pointer with the kind's name and unit for it
// (nothing for a value that is no kind, or a vertical range without span).
std::string DescribeAxisPoint(const CResultsView& view, const CPictureGeometry& picture, double x,
                              double y);
// In a tube's SI view (view.m_units) z is read in metres ("z = 0.1235 м").
// The same, over a legend swatch its harmonic's name, with the nearest curve
// and the output factor after it; in the SI view the curve in amperes
// ("In: I1 = 0.04654 А").
std::string DescribeHarmonicsPoint(const CResultsView& view, const CPictureGeometry& picture,
                                   double x, double y);
// The frequency response's: the frequency and gain under the pointer, then
// the nearest swept point's gain and output power
// ("f = 2999.85 МГц  K = 21.3 дБ  точка 2999.88 МГц: K = 21.34 дБ, P = 1.234 кВт").
std::string DescribeResponsePoint(const CResultsView& view, const CPictureGeometry& picture,
                                  double x, double y);
