#include "graphs/AxisLayout.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "model/PortableMath.h"

namespace {

// ">> 1" on a pixel quantity: halving, rounded toward minus infinity.
int64_t Half(int64_t v) {
    return v >> 1;
}

// Positions arrive in 64 bits because a map can return INT32_MIN, and sums near that value would
// overflow 32 bits; they are narrowed only here.
void AddLine(std::vector<CAxisElement>& out, AxisRole role, int64_t x1, int64_t y1, int64_t x2,
             int64_t y2) {
    CAxisElement e;
    e.m_role = role;
    e.m_from = {static_cast<int32_t>(x1), static_cast<int32_t>(y1)};
    e.m_to = {static_cast<int32_t>(x2), static_cast<int32_t>(y2)};
    out.push_back(std::move(e));
}

void AddText(std::vector<CAxisElement>& out, AxisRole role, int64_t left, int64_t top,
             std::string text) {
    CAxisElement e;
    e.m_role = role;
    e.m_from = {static_cast<int32_t>(left), static_cast<int32_t>(top)};
    e.m_to = e.m_from;
    e.m_text = std::move(text);
    out.push_back(std::move(e));
}

}  // namespace

int32_t ScaledPixels(int32_t pixels, double scale) {
    // lround takes halves away from zero: 15 pixels at scale 1.5 are 22.5 and become 23.
    return scale == 1 ? pixels : static_cast<int32_t>(std::lround(pixels * scale));
}

bool AxisHasTitle(double min, double max) {
    return !(max - min <= 0.0);
}

bool NiceStep(double min, double max, double* first, double* step) {
    const double span = max - min;
    if (!(span > 0.0) || !std::isfinite(span)) {
        return false;
    }
    const double logSpan = portable::Log10(span);
    int exponent = static_cast<int>(std::trunc(logSpan));
    if (logSpan < 0.0) {
        exponent -= 1;
    }
    const double grain =
        exponent >= 0 ? portable::Pow(10.0, exponent) : 1.0 / portable::Pow(10.0, -exponent);
    const double count = std::trunc(span / grain);
    double s;
    if (count > 5) {
        s = grain;
    } else if (count >= 3) {
        s = 0.5 * grain;
    } else {
        s = 0.2 * grain;
    }
    const double quotient = std::trunc(max / s);
    if (!(quotient >= -2147483648.0 && quotient <= 2147483647.0)) {
        return false;
    }
    *first = s * static_cast<int32_t>(quotient);
    *step = s;
    return true;
}

std::vector<double> TickValues(double min, double max) {
    std::vector<double> ticks;
    double t = 0, step = 0;
    if (!NiceStep(min, max, &t, &step)) {
        return ticks;
    }
    // Bounded: the first tick is within one step of max, the step at least a
    // fifteenth of the span, and every subtraction changes t at these magnitudes.
    for (; t > min; t -= step) {
        ticks.push_back(t);
    }
    return ticks;
}

std::string TickLabel(double value) {
    char digits[400];  // %.2f of the largest double has 309 integer digits
    const auto [end, ec] =
        std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 2);
    // If the conversion failed the text would be empty here and become five spaces below.
    std::string text(digits, ec == std::errc() ? end : digits);
    if (text.size() < 5) {
        text.insert(0, 5 - text.size(), ' ');
    }
    return text;
}

namespace {

// `value` with exactly `decimals` decimals, without the sign of a negative
// zero, padded on the left to five characters.
std::string FixedLabel(double value, int decimals) {
    char digits[400];
    const auto [end, ec] =
        std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, decimals);
    std::string text(digits, ec == std::errc() ? end : digits);
    if (text.starts_with('-') && text.find_first_not_of("-0.") == std::string::npos) {
        text.erase(0, 1);
    }
    if (text.size() < 5) {
        text.insert(0, 5 - text.size(), ' ');
    }
    return text;
}

} // namespace

std::string TickLabel(double value, int decimals) {
    if (decimals <= 2) {
        return TickLabel(value);
    }
    return FixedLabel(value, decimals);
}

int TickDecimals(double step) {
    if (!(step > 0) || !std::isfinite(step)) {
        return 2;
    }
    // Steps are 1, 2 or 5 times a power of ten; the margin keeps 0.01 at 2.
    const int needed = static_cast<int>(std::ceil(-portable::Log10(step) - 1e-9));
    return std::clamp(needed, 2, 12);
}

int CompactTickDecimals(double step) {
    if (!(step > 0) || !std::isfinite(step)) {
        return 2;
    }
    return std::clamp(static_cast<int>(std::ceil(-portable::Log10(step) - 1e-9)), 0, 12);
}

namespace {

// The labels' decimals of an axis over min … max.
int AxisDecimals(const CAxesInput& in, double min, double max) {
    double first = 0, step = 0;
    if (!NiceStep(min, max, &first, &step))
        return 2;
    return in.m_bCompactLabels ? CompactTickDecimals(step) : TickDecimals(step);
}

// A tick's label: TickLabel, or for compact labels exactly `decimals`
// decimals, padded as TickLabel pads.
std::string AxisLabel(const CAxesInput& in, double value, int decimals) {
    if (!in.m_bCompactLabels || decimals >= 2)
        return TickLabel(value, decimals);
    return FixedLabel(value, decimals);
}

}  // namespace

std::vector<CAxisElement> LayoutAxes(const CAxesInput& in, const TextMeasure& measure) {
    std::vector<CAxisElement> out;
    const auto px = [&in](int32_t pixels) -> int64_t { return ScaledPixels(pixels, in.m_dScale); };
    const int64_t w = in.m_nWidth, h = in.m_nHeight;
    const int64_t m = px(PLOT_MARGIN);
    const CColumnMap mapX(in.m_nWidth, in.m_dXMin, in.m_dXMax, static_cast<int32_t>(m));
    const CRowMap mapY(in.m_nHeight, in.m_dYMin, in.m_dYMax, static_cast<int32_t>(m));
    AddLine(out, AxisRole::Axis, m, m, m, h - m);
    AddLine(out, AxisRole::Axis, m, h - m, w - m, h - m);

    if (AxisHasTitle(in.m_dXMin, in.m_dXMax)) {
        const CTextSize title = measure(in.m_xTitle);
        int64_t lastLeft = w - Half(int64_t{title.cx} + px(50)) - px(15);
        AddText(out, AxisRole::Title, lastLeft, h - px(42), in.m_xTitle);
        const int xDecimals = AxisDecimals(in, in.m_dXMin, in.m_dXMax);
        for (const double t : TickValues(in.m_dXMin, in.m_dXMax)) {
            const int64_t x = mapX(t);
            if (in.m_bGrid && x > m) {
                AddLine(out, AxisRole::Grid, x, h - m, x, m);
            }
            AddLine(out, AxisRole::Tick, x, h - m, x, h - m - px(5));
            std::string label = AxisLabel(in, t, xDecimals);
            const int64_t cx = measure(label).cx;
            if (x + Half(cx + px(10)) <= lastLeft) {
                lastLeft = x - Half(cx);
                AddText(out, AxisRole::Label, lastLeft, h - px(42), std::move(label));
            }
        }
    }

    if (AxisHasTitle(in.m_dYMin, in.m_dYMax)) {
        const CTextSize title = measure(in.m_yTitle);
        const int64_t lineHeight = title.cy;
        int64_t lastTop = m - lineHeight;
        AddText(out, AxisRole::Title, px(45) - int64_t{title.cx}, lastTop, in.m_yTitle);
        const int yDecimals = AxisDecimals(in, in.m_dYMin, in.m_dYMax);
        for (const double t : TickValues(in.m_dYMin, in.m_dYMax)) {
            const int64_t y = mapY(t);
            if (y < m) {
                continue;
            }
            if (in.m_bGrid && y < h - m) {
                AddLine(out, AxisRole::Grid, m, y, w - m, y);
            }
            AddLine(out, AxisRole::Tick, m, y, m + px(5), y);
            std::string label = AxisLabel(in, t, yDecimals);
            const int64_t cx = measure(label).cx;
            if (y - 2 * lineHeight >= lastTop) {
                lastTop = y - Half(lineHeight);
                int64_t left = px(45) - (cx + px(5));
                // A zoom's labels carry more digits than the margin was made
                // for: they move right, short of the axis line, rather than
                // lose their first digit at the picture's edge.  Two decimals
                // keep the place above.
                if (yDecimals > 2) {
                    left = std::max(left, std::min(px(2), m - px(1) - cx));
                }
                AddText(out, AxisRole::Label, left, lastTop, std::move(label));
            }
        }
    }
    return out;
}

std::vector<CAxisElement> LayoutRightAxis(const CAxesInput& in, const TextMeasure& measure) {
    std::vector<CAxisElement> out;
    const auto px = [&in](int32_t pixels) -> int64_t { return ScaledPixels(pixels, in.m_dScale); };
    const int64_t w = in.m_nWidth, h = in.m_nHeight;
    const int64_t m = px(PLOT_MARGIN);
    const CRowMap mapY(in.m_nHeight, in.m_dYMin, in.m_dYMax, static_cast<int32_t>(m));
    // Upward, so that the corner with the bottom line (whose end pixel is not
    // painted) is closed and the top end pixel is the plot's top row.
    AddLine(out, AxisRole::Axis, w - m, h - m, w - m, m - 1);
    if (!AxisHasTitle(in.m_dYMin, in.m_dYMax)) {
        return out;
    }
    const CTextSize title = measure(in.m_yTitle);
    const int64_t lineHeight = title.cy;
    int64_t lastTop = m - lineHeight;
    // A title wider than the margin moves left, so that it ends inside the picture.
    const int64_t titleLeft =
        std::min<int64_t>(w - m + px(5), std::max<int64_t>(0, int64_t{w} - title.cx - px(2)));
    AddText(out, AxisRole::Title, titleLeft, lastTop, in.m_yTitle);
    const int decimals = AxisDecimals(in, in.m_dYMin, in.m_dYMax);
    for (const double t : TickValues(in.m_dYMin, in.m_dYMax)) {
        const int64_t y = mapY(t);
        if (y < m) {
            continue;
        }
        AddLine(out, AxisRole::Tick, w - m, y, w - m - px(5), y);
        if (y - 2 * lineHeight >= lastTop) {
            lastTop = y - Half(lineHeight);
            AddText(out, AxisRole::Label, w - m + px(10), lastTop, AxisLabel(in, t, decimals));
        }
    }
    return out;
}
