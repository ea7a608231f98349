#include "toolkit/DialogBuilder.h"

#include <algorithm>
#include <limits>
#include <vector>

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include "res/Art.h"
#include "res/ResourceIds.h"
#include "toolkit/UpDown.h"
#include "i18n/Translate.h"

namespace {

const char* const kIdProperty = "dlgCtrlId";

Qt::Alignment StaticAlignment(uint32_t style) {
    Qt::Alignment horizontal = Qt::AlignLeft;
    if (style & CTL_CENTER) {
        horizontal = Qt::AlignHCenter;
    } else if (style & CTL_RIGHT) {
        horizontal = Qt::AlignRight;
    }
    return horizontal | ((style & CTL_VCENTER) ? Qt::AlignVCenter : Qt::AlignTop);
}

void ApplyEdge(QFrame* frame, uint32_t style) {
    if (style & CTL_STATICEDGE) {
        frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        frame->setLineWidth(1);
    }
}

// A label as the platform's static text: no indent, words wrap unless the text
// is one vertically centred line, "<" is not markup.
void ApplyStatic(QLabel* label, const CDlgControl& c) {
    label->setTextFormat(Qt::PlainText);
    label->setText(QString::fromUtf8(Tr(c.m_szText)));
    label->setAlignment(StaticAlignment(c.m_nStyle));
    label->setWordWrap(!(c.m_nStyle & CTL_VCENTER));
    label->setIndent(0);
    label->setMargin(0);
    ApplyEdge(label, c.m_nStyle);
}

QWidget* MakeControl(const CDlgControl& c, QWidget* client) {
    // The template's texts in the program's language (i18n/Translate.h).
    const QString text = QString::fromUtf8(Tr(c.m_szText));
    switch (c.m_kind) {
        case ControlKind::PushButton: {
            auto* button = new QPushButton(text, client);
            if (c.m_nStyle & CTL_DEFAULT) {
                button->setDefault(true);
            }
            return button;
        }
        case ControlKind::GroupBox: {
            auto* group = new QGroupBox(text, client);
            if (c.m_nStyle & CTL_CENTER) {
                group->setAlignment(Qt::AlignHCenter);
            }
            group->setAttribute(Qt::WA_TransparentForMouseEvents);
            return group;
        }
        case ControlKind::Static: {
            auto* label = new QLabel(client);
            ApplyStatic(label, c);
            return label;
        }
        case ControlKind::GrayRect: {
            auto* frame = new QFrame(client);
            frame->setAutoFillBackground(true);
            QPalette palette = frame->palette();
            palette.setColor(QPalette::Window, palette.color(QPalette::Dark));
            frame->setPalette(palette);
            ApplyEdge(frame, c.m_nStyle);
            return frame;
        }
        case ControlKind::Icon: {
            auto* label = new QLabel(client);
            label->setPixmap(
                LoadIconResource(c.m_szText)
                    .pixmap(QSize(1, 1) * client->style()->pixelMetric(QStyle::PM_LargeIconSize)));
            return label;
        }
        case ControlKind::Edit: {
            auto* edit = new QLineEdit(text, client);
            edit->setFrame((c.m_nStyle & CTL_BORDER) != 0);
            return edit;
        }
        case ControlKind::UpDown:
            return new CUpDown(client);
        case ControlKind::ProgressBar: {
            auto* bar = new QProgressBar(client);
            bar->setRange(0, 100);
            bar->setValue(0);
            bar->setTextVisible(false);
            return bar;
        }
    }
    return new QWidget(client);
}

// Focus as the platform gives it: tab stops by Tab and click, buttons and
// edits by click only, the rest not at all.
void ApplyFocus(QWidget* widget, const CDlgControl& c) {
    const bool focusable = c.m_kind == ControlKind::PushButton || c.m_kind == ControlKind::Edit;
    if (c.m_nStyle & CTL_TABSTOP) {
        widget->setFocusPolicy(Qt::StrongFocus);
    } else {
        widget->setFocusPolicy(focusable ? Qt::ClickFocus : Qt::NoFocus);
    }
}

// The interface font can be wider than the template's, so a one-line label
// may need more than its box.  A plain left-aligned label then widens into the
// free space on its right, up to the next control beside it, rather than
// losing its last letters: the templates leave such a gap before the edits.
void WidenCutLabels(const CDlgTemplate& tpl, const std::vector<QWidget*>& widgets) {
    for (size_t k = 0; k < widgets.size(); ++k) {
        const CDlgControl& c = tpl.m_controls[k];
        auto* label = qobject_cast<QLabel*>(widgets[k]);
        if (c.m_kind != ControlKind::Static || label == nullptr || label->wordWrap() ||
            (c.m_nStyle & (CTL_CENTER | CTL_RIGHT | CTL_STATICEDGE))) {
            continue;
        }
        const QRect box = label->geometry();
        const int needed = label->fontMetrics().horizontalAdvance(label->text());
        if (needed <= box.width()) {
            continue;
        }
        int limit = box.x() + needed;
        for (const QWidget* other : widgets) {
            const QRect r = other->geometry();
            const bool beside = r.top() < box.bottom() && r.bottom() > box.top();
            if (other != label && !qobject_cast<const QGroupBox*>(other) && beside &&
                r.left() >= box.right()) {
                limit = std::min(limit, r.left() - 1);
            }
        }
        const int width = std::max(box.width(), limit - box.x());
        label->setGeometry(box.x(), box.y(), width, box.height());
        // Where even the gap is too narrow, the text is set a little narrower
        // (at most by a sixth) so that every letter still shows.
        QFont font = label->font();
        for (int stretch = 98;
             stretch >= 84 && QFontMetrics(font).horizontalAdvance(label->text()) > width;
             stretch -= 2) {
            font.setStretch(stretch);
        }
        label->setFont(font);
    }
}

}  // namespace

QWidget* CDialogItems::Item(int32_t nId) const {
    const auto found = m_byId.find(nId);
    return found == m_byId.end() ? nullptr : found->second;
}

void CDialogItems::ConnectButtons(const std::function<void(int32_t)>& onCommand) const {
    for (QWidget* widget : m_inOrder) {
        if (auto* button = qobject_cast<QPushButton*>(widget)) {
            const int32_t id = IdOf(button);
            QObject::connect(button, &QPushButton::clicked, button,
                             [onCommand, id] { onCommand(id); });
        }
    }
}

int32_t CDialogItems::IdOf(const QWidget* widget) {
    const QVariant id = widget ? widget->property(kIdProperty) : QVariant();
    return id.isValid() ? id.toInt() : IDC_STATIC;
}

CDialogItems BuildDialogControls(const CDlgTemplate& tpl, QWidget* client,
                                 const CDialogUnits& units,
                                 const std::map<int32_t, QWidget*>& substitutes) {
    CDialogItems items;
    QWidget* previousTabStop = nullptr;
    QWidget* previous = nullptr;
    std::vector<QWidget*> groups;
    for (const CDlgControl& c : tpl.m_controls) {
        QWidget* widget = nullptr;
        const auto substitute =
            c.m_nId == IDC_STATIC ? substitutes.end() : substitutes.find(c.m_nId);
        if (substitute != substitutes.end()) {
            widget = substitute->second;
            widget->setParent(client);
            if (auto* label = qobject_cast<QLabel*>(widget)) {
                ApplyStatic(label, c);
            } else if (auto* frame = qobject_cast<QFrame*>(widget)) {
                ApplyEdge(frame, c.m_nStyle);
            }
        } else {
            widget = MakeControl(c, client);
        }
        widget->setProperty(kIdProperty, c.m_nId);
        if (c.m_nId != IDC_STATIC) {
            widget->setObjectName(QStringLiteral("ctl%1").arg(c.m_nId));
        }
        QRect rect = units.MapRect(c.m_x, c.m_y, c.m_cx, c.m_cy);
        if (c.m_kind == ControlKind::Icon) {
            // An icon control takes the icon's own size.
            const int side = client->style()->pixelMetric(QStyle::PM_LargeIconSize);
            rect.setSize(QSize(side, side));
        }
        widget->setGeometry(rect);
        // A label one line high shows as much of its line as fits instead of
        // wrapping its last words below its box, where they would be lost: the
        // interface font can be a little wider than the template's.
        if (auto* label = qobject_cast<QLabel*>(widget);
            label && label->wordWrap() && rect.height() < 2 * label->fontMetrics().lineSpacing()) {
            label->setWordWrap(false);
        }
        if (c.m_kind == ControlKind::UpDown) {
            if (auto* spin = qobject_cast<CUpDown*>(widget)) {
                if ((c.m_nStyle & CTL_AUTOBUDDY) && previous != nullptr) {
                    spin->AttachBuddy(previous, (c.m_nStyle & CTL_ALIGNRIGHT) != 0,
                                      (c.m_nStyle & CTL_ARROWKEYS) != 0,
                                      (c.m_nStyle & CTL_SETBUDDYINT) != 0);
                }
                spin->SetHotTrack((c.m_nStyle & CTL_HOTTRACK) != 0);
            }
        }
        ApplyFocus(widget, c);
        if (c.m_nStyle & CTL_DISABLED) {
            widget->setEnabled(false);
        }
        if (c.m_nStyle & CTL_TABSTOP) {
            if (previousTabStop != nullptr) {
                QWidget::setTabOrder(previousTabStop, widget);
            }
            previousTabStop = widget;
        }
        if (c.m_kind == ControlKind::GroupBox) {
            groups.push_back(widget);
        }
        if (c.m_nId != IDC_STATIC && items.m_byId.find(c.m_nId) == items.m_byId.end()) {
            items.m_byId[c.m_nId] = widget;
        }
        items.m_inOrder.push_back(widget);
        previous = widget;
    }
    for (QWidget* group : groups) {
        group->lower();
    }
    WidenCutLabels(tpl, items.m_inOrder);
    return items;
}

int FitGroupLabels(const CDialogItems& items) {
    const auto right = [&items] {
        int reach = 0;
        for (const QWidget* widget : items.InOrder())
            reach = std::max(reach, widget->geometry().right());
        return reach;
    };
    const int before = right();
    std::vector<QGroupBox*> groups;
    for (QWidget* widget : items.InOrder()) {
        if (auto* group = qobject_cast<QGroupBox*>(widget))
            groups.push_back(group);
    }
    // From the right, so that a group moved by one on its left keeps its own
    // widening.
    std::sort(groups.begin(), groups.end(),
              [](const QGroupBox* a, const QGroupBox* b) { return a->x() > b->x(); });
    for (QGroupBox* group : groups) {
        const QRect band = group->geometry();
        std::vector<QLabel*> labels;
        int shortfall = 0;
        int threshold = std::numeric_limits<int>::max();
        for (QWidget* widget : items.InOrder()) {
            auto* label = qobject_cast<QLabel*>(widget);
            if (label == nullptr || label->wordWrap() || !band.contains(label->geometry()))
                continue;
            labels.push_back(label);
            shortfall = std::max(
                shortfall, label->fontMetrics().horizontalAdvance(label->text()) - label->width());
            threshold = std::min(threshold, label->x() + label->width());
        }
        if (shortfall <= 0)
            continue;
        // A group that widens anyway gives its labels their own letters back
        // (the builder may have set a cut one narrower) and makes room for them.
        shortfall = 0;
        for (QLabel* label : labels) {
            QFont font = label->font();
            font.setStretch(QFont::AnyStretch);
            label->setFont(font);
            shortfall = std::max(
                shortfall, label->fontMetrics().horizontalAdvance(label->text()) - label->width());
        }
        // A widened label keeps a gap to the edit beside it, as the template's do.
        shortfall += labels.front()->fontMetrics().averageCharWidth();
        for (QWidget* widget : items.InOrder()) {
            const QRect place = widget->geometry();
            if (widget == group || std::find(labels.begin(), labels.end(), widget) != labels.end())
                continue;
            if (place.top() >= band.top() && place.bottom() <= band.bottom() &&
                place.x() >= threshold)
                widget->move(place.x() + shortfall, place.y());
        }
        for (QLabel* label : labels)
            label->resize(label->width() + shortfall, label->height());
        group->resize(group->width() + shortfall, group->height());
    }
    return std::max(0, right() - before);
}

QSize TemplateClientSize(const CDlgTemplate& tpl, const CDialogUnits& units) {
    return units.MapSize(tpl.m_cx, tpl.m_cy);
}

CTemplateDialog::CTemplateDialog(const CDlgTemplate& tpl, QWidget* owner,
                                 const std::map<int32_t, QWidget*>& substitutes)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      m_units(CDialogUnits::ForDefaultFont()) {
    setWindowTitle(QString::fromUtf8(Tr(tpl.m_szCaption)));
    const QSize size = TemplateClientSize(tpl, m_units);
    if (tpl.m_nStyle & DLG_SIZABLE) {
        resize(size);
    } else {
        setFixedSize(size);
    }
    m_items = BuildDialogControls(tpl, this, m_units, substitutes);
    m_items.ConnectButtons([this](int32_t id) { OnCommand(id); });
}

int CTemplateDialog::DoModal() {
    const QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    const QRect workArea = screen ? screen->availableGeometry() : QRect(0, 0, 0, 0);
    const bool ownerShown = owner && owner->isVisible() && !owner->isMinimized();
    const QRect over = ownerShown ? owner->frameGeometry() : workArea;
    // The frame is known only once the window is shown; until then take the
    // owner's decorations as this dialog's.
    QSize frame = frameGeometry().size();
    if (!testAttribute(Qt::WA_WState_Created) || frame == size()) {
        const QSize decorations =
            owner ? owner->frameGeometry().size() - owner->size() : QSize(0, 0);
        frame = size() + decorations;
    }
    move(CenteredPosition(over, frame, workArea));
    return exec();
}

QPoint CTemplateDialog::CenteredPosition(const QRect& owner, const QSize& size,
                                         const QRect& workArea) {
    const int ownerRight = owner.x() + owner.width();
    const int ownerBottom = owner.y() + owner.height();
    int x = (owner.x() + ownerRight) / 2 - size.width() / 2;
    int y = (owner.y() + ownerBottom) / 2 - size.height() / 2;
    const int workRight = workArea.x() + workArea.width();
    const int workBottom = workArea.y() + workArea.height();
    if (x + size.width() > workRight) {
        x = workRight - size.width();
    }
    if (y + size.height() > workBottom) {
        y = workBottom - size.height();
    }
    if (x < workArea.x()) {
        x = workArea.x();
    }
    if (y < workArea.y()) {
        y = workArea.y();
    }
    return QPoint(x, y);
}

void CTemplateDialog::OnCommand(int32_t nId) {
    if (nId == IDOK || nId == IDCANCEL) {
        EndDialog(nId);
    }
}

void CTemplateDialog::reject() {
    OnCommand(IDCANCEL);
}
