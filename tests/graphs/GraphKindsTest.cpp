// The table of graph kinds: every entry holds what the window, klystron-batch
// and Python take from it, and the look-ups find each entry by its kind, its
// word and its command.

#include "graphs/GraphKinds.h"

#include <cctype>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "graphs/GraphRender.h"
#include "graphs/GraphView.h"
#include "tests/support/RunSupport.h"

namespace {

bool IsWord(std::string_view s) {
    if (s.empty())
        return false;
    for (const char c : s) {
        if (!(std::islower(static_cast<unsigned char>(c)) || c == '-'))
            return false;
    }
    return true;
}

bool Given(const char* text) {
    return text != nullptr && *text != '\0';
}

TEST(GraphKinds, EveryEntryHoldsWhatTheFrontEndsTakeAndNoneSharesAName) {
    ASSERT_EQ(GraphKinds().size(), size_t(GRAPH_KIND_COUNT));
    std::set<std::string> names, icons, titles;
    std::set<int32_t> commands;
    for (size_t i = 0; i < GraphKinds().size(); ++i) {
        const CGraphKindDef& kind = GraphKinds()[i];
        SCOPED_TRACE(Given(kind.m_szName) ? kind.m_szName : "?");
        EXPECT_EQ(kind.m_kind, static_cast<GraphKind>(i));
        EXPECT_TRUE(IsWord(kind.m_szName)) << "the batch program's and Python's word";
        EXPECT_TRUE(Given(kind.m_szHelpRu) && Given(kind.m_szHelpEn));
        EXPECT_GT(kind.m_command.m_nId, 0);
        EXPECT_NE(std::string_view(kind.m_command.m_szMenuText).find('&'), std::string_view::npos)
            << "the menu item's mnemonic";
        EXPECT_TRUE(kind.m_command.m_szToolTip != nullptr && kind.m_command.m_szKey != nullptr);
        EXPECT_TRUE(Given(kind.m_command.m_szIcon));
        EXPECT_TRUE(Given(kind.m_szTitle) && Given(kind.m_szXTitle) && Given(kind.m_szYTitle));
        EXPECT_TRUE(kind.m_pfnRanges && kind.m_pfnDraw && kind.m_pfnReadout);
        EXPECT_TRUE(Given(kind.m_szValueName) && kind.m_szValueUnit != nullptr);
        names.insert(kind.m_szName);
        icons.insert(kind.m_command.m_szIcon);
        titles.insert(kind.m_szTitle);
        commands.insert(kind.m_command.m_nId);

        EXPECT_EQ(FindGraphKind(kind.m_kind), &kind);
        EXPECT_EQ(FindGraphKind(std::string_view(kind.m_szName)), &kind);
        EXPECT_EQ(FindGraphCommand(kind.m_command.m_nId), &kind);
    }
    EXPECT_EQ(names.size(), GraphKinds().size());
    EXPECT_EQ(icons.size(), GraphKinds().size());
    EXPECT_EQ(titles.size(), GraphKinds().size());
    EXPECT_EQ(commands.size(), GraphKinds().size());
    EXPECT_NE(FindGraphKind(DEFAULT_GRAPH_KIND), nullptr);
}

TEST(GraphKinds, LookUpsRefuseWhatIsNoKind) {
    EXPECT_EQ(FindGraphKind(-1), nullptr);
    EXPECT_EQ(FindGraphKind(int32_t{GRAPH_KIND_COUNT}), nullptr);
    EXPECT_EQ(FindGraphKind(std::string_view("Phase")), nullptr);
    EXPECT_EQ(FindGraphKind(std::string_view("")), nullptr);
    EXPECT_EQ(FindGraphCommand(0), nullptr);
    EXPECT_EQ(GraphKindNames(" или "), "phase, velocity, harmonics или frequency-response");
    EXPECT_EQ(GraphKindNames(" or ", "'"),
              "'phase', 'velocity', 'harmonics' or 'frequency-response'");
}

// A view whose kind is no entry has no vertical range and a readout of z
// alone: the table is the only place that knows the kinds.
TEST(GraphKinds, AValueThatIsNoKindHasNoVerticalRangeAndAReadoutOfZAlone) {
    CDefaultRun run;
    CResultsView view = run.View(GRAPH_PHASE);
    view.m_nGraphKind = GRAPH_KIND_COUNT;
    const CGraphRanges whole = WholeRanges(view);
    EXPECT_EQ(whole.m_dYMin, 0);
    EXPECT_EQ(whole.m_dYMax, 0);
    EXPECT_EQ(whole.m_dXMax, view.m_fZEnd);
    CPictureGeometry picture;
    picture.m_nWidth = 600;
    picture.m_nHeight = 414;
    picture.m_ranges = {0, 5, 0, 1};
    const std::string text = DescribeGraphPoint(view, picture, 300, 200);
    EXPECT_EQ(text.rfind("z = ", 0), 0u) << text;
    EXPECT_EQ(text.find('='), text.rfind('=')) << text;
}

// A tube's SI view: metres for z; amperes for a beam of an ampere or more,
// milliamperes below; labels with the decimals their step needs and none for
// whole steps, so that hundreds of amperes fit the margin.
TEST(GraphKinds, TubeUnitsWriteCurrentsInTheBeamsUnitWithCompactLabels) {
    const CGraphKindDef& harmonics = *FindGraphKind(GRAPH_HARMONICS);
    const struct {
        double current;
        const char* title;
        double scale;
    } cases[] = {{216.0, "In, А", 216.0}, {1.0, "In, А", 1.0}, {0.04, "In, мА", 40.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.current);
        const CViewUnits units = TubeViewUnits(0.002, c.current);
        EXPECT_EQ(HarmonicsRightTitle(units), c.title);
        // The left axis stays the output factor's.
        EXPECT_EQ(YTitle(harmonics, units), "I/Io");
        EXPECT_DOUBLE_EQ(AxisScale(AxisQuantity::Current, units), c.scale);
        EXPECT_EQ(AxisScale(AxisQuantity::Z, units), 0.002);
        EXPECT_EQ(XTitle(harmonics, units), "Z, м");
    }
    EXPECT_EQ(HarmonicsRightTitle(CViewUnits{}), "In/Io");
    const auto labels = [](bool compact, double yMax) {
        CAxesInput in;
        in.m_nWidth = 600;
        in.m_nHeight = 414;
        in.m_dXMax = 1;
        in.m_dYMax = yMax;
        in.m_yTitle = "y";
        in.m_bCompactLabels = compact;
        std::vector<std::string> texts;
        for (const CAxisElement& e :
             LayoutAxes(in, [](std::string_view t) { return CTextSize{int32_t(6 * t.size()), 12}; })) {
            if (e.m_role == AxisRole::Label && e.m_from.x < 50 && e.m_from.y < 414 - 60)
                texts.push_back(e.m_text);
        }
        return texts;
    };
    EXPECT_EQ(labels(true, 432).front(), "  400");
    EXPECT_EQ(labels(false, 432).front(), "400.00");
    EXPECT_EQ(labels(true, 0.35).front(), " 0.30");
    EXPECT_EQ(labels(true, 3.5).front(), "  3.0");
}

}  // namespace
