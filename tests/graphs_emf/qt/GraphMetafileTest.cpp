// The three graphs as metafiles: played back by emf2svg-conv they show the
// picture of the bitmap export (RenderGraphImage), texts included.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>

#include "EmfTestSupport.h"
#include "graphs/MetafileExport.h"
#include "graphs/qt/QtRasterSurface.h"
#include "graphs/qt/QtTextMetrics.h"
#include "model/Calculation.h"
#include "tests/support/RunSupport.h"

namespace {

struct CGraphCase {
    const char* name;
    GraphKind kind;
    int32_t nResonators;
    const char* yTitle;
    bool zoomed = false;  // a part of the graph, as the window shows it zoomed
};

void PrintTo(const CGraphCase& c, std::ostream* os) {
    *os << c.name;
}

class GraphMetafile : public ::testing::TestWithParam<CGraphCase> {};

TEST_P(GraphMetafile, PlaysBackAsTheBitmapPicture) {
    const CGraphCase& c = GetParam();
    const CQtTextMetrics metrics;
    const CDefaultRun run(c.nResonators);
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

    const std::vector<uint8_t> emf = RecordGraphMetafile(view, W, H, metrics, options);
    ASSERT_FALSE(emf.empty());
    const CPlayback played = PlayBack(emf, W, H, std::string("graph_") + c.name);
    ASSERT_TRUE(played.bOk) << played.error;
    EXPECT_NE(played.svg.find("Z, отн. ед."), std::string::npos);
    EXPECT_NE(played.svg.find(c.yTitle), std::string::npos);

    const CImage bitmap = ToImage(raster);
    WritePpm(bitmap, "playback/graph_" + std::string(c.name) + ".raster.ppm");
    // Every inked pixel of either picture has one of its colour within 3
    // pixels in the other, but for a few: the players draw the dotted and
    // dash-dot pens with patterns of their own, which shows where those lines
    // cross others.  A missing or misplaced element counts hundreds.
    const int64_t ink = CountInk(bitmap);
    EXPECT_GT(ink, 10000);
    EXPECT_LE(CountUnmatched(bitmap, played.image, 3, 40), 50) << "drawn only on the bitmap";
    EXPECT_LE(CountUnmatched(played.image, bitmap, 3, 40), 50) << "drawn only in the metafile";
}

TEST(GraphMetafileFile, IsWrittenWholeOrNotAtAll) {
    namespace fs = std::filesystem;
    const CQtTextMetrics metrics;
    const CDefaultRun run(2);
    const CResultsView view = MakeResultsView(run.params, run.results, GRAPH_HARMONICS);
    const fs::path dir = fs::current_path() / "playback" / "export";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path target = dir / "graph.emf";
    { std::ofstream(target) << "old picture"; }
    EXPECT_FALSE(WriteGraphMetafile(dir / "missing" / "graph.emf", view, 600, 414, metrics));
    ASSERT_TRUE(WriteGraphMetafile(target, view, 600, 414, metrics));
    std::ifstream in(target, std::ios::binary);
    const std::vector<uint8_t> written{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(written, RecordGraphMetafile(view, 600, 414, metrics));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

INSTANTIATE_TEST_SUITE_P(
    ThreeGraphs, GraphMetafile,
    ::testing::Values(CGraphCase{"phase", GRAPH_PHASE, 2, "Ф, рад"},
                      CGraphCase{"velocity", GRAPH_VELOCITY, 4, "V/Vo"},
                      CGraphCase{"harmonics", GRAPH_HARMONICS, 4, "I/Io"},
                      CGraphCase{"phase_zoomed", GRAPH_PHASE, 4, "Ф, рад", true},
                      CGraphCase{"harmonics_zoomed", GRAPH_HARMONICS, 4, "I/Io", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
