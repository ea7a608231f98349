#include "graphs/AxisLayout.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <limits>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "TestSurfaces.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

constexpr int32_t OUTSIDE = std::numeric_limits<int32_t>::min();

struct CTickCase {
    double min, max;
    double step;
    size_t count;
    double first, last;  // last to within 1e-15
};

TEST(NiceStep, TickTable) {
    const CTickCase cases[] = {
        {0, 6.28, 1, 6, 6, 1},
        {0, 1, 0.2, 6, 1, 5.551115123125783e-17},
        {0, 2, 0.2, 11, 2, 2.8e-16},
        {0, 3, 0.5, 6, 3, 0.5},  // l = 3, the low end of the half steps
        {0, 5, 0.5, 10, 5, 0.5},
        {0, 10, 2, 5, 10, 2},
        {0, 45, 5, 9, 45, 5},
        {0, 0.1, 0.01, 11, 0.1, 1.0408340855860843e-17},
        {0.93, 1.07, 0.02, 7, 1.06, 0.94},
        {0.5, 1.5, 0.2, 5, 1.4000000000000001, 0.6},
    };
    for (const CTickCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.min << " … " << c.max);
        double first = 0, step = 0;
        ASSERT_TRUE(NiceStep(c.min, c.max, &first, &step));
        EXPECT_DOUBLE_EQ(step, c.step);
        EXPECT_NEAR(first, c.first, 1e-15);
        const std::vector<double> ticks = TickValues(c.min, c.max);
        ASSERT_EQ(ticks.size(), c.count);
        EXPECT_EQ(ticks.front(), first);
        EXPECT_NEAR(ticks.back(), c.last, 1e-15);
        EXPECT_GT(ticks.back(), c.min);  // the minimum itself is never a tick
    }
}

TEST(NiceStep, RepeatedSubtractionKeepsItsRounding) {
    EXPECT_THAT(TickValues(0, 1), ElementsAre(1.0, 0.8, 0.6000000000000001, 0.4000000000000001,
                                              0.20000000000000007, 5.551115123125783e-17));
    EXPECT_THAT(TickValues(0, 5), ElementsAre(5, 4.5, 4, 3.5, 3, 2.5, 2, 1.5, 1, 0.5));
    EXPECT_THAT(TickValues(0, 10), ElementsAre(10, 8, 6, 4, 2));
}

TEST(NiceStep, EmptyInvertedAndUndefinedRanges) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct {
        double min, max;
        bool title;
    } cases[] = {{1, 1, false},  {2, 1, false},  {0, inf, true},       {-inf, 0, true},
                 {0, nan, true}, {nan, 1, true}, {-1e308, 1e308, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.min << " … " << c.max);
        double first = 0, step = 0;
        EXPECT_FALSE(NiceStep(c.min, c.max, &first, &step));
        EXPECT_TRUE(TickValues(c.min, c.max).empty());
        EXPECT_EQ(AxisHasTitle(c.min, c.max), c.title);
    }
}

TEST(NiceStep, FirstTickBeyond32BitMultiplesGivesNoTicks) {
    double first = 0, step = 0;
    // The span gives a step of 0.2; 1e9 / 0.2 is beyond 32 bits.
    EXPECT_FALSE(NiceStep(1e9 - 1, 1e9, &first, &step));
    EXPECT_TRUE(AxisHasTitle(1e9 - 1, 1e9));
    EXPECT_TRUE(NiceStep(1e8 - 1, 1e8, &first, &step));
}

TEST(TickLabel, PrintfFixedTwoDecimals) {
    EXPECT_EQ(TickLabel(6), " 6.00");
    EXPECT_EQ(TickLabel(12.5), "12.50");
    EXPECT_EQ(TickLabel(-0.25), "-0.25");
    EXPECT_EQ(TickLabel(100), "100.00");
    EXPECT_EQ(TickLabel(5.551115123125783e-17), " 0.00");
    EXPECT_EQ(TickLabel(0.6000000000000001), " 0.60");
    EXPECT_EQ(TickLabel(1.005), " 1.00");  // 1.005 is stored below the midpoint
    EXPECT_EQ(TickLabel(0.125), " 0.12");  // exact midpoints round to even, as printf does
}

TEST(TickLabel, DecimalsFollowTheStep) {
    const struct {
        double step;
        int decimals;
    } cases[] = {{1, 2}, {0.5, 2}, {0.2, 2}, {0.1, 2}, {0.05, 2}, {0.02, 2}, {0.01, 2},
                 {0.005, 3}, {0.002, 3}, {0.001, 3}, {0.0005, 4}, {1e-6, 6}, {1e-20, 12},
                 {0, 2}, {NAN, 2}};
    for (const auto& c : cases) {
        EXPECT_EQ(TickDecimals(c.step), c.decimals) << c.step;
    }
    EXPECT_EQ(TickLabel(0.465, 3), "0.465");
    EXPECT_EQ(TickLabel(-1e-17, 3), "0.000");  // no sign on a zero
    EXPECT_EQ(TickLabel(-0.25, 2), "-0.25");
    EXPECT_EQ(TickLabel(-1e-17, 2), "-0.00");  // two decimals stay printf's
}

// Over a table of zoomed ranges, thin and wide, the labels of each axis are
// all different, and the whole graphs keep their two-decimal labels.
TEST(LayoutAxes, NoTwoLabelsOfAnAxisAreTheSame) {
    const struct {
        double min, max;
    } ranges[] = {{0.46, 0.47},     {0.465, 0.4675}, {0.9985, 1.0015}, {1.0, 1.0004},
                  {0.2, 0.26},      {6.0, 6.28},     {0, 1},           {0, 6.28},
                  {0.93, 1.07},     {12.3, 12.31},   {-0.004, 0.004},  {1000, 1000.02},
                  {0.5, 1.5},       {2.4999, 2.5001}};
    for (const auto& r : ranges) {
        SCOPED_TRACE(testing::Message() << r.min << " … " << r.max);
        CAxesInput in;
        in.m_nWidth = 1400;  // room for every X label
        in.m_nHeight = 2000;  // and every Y label
        in.m_dXMin = in.m_dYMin = r.min;
        in.m_dXMax = in.m_dYMax = r.max;
        in.m_xTitle = "x";
        in.m_yTitle = "y";
        std::vector<std::string> x, y;
        bool yAxis = false;
        for (const CAxisElement& e : LayoutAxes(in, FixedMeasure)) {
            if (e.m_role == AxisRole::Title) {
                yAxis = e.m_text == "y";
            } else if (e.m_role == AxisRole::Label) {
                (yAxis ? y : x).push_back(e.m_text);
            }
        }
        for (const auto* labels : {&x, &y}) {
            ASSERT_GE(labels->size(), 3u);
            std::vector<std::string> sorted = *labels;
            std::sort(sorted.begin(), sorted.end());
            EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end())
                << testing::PrintToString(*labels);
        }
        // The right axis's labels too.
        std::vector<std::string> right;
        for (const CAxisElement& e : LayoutRightAxis(in, FixedMeasure)) {
            if (e.m_role == AxisRole::Label) {
                right.push_back(e.m_text);
            }
        }
        EXPECT_EQ(right, y);
    }
    // The whole graphs' ranges: "%5.2f" as before.
    for (const double max : {1.0, 2.0, 6.28, 5.0, 45.0}) {
        double first = 0, step = 0;
        ASSERT_TRUE(NiceStep(0, max, &first, &step));
        EXPECT_EQ(TickDecimals(step), 2) << max;
    }
}

// Labels with more than two decimals are wider than the left margin was
// made for: they keep clear of the picture's edge and of the axis line, while
// two-decimal labels keep their place right-aligned at x = 40.
TEST(LayoutAxes, WideZoomLabelsStayInsideThePicture) {
    const TextMeasure wide = [](std::string_view text) {
        return CTextSize{int32_t(9 * text.size()), 14};  // "0.225": 45 pixels
    };
    for (const double max : {0.25, 1.0}) {
        SCOPED_TRACE(max);
        CAxesInput in;
        in.m_nWidth = 600;
        in.m_nHeight = 600;
        in.m_dYMin = max - 0.05 * (max == 1.0 ? 20 : 1);
        in.m_dYMax = max;
        in.m_yTitle = "I/Io";
        size_t nLabels = 0;
        for (const CAxisElement& e : LayoutAxes(in, wide)) {
            if (e.m_role != AxisRole::Label)
                continue;
            ++nLabels;
            const int64_t right = e.m_from.x + wide(e.m_text).cx;
            if (max == 1.0) {
                EXPECT_EQ(right, 40) << e.m_text;
            } else {
                EXPECT_GE(e.m_from.x, 2) << e.m_text;
                EXPECT_LT(right, 50) << e.m_text;
            }
        }
        EXPECT_GE(nLabels, 3u);
    }
}

TEST(TickLabel, IgnoresTheNumericLocale) {
    const char* decimalComma[] = {"ru_RU.UTF-8", "de_DE.UTF-8", "fr_FR.UTF-8"};
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    bool any = false;
    for (const char* name : decimalComma) {
        if (std::setlocale(LC_NUMERIC, name) != nullptr) {
            any = true;
            EXPECT_EQ(TickLabel(6.28), " 6.28") << name;
        }
    }
    std::setlocale(LC_NUMERIC, saved.c_str());
    if (!any) {
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    }
}

TEST(MapXY, EdgesOfThePlot) {
    EXPECT_EQ(MapX(600, 0, 5, 0), 50);
    EXPECT_EQ(MapX(600, 0, 5, 5), 550);
    EXPECT_EQ(MapX(600, 0, 5, 2.5), 300);
    EXPECT_EQ(MapY(414, 0, 6.28, 6.28), 50);
    EXPECT_EQ(MapY(414, 0, 6.28, 0), 364);
    EXPECT_EQ(MapY(414, 0, 1, 0.5), 207);  // 50 + 157 + 0.5
    // Truncation toward zero, not rounding down: −0.9 + 0.5 → 0.
    EXPECT_EQ(MapX(101, 0, 1, -50.9), 0);
    EXPECT_EQ(MapX(101, 0, 1, -51.6), -1);
    // A window under 100 pixels inverts the mapping rather than failing.
    EXPECT_EQ(MapX(80, 0, 1, 1), 30);
}

TEST(MapXY, NotANumberAndOverflowGiveTheLowestValue) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // With width 101 the column is x + 50.5.
    EXPECT_EQ(MapX(101, 0, 1, 2147483597.0), 2147483647);
    EXPECT_EQ(MapX(101, 0, 1, 2147483598.0), OUTSIDE);
    EXPECT_EQ(MapX(101, 0, 1, -2147483698.0), -2147483647);
    EXPECT_EQ(MapX(101, 0, 1, -2147483700.0), OUTSIDE);
    EXPECT_EQ(MapX(600, 0, 5, nan), OUTSIDE);
    EXPECT_EQ(MapX(600, 0, 5, inf), OUTSIDE);
    EXPECT_EQ(MapX(600, 0, 0, 1), OUTSIDE);  // zero span: infinite scale
    EXPECT_EQ(MapY(414, 0, 1, 1e300), OUTSIDE);
    EXPECT_EQ(MapY(414, 0, 1, -1e300), OUTSIDE);  // below the plot is outside too
    EXPECT_EQ(MapY(414, 0, 1, nan), OUTSIDE);
}

std::vector<CAxisElement> Layout(int32_t w, int32_t h, double xmax, double ymin, double ymax) {
    CAxesInput in;
    in.m_nWidth = w;
    in.m_nHeight = h;
    in.m_dXMax = xmax;
    in.m_dYMin = ymin;
    in.m_dYMax = ymax;
    in.m_xTitle = "Z, отн. ед.";  // 11 characters: 77 pixels
    in.m_yTitle = "I/Io";         // 28 pixels
    return LayoutAxes(in, FixedMeasure);
}

std::vector<std::string> Texts(const std::vector<CAxisElement>& elements, AxisRole role) {
    std::vector<std::string> texts;
    for (const CAxisElement& e : elements) {
        if (e.m_role == role) {
            texts.push_back(e.m_text + "@" + std::to_string(e.m_from.x) + "," +
                            std::to_string(e.m_from.y));
        }
    }
    return texts;
}

size_t Count(const std::vector<CAxisElement>& elements, AxisRole role) {
    size_t n = 0;
    for (const CAxisElement& e : elements) {
        n += e.m_role == role;
    }
    return n;
}

TEST(LayoutAxes, WideXAxisDropsOnlyTheLabelUnderTheTitle) {
    const auto elements = Layout(600, 414, 5, 0, 0);  // no Y axis: equal ends
    ASSERT_GE(elements.size(), 3u);
    EXPECT_EQ(elements[0].m_role, AxisRole::Axis);
    EXPECT_EQ(elements[0].m_from, (CPoint{50, 50}));
    EXPECT_EQ(elements[0].m_to, (CPoint{50, 364}));
    EXPECT_EQ(elements[1].m_from, (CPoint{50, 364}));
    EXPECT_EQ(elements[1].m_to, (CPoint{550, 364}));
    // Title at 600 − ((77 + 50) >> 1) − 15 = 522; the label of 5 at x = 550 gives way.
    EXPECT_THAT(Texts(elements, AxisRole::Title), ElementsAre("Z, отн. ед.@522,372"));
    const auto labels = Texts(elements, AxisRole::Label);
    ASSERT_EQ(labels.size(), 9u);
    EXPECT_EQ(labels.front(), " 4.50@483,372");
    EXPECT_EQ(labels.back(), " 0.50@83,372");
    EXPECT_EQ(Count(elements, AxisRole::Tick), 10u);
    EXPECT_EQ(Count(elements, AxisRole::Grid), 10u);
}

TEST(LayoutAxes, NarrowXAxisThinsLabelsAgainstTheLastPlacedOne) {
    const auto elements = Layout(300, 414, 5, 0, 0);
    EXPECT_THAT(Texts(elements, AxisRole::Label),
                ElementsAre(" 3.50@173,372", " 2.50@133,372", " 1.50@93,372", " 0.50@53,372"));
    EXPECT_EQ(Count(elements, AxisRole::Tick), 10u);  // tick marks are never dropped
    EXPECT_EQ(Count(elements, AxisRole::Grid), 10u);
}

TEST(LayoutAxes, XElementsInOrderGridTickLabel) {
    const auto elements = Layout(600, 414, 5, 0, 0);
    // After the two axis lines and the title: grid, tick (and label) per tick from the right.
    EXPECT_EQ(elements[3].m_role, AxisRole::Grid);
    EXPECT_EQ(elements[3].m_from, (CPoint{550, 364}));
    EXPECT_EQ(elements[3].m_to, (CPoint{550, 50}));
    EXPECT_EQ(elements[4].m_role, AxisRole::Tick);
    EXPECT_EQ(elements[4].m_from, (CPoint{550, 364}));
    EXPECT_EQ(elements[4].m_to, (CPoint{550, 359}));
    EXPECT_EQ(elements[5].m_role, AxisRole::Grid);  // no label under the title
    EXPECT_EQ(elements[7].m_role, AxisRole::Label);
}

TEST(LayoutAxes, YAxisLabelsCentredOnTicksBelowTheTitle) {
    const auto elements = Layout(600, 414, 0, 0, 1);  // no X axis: equal ends
    EXPECT_THAT(Texts(elements, AxisRole::Title), ElementsAre("I/Io@17,37"));
    // The tick for 1 sits on the top line and gives its label to the title; the
    // last tick (about 5.6e−17) lies on the X axis: tick and label, no grid line.
    EXPECT_THAT(
        Texts(elements, AxisRole::Label),
        ElementsAre(" 0.80@5,107", " 0.60@5,170", " 0.40@5,232", " 0.20@5,295", " 0.00@5,358"));
    std::vector<int32_t> gridRows, tickRows;
    for (const CAxisElement& e : elements) {
        if (e.m_role == AxisRole::Grid) {
            gridRows.push_back(e.m_from.y);
            EXPECT_EQ(e.m_from.x, 50);
            EXPECT_EQ(e.m_to.x, 550);
        }
        if (e.m_role == AxisRole::Tick) {
            tickRows.push_back(e.m_from.y);
            EXPECT_EQ(e.m_to, (CPoint{55, e.m_from.y}));
        }
    }
    EXPECT_THAT(gridRows, ElementsAre(50, 113, 176, 238, 301));
    EXPECT_THAT(tickRows, ElementsAre(50, 113, 176, 238, 301, 364));
}

TEST(LayoutAxes, LowYAxisThinsLabelsToTwoLinesApart) {
    const auto elements = Layout(600, 150, 0, 0, 1);
    EXPECT_THAT(Texts(elements, AxisRole::Label), ElementsAre(" 0.60@5,64", " 0.20@5,84"));
    EXPECT_EQ(Count(elements, AxisRole::Tick), 6u);
}

TEST(LayoutAxes, TicksAboveThePlotAreLeftOut) {
    // A negative maximum makes the first tick (toward zero) lie above ymax.
    const auto elements = Layout(600, 414, 0, -1.03, -0.53);
    for (const CAxisElement& e : elements) {
        if (e.m_role == AxisRole::Tick || e.m_role == AxisRole::Grid) {
            EXPECT_GE(e.m_from.y, 50);
        }
    }
    EXPECT_EQ(Count(elements, AxisRole::Tick), 10u);  // −0.55 … −1.00; −0.50 is above
}

TEST(LayoutAxes, EmptyAndUndefinedRanges) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Both axes empty: only the two axis lines.
    EXPECT_EQ(Layout(600, 414, 0, 0, 0).size(), 2u);
    // An undefined span keeps the title and has no ticks.
    const auto elements = Layout(600, 414, nan, 0, 0);
    EXPECT_EQ(elements.size(), 3u);
    EXPECT_EQ(Count(elements, AxisRole::Title), 1u);
}

}  // namespace
