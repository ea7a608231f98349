// Template IDD_ABOUTDLG and the about box's link targets.  The maker is a
// fictitious teaching department; the addresses are under example.org.

#include "i18n/Translate.h"
#include "res/Resources.h"

const char* const g_szAuthorTarget = "mailto:svch@example.org";
const char* const g_szSiteTarget = "https://www.example.org/svch/";

namespace {

constexpr CDlgControl kAboutControls[] = {
    {IDOK, ControlKind::PushButton, "OK", CTL_TABSTOP | CTL_DEFAULT, 69, 77, 50, 14},
    {IDC_STATIC, ControlKind::Static,
     TrNoop("Группирование электронов в клистроне, версия 1.0\n\n© 2026 Кафедра СВЧ"), CTL_CENTER, 49, 19,
     120, 32},
    {IDC_STATIC, ControlKind::Icon, "IDR_MAINFRAME", CTL_NONE, 13, 20, 21, 20},
    {IDC_STATIC, ControlKind::GroupBox, TrNoop("О программе..."), CTL_NONE, 7, 7, 172, 53},
    {IDC_STATIC, ControlKind::Static, TrNoop("Автор:"), CTL_NONE, 9, 63, 23, 8},
    {IDC_AUTHOR_LINK, ControlKind::Static, TrNoop("П. Примеров"), CTL_NONE, 39, 63, 44, 8},
    {IDC_SITE_LINK, ControlKind::Static, TrNoop("Кафедра СВЧ"), CTL_NONE, 97, 63, 78, 8},
};

}  // namespace

const CDlgTemplate g_tplAboutDlg = {
    IDD_ABOUTDLG, TrNoop("О программе"), DLG_MODALFRAME, 187, 102, "MS Sans Serif", 8, kAboutControls,
};
