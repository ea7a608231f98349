#include "graphs/GraphRender.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "TestSurfaces.h"
#include "graphs/AxisLayout.h"
#include "model/CalcParams.h"
#include "model/Calculation.h"

namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::Not;

constexpr CRgb WHITE{255, 255, 255};
constexpr CRgb BLACK{0, 0, 0};
constexpr CRgb GREEN = CURVE_COLOUR;
constexpr CRgb MAGENTA = OUTPUT_FACTOR_COLOUR;

TEST(HarmonicColour, RedToBlueWithGreenInTheMiddle) {
    EXPECT_EQ(HarmonicColour(0, 3), (CRgb{255, 0, 0}));
    EXPECT_EQ(HarmonicColour(1, 3), (CRgb{127, 255, 127}));
    EXPECT_EQ(HarmonicColour(2, 3), (CRgb{0, 0, 255}));
    EXPECT_EQ(HarmonicColour(0, 4), (CRgb{255, 0, 0}));
    EXPECT_EQ(HarmonicColour(1, 4), (CRgb{170, 170, 84}));
    EXPECT_EQ(HarmonicColour(2, 4), (CRgb{85, 170, 170}));
    EXPECT_EQ(HarmonicColour(3, 4), (CRgb{0, 0, 255}));
    EXPECT_EQ(HarmonicColour(0, 1), (CRgb{255, 0, 0}));
}

// Results built by hand: rows × particles phases and velocities, harmonics
// and output factor, owned here and viewed through a CResultsView.
struct CFixture {
    CCalcParams params{};
    CCalcResults results;

    CFixture(int32_t nResonators, int32_t nPoints, int32_t nParticles, int32_t nHarmonics) {
        SetDefaultParams(params);
        params.m_nResonators = nResonators;
        params.m_nPoints = nPoints;
        params.m_nParticles = nParticles;
        params.m_nHarmonics = nHarmonics;
        EXPECT_TRUE(AllocateResults(params, results));
        for (int32_t i = 0; i < results.m_nRows; ++i) {
            std::fill_n(results.m_ppfPhase[i].get(), nParticles, 0.0f);
            std::fill_n(results.m_ppfVelocity[i].get(), nParticles, 1.0f);
            std::fill_n(results.m_ppfHarmonic[i].get(), nHarmonics, 0.0f);
            results.m_pfOutputFactor[i] = 0.0f;
        }
        double z = 0;
        for (int32_t tube = 0; tube < nResonators - 1; ++tube) {
            for (int32_t p = 0; p < nPoints; ++p) {
                const int32_t row = tube * nPoints + p;
                const double dz = nPoints > 1 ? params.m_adLength[tube] / (nPoints - 1) : 0.0;
                results.m_pfZ[row] = static_cast<float>(z + p * dz);
            }
            z += params.m_adLength[tube];
        }
        results.m_fZEnd = static_cast<float>(z);
    }
    CResultsView View(GraphKind kind) const { return MakeResultsView(params, results, kind); }
};

// The picture's two primitives in their literal form, each with its own pen,
// brush and clip: a line between two data points, and a filled box.
void DrawSegment(const CPlotFrame& frame, double x1, double y1, double x2, double y2, CRgb colour,
                 PenStyle style) {
    frame.SetDataClip();
    frame.m_surface.SetPen(style, colour);
    frame.m_surface.Line({frame.MapX(x1), frame.MapY(y1)}, {frame.MapX(x2), frame.MapY(y2)});
    frame.m_surface.RemoveClip();
}

void FillBox(const CPlotFrame& frame, double x1, double y1, double x2, double y2, CRgb colour) {
    frame.SetDataClip();
    frame.m_surface.SetPen(PenStyle::Solid, colour);
    frame.m_surface.SetBrush(colour);
    frame.m_surface.Rectangle(frame.MapX(x1), frame.MapY(y1), frame.MapX(x2), frame.MapY(y2));
    frame.m_surface.RemoveClip();
}

// DrawGraph exactly as the picture is defined: every segment its own
// DrawSegment, row by row, every swatch a FillBox.
void LiteralDrawGraph(IDrawingSurface& surface, const CResultsView& v, int32_t w, int32_t h) {
    CPlotFrame frame(surface, 0, 0, w, h);
    surface.Fill(0, 0, w, h, WHITE);
    frame.m_xTitle = "Z, отн. ед.";
    frame.m_dXMax = v.m_pfZ ? v.m_fZEnd : 2;
    if (v.m_nGraphKind == GRAPH_PHASE) {
        frame.m_dYMax = 6.28;
        frame.m_yTitle = "Ф, рад";
    } else if (v.m_nGraphKind == GRAPH_VELOCITY) {
        frame.m_yTitle = "V/Vo";
        if (v.m_ppfVelocity) {
            float lo = v.m_ppfVelocity[0][0], hi = lo;
            for (int32_t i = 0; i < v.m_nRows; ++i) {
                for (int32_t j = 0; j < v.m_nParticles; ++j) {
                    lo = std::min(lo, v.m_ppfVelocity[i][j]);
                    hi = std::max(hi, v.m_ppfVelocity[i][j]);
                }
            }
            frame.m_dYMin = lo;
            frame.m_dYMax = hi;
        }
    } else {
        frame.m_dYMax = 1;
        frame.m_yTitle = "I/Io";
    }
    DrawAxes(frame);
    if (!v.m_pfZ) {
        return;
    }
    const FloatRow* rows = v.m_nGraphKind == GRAPH_PHASE ? v.m_ppfPhase : v.m_ppfVelocity;
    if (v.m_nGraphKind != GRAPH_HARMONICS && rows && frame.m_dYMin != frame.m_dYMax) {
        for (int32_t i = 0; i + 1 < v.m_nRows; ++i) {
            for (int32_t j = 0; j < v.m_nParticles; ++j) {
                DrawSegment(frame, v.m_pfZ[i], rows[i][j], v.m_pfZ[i + 1], rows[i + 1][j], GREEN,
                            PenStyle::Solid);
            }
        }
    }
    if (v.m_nGraphKind == GRAPH_HARMONICS && v.m_ppfHarmonic) {
        frame.m_dYMax = 2;
        const int32_t n = v.m_nHarmonics;
        const double zLast = v.m_pfZ[v.m_nRows - 1];
        for (int32_t i = 0; i + 1 < v.m_nRows; ++i) {
            for (int32_t j = 0; j < n; ++j) {
                if (i == 0) {
                    FillBox(frame, 0.05 * zLast, 2 - 1.6 * j / n, 0.1 * zLast,
                            2 - 1.6 * (j + 1) / n, HarmonicColour(j, n));
                }
                DrawSegment(frame, v.m_pfZ[i], v.m_ppfHarmonic[i][j], v.m_pfZ[i + 1],
                            v.m_ppfHarmonic[i + 1][j], HarmonicColour(j, n), PenStyle::Solid);
            }
        }
    }
    frame.m_dYMin = 0;
    frame.m_dYMax = 1;
    if (v.m_nGraphKind == GRAPH_HARMONICS && v.m_pfOutputFactor) {
        if (v.m_nRows > 3000) {
            for (int32_t k = 1; k < v.m_nRows; ++k) {
                DrawSegment(frame, v.m_pfZ[k - 1], v.m_pfOutputFactor[k - 1], v.m_pfZ[k],
                            v.m_pfOutputFactor[k], MAGENTA, PenStyle::DashDot);
            }
        } else {
            std::vector<CPoint> points;
            for (int32_t k = 0; k < v.m_nRows; ++k) {
                points.push_back(
                    {frame.MapX(v.m_pfZ[k]), std::clamp(frame.MapY(v.m_pfOutputFactor[k]), 0, h)});
            }
            frame.SetDataClip();
            surface.SetPen(PenStyle::DashDot, MAGENTA);
            surface.Polyline(points.data(), static_cast<int32_t>(points.size()));
            surface.RemoveClip();
        }
    }
    double s = 0;
    for (int32_t k = 0; k + 3 <= v.m_nResonators; ++k) {
        s += v.m_pdLength[k];
        DrawSegment(frame, s, 0, s, 1, BLACK, PenStyle::DashDotDot);
    }
}

struct CPicture {
    CRasterImage image;
    std::vector<CTextCall> texts;
};

CPicture Draw(const CResultsView& view, int32_t w, int32_t h, bool literal = false) {
    CPicture picture{WhiteImage(w, h), {}};
    CFixedTextRaster surface(picture.image);
    if (literal) {
        LiteralDrawGraph(surface, view, w, h);
    } else {
        DrawGraph(surface, view, 0, 0, w, h);
    }
    picture.texts = surface.texts;
    return picture;
}

// Whether (x, y) lies on what the harmonics graph adds to its specified
// picture: the right axis's strip (its line, the marks pointing 5 pixels into
// the plot, the labels and the title beyond) and the legend's label boxes.
bool InHarmonicsAdditions(const CResultsView& view, int32_t w, int32_t h, int32_t x, int32_t y) {
    if (x >= w - 55) {
        return true;
    }
    for (const CLegendLabel& label : HarmonicsLegend(view, w, h, 1, FixedMeasure)) {
        if (x >= label.m_box.m_nLeft && x < label.m_box.m_nRight && y >= label.m_box.m_nTop &&
            y < label.m_box.m_nBottom) {
            return true;
        }
    }
    return false;
}

// The picture drawn as defined, pixel for pixel; the harmonics graph differs
// only on its additions, and its extra texts are the right axis's and the
// legend's.
void ExpectSamePicture(const CResultsView& view, int32_t w, int32_t h) {
    const CPicture fast = Draw(view, w, h), literal = Draw(view, w, h, true);
    const bool harmonics = view.m_nGraphKind == GRAPH_HARMONICS && view.m_pfZ != nullptr;
    int64_t differing = 0;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            differing += fast.image.Row(y)[x] != literal.image.Row(y)[x] &&
                         !(harmonics && InHarmonicsAdditions(view, w, h, x, y));
        }
    }
    EXPECT_EQ(differing, 0);
    if (!harmonics) {
        EXPECT_EQ(fast.texts.size(), literal.texts.size());
        return;
    }
    // The specified texts first, unchanged, then the additions.
    ASSERT_GE(fast.texts.size(), literal.texts.size());
    for (size_t k = 0; k < literal.texts.size(); ++k) {
        EXPECT_EQ(fast.texts[k].text, literal.texts[k].text);
        EXPECT_EQ(fast.texts[k].x, literal.texts[k].x);
        EXPECT_EQ(fast.texts[k].y, literal.texts[k].y);
    }
    for (size_t k = literal.texts.size(); k < fast.texts.size(); ++k) {
        const CTextCall& t = fast.texts[k];
        const bool rightAxis = t.x >= w - 45;
        const bool legend = t.text == "Квых" || t.text.starts_with("I");
        EXPECT_TRUE(rightAxis || legend) << t.text << "@" << t.x << "," << t.y;
    }
}

// Phases that wind, cross and run out of the plot, with a not-a-number
// particle from the middle on and a few huge values.
void FillWild(CFixture& f, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> jitter(-0.3f, 0.3f);
    const CCalcParams& p = f.params;
    const int32_t rows = f.results.m_nRows;
    for (int32_t i = 0; i < rows; ++i) {
        for (int32_t j = 0; j < p.m_nParticles; ++j) {
            const float base = 6.28f * j / p.m_nParticles;
            f.results.m_ppfPhase[i][j] = base + 0.8f * std::sin(0.3f * i + j) + jitter(random);
            f.results.m_ppfVelocity[i][j] = 1.0f + 0.2f * std::cos(0.2f * i * (j % 5));
        }
        for (int32_t n = 0; n < p.m_nHarmonics; ++n) {
            f.results.m_ppfHarmonic[i][n] = 1.0f + std::sin(0.1f * i * (n + 1));
        }
        f.results.m_pfOutputFactor[i] = 0.5f + 0.45f * std::sin(0.05f * i);
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int32_t i = rows / 2; i < rows; ++i) {
        f.results.m_ppfPhase[i][1] = nan;
        f.results.m_ppfVelocity[i][1] = 1.0f;
    }
    f.results.m_ppfPhase[rows / 3][2] = 1e30f;
    f.results.m_ppfPhase[rows / 3][3] = -1e30f;
    f.results.m_ppfHarmonic[rows / 4][0] = nan;
    // An output factor far above and below its axis, whose rows a polyline
    // clamps to the picture, and one that is not a number.
    for (int32_t i = rows / 5; i < rows / 5 + 4; ++i) {
        f.results.m_pfOutputFactor[i] = 40.0f;
    }
    f.results.m_pfOutputFactor[rows / 2] = -25.0f;
    f.results.m_pfOutputFactor[rows / 2 + 3] = nan;
}

TEST(DrawGraph, BatchedDrawingPaintsThePixelsOfTheLiteralDrawing) {
    CDefaultRun defaults;
    CDefaultRun four(4);
    CFixture wild(4, 700, 37, 5);  // 2100 rows: several row blocks
    FillWild(wild, 1);
    CFixture longCurve(3, 1600, 6, 2);  // 3200 rows: the dash-dot curve goes segment by segment
    FillWild(longCurve, 2);
    CFixture fewRows(2, 10, 12, 3);  // row steps as wide as the swatches: curves cross them
    FillWild(fewRows, 3);
    for (const GraphKind kind : {GRAPH_PHASE, GRAPH_VELOCITY, GRAPH_HARMONICS}) {
        SCOPED_TRACE(testing::Message() << "kind " << kind);
        ExpectSamePicture(defaults.View(kind), 600, 414);
        ExpectSamePicture(four.View(kind), 333, 250);
        ExpectSamePicture(wild.View(kind), 800, 600);
        ExpectSamePicture(longCurve.View(kind), 640, 480);
        ExpectSamePicture(fewRows.View(kind), 600, 414);
        // Either side of the polyline limit of the dash-dot curve.
        for (const int32_t rows : {3000, 3001}) {
            CResultsView view = longCurve.View(kind);
            view.m_nRows = rows;
            ExpectSamePicture(view, 640, 480);
        }
        // Data clips of one column or one row.
        ExpectSamePicture(wild.View(kind), 102, 300);
        ExpectSamePicture(wild.View(kind), 300, 101);
    }
}

TEST(DrawGraph, AxesTicksAndGridWithoutResults) {
    CResultsView empty;  // no arrays: z from 0 to 2, the phase range
    const CPicture p = Draw(empty, 600, 414);
    // Y axis x = 50, rows 50 … 363; X axis y = 364, columns 50 … 549.
    for (int32_t y = 50; y < 364; ++y) {
        ASSERT_EQ(p.image.Pixel(50, y), BLACK) << y;
    }
    for (int32_t x = 50; x < 550; ++x) {
        ASSERT_EQ(p.image.Pixel(x, 364), BLACK) << x;
    }
    EXPECT_EQ(p.image.Pixel(50, 49), WHITE);
    // X ticks every 0.2 (25 pixels): marks 5 pixels up from the axis.
    const int32_t x08 = MapX(600, 0, 2, TickValues(0, 2)[6]);
    EXPECT_EQ(x08, 250);
    for (int32_t y = 360; y <= 364; ++y) {
        EXPECT_EQ(p.image.Pixel(x08, y), BLACK);
    }
    EXPECT_EQ(p.image.Pixel(x08, 359), WHITE);  // first gap of the dotted grid line
    EXPECT_EQ(p.image.Pixel(x08, 358), GRID_COLOUR);
    // Y tick for 3 at its row: black from x = 50 to 54, then the grid line.
    const int32_t y3 = MapY(414, 0, 6.28, 3);
    EXPECT_EQ(y3, 214);
    for (int32_t x = 50; x <= 54; ++x) {
        EXPECT_EQ(p.image.Pixel(x, y3), BLACK);
    }
    EXPECT_EQ(p.image.Pixel(55, y3), WHITE);  // grid steps 5: off (3 on, 3 off from x = 50)
    EXPECT_EQ(p.image.Pixel(56, y3), GRID_COLOUR);
    // Nothing but black, grid grey and white.
    for (int32_t y = 0; y < 414; ++y) {
        for (int32_t x = 0; x < 600; ++x) {
            const CRgb c = p.image.Pixel(x, y);
            ASSERT_TRUE(c == WHITE || c == BLACK || c == GRID_COLOUR) << x << "," << y;
        }
    }
    EXPECT_THAT(p.texts, Contains(Field(&CTextCall::text, "Ф, рад")));
    // X labels every 50 pixels, but none for 2 at the right end under the title.
    std::vector<std::string> xLabels;
    for (const CTextCall& t : p.texts) {
        if (t.y == 372 && t.text != "Z, отн. ед.") {
            xLabels.push_back(t.text);
        }
    }
    EXPECT_THAT(xLabels, ElementsAre(" 1.80", " 1.60", " 1.40", " 1.20", " 1.00", " 0.80", " 0.60",
                                     " 0.40", " 0.20", " 0.00"));
}

TEST(DrawGraph, VelocityAxisWithoutResultsHasNoTitleOrTicks) {
    CResultsView empty;
    empty.m_nGraphKind = GRAPH_VELOCITY;
    const CPicture p = Draw(empty, 600, 414);
    EXPECT_THAT(p.texts, Not(Contains(Field(&CTextCall::text, "V/Vo"))));
    for (const CTextCall& t : p.texts) {
        EXPECT_EQ(t.y, 372) << t.text;  // only the X title and labels
    }
}

TEST(DrawGraph, DefaultPhaseCurvesStayInsideTheDataClip) {
    CDefaultRun run;
    const CPicture p = Draw(run.View(GRAPH_PHASE), 600, 414);
    const auto green = PixelsOf(p.image, GREEN);
    EXPECT_GT(green.size(), 48u * 400u);  // 48 trajectories across 500 columns
    for (const auto& [x, y] : green) {
        ASSERT_TRUE(x >= 51 && x < 550 && y >= 50 && y < 364) << x << "," << y;
    }
    // The axis lines stay black under the curves.
    for (int32_t y = 50; y < 364; ++y) {
        ASSERT_EQ(p.image.Pixel(50, y), BLACK);
    }
}

TEST(DrawGraph, HarmonicsColoursSwatchesAndOutputFactor) {
    CDefaultRun run;
    const CPicture p = Draw(run.View(GRAPH_HARMONICS), 600, 414);
    // Swatches over z 0.25 … 0.5 (columns 75 … 99), stacked from row 50 over 80 %
    // of the 0 … 2 range: rows 50 … 133, 134 … 217, 218 … 301.
    const CRgb colours[] = {{255, 0, 0}, {127, 255, 127}, {0, 0, 255}};
    const int32_t tops[] = {50, 134, 217}, bottoms[] = {134, 217, 301};
    for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(MapY(414, 0, 2, 2 - 1.6 * j / 3), tops[j]);
        int32_t inside = 0;
        for (int32_t y = tops[j]; y < bottoms[j]; ++y) {
            for (int32_t x = 75; x < 100; ++x) {
                inside += p.image.Pixel(x, y) == colours[j];
            }
        }
        // All but where a curve or a grid-free crossing passes over the swatch.
        EXPECT_GT(inside, 25 * 84 * 9 / 10) << j;
        EXPECT_NE(p.image.Pixel(74, (tops[j] + bottoms[j]) / 2), colours[j]);
        EXPECT_GT(PixelsOf(p.image, colours[j]).size(), size_t(25 * 84 * 9 / 10 + 400)) << j;
    }
    EXPECT_GT(PixelsOf(p.image, MAGENTA).size(), 200u);
}

TEST(DrawGraph, HarmonicsRightAxisIsTheScaleOfTheCurves) {
    CDefaultRun run;
    const CResultsView view = run.View(GRAPH_HARMONICS);
    const CPicture p = Draw(view, 600, 414);
    // The right frame line, closed at the bottom corner, up to the plot's top row.
    for (int32_t y = 50; y <= 364; ++y) {
        ASSERT_EQ(p.image.Pixel(550, y), BLACK) << y;
    }
    EXPECT_EQ(p.image.Pixel(550, 49), WHITE);
    // Its title above it, its labels 0.20 … 1.80 (2.00 gives way to the title),
    // each centred on the row where the curves draw that amplitude.
    EXPECT_THAT(p.texts, Contains(AllOf(Field(&CTextCall::text, "In/Io"),
                                        Field(&CTextCall::x, 555), Field(&CTextCall::y, 37))));
    const CRowMap curves(414, 0, 2);
    for (const double v : {1.8, 1.0, 0.6, 0.2}) {
        char label[16];
        std::snprintf(label, sizeof label, "%5.2f", v);
        const auto found = std::find_if(p.texts.begin(), p.texts.end(), [&](const CTextCall& t) {
            return t.text == label && t.x == 560;
        });
        ASSERT_NE(found, p.texts.end()) << label;
        EXPECT_NEAR(found->y + 6, curves(v), 1) << label;
        EXPECT_EQ(p.image.Pixel(546, curves(v)), BLACK) << label;  // its mark into the plot
    }
    EXPECT_THAT(p.texts, Not(Contains(AllOf(Field(&CTextCall::text, " 2.00"),
                                            Field(&CTextCall::x, 560)))));
    // The other graphs have no right axis.
    for (const GraphKind kind : {GRAPH_PHASE, GRAPH_VELOCITY}) {
        const CPicture q = Draw(run.View(kind), 600, 414);
        for (int32_t y = 50; y < 359; ++y) {  // above the last z tick's mark
            ASSERT_NE(q.image.Pixel(550, y), BLACK) << kind << " " << y;
        }
        EXPECT_THAT(q.texts, Not(Contains(Field(&CTextCall::text, "In/Io"))));
    }
}

TEST(DrawGraph, HarmonicsLegendLabelsBesideTheSwatchesOverNoCurve) {
    CFixture wild(4, 200, 12, 3);  // curves that cross the whole plot
    FillWild(wild, 4);
    CDefaultRun defaults;
    CFixture twenty(2, 30, 12, 20);
    for (const auto& [view, w, h] : {std::tuple{defaults.View(GRAPH_HARMONICS), 600, 414},
                                     std::tuple{wild.View(GRAPH_HARMONICS), 800, 600},
                                     std::tuple{twenty.View(GRAPH_HARMONICS), 600, 414},
                                     std::tuple{twenty.View(GRAPH_HARMONICS), 600, 900}}) {
        SCOPED_TRACE(testing::Message() << view.m_nHarmonics << " harmonics, " << w << "×" << h);
        const CPicture p = Draw(view, w, h);
        const auto labels = HarmonicsLegend(view, w, h, 1, FixedMeasure);
        ASSERT_FALSE(labels.empty());
        EXPECT_EQ(labels.front().m_text, "I1");
        EXPECT_EQ(labels.back().m_text, "Квых");
        int32_t lastBottom = 50;
        for (const CLegendLabel& label : labels) {
            SCOPED_TRACE(label.m_text);
            EXPECT_THAT(p.texts, Contains(AllOf(Field(&CTextCall::text, label.m_text),
                                                Field(&CTextCall::x, label.m_textAt.x),
                                                Field(&CTextCall::y, label.m_textAt.y))));
            // Right of the swatches, below the label above, inside the plot.
            const CSwatchRect s = HarmonicSwatch(view, w, h, 1, 0);
            EXPECT_GE(label.m_textAt.x, s.m_nRight);
            EXPECT_GE(label.m_box.m_nTop, lastBottom);
            EXPECT_LE(label.m_box.m_nBottom, h - 50);
            lastBottom = label.m_box.m_nBottom;
            if (label.m_nHarmonic >= 0) {
                // Beside its own swatch.
                const CSwatchRect own = HarmonicSwatch(view, w, h, 1, label.m_nHarmonic);
                const int32_t middle = label.m_textAt.y + 6;
                EXPECT_GE(middle, own.m_nTop - 1);
                EXPECT_LE(middle, own.m_nBottom + 1);
                EXPECT_EQ(label.m_text, "I" + std::to_string(label.m_nHarmonic + 1));
            }
            // No curve runs through a label: its box holds the background and,
            // for the output factor, the dash-dot sample.
            for (int32_t y = label.m_box.m_nTop; y < label.m_box.m_nBottom; ++y) {
                for (int32_t x = label.m_box.m_nLeft; x < label.m_box.m_nRight; ++x) {
                    const CRgb c = p.image.Pixel(x, y);
                    ASSERT_TRUE(c == WHITE || (label.m_nHarmonic < 0 && c == MAGENTA))
                        << x << "," << y;
                }
            }
        }
        // Twenty harmonics on a low picture thin out; on a tall one all are named.
        if (view.m_nHarmonics == 20) {
            EXPECT_EQ(labels.size() == 21, h == 900);
        } else {
            EXPECT_EQ(labels.size(), size_t(view.m_nHarmonics + 1));
        }
    }
}

TEST(DrawGraph, MarkersForFourResonators) {
    CFixture f(4, 1, 12, 3);  // 3 tubes of length 5, one row: no curves
    const CPicture p = Draw(f.View(GRAPH_PHASE), 600, 414);
    // Markers at z = 5 and 10 of 15: columns 217 and 383.
    const int32_t columns[] = {MapX(600, 0, 15, 5), MapX(600, 0, 15, 10)};
    EXPECT_EQ(columns[0], 217);
    EXPECT_EQ(columns[1], 383);
    for (const int32_t x : columns) {
        // Dash-dot-dot from row 364 upward: 9 on, 3 off, 3 on, 3 off, 3 on, 3 off.
        // Row 364 is under the clip, row 50 the line's unpainted end.
        for (int32_t y = 51; y <= 363; ++y) {
            const int32_t k = (364 - y) % 24;
            const bool on = k < 9 || (k >= 12 && k < 15) || (k >= 18 && k < 21);
            if (on) {
                ASSERT_EQ(p.image.Pixel(x, y), BLACK) << x << "," << y;
            } else {
                ASSERT_NE(p.image.Pixel(x, y), BLACK) << x << "," << y;
            }
        }
        EXPECT_EQ(p.image.Pixel(x, 50), WHITE);
        EXPECT_EQ(p.image.Pixel(x, 364), BLACK);  // the axis line itself
    }
    // Two resonators: no markers.
    CFixture two(2, 1, 12, 3);
    const CPicture q = Draw(two.View(GRAPH_PHASE), 600, 414);
    for (int32_t y = 51; y <= 358; ++y) {
        ASSERT_NE(q.image.Pixel(217, y), BLACK) << y;
    }
}

TEST(DrawGraph, SmallWindowLeavesTheDataClipEmpty) {
    CDefaultRun run;
    for (const auto& [w, h] : {std::pair{99, 414}, std::pair{600, 99}, std::pair{100, 100}}) {
        for (const GraphKind kind : {GRAPH_PHASE, GRAPH_HARMONICS}) {
            const CPicture p = Draw(run.View(kind), w, h);
            EXPECT_TRUE(PixelsOf(p.image, GREEN).empty()) << w << "×" << h;
            EXPECT_TRUE(PixelsOf(p.image, MAGENTA).empty()) << w << "×" << h;
            EXPECT_TRUE(PixelsOf(p.image, {255, 0, 0}).empty()) << w << "×" << h;
            EXPECT_FALSE(p.texts.empty());  // texts are still placed
        }
    }
}

TEST(DrawGraph, EqualVelocityExtremesDrawNoCurvesAndNoVelocityAxis) {
    CFixture f(2, 10, 12, 1);
    for (int32_t i = 0; i < f.results.m_nRows; ++i) {
        for (int32_t j = 0; j < 12; ++j) {
            f.results.m_ppfVelocity[i][j] = 1.0f;
        }
    }
    const CPicture p = Draw(f.View(GRAPH_VELOCITY), 600, 414);
    EXPECT_TRUE(PixelsOf(p.image, GREEN).empty());
    EXPECT_THAT(p.texts, Not(Contains(Field(&CTextCall::text, "V/Vo"))));
    EXPECT_THAT(p.texts, Contains(Field(&CTextCall::text, "Z, отн. ед.")));
}

TEST(DrawGraph, OneRowDrawsNoCurvesOrSwatches) {
    CFixture f(2, 1, 12, 3);
    for (int32_t j = 0; j < 12; ++j) {
        f.results.m_ppfPhase[0][j] = 3.0f;
    }
    f.results.m_ppfHarmonic[0][0] = 1.0f;
    f.results.m_pfOutputFactor[0] = 0.5f;
    for (const GraphKind kind : {GRAPH_PHASE, GRAPH_HARMONICS}) {
        const CPicture p = Draw(f.View(kind), 600, 414);
        EXPECT_TRUE(PixelsOf(p.image, GREEN).empty());
        EXPECT_TRUE(PixelsOf(p.image, {255, 0, 0}).empty());
        EXPECT_TRUE(PixelsOf(p.image, MAGENTA).empty());
    }
}

TEST(DrawGraph, OneHarmonicSwatchCoversEightyPercentOfThePlot) {
    CFixture f(2, 10, 12, 1);
    for (int32_t i = 0; i < f.results.m_nRows; ++i) {
        f.results.m_ppfHarmonic[i][0] = 0.0f;
        f.results.m_pfOutputFactor[i] = 0.0f;
    }
    const CPicture p = Draw(f.View(GRAPH_HARMONICS), 600, 414);
    // Rows MapY(2) = 50 to MapY(0.4) = 301, the bottom excluded.
    EXPECT_EQ(p.image.Pixel(80, 50), (CRgb{255, 0, 0}));
    EXPECT_EQ(p.image.Pixel(80, 300), (CRgb{255, 0, 0}));
    EXPECT_NE(p.image.Pixel(80, 301), (CRgb{255, 0, 0}));
}

}  // namespace
