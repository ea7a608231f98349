#include "ui/HyperLink.h"

#include <QDesktopServices>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QToolTip>
#include <QUrl>

CHyperLink::CHyperLink(QWidget* parent) : QLabel(parent) {
    setMouseTracking(true);
    UpdateLook();
}

void CHyperLink::SetTarget(const QString& target) {
    m_target = target;
}

bool CHyperLink::Navigate() {
    if (m_target.isEmpty() || !QDesktopServices::openUrl(QUrl(m_target))) {
        return false;
    }
    m_bVisited = true;
    UpdateLook();
    emit Navigated(m_target);
    return true;
}

QRect CHyperLink::LinkRect() const {
    const QRect area = contentsRect();
    const QSize text = fontMetrics().size(Qt::TextSingleLine, this->text());
    return QStyle::alignedRect(layoutDirection(), alignment(), text.boundedTo(area.size()), area);
}

void CHyperLink::UpdateLook() {
    QFont underlined = font();
    underlined.setUnderline(true);
    setFont(underlined);
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, m_bVisited ? VisitedColour() : LinkColour());
    setPalette(palette);
    update();
}

bool CHyperLink::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (LinkRect().contains(help->pos())) {
            QToolTip::showText(help->globalPos(), m_target, this, LinkRect());
        } else {
            QToolTip::hideText();
            event->ignore();
        }
        return true;
    }
    return QLabel::event(event);
}

void CHyperLink::mouseMoveEvent(QMouseEvent* event) {
    if (LinkRect().contains(event->position().toPoint())) {
        setCursor(Qt::PointingHandCursor);
    } else {
        unsetCursor();
    }
    QLabel::mouseMoveEvent(event);
}

void CHyperLink::mousePressEvent(QMouseEvent* event) {
    m_bPressed =
        event->button() == Qt::LeftButton && LinkRect().contains(event->position().toPoint());
    QLabel::mousePressEvent(event);
}

void CHyperLink::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = m_bPressed && event->button() == Qt::LeftButton &&
                       LinkRect().contains(event->position().toPoint());
    m_bPressed = false;
    if (click) {
        Navigate();
    }
    QLabel::mouseReleaseEvent(event);
}
