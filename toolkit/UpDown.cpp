#include "toolkit/UpDown.h"

#include <algorithm>

#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

#include "model/NumberText.h"

CUpDown::CUpDown(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    connect(&m_repeat, &QTimer::timeout, this, [this] {
        m_repeat.setInterval(100);  // the first repeat waits longer
        if (m_nPressed != 0) {
            Step(m_nPressed);
        }
    });
}

void CUpDown::AttachBuddy(QWidget* buddy, bool alignRight, bool arrowKeys, bool setBuddyInt) {
    m_buddy = qobject_cast<QLineEdit*>(buddy);
    m_bArrowKeys = arrowKeys;
    m_bSetBuddyInt = setBuddyInt;
    if (!m_buddy) {
        return;
    }
    if (alignRight) {
        const QRect b = m_buddy->geometry();
        const int w = std::min(width(), b.width());
        m_buddy->setGeometry(b.x(), b.y(), b.width() - w, b.height());
        setGeometry(b.x() + b.width() - w, b.y(), w, b.height());
    }
    if (m_bArrowKeys) {
        m_buddy->installEventFilter(this);
    }
}

void CUpDown::SetRange(int32_t nMin, int32_t nMax) {
    m_nMin = nMin;
    m_nMax = nMax;
    m_nPos = std::clamp(m_nPos, std::min(nMin, nMax), std::max(nMin, nMax));
}

bool CUpDown::ReadBuddy(int32_t* value) const {
    if (!m_buddy) {
        return false;
    }
    const QByteArray text = m_buddy->text().toUtf8();
    int32_t parsed = 0;
    if (!ParseInt(std::string_view(text.constData(), text.size()), &parsed)) {
        return false;
    }
    if (parsed < std::min(m_nMin, m_nMax) || parsed > std::max(m_nMin, m_nMax)) {
        return false;
    }
    *value = parsed;
    return true;
}

int32_t CUpDown::GetPos(bool* pbError) {
    int32_t value = 0;
    const bool valid = ReadBuddy(&value);
    if (valid) {
        m_nPos = value;
    }
    if (pbError != nullptr) {
        *pbError = m_buddy && !valid;
    }
    return m_nPos;
}

void CUpDown::SetPos(int32_t nPos) {
    m_nPos = std::clamp(nPos, std::min(m_nMin, m_nMax), std::max(m_nMin, m_nMax));
    if (m_bSetBuddyInt && m_buddy) {
        m_buddy->setText(QString::number(m_nPos));
    }
}

void CUpDown::Step(int32_t nDelta) {
    const int32_t from = GetPos();
    const int32_t direction = m_nMax < m_nMin ? -nDelta : nDelta;
    const int32_t to =
        std::clamp(from + direction, std::min(m_nMin, m_nMax), std::max(m_nMin, m_nMax));
    if (to == from) {
        return;
    }
    SetPos(to);
    emit PositionStepped(m_nPos);
}

int32_t CUpDown::ArrowAt(const QPoint& pos) const {
    if (!rect().contains(pos)) {
        return 0;
    }
    return pos.y() < height() / 2 ? 1 : -1;
}

void CUpDown::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int half = height() / 2;
    const QRect arrows[2] = {QRect(0, 0, width(), half), QRect(0, half, width(), height() - half)};
    for (int i = 0; i < 2; ++i) {
        const int32_t which = i == 0 ? 1 : -1;
        QStyleOptionButton button;
        button.initFrom(this);
        button.rect = arrows[i];
        button.state |= (m_nPressed == which) ? QStyle::State_Sunken : QStyle::State_Raised;
        if (m_bHotTrack && m_nHot == which) {
            button.state |= QStyle::State_MouseOver;
        } else {
            button.state &= ~QStyle::State_MouseOver;
        }
        style()->drawPrimitive(QStyle::PE_PanelButtonBevel, &button, &p, this);
        QStyleOption arrow;
        arrow.initFrom(this);
        arrow.rect = arrows[i].adjusted(2, 1, -2, -1);
        style()->drawPrimitive(
            which > 0 ? QStyle::PE_IndicatorArrowUp : QStyle::PE_IndicatorArrowDown, &arrow, &p,
            this);
    }
}

void CUpDown::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !isEnabled()) {
        return;
    }
    m_nPressed = ArrowAt(event->position().toPoint());
    if (m_nPressed != 0) {
        Step(m_nPressed);
        m_repeat.start(400);
    }
    update();
}

void CUpDown::mouseReleaseEvent(QMouseEvent*) {
    m_nPressed = 0;
    m_repeat.stop();
    update();
}

void CUpDown::mouseMoveEvent(QMouseEvent* event) {
    const int32_t hot = ArrowAt(event->position().toPoint());
    if (hot != m_nHot) {
        m_nHot = hot;
        update();
    }
}

void CUpDown::leaveEvent(QEvent*) {
    m_nHot = 0;
    update();
}

bool CUpDown::eventFilter(QObject* watched, QEvent* event) {
    // The event's type first: the buddy's own destruction passes events
    // through here too, and reading m_buddy then would cast an object that is
    // no longer a QLineEdit.
    if (event->type() == QEvent::KeyPress && watched == m_buddy && m_bArrowKeys && isEnabled()) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
            Step(key->key() == Qt::Key_Up ? 1 : -1);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QSize CUpDown::sizeHint() const {
    return QSize(16, 22);
}
