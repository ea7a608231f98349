#include "toolkit/DialogUnits.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>

int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
    if (c == 0) {
        return -1;
    }
    int64_t product = static_cast<int64_t>(a) * b;
    int64_t divisor = c;
    const bool negative = (product < 0) != (divisor < 0);
    if (product < 0) {
        product = -product;
    }
    if (divisor < 0) {
        divisor = -divisor;
    }
    const int64_t quotient = (product + divisor / 2) / divisor;
    return static_cast<int32_t>(negative ? -quotient : quotient);
}

CBaseUnits ComputeBaseUnits(int32_t nLettersWidth, int32_t nFontHeight) {
    return CBaseUnits{(nLettersWidth / 26 + 1) / 2, nFontHeight};
}

CBaseUnits BaseUnitsOfFont(const QFont& font) {
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return ComputeBaseUnits(width, metrics.height());
}

CDialogUnits CDialogUnits::ForDefaultFont() {
    return CDialogUnits(BaseUnitsOfFont(QApplication::font()));
}
