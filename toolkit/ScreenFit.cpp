#include "toolkit/ScreenFit.h"

#include <algorithm>

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QWidget>

QRect FitWindow(const QRect& available, const QSize& frame, const QSize& client,
                std::optional<QPoint> framePos) {
    const QSize room = (available.size() - frame).expandedTo(QSize(0, 0));
    const QSize fitted = client.boundedTo(room);
    const QSize outer = fitted + frame;
    QPoint at;
    if (framePos) {
        at = *framePos;
    } else {
        at = QPoint(available.x() + (available.width() - outer.width()) / 2,
                    available.y() + (available.height() - outer.height()) / 2);
    }
    // Right and bottom edges in first, then left and top (which win should the
    // window still be larger than the area, so that the title bar stays on it).
    at.setX(std::min(at.x(), available.x() + available.width() - outer.width()));
    at.setY(std::min(at.y(), available.y() + available.height() - outer.height()));
    at.setX(std::max(at.x(), available.x()));
    at.setY(std::max(at.y(), available.y()));
    return QRect(at, fitted);
}

QSize EstimatedFrame(const QStyle* style) {
    if (style == nullptr) {
        return QSize(0, 0);
    }
    const int border = style->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth);
    const int title = style->pixelMetric(QStyle::PM_TitleBarHeight);
    return QSize(2 * border, title + 2 * border);
}

void FitDialogIntoScreen(QWidget& dialog) {
    const QWidget* owner = dialog.parentWidget() ? dialog.parentWidget()->window() : nullptr;
    const QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return;
    }
    QSize frame = owner ? owner->frameGeometry().size() - owner->size() : QSize(0, 0);
    if (frame.isEmpty()) {
        frame = EstimatedFrame(dialog.style());
    }
    const QSize wanted = dialog.testAttribute(Qt::WA_Resized) ? dialog.size() : dialog.sizeHint();
    const QRect fitted = FitWindow(screen->availableGeometry(), frame, wanted, std::nullopt);
    if (fitted.size() != wanted) {
        dialog.resize(fitted.size());
    }
}
