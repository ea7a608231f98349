// The graph font over Qt: what it resolves to under the offscreen platform,
// widths as sums of whole-pixel advances, texts drawn at those advances, and
// a metafile text that players show at the raster's size.

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <clocale>
#include <numeric>

#include "EmfTestSupport.h"
#include "graphs/EmfWriter.h"
#include "graphs/qt/QtTextMetrics.h"

namespace {

// "AVAWAY" holds pairs that kerning would pull together, and " 6.00" opens with a blank that
// leaves no ink; the Cyrillic labels have more UTF-8 bytes than characters.
const char* const TEXTS[] = {"Z, отн. ед.", "Ф, рад", "V/Vo", "I/Io", " 6.00", "AVAWAY"};

TEST(QtTextMetrics, DefaultInterfaceFontIsPinnedToItsPixelSize) {
    const CQtTextMetrics metrics;
    EXPECT_EQ(metrics.FaceName(), "DejaVu Sans");  // fontconfig's face under offscreen
    EXPECT_GT(metrics.CharHeight(), 5);
    // QFont::pixelSize() returns -1 for a font sized in points, so this equality also proves that
    // the size was set in pixels.
    EXPECT_EQ(metrics.Font().pixelSize(), metrics.CharHeight());
    EXPECT_FALSE(metrics.Font().kerning());
    EXPECT_EQ(metrics.Weight(), 400);
    const QFontMetrics qt(metrics.Font());
    EXPECT_EQ(metrics.Ascent(), qt.ascent());
    EXPECT_EQ(metrics.CellHeight(), qt.height());
    EXPECT_GE(metrics.CellHeight(), metrics.CharHeight());
}

TEST(QtTextMetrics, WidthIsTheSumOfTheCharacterAdvances) {
    const CQtTextMetrics metrics;
    const QFontMetrics qt(metrics.Font());
    for (const char* text : TEXTS) {
        SCOPED_TRACE(text);
        const std::vector<int32_t> advances = metrics.Advances(text);
        const QString q = QString::fromUtf8(text);
        // Advances are counted in UTF-16 units of the QString, not in bytes of the UTF-8 input, so
        // one index k serves both in the loop below.
        ASSERT_EQ(advances.size(), size_t(q.size()));
        for (qsizetype k = 0; k < q.size(); ++k) {
            EXPECT_EQ(advances[size_t(k)], qt.horizontalAdvance(q[k])) << k;
        }
        const CTextSize size = metrics.MeasureText(text);
        EXPECT_EQ(size.cx, std::accumulate(advances.begin(), advances.end(), 0));
        EXPECT_EQ(size.cy, qt.height());
    }
    // A character outside the basic plane: one advance on its first unit.
    const std::vector<int32_t> pair = metrics.Advances("\xF0\x9D\x90\x80");
    // The four bytes encode U+1D400, which UTF-16 stores as two surrogates, hence two entries; the
    // zero on the second lets a sum count the character once.
    ASSERT_EQ(pair.size(), 2u);
    EXPECT_EQ(pair[1], 0);
}

QImage WhiteImage(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    // A new QImage has undefined pixels; without the fill, two images could differ where nothing
    // was drawn.
    image.fill(Qt::white);
    return image;
}

// The box of the pixels darker than mid grey: left, top, right, bottom (excluded).
QRect InkBox(const QImage& image) {
    // The start values are inverted so that the first dark pixel sets all four sides; right stays
    // at -1 when there is none, which gives the null QRect.
    int left = image.width(), top = image.height(), right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(image.pixel(x, y)) < 128) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
        }
    }
    // Both corner points are dark pixels themselves, so right() and bottom() of the result are the
    // last dark column and row.
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

TEST(QtTextMetrics, DrawTextPlacesEachCharacterAtItsAdvance) {
    const CQtTextMetrics metrics;
    for (const char* text : TEXTS) {
        SCOPED_TRACE(text);
        QImage whole = WhiteImage(200, 40);
        QImage pieces = WhiteImage(200, 40);
        {
            // The scope destroys the painter, which ends painting on the image before the
            // comparison.
            QPainter painter(&whole);
            painter.setPen(Qt::black);
            metrics.DrawText(painter, 10, 5, text);
        }
        {
            // One character at a time at the summed advances.
            QPainter painter(&pieces);
            painter.setPen(Qt::black);
            const QString q = QString::fromUtf8(text);
            const std::vector<int32_t> advances = metrics.Advances(text);
            int32_t x = 10;
            for (qsizetype k = 0; k < q.size(); ++k) {
                metrics.DrawText(painter, x, 5, QString(q[k]).toStdString());
                x += advances[size_t(k)];
            }
        }
        // A kerned pair or a glyph at a fractional position in the whole text would change pixels
        // and break this equality.
        EXPECT_EQ(whole, pieces);
        // The ink lies in the measured cell, from its left edge on.
        const QRect ink = InkBox(whole);
        const CTextSize size = metrics.MeasureText(text);
        ASSERT_FALSE(ink.isNull());
        const std::vector<int32_t> advances = metrics.Advances(text);
        const int32_t blank = text[0] == ' ' ? advances[0] : 0;  // a label's leading blank
        EXPECT_GE(ink.left(), 10 + blank);
        // Three pixels leave room for the blank margin that the first glyph carries on its left.
        EXPECT_LE(ink.left(), 10 + blank + 3);
        EXPECT_LE(ink.right(), 10 + size.cx);
        EXPECT_GE(ink.top(), 5);
        EXPECT_LT(ink.bottom(), 5 + size.cy);
    }
}

TEST(QtTextMetrics, MetafileTextPlaysBackAtTheRasterSize) {
    const CQtTextMetrics metrics;
    const char* const text = "Z, отн. ед.";
    CEmfWriter w(200, 40, metrics);
    w.Fill(0, 0, 200, 40, {255, 255, 255});
    w.SetTextColor({0, 0, 0});
    w.Text(10, 5, text);
    const std::vector<uint8_t>& bytes = w.Finish();
    const std::vector<CEmfRecord> records = ReadRecords(bytes);
    const auto font = std::find_if(records.begin(), records.end(),
                                   [](const CEmfRecord& r) { return r.nType == 82; });
    ASSERT_NE(font, records.end());
    // Type 82 is EMR_EXTCREATEFONTINDIRECTW. Byte 12, after type, size and handle index, is
    // lfHeight, where a negative value gives the character height instead of the cell height.
    EXPECT_EQ(font->I32(12), -metrics.CharHeight());

    const CPlayback played = PlayBack(bytes, 200, 40, "qt_text");
    ASSERT_TRUE(played.bOk) << played.error;
    EXPECT_NE(played.svg.find(text), std::string::npos);
    // QImage uses the buffer without copying it, and the row length is passed because QImage
    // otherwise expects rows padded to 32 bits.
    QImage playedImage(played.image.rgb.data(), played.image.nWidth, played.image.nHeight,
                       3 * played.image.nWidth, QImage::Format_RGB888);
    QImage raster = WhiteImage(200, 40);
    {
        QPainter painter(&raster);
        painter.setPen(Qt::black);
        metrics.DrawText(painter, 10, 5, text);
    }
    const QRect a = InkBox(raster), b = InkBox(playedImage.copy());
    ASSERT_FALSE(a.isNull());
    ASSERT_FALSE(b.isNull());
    // Same baseline, same size: the boxes agree within a pixel or two.
    EXPECT_NEAR(b.left(), a.left(), 1);
    EXPECT_NEAR(b.top(), a.top(), 1);
    EXPECT_NEAR(b.bottom(), a.bottom(), 1);
    EXPECT_NEAR(b.right(), a.right(), 2);
}

}  // namespace

int main(int argc, char** argv) {
    // The platform plugin is chosen while QGuiApplication is constructed, so the variable has to
    // be set before that; a value already in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    // On Unix the Qt application constructor adopts the environment's locale, so the numeric part
    // is set back afterwards to keep the point as decimal separator.
    std::setlocale(LC_NUMERIC, "C");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
