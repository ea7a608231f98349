// The raster surface with Qt texts: texts in the graph font within their
// measured cells and the clip, the same plot as the font-free raster, the
// Russian titles on the picture, and the PNG file.

#include <algorithm>
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "TestSurfaces.h"
#include "graphs/AxisLayout.h"
#include "graphs/GraphRender.h"
#include "graphs/PictureFormats.h"
#include "graphs/qt/QtRasterSurface.h"
#include "model/Calculation.h"

namespace {

constexpr CRgb WHITE{255, 255, 255};

struct CBox {
    int32_t left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
    int64_t count = 0;
};

// The bounding box of the pixels that are not white, within a region.
CBox InkBox(const CRasterImage& image, int32_t l, int32_t t, int32_t r, int32_t b) {
    CBox box;
    for (int32_t y = t; y < b; ++y) {
        for (int32_t x = l; x < r; ++x) {
            if (image.Pixel(x, y) != WHITE) {
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                box.right = std::max(box.right, x + 1);
                box.bottom = std::max(box.bottom, y + 1);
                ++box.count;
            }
        }
    }
    return box;
}

TEST(QtRasterSurface, TextLiesInItsMeasuredCellInTheTextColour) {
    const CQtTextMetrics metrics;
    CRasterImage image = WhiteImage(200, 60);
    CQtRasterSurface surface(image, metrics);
    const CTextSize size = surface.MeasureText("Ф, рад");
    EXPECT_EQ(size.cx, metrics.MeasureText("Ф, рад").cx);
    EXPECT_EQ(size.cy, metrics.CellHeight());
    surface.SetTextColor({0, 0, 0});
    surface.Text(20, 10, "Ф, рад");
    const CBox ink = InkBox(image, 0, 0, 200, 60);
    ASSERT_GT(ink.count, 20);
    EXPECT_GE(ink.left, 20);
    EXPECT_GE(ink.top, 10);
    EXPECT_LE(ink.right, 20 + size.cx);
    EXPECT_LE(ink.bottom, 10 + size.cy);
    // Dark ink, not a background box: the cell's corners stay white.
    EXPECT_EQ(image.Pixel(20 + size.cx - 1, 10), WHITE);
    bool anyDark = false;
    for (int32_t y = ink.top; y < ink.bottom; ++y) {
        for (int32_t x = ink.left; x < ink.right; ++x) {
            const CRgb c = image.Pixel(x, y);
            anyDark = anyDark || (c.r < 80 && c.g < 80 && c.b < 80);
        }
    }
    EXPECT_TRUE(anyDark);
}

TEST(QtRasterSurface, TextRespectsTheClipAndItsColour) {
    const CQtTextMetrics metrics;
    CRasterImage image = WhiteImage(200, 60);
    CQtRasterSurface surface(image, metrics);
    surface.SetTextColor({200, 0, 0});
    surface.SetClip(0, 0, 30, 60);
    surface.Text(20, 10, "WWWWWW");
    EXPECT_GT(InkBox(image, 0, 0, 30, 60).count, 0);
    EXPECT_EQ(InkBox(image, 30, 0, 200, 60).count, 0);
    surface.RemoveClip();
    surface.Text(20, 30, "WWWWWW");
    EXPECT_GT(InkBox(image, 30, 28, 200, 60).count, 0);
    // Red ink only (its antialiased edges blend red into white).
    for (int32_t y = 0; y < 60; ++y) {
        for (int32_t x = 0; x < 200; ++x) {
            const CRgb c = image.Pixel(x, y);
            ASSERT_EQ(c.g, c.b) << x << "," << y;
        }
    }
}

TEST(QtRasterSurface, PlotMatchesTheFontFreeRasterAndTitlesAreDrawn) {
    const CQtTextMetrics metrics;
    const CDefaultRun run;
    for (const GraphKind kind : {GRAPH_PHASE, GRAPH_VELOCITY, GRAPH_HARMONICS}) {
        SCOPED_TRACE(kind);
        CRasterImage qt;
        ASSERT_TRUE(RenderGraphImage(run.View(kind), 600, 414, metrics, &qt));
        CRasterImage plain = WhiteImage(600, 414);
        CFixedTextRaster surface(plain);
        DrawGraph(surface, run.View(kind), 0, 0, 600, 414);
        // Texts lie in the margins but for the legend's labels of the harmonics
        // graph, on boxes of their own: the rest of the plot rectangle is the
        // same pixel for pixel, and the labels' texts are drawn.
        std::vector<CLegendLabel> labels;
        if (kind == GRAPH_HARMONICS) {
            labels = HarmonicsLegend(run.View(kind), 600, 414, 1, [&metrics](std::string_view t) {
                return metrics.MeasureText(t);
            });
            const auto fixed = HarmonicsLegend(run.View(kind), 600, 414, 1, FixedMeasure);
            ASSERT_EQ(labels.size(), 4u);
            for (const CLegendLabel& label : labels) {
                const CSwatchRect& b = label.m_box;
                EXPECT_GT(InkBox(qt, b.m_nLeft, b.m_nTop, b.m_nRight, b.m_nBottom).count, 5)
                    << label.m_text;
            }
            labels.insert(labels.end(), fixed.begin(), fixed.end());
        }
        const auto inLabel = [&labels](int32_t x, int32_t y) {
            return std::any_of(labels.begin(), labels.end(), [x, y](const CLegendLabel& l) {
                return x >= l.m_box.m_nLeft && x < l.m_box.m_nRight && y >= l.m_box.m_nTop &&
                       y < l.m_box.m_nBottom;
            });
        };
        for (int32_t y = 50; y <= 364; ++y) {
            for (int32_t x = 50; x <= 550; ++x) {
                if (!inLabel(x, y)) {
                    ASSERT_EQ(qt.Pixel(x, y), plain.Pixel(x, y)) << x << "," << y;
                }
            }
        }
        // The Y title: right edge at x = 45, bottom on row 50.
        const CBox yTitle = InkBox(qt, 0, 0, 50, 50);
        EXPECT_GT(yTitle.count, 20);
        EXPECT_LE(yTitle.right, 45);
        // The X title at the right end of the label row.
        const CTextSize x = metrics.MeasureText("Z, отн. ед.");
        const int32_t xLeft = 600 - ((x.cx + 50) >> 1) - 15;
        const CBox xTitle = InkBox(qt, xLeft, 372, 600, 414);
        EXPECT_GT(xTitle.count, 20);
        EXPECT_GE(xTitle.left, xLeft);
    }
}

TEST(QtRasterSurface, PngFileHoldsThePicture) {
    const auto folder = std::filesystem::temp_directory_path() / "qt-raster-png-test";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const CQtTextMetrics metrics;
    const CDefaultRun run;
    CRasterImage image;
    ASSERT_TRUE(RenderGraphImage(run.View(GRAPH_HARMONICS), 320, 240, metrics, &image));
    const auto path = folder / "graph.png";
    ASSERT_TRUE(WritePngFile(path, image));
    QImage read(QString::fromStdString(path.string()));
    ASSERT_EQ(read.width(), 320);
    ASSERT_EQ(read.height(), 240);
    for (int32_t y = 0; y < 240; ++y) {
        for (int32_t x = 0; x < 320; ++x) {
            const QRgb p = read.pixel(x, y);
            ASSERT_EQ((CRgb{uint8_t(qRed(p)), uint8_t(qGreen(p)), uint8_t(qBlue(p))}),
                      image.Pixel(x, y));
        }
    }
    EXPECT_FALSE(WritePngFile(folder / "missing" / "graph.png", image));
    CRasterImage empty;
    ASSERT_TRUE(empty.Allocate(0, 10));
    EXPECT_FALSE(WritePngFile(folder / "empty.png", empty));
    std::filesystem::remove_all(folder);
}

// With the Qt part every raster format of the table has its encoder; PNG's
// is the Qt encoder itself.
TEST(QtRasterSurface, RegisteredEncodersCompleteThePictureFormats) {
    RegisterQtPictureEncoders();
    CRasterImage image;
    ASSERT_TRUE(image.Allocate(5, 4));
    for (const CPictureFormatDef& format : PictureFormats()) {
        SCOPED_TRACE(format.m_szName);
        if (format.m_bRaster) {
            EXPECT_NE(FindRasterEncoder(format), nullptr);
        }
    }
    std::vector<uint8_t> fromTable, direct;
    ASSERT_TRUE(FindRasterEncoder(*FindPictureFormat(PictureFormatId::Png))->m_pfnEncode(image, &fromTable));
    ASSERT_TRUE(EncodePng(image, &direct));
    EXPECT_EQ(fromTable, direct);
}

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QGuiApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
