// The zoom and the readout's geometry: the inverse of the pixel mapping, the
// limits of a zoom, and zoomed and scaled pictures against the rules of the
// whole picture.

#include "graphs/GraphView.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "TestSurfaces.h"
#include "graphs/AxisLayout.h"
#include "graphs/GraphRender.h"
#include "i18n/Translate.h"

namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// Sets the size, scale and ranges that the pixel-to-value functions of CPictureGeometry are tested
// with. The ranges are those shown by the picture, so a zoomed picture needs a geometry of its
// own.
CPictureGeometry Picture(int32_t w, int32_t h, double scale, CGraphRanges ranges) {
    CPictureGeometry g;
    g.m_nWidth = w;
    g.m_nHeight = h;
    g.m_dScale = scale;
    g.m_ranges = ranges;
    return g;
}

// Every column and row from margin to margin, both ends included, is turned into a value and
// mapped again. The match must be exact, because a value that rounds to a neighbouring pixel would
// make the readout and the zoom disagree with the drawn curves.
TEST(GraphView, ValueOfAPixelMapsBackToThatPixel) {
    struct Case {
        int32_t w, h;
        double scale;
        CGraphRanges ranges;
    };
    // The narrow ranges are the hard ones: 3.25 … 3.31 over 500 columns leaves 0.00012 of z to a
    // column, and their minimum is not 0, so an offset left out of the inverse shows up too.
    const Case cases[] = {
        {600, 414, 1, {0, 15, 0, 6.28}},  {600, 414, 1, {3.25, 3.31, 0.93, 1.07}},
        {900, 621, 1.5, {0, 80.5, 0, 1}}, {1200, 828, 2, {12.001, 12.9, 2.5, 2.56}},
        {333, 250, 1, {0, 2, 0.5, 1.5}},
    };
    for (const Case& c : cases) {
        const CPictureGeometry g = Picture(c.w, c.h, c.scale, c.ranges);
        const int32_t m = g.Margin();
        const CColumnMap mapX(c.w, c.ranges.m_dXMin, c.ranges.m_dXMax, m);
        const CRowMap mapY(c.h, c.ranges.m_dYMin, c.ranges.m_dYMax, m);
        for (int32_t x = m; x <= c.w - m; ++x) {
            ASSERT_EQ(mapX(g.ValueX(x)), x) << c.w << " " << x;
        }
        for (int32_t y = m; y <= c.h - m; ++y) {
            ASSERT_EQ(mapY(g.ValueY(y)), y) << c.h << " " << y;
        }
        // Rows grow downward while values grow upward, so the same margin holds the minimum on the
        // X axis and the maximum on the Y axis.
        EXPECT_DOUBLE_EQ(g.ValueX(m), c.ranges.m_dXMin);
        EXPECT_DOUBLE_EQ(g.ValueY(m), c.ranges.m_dYMax);
    }
}

TEST(GraphView, ZoomStaysInsideTheWholeGraphAndAboveTheSmallestSpan) {
    const CGraphRanges whole{0, 15, 0, 6.28};
    struct Case {
        const char* name;
        CGraphRanges wanted, expected;
    };
    // Each axis is clamped by itself. The shifted case keeps its spans: -1 … 2 is 3 wide and
    // becomes 0 … 3, and 5 … 7 is 2 high and becomes 4.28 … 6.28. The narrow case keeps its
    // centres, 4.0005 and 2, and is widened to 0.06 on both axes. Comparisons with NAN are false,
    // so ordinary limits alone would let it through; here each axis has one bound that is not
    // finite and both return to the whole.
    const Case cases[] = {
        {"inside", {2, 5, 1, 3}, {2, 5, 1, 3}},
        {"reversed", {5, 2, 3, 1}, {2, 5, 1, 3}},
        {"wider than whole", {-1, 20, -3, 9}, whole},
        {"shifted in from the left", {-1, 2, 5, 7}, {0, 3, 4.28, 6.28}},
        {"too narrow: the smallest span about its centre",
         {4, 4.001, 2, 2},
         {3.9705, 4.0305, 1.97, 2.03}},
        {"not a number", {NAN, 3, 1, INFINITY}, whole},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CGraphRanges r = ClampZoom(c.wanted, whole);
        EXPECT_NEAR(r.m_dXMin, c.expected.m_dXMin, 1e-9);
        EXPECT_NEAR(r.m_dXMax, c.expected.m_dXMax, 1e-9);
        EXPECT_NEAR(r.m_dYMin, c.expected.m_dYMin, 1e-9);
        EXPECT_NEAR(r.m_dYMax, c.expected.m_dYMax, 1e-9);
    }
    // An axis without a usable whole span (equal velocity extremes) never zooms.
    const CGraphRanges flat{0, 15, 1, 1};
    const CGraphRanges r = ClampZoom({2, 5, 0.5, 0.7}, flat);
    // The flat axis ignores the wanted 0.5 … 0.7 and keeps 1 … 1, while z is still zoomed to 2 …
    // 5.
    EXPECT_EQ(r, (CGraphRanges{2, 5, 1, 1}));
    // The smallest span is not one fixed share of the whole: 80 gives a thousandth, 0.02 gives a
    // twentieth, and both 15 and 6.28 above give 0.06.
    EXPECT_DOUBLE_EQ(MinZoomSpan(80), 0.08);
    EXPECT_DOUBLE_EQ(MinZoomSpan(0.02), 0.001);
}

TEST(GraphView, RectangleAndWheelZoom) {
    const CGraphRanges whole{0, 15, 0, 6.28};
    // The plot is 500 columns by 314 rows here, so a column is 0.03 of z and a row 0.02 of the
    // phase.
    const CPictureGeometry g = Picture(600, 414, 1, whole);
    // Corners in either order; the lower row is the lower value.
    const CGraphRanges r = ZoomToRectangle(g, whole, 350, 300, 150, 100, 4);
    // Columns 150 and 350 stand for 3 and 9, rows 300 and 100 for 1.28 and 5.28. The drag started
    // at the lower right, so both pairs had to be put in order.
    EXPECT_DOUBLE_EQ(r.m_dXMin, g.ValueX(150));
    EXPECT_DOUBLE_EQ(r.m_dXMax, g.ValueX(350));
    EXPECT_DOUBLE_EQ(r.m_dYMin, g.ValueY(300));
    EXPECT_DOUBLE_EQ(r.m_dYMax, g.ValueY(100));
    // A flat drag zooms z alone.
    const CGraphRanges flat = ZoomToRectangle(g, whole, 150, 200, 350, 202, 4);
    // Rows 200 and 202 are 2 apart, below the last argument of 4, so the drag counts as flat and y
    // keeps its full range.
    EXPECT_DOUBLE_EQ(flat.m_dXMin, g.ValueX(150));
    EXPECT_EQ(flat.m_dYMin, 0);
    EXPECT_EQ(flat.m_dYMax, 6.28);
    // The wheel keeps the value under the pointer where it is.
    const CGraphRanges in = ZoomAbout(g, whole, 200, 150, 0.8);
    // Pixel values depend on the ranges, hence a second geometry. Column 200 is z = 4.5, and 0.8
    // of the span is 12, so the left end becomes 4.5 - 12 · 150 / 500 = 0.9 and the right end
    // 12.9. Both lie inside the whole, so no clamping moves the point under the pointer.
    const CPictureGeometry zoomed = Picture(600, 414, 1, in);
    EXPECT_NEAR(zoomed.ValueX(200), g.ValueX(200), 1e-12);
    EXPECT_NEAR(zoomed.ValueY(150), g.ValueY(150), 1e-12);
    EXPECT_NEAR(in.m_dXMax - in.m_dXMin, 0.8 * 15, 1e-12);
    // Zooming out past the whole graph gives the whole graph.
    EXPECT_EQ(ZoomAbout(zoomed, whole, 200, 150, 1 / 0.7), whole);
}

struct CDrawn {
    CRasterImage image;
    std::vector<CTextCall> texts;
};

// Paints into the returned image directly, but the texts are collected by the surface and have to
// be copied out before it is destroyed. The pen width follows the scale and is set before drawing
// starts.
CDrawn DrawWith(const CResultsView& view, int32_t w, int32_t h, const CGraphOptions& options) {
    CDrawn picture{WhiteImage(w, h), {}};
    CFixedTextRaster surface(picture.image);
    surface.SetLineWidth(LineWidthForScale(options.m_dScale));
    DrawGraph(surface, view, 0, 0, w, h, options);
    picture.texts = surface.texts;
    return picture;
}

TEST(GraphView, ZoomedPictureHasTheAxesOfItsRangesAndTheWholeOneIsThePlainPicture) {
    CDefaultRun run;
    for (const GraphKind kind : {GRAPH_PHASE, GRAPH_VELOCITY, GRAPH_HARMONICS}) {
        SCOPED_TRACE(kind);
        const CResultsView view = run.View(kind);
        const CGraphRanges whole = WholeRanges(view);
        CGraphOptions options;
        options.m_pZoom = &whole;
        const CDrawn plain = DrawWith(view, 600, 414, {});
        const CDrawn same = DrawWith(view, 600, 414, options);
        ASSERT_EQ(0, std::memcmp(plain.image.Data(), same.image.Data(), 600 * 414 * 4));

        const CGraphRanges zoom =
            ClampZoom({0.3 * whole.m_dXMax, 0.55 * whole.m_dXMax,
                       whole.m_dYMin + 0.2 * (whole.m_dYMax - whole.m_dYMin),
                       whole.m_dYMin + 0.45 * (whole.m_dYMax - whole.m_dYMin)},
                      whole);
        options.m_pZoom = &zoom;
        const CDrawn zoomed = DrawWith(view, 600, 414, options);
        CAxesInput axes;
        axes.m_nWidth = 600;
        axes.m_nHeight = 414;
        axes.m_dXMin = zoom.m_dXMin;
        axes.m_dXMax = zoom.m_dXMax;
        axes.m_dYMin = zoom.m_dYMin;
        axes.m_dYMax = zoom.m_dYMax;
        axes.m_xTitle = "Z, отн. ед.";
        axes.m_yTitle = kind == GRAPH_PHASE ? "Ф, рад" : kind == GRAPH_VELOCITY ? "V/Vo" : "I/Io";
        std::vector<std::string> expected;
        for (const CAxisElement& e : LayoutAxes(axes, FixedMeasure)) {
            if (e.m_role == AxisRole::Title || e.m_role == AxisRole::Label) {
                expected.push_back(e.m_text);
            }
        }
        if (kind == GRAPH_HARMONICS) {
            // Then the right axis over twice the range, and the legend's labels,
            // which keep their place.
            axes.m_dYMin *= 2;
            axes.m_dYMax *= 2;
            axes.m_yTitle = "In/Io";
            for (const CAxisElement& e : LayoutRightAxis(axes, FixedMeasure)) {
                if (e.m_role == AxisRole::Title || e.m_role == AxisRole::Label) {
                    expected.push_back(e.m_text);
                }
            }
            for (const CLegendLabel& label : HarmonicsLegend(view, 600, 414, 1, FixedMeasure)) {
                expected.push_back(label.m_text);
            }
        }
        std::vector<std::string> texts;
        for (const CTextCall& t : zoomed.texts) {
            texts.push_back(t.text);
        }
        EXPECT_THAT(texts, ElementsAreArray(expected));
        EXPECT_NE(0, std::memcmp(plain.image.Data(), zoomed.image.Data(), 600 * 414 * 4));
    }
}

TEST(GraphView, ZoomedPhaseCurvePassesThroughItsSamples) {
    CDefaultRun run;
    const CResultsView view = run.View(GRAPH_PHASE);
    const CGraphRanges zoom{2, 4, 2.5, 4.5};
    CGraphOptions options;
    options.m_pZoom = &zoom;
    const CDrawn p = DrawWith(view, 600, 414, options);
    const CColumnMap mapX(600, 2, 4);
    const CRowMap mapY(414, 2.5, 4.5);
    int32_t inside = 0;
    // The last row is left out because no segment starts there.
    for (int32_t i = 0; i < view.m_nRows - 1; ++i) {
        for (int32_t j = 0; j < view.m_nParticles; ++j) {
            // Samples outside the zoom map outside the plot and are skipped. Column 50 and row 364
            // belong to the axis lines, so the curves have columns 51 … 549 and rows 50 … 363. The
            // trajectories share one colour, so a crossing cannot hide a sample.
            const int32_t x = mapX(view.m_pfZ[i]), y = mapY(view.m_ppfPhase[i][j]);
            // A sample starts the segment to the next one, so its pixel is painted.
            if (x >= 51 && x < 550 && y >= 50 && y < 364 && mapX(view.m_pfZ[i + 1]) != x) {
                ++inside;
                ASSERT_EQ(p.image.Pixel(x, y), CURVE_COLOUR) << i << " " << j;
            }
        }
    }
    // Without this the test would pass even if no sample fell inside the zoom.
    EXPECT_GT(inside, 20);
}

TEST(GraphView, ScaledPictureKeepsTheGeometryInLogicalPixels) {
    CDefaultRun run;
    const CResultsView view = run.View(GRAPH_HARMONICS);
    CGraphOptions options;
    options.m_dScale = 2;
    const CDrawn p = DrawWith(view, 1200, 828, options);
    // The axis lines two pixels wide at twice their place; the plot's corner white.
    for (const int32_t x : {100, 101}) {
        // Column 50 doubled is 100, and the second pixel of the width goes to the right; column
        // 99, checked below, therefore stays white.
        EXPECT_EQ(p.image.Pixel(x, 400), (CRgb{0, 0, 0}));
    }
    EXPECT_EQ(p.image.Pixel(102, 99), (CRgb{255, 255, 255}));
    for (const int32_t y : {728, 729}) {
        EXPECT_EQ(p.image.Pixel(600, y), (CRgb{0, 0, 0}));
    }
    EXPECT_EQ(p.image.Pixel(99, 400), (CRgb{255, 255, 255}));
    // The swatch of the first harmonic at twice its columns and rows.
    const CSwatchRect s1 = HarmonicSwatch(view, 600, 414, 1, 0);
    const CSwatchRect s2 = HarmonicSwatch(view, 1200, 828, 2, 0);
    // Edges are rounded after scaling, so doubling can be one pixel off: with three harmonics the
    // first swatch ends at 133.73, rounded to 134, but at scale 2 it ends at 267.47, rounded to
    // 267 and not 268.
    EXPECT_NEAR(s2.m_nLeft, 2 * s1.m_nLeft, 1);
    EXPECT_NEAR(s2.m_nBottom, 2 * s1.m_nBottom, 1);
    EXPECT_EQ(p.image.Pixel((s2.m_nLeft + s2.m_nRight) / 2, s2.m_nBottom - 3), (CRgb{255, 0, 0}));
    // The texts at twice their places (the fixed measure does not scale, so
    // the X labels, placed by their widths, are left out).
    const CDrawn one = DrawWith(view, 600, 414, {});
    ASSERT_EQ(one.texts.size(), p.texts.size());
    for (size_t k = 0; k < one.texts.size(); ++k) {
        // Row 372 holds the X title and labels. Texts are paired by index, which relies on both
        // scales placing the same texts in the same order.
        if (one.texts[k].y == 372) {
            EXPECT_EQ(p.texts[k].y, 744);
        }
    }
}

TEST(GraphView, ReadoutNamesTheValuesUnderThePointer) {
    CDefaultRun run;
    const CResultsView view = run.View(GRAPH_HARMONICS);
    const CPictureGeometry g = Picture(600, 414, 1, WholeRanges(view));
    EXPECT_EQ(DescribeGraphPoint(view, g, 50, 200), "");  // on the axis line
    EXPECT_EQ(DescribeGraphPoint(view, g, 300, 364), "");
    // Over the swatch of the second harmonic.
    const CSwatchRect s = HarmonicSwatch(view, 600, 414, 1, 1);
    EXPECT_EQ(DescribeGraphPoint(view, g, s.m_nLeft + 3, s.m_nTop + 3),
              "Гармоника 2, ось In/Io");
    // At the pixel of a stored sample of the third harmonic.
    const int32_t row = 20;
    const CColumnMap mapX(600, 0, view.m_fZEnd);
    const CRowMap mapY(414, 0, 2);
    const float h3 = view.m_ppfHarmonic[row][2];
    const std::string text = DescribeGraphPoint(view, g, mapX(view.m_pfZ[row]), mapY(h3));
    char expected[64];
    // The output factor beside the left axis's value, the curve after the right axis's name.
    std::snprintf(expected, sizeof expected, "In/Io: I3 = %.4f", h3);
    EXPECT_THAT(text, HasSubstr(expected));
    std::snprintf(expected, sizeof expected, "I/Io = %.3f  Квых = %.4f  In/Io", g.ValueY(mapY(h3)),
                  view.m_pfOutputFactor[row]);
    EXPECT_THAT(text, HasSubstr(expected));

    EXPECT_THAT(text, testing::StartsWith("z = "));
    // The phase graph: z and the phase, to the decimals of a pixel.
    const CResultsView phase = run.View(GRAPH_PHASE);
    const CPictureGeometry gp = Picture(600, 414, 1, WholeRanges(phase));
    char zText[64];
    std::snprintf(zText, sizeof zText, "z = %.2f  Ф = %.2f рад", gp.ValueX(250), gp.ValueY(100));
    EXPECT_EQ(DescribeGraphPoint(phase, gp, 250, 100), zText);
}

}  // namespace

namespace {

TEST(GraphView, PanKeepsTheSpansAndStopsAtTheWholeGraphsEdges) {
    const CGraphRanges whole{0, 10, 0, 1};
    const CPictureGeometry g = Picture(600, 414, 1, {2, 4, 0.2, 0.4});
    // 100 pixels to the left and 157 up: the value under the pointer follows it.
    const CGraphRanges moved = PanBy(g, whole, 300, 200, 200, 43);
    EXPECT_NEAR(moved.m_dXMin, 2 + 100 * 2.0 / 500, 1e-12);
    EXPECT_NEAR(moved.m_dXMax - moved.m_dXMin, 2, 1e-12);
    EXPECT_NEAR(moved.m_dYMin, 0.2 - 157 * 0.2 / 314, 1e-12);
    EXPECT_NEAR(moved.m_dYMax - moved.m_dYMin, 0.2, 1e-12);
    // Far beyond an edge: the range ends at it, with its span (dragged to the
    // right and up, the picture shows smaller z and smaller values).
    const CGraphRanges edge = PanBy(g, whole, 300, 200, 5000, -9000);
    EXPECT_EQ(edge.m_dXMin, 0);
    EXPECT_NEAR(edge.m_dXMax, 2, 1e-12);
    EXPECT_EQ(edge.m_dYMin, 0);
    EXPECT_NEAR(edge.m_dYMax, 0.2, 1e-12);
    const CGraphRanges other = PanBy(g, whole, 300, 200, -5000, 9000);
    EXPECT_EQ(other.m_dXMax, 10);
    EXPECT_EQ(other.m_dYMax, 1);
    // The whole graph cannot move.
    EXPECT_EQ(PanBy(Picture(600, 414, 1, whole), whole, 300, 200, 100, 100), whole);
}

TEST(GraphView, TypedRangesAreCheckedFieldByField) {
    const CGraphRanges whole{0, 5, 0, 6.28};
    const std::string names[4] = {"z от", "z до", "Ф от", "Ф до"};
    const struct {
        std::string texts[4];
        int field;
        const char* message;
    } cases[] = {
        {{"1", "2,5", "0.5", "3"}, -1, ""},
        {{"1", "x", "0", "1"}, 1, "Поле «z до»: введите число"},
        {{"1", "2", "", "1"}, 2, "Поле «Ф от»: введите число"},
        {{"1", "2", "0", "7"}, 3, "Поле «Ф до»: число от 0 до 6.28"},
        {{"-1", "2", "0", "1"}, 0, "Поле «z от»: число от 0 до 5"},
        {{"3", "2", "0", "1"}, 1, "Поле «z до» должно быть больше поля «z от»"},
        {{"1", "2", "1", "1"}, 3, "Поле «Ф до» должно быть больше поля «Ф от»"},
        {{"1", "2", "nan", "1"}, 2, "Поле «Ф от»: введите число"},
        // The least spans: 0.06 of z (0 … 5), 0.06 of Ф (0 … 6.28).
        {{"1", "1.05", "0", "1"}, 1, "Поле «z до»: пределы должны отстоять не меньше чем на 0.06"},
        {{"1", "2", "3", "3,01"}, 3, "Поле «Ф до»: пределы должны отстоять не меньше чем на 0.06"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.texts[0] + " " + c.texts[1] + " " + c.texts[2] + " " + c.texts[3]);
        const CRangesEntry e = ParseRangesEntry(c.texts, names, whole);
        EXPECT_EQ(e.m_bOk, c.field < 0);
        EXPECT_EQ(e.m_nField, c.field);
        EXPECT_EQ(e.m_message, c.message);
        if (e.m_bOk) {
            EXPECT_EQ(e.m_ranges, (CGraphRanges{1, 2.5, 0.5, 3}));
        }
    }
    // In English every piece of a report comes from the catalogue, its quotes too.
    SetLanguage(Language::English);
    const std::string english[4] = {"z from", "z to", "Φ from", "Φ to"};
    const std::string order[4] = {"3", "2", "0", "1"}, thin[4] = {"1", "2", "3", "3.01"};
    const std::string orderMessage = ParseRangesEntry(order, english, whole).m_message;
    const std::string thinMessage = ParseRangesEntry(thin, english, whole).m_message;
    SetLanguage(Language::Russian);
    EXPECT_EQ(orderMessage, "Field “z to” must be greater than field “z from”");
    EXPECT_EQ(thinMessage, "Field “Φ to”: the limits must differ by at least 0.06");
}

}  // namespace
