/*
 * Paints lines, rectangles and fills on small white images and reads the coloured pixels back, to
 * pin down exactly which pixels each primitive covers. Expected pixels are either written out by
 * hand or come from ReferenceLine, a slow walk that shares no code with the surface. Pen, brush,
 * line width and clip are state of the surface: they are set before a primitive is drawn and stay
 * in force for later ones until replaced or removed. Each image belongs to its test and the
 * surface paints into it, so results can be read as soon as a call returns.
 */
#include "graphs/RasterSurface.h"

#include <cstdlib>
#include <limits>
#include <random>
#include <set>
#include <utility>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "TestSurfaces.h"

namespace {

using ::testing::ElementsAre;
using Pixels = std::vector<std::pair<int32_t, int32_t>>;
using PixelSet = std::set<std::pair<int32_t, int32_t>>;

constexpr CRgb RED{255, 0, 0};
constexpr CRgb BLUE{0, 0, 255};
// The lowest coordinate a point can hold. Its distance to an ordinary coordinate does not fit in
// 32 bits, so it exercises the arithmetic of the clipping.
constexpr int32_t LOWEST = std::numeric_limits<int32_t>::min();

// PixelsOf lists pixels row by row, whereas a walk finds them in the order of the line; sets make
// the two comparable.
PixelSet AsSet(const Pixels& pixels) {
    return PixelSet(pixels.begin(), pixels.end());
}

// The line as a plain Bresenham walk over every step from the start, painting
// the steps inside the clip: midway ties step the minor coordinate only when it
// decreases.  A second, independent statement of the pixel rule.
PixelSet ReferenceLine(CPoint a, CPoint b, int32_t l, int32_t t, int32_t r, int32_t btm) {
    PixelSet out;
    // Widened before subtracting, because the difference of two 32-bit coordinates can overflow.
    const int64_t dx = int64_t{b.x} - a.x, dy = int64_t{b.y} - a.y;
    const int64_t adx = std::llabs(dx), ady = std::llabs(dy);
    // An exact diagonal counts as running down. Its pixels are the same either way, since both
    // coordinates then move at every step.
    const bool xMajor = adx > ady;
    const int64_t da = xMajor ? adx : ady, db = xMajor ? ady : adx;
    const int64_t sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
    const bool minorDecreases = (xMajor ? dy : dx) < 0;
    int64_t x = a.x, y = a.y;
    // err is twice the distance past the midpoint, scaled by da.
    int64_t err = 2 * db - da;
    // Stops before the end point, which therefore stays unpainted; with equal points da is 0 and
    // nothing is painted. The walk also goes on outside the clip, so clipping removes pixels but
    // never shifts the ones that remain.
    for (int64_t k = 0; k < da; ++k) {
        if (x >= l && x < r && y >= t && y < btm) {
            out.insert({static_cast<int32_t>(x), static_cast<int32_t>(y)});
        }
        // For (0,0) to (4,2) err starts at 0, a tie. With y increasing there is no step, so x = 1
        // stays on row 0; err is then 4, which steps to row 1 at x = 2. In the other direction the
        // tie at (4,2) steps at once, and x = 3 is on row 1 as before.
        const bool step = err > 0 || (err == 0 && minorDecreases);
        if (xMajor) {
            x += sx;
            y += step ? sy : 0;
        } else {
            y += sy;
            x += step ? sx : 0;
        }
        // Moving along adds 2 · db and a minor step takes 2 · da back, which keeps err relative to
        // the row or column just chosen.
        err += 2 * db - (step ? 2 * da : 0);
    }
    return out;
}

TEST(RasterLine, PaintsTheStartButNotTheEndPixel) {
    CRasterImage image = WhiteImage(20, 20);
    CFixedTextRaster surface(image);
    surface.SetPen(PenStyle::Solid, RED);
    surface.Line({10, 10}, {15, 10});
    surface.Line({3, 2}, {3, 5});
    // The second line comes first because the pixels are listed by rows. The ends (15,10) and
    // (3,5) are missing, so in a chain of segments a joint is painted by the segment that starts
    // there.
    EXPECT_THAT(
        PixelsOf(image, RED),
        ElementsAre(std::pair{3, 2}, std::pair{3, 3}, std::pair{3, 4}, std::pair{10, 10},
                    std::pair{11, 10}, std::pair{12, 10}, std::pair{13, 10}, std::pair{14, 10}));
}

TEST(RasterLine, ZeroLengthPaintsNothing) {
    CRasterImage image = WhiteImage(10, 10);
    CFixedTextRaster surface(image);
    surface.SetPen(PenStyle::Solid, RED);
    surface.Line({4, 4}, {4, 4});
    // A polyline whose points coincide consists of empty segments and must not leave a dot either.
    const CPoint same[] = {{2, 2}, {2, 2}, {2, 2}};
    surface.Polyline(same, 3);
    EXPECT_TRUE(PixelsOf(image, RED).empty());
}

TEST(RasterLine, MidwayTiesStepWhenTheMinorCoordinateDecreases) {
    CRasterImage image = WhiteImage(10, 10);
    CFixedTextRaster surface(image);
    surface.SetPen(PenStyle::Solid, RED);
    surface.Line({0, 0}, {4, 2});  // ties at x = 1 and x = 3, y increasing: no step
    EXPECT_THAT(PixelsOf(image, RED),
                ElementsAre(std::pair{0, 0}, std::pair{1, 0}, std::pair{2, 1}, std::pair{3, 1}));
    // A fresh image, since the two directions share pixels and would hide each other's mistakes.
    // Together they show what the tie rule achieves: (1,0), (2,1) and (3,1) are painted both ways
    // and just the end points differ.
    CRasterImage back = WhiteImage(10, 10);
    CFixedTextRaster backSurface(back);
    backSurface.SetPen(PenStyle::Solid, RED);
    backSurface.Line({4, 2}, {0, 0});  // the same ties, y decreasing: step
    EXPECT_THAT(PixelsOf(back, RED),
                ElementsAre(std::pair{1, 0}, std::pair{2, 1}, std::pair{3, 1}, std::pair{4, 2}));
}

TEST(RasterLine, MatchesTheReferenceWalkInsideAndAcrossTheClip) {
    std::mt19937 random(20240611);
    // The range reaches well past the 100 × 80 image on all sides, so lines start outside, cross
    // it or miss it altogether.
    std::uniform_int_distribution<int32_t> coord(-150, 250);
    const int32_t l = 13, t = 7, r = 71, b = 53;
    for (int trial = 0; trial < 3000; ++trial) {
        const CPoint from{coord(random), coord(random)};
        const CPoint to{coord(random), coord(random)};
        CRasterImage image = WhiteImage(100, 80);
        CFixedTextRaster surface(image);
        surface.SetPen(PenStyle::Solid, RED);
        // Odd trials set no clip and are compared with the image's own bounds, which have to cut a
        // line in the same way.
        const bool clipped = trial % 2 == 0;
        if (clipped) {
            surface.SetClip(l, t, r, b);
        }
        surface.Line(from, to);
        const PixelSet expected =
            clipped ? ReferenceLine(from, to, l, t, r, b) : ReferenceLine(from, to, 0, 0, 100, 80);
        ASSERT_EQ(AsSet(PixelsOf(image, RED)), expected)
            << "line (" << from.x << "," << from.y << ") – (" << to.x << "," << to.y << ")"
            << (clipped ? " clipped" : "");
    }
}

TEST(RasterLine, ReversedLinePaintsTheSamePixelsButItsEnds) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int32_t> coord(0, 59);
    for (int trial = 0; trial < 500; ++trial) {
        const CPoint a{coord(random), coord(random)}, b{coord(random), coord(random)};
        if (a == b) {
            continue;
        }
        CRasterImage forward = WhiteImage(60, 60), backward = WhiteImage(60, 60);
        CFixedTextRaster f(forward), g(backward);
        f.SetPen(PenStyle::Solid, RED);
        g.SetPen(PenStyle::Solid, RED);
        f.Line(a, b);
        g.Line(b, a);
        PixelSet one = AsSet(PixelsOf(forward, RED)), two = AsSet(PixelsOf(backward, RED));
        // Each direction leaves out its own end point. With that pixel added to both sets, any
        // remaining difference is an inner pixel that depends on the direction.
        one.insert({b.x, b.y});
        two.insert({a.x, a.y});
        ASSERT_EQ(one, two) << a.x << "," << a.y << " – " << b.x << "," << b.y;
    }
}

TEST(RasterLine, FarEndPointsAreCutExactlyAtTheClip) {
    CRasterImage image = WhiteImage(40, 30);
    CFixedTextRaster surface(image);
    surface.SetPen(PenStyle::Solid, RED);
    surface.SetClip(5, 4, 35, 25);
    // Towards a not-a-number row: straight up to the clip's top.
    surface.Line({10, 20}, {13, LOWEST});
    // Slope exactly 1/2 from far away: y = x / 2 with ties (odd x) rounded down.
    surface.Line({LOWEST, LOWEST / 2}, {30, 15});
    PixelSet expected;
    // The first line moves 3 columns over some two billion rows, so it is still in column 10 when
    // it leaves the clip at row 4.
    for (int32_t y = 4; y <= 20; ++y) {
        expected.insert({10, y});
    }
    // The second line is cut by the clip's top on entry and by its own end on exit: (30,15) is
    // excluded, so x = 29 is the last column. Stepping there from the start would take over two
    // billion steps, so the entry point must be computed, with the tie rounding still exact.
    for (int32_t x = 8; x < 30; ++x) {  // y = x / 2 ≥ 4 from x = 8 on
        expected.insert({x, x / 2});
    }
    EXPECT_EQ(AsSet(PixelsOf(image, RED)), expected);
}

TEST(RasterLine, DashPatternsOfTheCosmeticPens) {
    struct {
        PenStyle style;
        const char* pattern;  // one cycle, '#' painted
    } cases[] = {
        {PenStyle::Dot, "###..."},
        {PenStyle::DashDot, "#########......###......"},
        {PenStyle::DashDotDot, "#########...###...###..."},
    };
    // The 60 pixels hold ten cycles of the dotted pen, 6 long, but two and a half of the others,
    // 24 long, so a pattern is also seen to break off in mid-cycle.
    for (const auto& c : cases) {
        CRasterImage image = WhiteImage(60, 3);
        CFixedTextRaster surface(image);
        surface.SetPen(c.style, RED);
        surface.Line({0, 1}, {60, 1});
        std::string row;
        for (int32_t x = 0; x < 60; ++x) {
            row += image.Pixel(x, 1) == RED ? '#' : '.';
        }
        const std::string cycle = c.pattern;
        std::string expected;
        while (expected.size() < 60) {
            expected += cycle;
        }
        EXPECT_EQ(row, expected.substr(0, 60)) << cycle;
    }
}

std::string RowText(const CRasterImage& image, int32_t y, int32_t x0, int32_t x1) {
    std::string s;
    for (int32_t x = x0; x < x1; ++x) {
        s += image.Pixel(x, y) == RED ? '#' : '.';
    }
    return s;
}

TEST(RasterLine, PatternCountsClippedStepsAndRunsOnThroughAPolyline) {
    CRasterImage image = WhiteImage(20, 12);
    CFixedTextRaster surface(image);
    surface.SetPen(PenStyle::Dot, RED);
    surface.SetClip(0, 0, 20, 12);
    surface.Line({-4, 0}, {12, 0});  // steps −4 … −1 are clipped but counted
    surface.RemoveClip();
    // The first visible pixel is step 4 of the pattern, the second of the three gaps, so two gaps
    // are left before the next dot at x = 2.
    EXPECT_EQ(RowText(image, 0, 0, 12), "..###...###.");
    // A polyline keeps the pattern going round its corner; a new line restarts it.
    const CPoint path[] = {{0, 2}, {4, 2}, {4, 11}};
    surface.Polyline(path, 3);
    // Steps 0 … 3 run along the row. The corner at x = 4 is step 4, a gap, painted by neither
    // segment.
    EXPECT_EQ(RowText(image, 2, 0, 5), "###..");
    std::string down;
    for (int32_t y = 2; y < 11; ++y) {
        down += image.Pixel(4, y) == RED ? '#' : '.';
    }
    // The second segment starts with step 4: gaps at rows 2 and 3, dots at 4 … 6, gaps at 7 … 9
    // and a dot at 10. A restart at the corner would give the text expected from the separate line
    // below.
    EXPECT_EQ(down, "..###...#");
    surface.Line({8, 2}, {8, 11});
    std::string fresh;
    for (int32_t y = 2; y < 11; ++y) {
        fresh += image.Pixel(8, y) == RED ? '#' : '.';
    }
    EXPECT_EQ(fresh, "###...###");
}

TEST(RasterRectangle, CoversLeftToRightMinusOneWithItsOutlineInside) {
    CRasterImage image = WhiteImage(10, 10);
    CFixedTextRaster surface(image);
    surface.SetPen(PenStyle::Solid, RED);
    surface.SetBrush(BLUE);
    surface.Rectangle(6, 8, 2, 3);  // given the other way round
    std::vector<std::string> rows;
    // The window is one pixel larger than the rectangle on each side, so paint outside columns 2 …
    // 5 or rows 3 … 7 would show.
    for (int32_t y = 2; y < 9; ++y) {
        std::string s;
        for (int32_t x = 1; x < 7; ++x) {
            const CRgb c = image.Pixel(x, y);
            s += c == RED ? 'R' : c == BLUE ? 'B' : '.';
        }
        rows.push_back(s);
    }
    EXPECT_THAT(rows,
                ElementsAre("......", ".RRRR.", ".RBBR.", ".RBBR.", ".RBBR.", ".RRRR.", "......"));
    surface.Rectangle(3, 3, 3, 8);  // no width: nothing
    surface.Rectangle(0, 0, 1, 1);  // one pixel: the outline
    EXPECT_EQ(image.Pixel(0, 0), RED);
    // The outline of the 4 × 5 rectangle has 14 pixels and the single-pixel one adds 1; the
    // rectangle without width adds none.
    EXPECT_EQ(PixelsOf(image, RED).size(), 15u);
}

TEST(RasterClip, RightAndBottomExcludedUntilRemoved) {
    CRasterImage image = WhiteImage(10, 10);
    CFixedTextRaster surface(image);
    surface.SetClip(2, 3, 5, 6);
    surface.Fill(0, 0, 10, 10, RED);
    // Columns 2 … 4 by rows 3 … 5 remain of the fill, 9 pixels.
    EXPECT_EQ(PixelsOf(image, RED).size(), 9u);
    EXPECT_EQ(image.Pixel(2, 3), RED);
    EXPECT_EQ(image.Pixel(4, 5), RED);
    EXPECT_NE(image.Pixel(5, 5), RED);
    EXPECT_NE(image.Pixel(4, 6), RED);
    // An empty clip blocks all painting; it must not be taken for having no clip.
    surface.SetClip(5, 5, 5, 9);  // empty
    surface.SetPen(PenStyle::Solid, BLUE);
    surface.Line({0, 7}, {10, 7});
    surface.SetBrush(BLUE);
    surface.Rectangle(0, 0, 10, 10);
    EXPECT_TRUE(PixelsOf(image, BLUE).empty());
    surface.RemoveClip();
    surface.Line({0, 7}, {10, 7});
    // Exactly the 10 pixels of this line, which also proves that nothing drawn under the empty
    // clip appears later.
    EXPECT_EQ(PixelsOf(image, BLUE).size(), 10u);
}

TEST(RasterImage, SizesAndAllocation) {
    CRasterImage image;
    EXPECT_TRUE(image.Allocate(0, 414));  // no pixels, the size is kept
    EXPECT_EQ(image.Width(), 0);
    EXPECT_EQ(image.Height(), 414);
    // A failed allocation does not keep the previous size: the height goes from 414 to 0.
    EXPECT_FALSE(image.Allocate(-1, 5));
    EXPECT_EQ(image.Height(), 0);
    // A new image starts out black, which is why the drawing tests begin with WhiteImage.
    ASSERT_TRUE(image.Allocate(3, 2));
    EXPECT_EQ(image.Pixel(2, 1), (CRgb{0, 0, 0}));
}

// A wider line is the one-pixel line and its copies one step further across
// its run (down for a line that runs more across than down, right for the
// others), each cut by the clip; a pattern's runs are as many times longer.
TEST(RasterLine, WideLinesAreShiftedCopiesWithLongerDashes) {
    // One line mostly across, one mostly down, one level and one straight up, so both directions
    // of shifting are covered.
    struct Case {
        CPoint from, to;
    } const cases[] = {
        {{2, 3}, {40, 17}}, {{30, 2}, {5, 38}}, {{3, 20}, {45, 20}}, {{10, 39}, {10, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.from.x << "," << c.from.y << " to " << c.to.x << "," << c.to.y);
        CRasterImage image = WhiteImage(48, 40);
        CFixedTextRaster surface(image);
        surface.SetLineWidth(3);
        surface.SetPen(PenStyle::Solid, RED);
        // The clip ends 4 rows above the image's bottom, so the two lines reaching rows 38 and 39
        // are cut.
        surface.SetClip(0, 0, 48, 36);
        surface.Line(c.from, c.to);
        const bool xMajor = std::abs(c.to.x - c.from.x) > std::abs(c.to.y - c.from.y);
        PixelSet expected;
        for (int k = 0; k < 3; ++k) {
            // The shift goes across the run; along it, the copies would overlap and the line would
            // just become longer.
            const CPoint d{xMajor ? 0 : k, xMajor ? k : 0};
            // The end points are shifted before clipping. Shifting pixels already clipped would
            // lose those that a copy brings into the clip and keep others pushed out of it.
            const PixelSet copy = ReferenceLine({c.from.x + d.x, c.from.y + d.y},
                                                {c.to.x + d.x, c.to.y + d.y}, 0, 0, 48, 36);
            expected.insert(copy.begin(), copy.end());
        }
        EXPECT_EQ(AsSet(PixelsOf(image, RED)), expected);
    }
    // Dots of 3 on, 3 off become 6 on, 6 off at width 2.
    CRasterImage image = WhiteImage(40, 4);
    CFixedTextRaster surface(image);
    surface.SetLineWidth(2);
    surface.SetPen(PenStyle::Dot, BLUE);
    surface.Line({0, 1}, {30, 1});
    // Both rows must switch at the same x, so the copy repeats the pattern from its start instead
    // of continuing it. Row 0 stays free because the extra width goes downward.
    for (int32_t x = 0; x < 30; ++x) {
        const bool on = (x % 12) < 6;
        EXPECT_EQ(image.Pixel(x, 1) == BLUE, on) << x;
        EXPECT_EQ(image.Pixel(x, 2) == BLUE, on) << x;
        EXPECT_NE(image.Pixel(x, 0), BLUE);
    }
}

}  // namespace
