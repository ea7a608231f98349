#pragma once
// Dialog units and their conversion to pixels.  A horizontal dialog unit is a
// quarter of the dialog font's average character width, a vertical one an
// eighth of its height.  Templates name an 8-point "MS Sans Serif"; here that
// font is the platform's default interface font.

#include <cstdint>

#include <QRect>
#include <QSize>

class QFont;

// The dialog font's average character width and height (pixels).
struct CBaseUnits {
    int32_t m_nX = 0;
    int32_t m_nY = 0;
    friend bool operator==(const CBaseUnits&, const CBaseUnits&) = default;
};

// a × b ÷ c in 64 bits, rounded to the nearest integer with halves away from
// zero; −1 when c is 0.  The rounding of every dialog-unit conversion.
int32_t MulDiv(int32_t a, int32_t b, int32_t c);

// Base units from the advance width of the 52 Latin letters A … Z a … z and
// the font's height (pixels): the average width is (width ÷ 26 + 1) ÷ 2 in
// integers, i.e. width ÷ 52 rounded, the height is taken as it is.
CBaseUnits ComputeBaseUnits(int32_t nLettersWidth, int32_t nFontHeight);

// The base units of a font, measured with its metrics.
CBaseUnits BaseUnitsOfFont(const QFont& font);

// Converts dialog units to pixels for one set of base units.
class CDialogUnits {
public:
    explicit CDialogUnits(CBaseUnits units) : m_units(units) {}
    // The default interface font's units, the dialog font of every template.
    static CDialogUnits ForDefaultFont();

    CBaseUnits BaseUnits() const { return m_units; }
    int32_t ToPixelsX(int32_t nDu) const { return MulDiv(nDu, m_units.m_nX, 4); }
    int32_t ToPixelsY(int32_t nDu) const { return MulDiv(nDu, m_units.m_nY, 8); }
    // A control's rectangle: position and size are converted separately, as
    // the platform creates template controls.
    QRect MapRect(int32_t x, int32_t y, int32_t cx, int32_t cy) const {
        return QRect(ToPixelsX(x), ToPixelsY(y), ToPixelsX(cx), ToPixelsY(cy));
    }
    QSize MapSize(int32_t cx, int32_t cy) const { return QSize(ToPixelsX(cx), ToPixelsY(cy)); }

private:
    CBaseUnits m_units;
};
