#include "toolkit/Commands.h"

#include <QAction>
#include <QActionGroup>
#include <QEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QToolButton>
#include "i18n/Translate.h"

namespace {

// Eats tooltip requests: toolbar buttons show no tooltips.
class CNoToolTips final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ToolTip) {
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

CCommandTable::CCommandTable(QObject* parent) : QObject(parent) {}

QAction* CCommandTable::Action(int32_t nId) {
    if (QAction* found = FindAction(nId)) {
        return found;
    }
    auto* action = new QAction(this);
    action->setData(nId);
    action->setIconVisibleInMenu(false);
    connect(action, &QAction::triggered, this, [this, nId] { emit Command(nId); });
    m_actions[nId] = action;
    return action;
}

QAction* CCommandTable::FindAction(int32_t nId) const {
    const auto found = m_actions.find(nId);
    return found == m_actions.end() ? nullptr : found->second;
}

int32_t CCommandTable::IdOf(const QAction* action) {
    return action && action->data().isValid() ? action->data().toInt() : 0;
}

void CCommandTable::Send(int32_t nId) {
    if (QAction* action = FindAction(nId)) {
        action->trigger();
    } else {
        emit Command(nId);
    }
}

QActionGroup* CCommandTable::MakeExclusiveGroup(std::span<const int32_t> ids) {
    auto* group = new QActionGroup(this);
    group->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
    for (int32_t id : ids) {
        QAction* action = Action(id);
        action->setCheckable(true);
        group->addAction(action);
    }
    return group;
}

QMenuBar* BuildMenuBar(std::span<const CMenuPopupDef> menu, CCommandTable& commands,
                       QWidget* parent) {
    auto* bar = new QMenuBar(parent);
    for (const CMenuPopupDef& popupDef : menu) {
        // The table's texts in the program's language (i18n/Translate.h).
        QMenu* popup = bar->addMenu(QString::fromUtf8(Tr(popupDef.m_szText)));
        for (const CMenuItemDef& item : popupDef.m_items) {
            if (item.m_nCommand == 0) {
                popup->addSeparator();
                continue;
            }
            QAction* action = commands.Action(item.m_nCommand);
            action->setText(QString::fromUtf8(Tr(item.m_szText)));
            action->setEnabled(!(item.m_nFlags & MENU_GRAYED));
            if (item.m_nFlags & (MENU_CHECKED | MENU_CHECKABLE)) {
                action->setCheckable(true);
                action->setChecked((item.m_nFlags & MENU_CHECKED) != 0);
            }
            popup->addAction(action);
        }
    }
    return bar;
}

QString CommandToolTip(const QAction* action) {
    QString text = action->text();
    text.remove(QChar('&'));
    while (text.endsWith(QChar('.')) || text.endsWith(QChar(0x2026))) {
        text.chop(1);
    }
    const QKeySequence key = action->shortcut();
    return key.isEmpty() ? text : text + QStringLiteral(" (") +
                                      key.toString(QKeySequence::NativeText) + QChar(')');
}

QToolBar* BuildToolBar(const CToolBarDef& def, CCommandTable& commands, QIcon (*image)(int),
                       QWidget* parent, bool bToolTips) {
    auto* bar = new QToolBar(parent);
    bar->setObjectName(QStringLiteral("ctl%1").arg(def.m_nId));
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setIconSize(QSize(def.m_cxImage, def.m_cyImage));
    bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    bar->setContextMenuPolicy(Qt::PreventContextMenu);
    auto* noToolTips = new CNoToolTips(bar);
    int button = 0;
    for (int32_t id : def.m_commands) {
        if (id == 0) {
            bar->addSeparator();
            continue;
        }
        QAction* action = commands.Action(id);
        action->setIcon(image(button++));
        bar->addAction(action);
        if (QWidget* widget = bar->widgetForAction(action)) {
            widget->setFixedSize(def.m_cxImage + 7, def.m_cyImage + 7);
            if (!bToolTips) {
                widget->installEventFilter(noToolTips);
            }
            if (auto* toolButton = qobject_cast<QToolButton*>(widget)) {
                toolButton->setAutoRaise(true);
            }
        }
    }
    return bar;
}

void ApplyAccelerators(std::span<const CAccelDef> accelerators, CCommandTable& commands) {
    for (const CAccelDef& accel : accelerators) {
        QAction* action = commands.Action(accel.m_nCommand);
        action->setShortcut(QKeySequence(QString::fromUtf8(accel.m_szKey), QKeySequence::PortableText));
        action->setShortcutContext(Qt::WindowShortcut);
    }
}
