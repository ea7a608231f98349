// The metafile played back by a real reader: emf2svg-conv turns it into SVG,
// which is rendered at the logical size; each drawing operation must show
// at its pixels, in its colours, and the texts must arrive as UTF-8.

#include <gtest/gtest.h>

#include "EmfTestSupport.h"
#include "graphs/EmfWriter.h"

namespace {

// Some pixel within `radius` of (x, y) has the colour, each channel within 8.
bool Near(const CImage& image, int32_t x, int32_t y, CRgb colour, int32_t radius = 1) {
    for (int32_t v = y - radius; v <= y + radius; ++v) {
        for (int32_t u = x - radius; u <= x + radius; ++u) {
            if (u < 0 || v < 0 || u >= image.nWidth || v >= image.nHeight) {
                continue;
            }
            const CRgb c = image.At(u, v);
            if (std::abs(c.r - colour.r) <= 8 && std::abs(c.g - colour.g) <= 8 &&
                std::abs(c.b - colour.b) <= 8) {
                return true;
            }
        }
    }
    return false;
}

constexpr CRgb WHITE{255, 255, 255};
constexpr CRgb RED{255, 0, 0};
constexpr CRgb BLUE{0, 0, 255};
constexpr CRgb GREEN{0, 200, 0};
constexpr CRgb BLACK{0, 0, 0};
constexpr CRgb MAGENTA{200, 0, 200};
constexpr CRgb PALE_BLUE{180, 200, 255};

TEST(EmfPlayback, EveryOperationShowsAtItsPixels) {
    CFixedMetrics metrics;
    CEmfWriter w(200, 120, metrics);
    w.Fill(0, 0, 200, 120, WHITE);
    w.Fill(150, 80, 190, 110, PALE_BLUE);
    w.SetPen(PenStyle::Solid, RED);
    w.Line({10, 10}, {190, 10});
    w.SetClip(20, 20, 100, 60);
    w.SetPen(PenStyle::Solid, BLUE);
    w.Line({0, 40}, {200, 40});
    w.RemoveClip();
    w.SetBrush(GREEN);
    w.SetPen(PenStyle::Solid, BLACK);
    w.Rectangle(120, 20, 160, 60);
    w.SetPen(PenStyle::Dot, MAGENTA);
    w.Line({10, 100}, {140, 100});
    w.SetTextColor(BLACK);
    w.Text(10, 62, "Ф, рад");
    const CPlayback played = PlayBack(w.Finish(), 200, 120, "operations");
    ASSERT_TRUE(played.bOk) << played.error;
    const CImage& image = played.image;
    ASSERT_EQ(image.nWidth, 200);
    ASSERT_EQ(image.nHeight, 120);

    // The fills: exactly their rectangles.
    EXPECT_TRUE(Near(image, 170, 95, PALE_BLUE, 0));
    EXPECT_TRUE(Near(image, 150, 80, PALE_BLUE, 0));
    EXPECT_TRUE(Near(image, 189, 109, PALE_BLUE, 0));
    EXPECT_TRUE(Near(image, 190, 95, WHITE, 0));
    EXPECT_TRUE(Near(image, 170, 110, WHITE, 0));
    // A line on its row, one pixel thick.
    for (int32_t x : {11, 100, 188}) {
        EXPECT_TRUE(Near(image, x, 10, RED, 0)) << x;
        EXPECT_TRUE(Near(image, x, 9, WHITE, 0)) << x;
        EXPECT_TRUE(Near(image, x, 11, WHITE, 0)) << x;
    }
    // The clipped line shows inside the clip only, and the clip is gone
    // afterwards (the rectangle and the dotted line are drawn).
    EXPECT_TRUE(Near(image, 30, 40, BLUE, 0));
    EXPECT_TRUE(Near(image, 90, 40, BLUE, 0));
    EXPECT_TRUE(Near(image, 10, 40, WHITE, 0));
    EXPECT_TRUE(Near(image, 110, 40, WHITE, 0));
    EXPECT_TRUE(Near(image, 140, 40, GREEN, 0));
    // The outline in the pen, within a pixel of the rectangle's sides.
    EXPECT_TRUE(Near(image, 120, 40, BLACK));
    EXPECT_TRUE(Near(image, 159, 40, BLACK));
    EXPECT_TRUE(Near(image, 140, 20, BLACK));
    EXPECT_TRUE(Near(image, 140, 59, BLACK));
    // The dotted line on its row.  (emf2svg gives PS_DOT 1-pixel dashes
    // with round caps, which close the gaps; the pattern itself is checked
    // in the pen record.)
    for (int32_t x : {12, 75, 137}) {
        EXPECT_TRUE(Near(image, x, 100, MAGENTA)) << x;
        EXPECT_TRUE(Near(image, x, 98, WHITE, 0)) << x;
        EXPECT_TRUE(Near(image, x, 102, WHITE, 0)) << x;
    }
    // The text: UTF-8 in the SVG and ink in its cell (7 pixels a character, 15 high).
    EXPECT_NE(played.svg.find("Ф, рад"), std::string::npos) << played.svg;
    int32_t ink = 0;
    for (int32_t y = 62; y < 77; ++y) {
        for (int32_t x = 10; x < 10 + 6 * 7; ++x) {
            ink += image.At(x, y).r < 128 ? 1 : 0;
        }
    }
    EXPECT_GT(ink, 20);
}

}  // namespace
