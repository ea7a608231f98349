#pragma once
// Commands as QActions carrying their numeric ids, shared by the menu, the
// buttons and the toolbar, so that all three send the same command.

#include <cstdint>
#include <map>
#include <span>

#include <QIcon>
#include <QObject>

#include "res/DialogTemplate.h"

class QAction;
class QActionGroup;
class QMenuBar;
class QToolBar;
class QWidget;

class CCommandTable : public QObject {
    Q_OBJECT
public:
    explicit CCommandTable(QObject* parent = nullptr);

    // The action of a command, made on first use.
    QAction* Action(int32_t nId);
    // The action of a command, null when none was made.
    QAction* FindAction(int32_t nId) const;
    // The id an action carries; 0 for a foreign action.
    static int32_t IdOf(const QAction* action);

    // Sends a command as a click would: an enabled action is triggered
    // (toggling a checkable one as the menu does), a disabled one does nothing.
    void Send(int32_t nId);

    // Makes the actions checkable and exclusive: one group, so that exactly one
    // carries the check mark in the menu and the toolbar.
    QActionGroup* MakeExclusiveGroup(std::span<const int32_t> ids);

signals:
    // Every command that reaches the table, by id.
    void Command(int32_t nId);

private:
    std::map<int32_t, QAction*> m_actions;
};

// The menu bar of a menu table; items carry the actions of `commands`, with
// their texts, grayed and check states as the table gives them.
QMenuBar* BuildMenuBar(std::span<const CMenuPopupDef> menu, CCommandTable& commands,
                       QWidget* parent);

// A toolbar of flat buttons showing images only, without texts or tooltips:
// each button 7 pixels wider and taller than its image; button i (separators
// not counted) shows image(i).  The actions are those of `commands`.  With
// `bToolTips` the buttons show their actions' tooltips.
QToolBar* BuildToolBar(const CToolBarDef& def, CCommandTable& commands, QIcon (*image)(int),
                       QWidget* parent, bool bToolTips = false);

// An action's tooltip as a toolbar shows it: its menu text without the
// mnemonic and the trailing dots, then its shortcut ("Открыть (Ctrl+O)").
QString CommandToolTip(const QAction* action);

// Gives the commands of `commands` the keys of an accelerator table.  The
// keys work wherever the command's action lives in the window (menu, toolbar)
// and the menu shows them beside the items.
void ApplyAccelerators(std::span<const CAccelDef> accelerators, CCommandTable& commands);
