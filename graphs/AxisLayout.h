#pragma once
// The arithmetic behind every graph picture: the 50-pixel frame, the mapping of
// data values to pixels, the tick step of a range, the tick list, the tick
// label texts and the placement of titles and labels.  Nothing here draws.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "graphs/DrawingSurface.h"

// Width of the frame around the plot on every side (pixels).
inline constexpr int32_t PLOT_MARGIN = 50;

// Data values to pixels.  Evaluated in double and truncated toward zero; a
// result that is not a number or does not fit 32 bits gives INT32_MIN, far
// outside any surface.  The scale is worked out once per axis, so a map object
// gives exactly the results of MapX and MapY, which are built on it.
int32_t TruncateToPixel(double v);

// The frame of a picture drawn at `scale` device pixels per picture pixel
// (1 for every export and the picture at its own size): the 50-pixel margin and the
// other fixed distances of the layout, rounded to device pixels.
int32_t ScaledPixels(int32_t pixels, double scale);

// Columns on a surface `width` pixels wide whose plot runs from xmin at column
// `margin` to xmax at column width − margin.
class CColumnMap {
public:
    CColumnMap(int32_t width, double xmin, double xmax, int32_t margin = PLOT_MARGIN)
        : m_dScale(static_cast<double>(width - 2 * margin) / (xmax - xmin)),
          m_dMin(xmin),
          m_nMargin(margin) {}
    int32_t operator()(double x) const {
        return TruncateToPixel(m_dScale * (x - m_dMin) + m_nMargin + 0.5);
    }
    // The inverse: the value whose exact position is `column` (pixels, maybe
    // fractional), so that operator()(Unmap(c)) == c for every whole column c
    // of the plot.
    double Unmap(double column) const { return m_dMin + (column - m_nMargin) / m_dScale; }

private:
    double m_dScale, m_dMin;
    int32_t m_nMargin;
};

// Rows on a surface `height` pixels high: ymax at row `margin`, ymin at row
// height − margin.
class CRowMap {
public:
    CRowMap(int32_t height, double ymin, double ymax, int32_t margin = PLOT_MARGIN)
        : m_dScale(static_cast<double>(height - 2 * margin) / (ymax - ymin)),
          m_dMax(ymax),
          m_nMargin(margin) {}
    int32_t operator()(double y) const {
        return TruncateToPixel(m_nMargin - m_dScale * (y - m_dMax) + 0.5);
    }
    // The inverse, as for CColumnMap.
    double Unmap(double row) const { return m_dMax - (row - m_nMargin) / m_dScale; }

private:
    double m_dScale, m_dMax;
    int32_t m_nMargin;
};

inline int32_t TruncateToPixel(double v) {
    // The comparison is false for not-a-number.
    if (v > -2147483649.0 && v < 2147483648.0) {
        return static_cast<int32_t>(v);
    }
    return INT32_MIN;
}

// The column of data value x (pixels), by the rule of CColumnMap.
inline int32_t MapX(int32_t width, double xmin, double xmax, double x) {
    return CColumnMap(width, xmin, xmax)(x);
}
// The row of data value y (pixels), by the rule of CRowMap.
inline int32_t MapY(int32_t height, double ymin, double ymax, double y) {
    return CRowMap(height, ymin, ymax)(y);
}

// Whether an axis over min … max gets its title: every range but an empty or
// inverted one (a span that is not a number or infinite still gets it).
bool AxisHasTitle(double min, double max);

// The tick step of the range min … max: a power of ten, or a half or a fifth of
// one, giving about 5 to 15 ticks.  Returns false when the axis gets no ticks
// (empty, inverted, infinite or undefined span, or a first tick beyond 32-bit
// multiples of the step); else the first (largest) tick and the step.
[[nodiscard]] bool NiceStep(double min, double max, double* first, double* step);

// The ticks of min … max, largest first: first, first − step, … while strictly
// above min, by repeated subtraction (so the values carry its rounding).  Empty
// when NiceStep fails.
std::vector<double> TickValues(double min, double max);

// The label of a tick: printf "%5.2f" with the full stop whatever the locale
// (6 → " 6.00", 12.5 → "12.50", −0.25 → "-0.25").
std::string TickLabel(double value);
// The same with `decimals` decimals ("%5.3f" for 3); above 2 decimals a zero
// carries no sign (the rounding of the tick list gives −1e−17).
std::string TickLabel(double value, int decimals);
// The decimals that tell the ticks of a step apart: 2 for every step of 0.01
// or more (the labels of every whole graph), one more for each further
// decade (0.005 and 0.002 → 3, 0.001 → 3, 0.0005 → 4), at most 12.
int TickDecimals(double step);
// The decimals of a compact label: those the step needs, 0 … 12.
int CompactTickDecimals(double step);

enum class AxisRole { Axis, Grid, Tick, Title, Label };

// One laid-out element: a line from m_from to m_to (Axis, Grid, Tick), or a text
// whose top-left corner is m_from (Title, Label).  Pixels.
struct CAxisElement {
    AxisRole m_role = AxisRole::Axis;
    CPoint m_from;
    CPoint m_to;
    std::string m_text;  // UTF-8, texts only
};

// Width and height (pixels) of a UTF-8 text in the graph font.
using TextMeasure = std::function<CTextSize(std::string_view)>;

struct CAxesInput {
    int32_t m_nWidth = 0;                                       // pixels
    int32_t m_nHeight = 0;                                      // pixels
    double m_dXMin = 0, m_dXMax = 0, m_dYMin = 0, m_dYMax = 0;  // data ranges
    std::string m_xTitle;                                       // UTF-8
    std::string m_yTitle;                                       // UTF-8
    bool m_bGrid = true;                                        // dotted grid lines at the ticks
    // Device pixels per picture pixel: every fixed distance of the layout is
    // scaled by it (ScaledPixels), the sizes are in device pixels, and the
    // measure gives device pixels.  1 gives the layout at its own size.
    double m_dScale = 1;
    // Labels with the decimals their step needs and no more: none for a step
    // of 1 or more (a tube's axes in SI units, whose numbers run to hundreds
    // of amperes); otherwise at least two, as TickDecimals gives them.
    bool m_bCompactLabels = false;
};

// The axis lines, then the X title, grid lines, ticks and labels, then the same
// for Y, in drawing order.  Labels that would crowd their neighbour (or the
// title) are left out; tick marks and grid lines never are.
std::vector<CAxisElement> LayoutAxes(const CAxesInput& input, const TextMeasure& measure);

// A second vertical axis on the right frame line for the vertical range and
// title of `input` (its horizontal range and x title are not used): the axis
// line from the bottom frame line to the top one, the title above its top end
// (its left edge 5 pixels right of the line), and for each tick a mark
// pointing into the plot and its label 10 pixels right of the line, labels
// thinned as on the left axis.  No grid lines: the left axis's grid stays the
// only one.
std::vector<CAxisElement> LayoutRightAxis(const CAxesInput& input, const TextMeasure& measure);
