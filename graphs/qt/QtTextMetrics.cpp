/*
 * Measures text and paints it with QPainter, both from the same whole-pixel advances. The
 * constructors end in the one taking a scale, which first pins the font and then reads the face,
 * height, weight, ascent and descent from it. DrawText gets its pen steps from GetAdvances, and
 * both rely on AdvanceOf, which fills a cache inside const methods without locking, so one object
 * must not be used by two threads at once.
 */
#include "QtTextMetrics.h"

#include <QFontInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QPoint>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// Pins the font to what it resolves to on this system (the installed family
// and the pixel size at the screen's resolution), so that painting on an
// image of any resolution and stating the font in a metafile give one size.
QFont ResolveGraphFont(const QFont& base, double scale) {
    const QFontInfo info(base);
    QFont font(base);
    font.setFamily(info.family());
    const int pixels = std::max(1, info.pixelSize());
    // Rounded to the nearest pixel: 13 at scale 1.5 gives 19.5, hence 20. The lower bound of 1 is
    // there because Qt accepts only sizes above zero.
    font.setPixelSize(scale == 1 ? pixels
                                 : std::max(1, static_cast<int>(std::lround(pixels * scale))));
    font.setKerning(false);
    return font;
}

QString CharacterText(char32_t character) {
    return QString::fromUcs4(&character, 1);
}

bool IsHighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLowSurrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

}  // namespace

CQtTextMetrics::CQtTextMetrics() : CQtTextMetrics(QGuiApplication::font()) {}

CQtTextMetrics::CQtTextMetrics(const QFont& font) : CQtTextMetrics(font, 1) {}

// m_font must stay declared before m_metrics, which is built from the already resolved font.
CQtTextMetrics::CQtTextMetrics(const QFont& font, double scale)
    : m_font(ResolveGraphFont(font, scale)), m_metrics(m_font) {
    const QFontInfo info(m_font);
    m_face = info.family();
    m_nCharHeight = info.pixelSize();
    m_nWeight = std::clamp(info.weight(), 1, 1000);
    m_nAscent = m_metrics.ascent();
    m_nDescent = m_metrics.descent();
}

std::string CQtTextMetrics::FaceName() const {
    return m_face.toStdString();
}

int32_t CQtTextMetrics::AdvanceOf(char32_t character) const {
    const auto found = m_advanceCache.constFind(character);
    if (found != m_advanceCache.constEnd()) {
        return *found;
    }
    // A lone surrogate cannot be made into a QString by fromUcs4; measure the unit itself.
    const QString text = character >= 0xD800 && character <= 0xDFFF
                             ? QString(QChar(static_cast<char16_t>(character)))
                             : CharacterText(character);
    const int32_t advance = m_metrics.horizontalAdvance(text);
    m_advanceCache.insert(character, advance);
    return advance;
}

// The caller provides room for text.size() entries. A surrogate pair puts its whole width in the
// first entry and 0 in the second, so the sum stays right.
void CQtTextMetrics::GetAdvances(std::u16string_view text, int32_t* advances) const {
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (IsHighSurrogate(unit) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            // For example, D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            const char32_t character =
                0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
            advances[i] = AdvanceOf(character);
            advances[++i] = 0;
        } else {
            advances[i] = AdvanceOf(unit);
        }
    }
}

void CQtTextMetrics::DrawText(QPainter& painter, int32_t x, int32_t y,
                              std::string_view textUtf8) const {
    const std::u16string text = Utf8ToUtf16(textUtf8);
    if (text.empty()) {
        return;
    }
    std::vector<int32_t> advances(text.size());
    GetAdvances(text, advances.data());
    if (painter.font() != m_font) {
        painter.setFont(m_font);
    }
    // 64-bit pen position: a long text far right must not wrap round.
    int64_t penX = x;
    const int64_t baseline = int64_t{y} + m_nAscent;
    if (baseline > INT32_MAX) {
        return;
    }
    // Stopping once the pen passes INT32_MAX keeps the cast to int below from overflowing.
    for (size_t i = 0; i < text.size() && penX <= INT32_MAX;) {
        const bool pair =
            IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1]);
        const size_t units = pair ? 2 : 1;
        // A space paints nothing and only moves the pen.
        if (text[i] != u' ') {
            painter.drawText(QPoint(static_cast<int>(penX), static_cast<int>(baseline)),
                             QString::fromUtf16(text.data() + i, static_cast<qsizetype>(units)));
        }
        for (size_t k = 0; k < units; ++k) {
            penX += advances[i + k];
        }
        i += units;
    }
}
