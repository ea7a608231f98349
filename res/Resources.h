#pragma once
// The program's resources: dialog templates, the menu, the toolbar, the main
// window's resize map and the program's title.  Texts are UTF-8.

#include <span>

#include "model/ModelSettings.h"
#include "res/DialogTemplate.h"
#include "res/ResourceIds.h"

// The program's title: the main window's caption and the first line of the about box.
extern const char* const g_szProgramTitle;

extern const CDlgTemplate g_tplMainDlg;   // IDD_MAINDLG, 392 × 298
extern const CDlgTemplate g_tplAboutDlg;  // IDD_ABOUTDLG, 187 × 102
extern const CDlgTemplate g_tplDataDlg;   // IDD_DATADLG, 282 × 151

extern const std::span<const CMenuPopupDef> g_menuMain;  // IDR_MAINFRAME

// One item of the menu "Модель": a checkable item for every value of a model
// setting other than its default (a choice's named values, a bool's "on"),
// an item that asks for the value of a real setting.  Made from the table of
// settings (model/ModelSettings.h) in its order.
struct CModelMenuItem {
    int32_t m_nCommand;                  // ID_MODEL_FIRST + index
    const CModelSettingField* m_pField;  // the setting
    const CSettingValue* m_pValue;       // the value it turns on; null for a real setting
};
std::span<const CModelMenuItem> ModelMenuItems();
extern const CToolBarDef g_toolBarMain;  // IDR_MAINFRAME, 7 items and one per graph kind
// The main window's keyboard shortcuts.
extern const std::span<const CAccelDef> g_accelMain;  // IDR_MAINFRAME
// The main window's resize map, in the order the pass applies it.
extern const std::span<const CDlgResizeEntry> g_resizeMainDlg;

// The targets of the about box's links; the labels are the controls' texts.
extern const char* const g_szAuthorTarget;  // IDC_AUTHOR_LINK: a mailto: link to the department
extern const char* const g_szSiteTarget;    // IDC_SITE_LINK: the department's web page
