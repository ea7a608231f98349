#pragma once
// The graph font and its measurement over Qt: the application's default
// interface font (QGuiApplication::font(); DejaVu Sans through fontconfig
// under the offscreen platform) fixed at its pixel size, with kerning off.
//
// The raster surface draws its texts with DrawText and measures them with
// MeasureText of this object; the metafile writer takes the same object as
// its ITextMetrics.  Both place every character at the sum of the whole-pixel
// advances before it, so a text has one width and one layout everywhere.

#include <QFont>
#include <QFontMetrics>
#include <QHash>

#include <cstdint>
#include <string_view>

#include "graphs/TextMetrics.h"

class QPainter;

class CQtTextMetrics final : public ITextMetrics {
public:
    // The application's default interface font.  Needs a QGuiApplication.
    CQtTextMetrics();
    // Any font, resolved to its pixel size and with kerning off.
    explicit CQtTextMetrics(const QFont& font);
    // The font at its pixel size times `scale` (device pixels per picture
    // pixel), for a picture drawn at a device's pixel density.
    CQtTextMetrics(const QFont& font, double scale);

    // The font to draw with: the resolved family at a fixed pixel size.
    const QFont& Font() const { return m_font; }

    // Draws the UTF-8 text with its cell's top-left corner at (x, y) pixels,
    // in the painter's current pen colour, each character at its whole-pixel
    // advance.  Sets the painter's font to Font().
    void DrawText(QPainter& painter, int32_t x, int32_t y, std::string_view textUtf8) const;

    std::string FaceName() const override;
    int32_t CharHeight() const override { return m_nCharHeight; }
    int32_t Weight() const override { return m_nWeight; }
    int32_t Ascent() const override { return m_nAscent; }
    int32_t Descent() const override { return m_nDescent; }
    void GetAdvances(std::u16string_view text, int32_t* advances) const override;

private:
    int32_t AdvanceOf(char32_t character) const;

    QFont m_font;
    QFontMetrics m_metrics;
    QString m_face;
    int32_t m_nCharHeight = 0;
    int32_t m_nWeight = 400;
    int32_t m_nAscent = 0;
    int32_t m_nDescent = 0;
    mutable QHash<char32_t, int32_t> m_advanceCache;  // pixels per character
};
