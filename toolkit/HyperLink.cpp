#include "toolkit/HyperLink.h"

#include <functional>
#include <memory>

#include <QDesktopServices>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QProcess>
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

namespace {

// Opens a target and calls done(opened) later on this thread.
void OpenTarget(const QString& target, std::function<void(bool)> done) {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // QDesktopServices would start xdg-open detached and call that success.
    // The process has no parent: a box closed meanwhile must not kill it (an
    // xdg-open without a desktop runs the browser in the foreground).
    auto* process = new QProcess;
    auto answered = std::make_shared<bool>(false);
    const auto answer = [process, answered, done](bool bOpened) {
        if (*answered) {
            return;
        }
        *answered = true;
        process->deleteLater();
        done(bOpened);
    };
    QObject::connect(process, &QProcess::finished, process,
                     [answer](int nExitCode, QProcess::ExitStatus status) {
                         answer(status == QProcess::NormalExit && nExitCode == 0);
                     });
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [answer, target](QProcess::ProcessError error) {
                         // No xdg-open at all: the platform's own way, if it has one.
                         if (error == QProcess::FailedToStart) {
                             answer(QDesktopServices::openUrl(QUrl(target)));
                         }
                     });
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->start(QStringLiteral("xdg-open"), {target});
#else
    done(QDesktopServices::openUrl(QUrl(target)));
#endif
}

}  // namespace

void CHyperLink::Navigate() {
    if (m_target.isEmpty()) {
        emit NavigationEnded(false);
        return;
    }
    QPointer<CHyperLink> self(this);
    OpenTarget(m_target, [self](bool bOpened) {
        if (self) {
            self->OnOpened(bOpened);
        }
    });
}

void CHyperLink::OnOpened(bool bOpened) {
    if (bOpened) {
        m_bVisited = true;
        UpdateLook();
        emit Navigated(m_target);
    }
    emit NavigationEnded(bOpened);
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
