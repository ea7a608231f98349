// The SVG and PDF exports rendered by real readers (rsvg-convert, pdftoppm)
// show the picture of the bitmap export, and are written through the table
// of picture formats as the window, the batch program and Python write them.

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "EmfTestSupport.h"
#include <QBuffer>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>

#include "graphs/PictureFormats.h"
#include "graphs/qt/GraphPrint.h"
#include "graphs/qt/QtRasterSurface.h"
#include "graphs/qt/QtTextMetrics.h"
#include "graphs/qt/QtVectorPictures.h"
#include "model/Calculation.h"
#include "tests/support/RunSupport.h"

namespace {

struct CVectorCase {
    const char* name;
    PictureFormatId format;
    GraphKind kind;
    bool zoomed;
};

class GraphVectorPicture : public ::testing::TestWithParam<CVectorCase> {};

TEST_P(GraphVectorPicture, RendersAsTheBitmapPicture) {
    const CVectorCase& c = GetParam();
    RegisterQtPictureEncoders();
    const CPictureFormatDef* format = FindPictureFormat(c.format);
    ASSERT_NE(format, nullptr);
    const CVectorEncoder* encoder = FindVectorEncoder(*format);
    ASSERT_NE(encoder, nullptr);

    const CQtTextMetrics metrics;
    const CDefaultRun run(4);
    const CResultsView view = MakeResultsView(run.params, run.results, c.kind);
    constexpr int32_t W = 600, H = 414;
    const CGraphRanges whole = WholeRanges(view);
    const double span = whole.m_dYMax - whole.m_dYMin;
    const CGraphRanges zoom{0.3 * whole.m_dXMax, 0.6 * whole.m_dXMax, whole.m_dYMin + 0.25 * span,
                            whole.m_dYMin + 0.6 * span};
    CGraphOptions options;
    options.m_pZoom = c.zoomed ? &zoom : nullptr;

    CRasterImage raster;
    ASSERT_TRUE(RenderGraphImage(view, W, H, metrics, &raster, options));
    const std::vector<uint8_t> file = encoder->m_pfnRecord(view, W, H, metrics, options);
    ASSERT_FALSE(file.empty());
    const bool bPdf = c.format == PictureFormatId::Pdf;
    const CPlayback rendered = RenderVectorPicture(file, bPdf, W, H, std::string("vector_") + c.name);
    ASSERT_TRUE(rendered.bOk) << rendered.error;
    if (!bPdf) {
        EXPECT_NE(rendered.svg.find("<svg"), std::string::npos);
    }

    // The bound: every inked pixel of either picture has one of its colour
    // within 3 pixels in the other (greys match greys: the readers smooth
    // texts their own way), but for at most 50 where the dotted and dash-dot
    // patterns cross other lines.  pdftoppm without smoothing paints every
    // pixel a 1-pixel line touches, so where the curves crowd they hide up
    // to 1 % of the bitmap's ink (its grid dots) more.  A missing or
    // misplaced element (an axis, a curve, a label row) counts hundreds.
    const CImage bitmap = ToImage(raster);
    WritePpm(bitmap, std::string("playback/vector_") + c.name + ".raster.ppm");
    const int64_t ink = CountInk(bitmap);
    EXPECT_GT(ink, 10000);
    EXPECT_GT(CountInk(rendered.image), 10000);
    const int64_t hidden = bPdf ? ink / 100 : 0;
    EXPECT_LE(CountUnmatched(bitmap, rendered.image, 3, 40), 50 + hidden) << "drawn only on the bitmap";
    EXPECT_LE(CountUnmatched(rendered.image, bitmap, 3, 40), 50) << "drawn only in the export";
}

INSTANTIATE_TEST_SUITE_P(
    SvgAndPdf, GraphVectorPicture,
    ::testing::Values(CVectorCase{"svg_phase", PictureFormatId::Svg, GRAPH_PHASE, false},
                      CVectorCase{"svg_harmonics_zoomed", PictureFormatId::Svg, GRAPH_HARMONICS, true},
                      CVectorCase{"pdf_velocity", PictureFormatId::Pdf, GRAPH_VELOCITY, false},
                      CVectorCase{"pdf_harmonics", PictureFormatId::Pdf, GRAPH_HARMONICS, false},
                      CVectorCase{"pdf_phase_zoomed", PictureFormatId::Pdf, GRAPH_PHASE, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GraphVectorFile, IsWrittenWholeOrNotAtAllAndHasNoEmptyPicture) {
    namespace fs = std::filesystem;
    RegisterQtPictureEncoders();
    const CQtTextMetrics metrics;
    const CDefaultRun run(2);
    const CResultsView view = MakeResultsView(run.params, run.results, GRAPH_HARMONICS);
    const fs::path dir = fs::current_path() / "playback" / "vector_export";
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (PictureFormatId id : {PictureFormatId::Svg, PictureFormatId::Pdf}) {
        const CPictureFormatDef& format = *FindPictureFormat(id);
        SCOPED_TRACE(format.m_szName);
        const CVectorEncoder& encoder = *FindVectorEncoder(format);
        const fs::path target = dir / (std::string("graph.") + format.m_szExtension);
        { std::ofstream(target) << "old picture"; }
        EXPECT_FALSE(encoder.m_pfnWrite(dir / "missing" / "graph", view, 600, 414, metrics, {}));
        errno = 0;
        EXPECT_FALSE(encoder.m_pfnWrite(target, view, 0, 414, metrics, {}));
        EXPECT_EQ(errno, EINVAL);
        EXPECT_TRUE(encoder.m_pfnRecord(view, 600, 0, metrics, {}).empty());
        ASSERT_TRUE(encoder.m_pfnWrite(target, view, 600, 414, metrics, {}));
        std::ifstream in(target, std::ios::binary);
        const std::string written{std::istreambuf_iterator<char>(in), {}};
        EXPECT_EQ(written.rfind(id == PictureFormatId::Pdf ? "%PDF" : "<?xml", 0), 0u);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
}

TEST(GraphPage, IsThePictureScaledToFitTheAreaAndCentred) {
    // A page twice the picture's width and taller than its proportions: the
    // picture takes the whole width and sits in the middle of the height.
    // Rendered at half the points' resolution it is the picture again.
    const CQtTextMetrics metrics;
    const CDefaultRun run(3);
    const CResultsView view = MakeResultsView(run.params, run.results, GRAPH_HARMONICS);
    constexpr int32_t W = 600, H = 414, PAGE_H = 500;
    CRasterImage raster;
    ASSERT_TRUE(RenderGraphImage(view, W, H, metrics, &raster));

    QByteArray data;
    {
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setResolution(72);
        writer.setPageLayout(QPageLayout(QPageSize(QSizeF(2 * W, 2 * PAGE_H), QPageSize::Point,
                                                   QString(), QPageSize::ExactMatch),
                                         QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
                                         QPageLayout::Point));
        EXPECT_FALSE(PaintGraphPage(writer, QSizeF(2 * W, 2 * PAGE_H), view, QSize(0, H), metrics, {}));
        ASSERT_TRUE(PaintGraphPage(writer, QSizeF(2 * W, 2 * PAGE_H), view, QSize(W, H), metrics, {}));
    }
    const CPlayback page = RenderVectorPicture(std::vector<uint8_t>(data.begin(), data.end()), true,
                                               W, PAGE_H, "page_harmonics", 36);
    ASSERT_TRUE(page.bOk) << page.error;
    constexpr int32_t TOP = (PAGE_H - H) / 2;
    CImage picture, margins;
    picture.nWidth = W;
    picture.nHeight = H;
    margins.nWidth = W;
    for (int32_t y = 0; y < PAGE_H; ++y) {
        CImage& to = y >= TOP && y < TOP + H ? picture : margins;
        const size_t at = 3 * size_t(y) * W;
        to.rgb.insert(to.rgb.end(), page.image.rgb.begin() + long(at),
                      page.image.rgb.begin() + long(at + 3 * W));
    }
    margins.nHeight = int32_t(margins.rgb.size() / (3 * W));
    EXPECT_EQ(CountInk(margins), 0) << "the picture is centred";
    const CImage bitmap = ToImage(raster);
    // The bound of the PDF export above.
    EXPECT_LE(CountUnmatched(bitmap, picture, 3, 40), 50 + CountInk(bitmap) / 100);
    EXPECT_LE(CountUnmatched(picture, bitmap, 3, 40), 50);
}

}  // namespace
