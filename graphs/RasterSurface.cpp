/*
 * Draws filled spans, lines, polylines and rectangles straight into the pixels of a raster image.
 * Each shape is cut to the current clip before a pixel is written, and the clip never reaches
 * beyond the image, so the inner loops need no bounds checks. SetPen, SetBrush and SetClip leave
 * state that later drawing calls use. Lines pass from Polyline or Line through StrokeWideLine to
 * StrokeLine, which works out the visible stretch and lets Walk paint it. The step counts returned
 * on the way back carry the dash pattern from one polyline segment to the next.
 */
#include "graphs/RasterSurface.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <span>

namespace {

using Wide = __int128;

// Built-in division rounds toward zero, so a negative inexact quotient needs correcting: -7 / 2
// gives -3, and the floor is -4.
Wide FloorDiv(Wide a, Wide b) {  // b > 0
    Wide q = a / b;
    if ((a % b != 0) && (a < 0)) {
        --q;
    }
    return q;
}

Wide CeilDiv(Wide a, Wide b) {  // b > 0
    Wide q = a / b;
    if ((a % b != 0) && (a > 0)) {
        ++q;
    }
    return q;
}

// Cosmetic pen patterns: runs of pixel steps, alternately painted and skipped.
constexpr int DOT[] = {3, 3};
// Nine steps painted, six skipped, three painted, six skipped: a cycle of 24 at line width 1.
constexpr int DASH_DOT[] = {9, 6, 3, 6};
constexpr int DASH_DOT_DOT[] = {9, 3, 3, 3, 3, 3};

// Walks `count` pixel steps of a line from index `at`, painting every step
// (solid) or those whose entry in `steps` is set, the pattern at step `pos`.
template <bool kDashed>
void Walk(uint32_t* pixels, ptrdiff_t at, int64_t count, ptrdiff_t stepMajor, ptrdiff_t stepMinor,
          int64_t err, int64_t errNoStep, int64_t errStep, int bias, uint32_t pixel,
          const uint8_t* steps, uint32_t cycle, uint32_t pos) {
    // Nothing is checked against the image here; the caller must have cut the start and count to
    // the clip.
    for (int64_t i = 0; i < count; ++i) {
        if (!kDashed || steps[pos] != 0) {
            pixels[at] = pixel;
        }
        if (kDashed && ++pos == cycle) {
            pos = 0;
        }
        at += stepMajor;
        // The error term decides whether the next pixel also moves along the minor axis. The bias
        // turns the test into "at least zero" for lines whose minor coordinate decreases.
        if (err + bias > 0) {
            at += stepMinor;
            err += errStep;
        } else {
            err += errNoStep;
        }
    }
}

}  // namespace

// The clip takes the image's size at this moment, so the image must be allocated before the
// surface is made.
CRasterSurface::CRasterSurface(CRasterImage& image)
    : m_image(image),
      m_clip{0, 0, image.Width(), image.Height()},
      m_nPenPixel(CRasterImage::Pack({0, 0, 0})),
      m_nBrushPixel(CRasterImage::Pack({255, 255, 255})) {}

void CRasterSurface::FillSpan(int64_t left, int64_t top, int64_t right, int64_t bottom,
                              uint32_t pixel) {
    // Cutting in 64 bits lets callers pass edges beyond the image. Afterwards each row and column
    // lies inside it, and the casts below lose nothing.
    left = std::max<int64_t>(left, m_clip.m_nLeft);
    top = std::max<int64_t>(top, m_clip.m_nTop);
    right = std::min<int64_t>(right, m_clip.m_nRight);
    bottom = std::min<int64_t>(bottom, m_clip.m_nBottom);
    if (left >= right || top >= bottom) {
        return;
    }
    for (int64_t y = top; y < bottom; ++y) {
        uint32_t* row = m_image.Row(static_cast<int32_t>(y));
        std::fill(row + left, row + right, pixel);
    }
}

void CRasterSurface::Fill(int32_t left, int32_t top, int32_t right, int32_t bottom, CRgb colour) {
    FillSpan(left, top, right, bottom, CRasterImage::Pack(colour));
}

void CRasterSurface::SetPen(PenStyle style, CRgb colour) {
    m_nPenPixel = CRasterImage::Pack(colour);
    std::span<const int> runs;
    switch (style) {
        case PenStyle::Solid:
            break;
        case PenStyle::Dot:
            runs = DOT;
            break;
        case PenStyle::DashDot:
            runs = DASH_DOT;
            break;
        case PenStyle::DashDotDot:
            runs = DASH_DOT_DOT;
            break;
    }
    m_bSolidPen = style == PenStyle::Solid;
    m_dashSteps.clear();
    bool on = true;
    for (const int run : runs) {
        // Runs grow with the line width so that dashes keep their proportions: a dotted pen at
        // width 2 paints six steps and skips six. The width is read here, so SetLineWidth must
        // come before SetPen.
        m_dashSteps.insert(m_dashSteps.end(), static_cast<size_t>(run * m_nLineWidth), on ? 1 : 0);
        on = !on;
    }
    // A solid pen gets a cycle of 1 because Polyline takes a remainder by it for either kind of
    // pen.
    m_nDashCycle = m_bSolidPen ? 1 : static_cast<uint32_t>(m_dashSteps.size());
}

void CRasterSurface::SetLineWidth(int32_t pixels) {
    m_nLineWidth = std::max(1, pixels);
}

void CRasterSurface::SetBrush(CRgb colour) {
    m_nBrushPixel = CRasterImage::Pack(colour);
}

void CRasterSurface::SetTextColor(CRgb colour) {
    m_textColour = colour;
}

void CRasterSurface::SetClip(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    m_bClip = true;
    m_clip.m_nLeft = std::max(left, 0);
    m_clip.m_nTop = std::max(top, 0);
    m_clip.m_nRight = std::min(right, m_image.Width());
    m_clip.m_nBottom = std::min(bottom, m_image.Height());
    // An empty clip is brought to one form, because StrokeLine tests only left against right and
    // would miss a clip that is empty in height alone.
    if (m_clip.m_nLeft >= m_clip.m_nRight || m_clip.m_nTop >= m_clip.m_nBottom) {
        m_clip = {0, 0, 0, 0};
    }
}

void CRasterSurface::RemoveClip() {
    m_bClip = false;
    m_clip = {0, 0, m_image.Width(), m_image.Height()};
}

int64_t CRasterSurface::StrokeLine(CPoint from, CPoint to, uint32_t dashPos) {
    const int64_t dx = int64_t{to.x} - from.x;
    const int64_t dy = int64_t{to.y} - from.y;
    const int64_t adx = dx < 0 ? -dx : dx;
    const int64_t ady = dy < 0 ? -dy : dy;
    const bool xMajor = adx > ady;
    const int64_t steps = xMajor ? adx : ady;  // pixels painted: every one but the end
    const CClipRect& c = m_clip;
    // Here and at the other early returns the full step count is still reported, so that the dash
    // pattern moves on across stretches that are not visible.
    if (steps == 0 || c.m_nLeft >= c.m_nRight) {
        return steps;
    }
    // Trivial reject: the line's bounding box misses the clip.
    if (std::max(from.x, to.x) < c.m_nLeft || std::min(from.x, to.x) >= c.m_nRight ||
        std::max(from.y, to.y) < c.m_nTop || std::min(from.y, to.y) >= c.m_nBottom) {
        return steps;
    }

    // Major coordinate a, minor coordinate b.  Pixel k (0 ≤ k < steps) lies at
    // a0 + sa·k, b0 + sb·n(k) with n(k) = ⌊(2k·db + da + bias − 1) / 2da⌋.
    const int64_t a0 = xMajor ? from.x : from.y;
    const int64_t b0 = xMajor ? from.y : from.x;
    const int64_t da = steps;
    const int64_t db = xMajor ? ady : adx;
    const int sa = (xMajor ? dx : dy) < 0 ? -1 : 1;
    const int sb = (xMajor ? dy : dx) < 0 ? -1 : 1;
    // A tie therefore goes to the smaller minor coordinate in both directions. From (0, 0) to (4,
    // 2) the pixels are (0,0), (1,0), (2,1), (3,1); from (0, 2) to (4, 0) they are (0,2), (1,1),
    // (2,1), (3,0).
    const int bias = sb < 0 ? 1 : 0;  // ties step the minor coordinate when it decreases
    const int64_t aLo = xMajor ? c.m_nLeft : c.m_nTop;
    const int64_t aHi = (xMajor ? c.m_nRight : c.m_nBottom) - 1;
    const int64_t bLo = xMajor ? c.m_nTop : c.m_nLeft;
    const int64_t bHi = (xMajor ? c.m_nBottom : c.m_nRight) - 1;

    // Coordinate differences can need 33 bits, and twice the product of two of them outgrows 64,
    // hence the wide type.
    Wide kFirst = 0, kLast = steps - 1;
    // The major coordinate within aLo … aHi.
    if (sa > 0) {
        kFirst = std::max<Wide>(kFirst, aLo - a0);
        kLast = std::min<Wide>(kLast, aHi - a0);
    } else {
        kFirst = std::max<Wide>(kFirst, a0 - aHi);
        kLast = std::min<Wide>(kLast, a0 - aLo);
    }
    // The minor offset n(k), non-decreasing in k, within nLo … nHi.
    const Wide nLo = sb > 0 ? bLo - b0 : b0 - bHi;
    const Wide nHi = sb > 0 ? bHi - b0 : b0 - bLo;
    // The line starts beyond the far edge of the clip and only moves further away.
    if (nHi < 0) {
        return steps;
    }
    // Without a minor slope the offset stays 0, and the divisions by db below must not be reached.
    if (db == 0) {
        if (nLo > 0) {
            return steps;
        }
    } else {
        if (nLo > 0) {
            // The formula for n(k) solved for k: the first pixel whose minor offset reaches nLo,
            // and below it the last one that does not pass nHi.
            kFirst = std::max(kFirst, CeilDiv(2 * Wide{da} * nLo - da - bias + 1, 2 * Wide{db}));
        }
        kLast = std::min(kLast, FloorDiv(2 * Wide{da} * (nHi + 1) - da - bias, 2 * Wide{db}));
    }
    if (kFirst > kLast) {
        return steps;
    }

    // Starts the walk in mid-line with the offset and error it would have reached from the first
    // pixel, so clipping never moves a pixel. For (0, 0) to (4, 2) with the clip's left edge at 2,
    // k is 2, n is 11 / 8 = 1 and the error is 0.
    const Wide n = FloorDiv(2 * kFirst * db + da + bias - 1, 2 * Wide{da});
    const int64_t a = static_cast<int64_t>(a0 + sa * kFirst);
    const int64_t b = static_cast<int64_t>(b0 + sb * n);
    const int64_t err = static_cast<int64_t>(2 * Wide{db} - da + 2 * kFirst * db - 2 * n * da);
    const ptrdiff_t width = m_image.Width();
    const ptrdiff_t at = xMajor ? b * width + a : a * width + b;
    const ptrdiff_t stepMajor = xMajor ? sa : sa * width;
    const ptrdiff_t stepMinor = xMajor ? sb * width : sb;
    const int64_t count = static_cast<int64_t>(kLast - kFirst + 1);
    if (m_bSolidPen) {
        Walk<false>(m_image.Data(), at, count, stepMajor, stepMinor, err, 2 * db, 2 * db - 2 * da,
                    bias, m_nPenPixel, nullptr, 1, 0);
    } else {
        // The pattern also counts the steps cut off in front. With a cycle of 24, a start at 20
        // and 10 steps cut, painting resumes at pattern step 6.
        const uint32_t pos = static_cast<uint32_t>((dashPos + kFirst) % m_nDashCycle);
        Walk<true>(m_image.Data(), at, count, stepMajor, stepMinor, err, 2 * db, 2 * db - 2 * da,
                   bias, m_nPenPixel, m_dashSteps.data(), m_nDashCycle, pos);
    }
    return steps;
}

int64_t CRasterSurface::StrokeWideLine(CPoint from, CPoint to, uint32_t dashPos) {
    const int64_t steps = StrokeLine(from, to, dashPos);
    if (m_nLineWidth > 1) {
        // Parallel lines beside it, below an x-major line and right of the others.
        const bool xMajor = std::llabs(int64_t{to.x} - from.x) > std::llabs(int64_t{to.y} - from.y);
        // All copies start at the same pattern step, so the dashes line up across the width of the
        // line.
        for (int32_t k = 1; k < m_nLineWidth; ++k) {
            const auto shift = [&](CPoint p) {
                const int64_t x = p.x + (xMajor ? 0 : k), y = p.y + (xMajor ? k : 0);
                // The shift only adds, so only the upper limit of 32 bits needs guarding.
                return CPoint{static_cast<int32_t>(std::min<int64_t>(x, INT32_MAX)),
                              static_cast<int32_t>(std::min<int64_t>(y, INT32_MAX))};
            };
            StrokeLine(shift(from), shift(to), dashPos);
        }
    }
    return steps;
}

void CRasterSurface::Line(CPoint from, CPoint to) {
    StrokeWideLine(from, to, 0);
}

void CRasterSurface::Polyline(const CPoint* points, int32_t count) {
    uint64_t dashPos = 0;
    for (int32_t k = 1; k < count; ++k) {
        // A line leaves out its end point and the next one begins there, so a joint takes one
        // pattern step and the polyline's last point stays unpainted. The remainder keeps the
        // position below the cycle, so it fits 32 bits.
        const int64_t steps =
            StrokeWideLine(points[k - 1], points[k], static_cast<uint32_t>(dashPos));
        dashPos = (dashPos + static_cast<uint64_t>(steps)) % m_nDashCycle;
    }
}

void CRasterSurface::Rectangle(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    int64_t l = std::min(left, right), r = std::max(left, right);
    int64_t t = std::min(top, bottom), b = std::max(top, bottom);
    if (l == r || t == b) {
        return;
    }
    // The right and bottom edges are excluded and the outline lies inside them: (0, 0) to (4, 3)
    // fills columns 1 and 2 of row 1. Rectangles too thin for an interior give an empty span.
    FillSpan(l + 1, t + 1, r - 1, b - 1, m_nBrushPixel);
    if (m_bSolidPen) {
        FillSpan(l, t, r, t + 1, m_nPenPixel);
        FillSpan(l, b - 1, r, b, m_nPenPixel);
        // The sides run between the top and bottom rows, which already cover the corners.
        FillSpan(l, t + 1, l + 1, b - 1, m_nPenPixel);
        FillSpan(r - 1, t + 1, r, b - 1, m_nPenPixel);
        return;
    }
    // A styled outline runs clockwise from the top-left corner as one path.
    const CPoint corners[5] = {
        {static_cast<int32_t>(l), static_cast<int32_t>(t)},
        {static_cast<int32_t>(r - 1), static_cast<int32_t>(t)},
        {static_cast<int32_t>(r - 1), static_cast<int32_t>(b - 1)},
        {static_cast<int32_t>(l), static_cast<int32_t>(b - 1)},
        {static_cast<int32_t>(l), static_cast<int32_t>(t)},
    };
    // The last corner repeats the first to close the path. The gaps of a styled outline keep the
    // pixels that were there before, as the brush fills only the interior.
    Polyline(corners, 5);
}
