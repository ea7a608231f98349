// Template IDD_DATADLG, the parameters dialog "Исходные данные".  The order
// of the controls is the tab order: the four counts, the two beam parameters,
// the AM row, the length row, the phase row, then OK and Cancel; the up-down
// control follows edit IDC_RESONATORS, its buddy.  The buttons stand after the
// table in this order although they lie above it.

#include "i18n/Translate.h"
#include "res/Resources.h"

namespace {

// Every edit: a border, a tab stop, scrolling as the user types.
constexpr uint32_t kEdit = CTL_BORDER | CTL_TABSTOP | CTL_AUTOHSCROLL;
// The framed row labels and the column headers "1" … "9" above the table.
constexpr uint32_t kFramed = CTL_VCENTER | CTL_STATICEDGE;
constexpr uint32_t kHeader = CTL_CENTER | CTL_VCENTER | CTL_STATICEDGE;

constexpr CDlgControl kDataControls[] = {
    {IDC_STATIC, ControlKind::GroupBox, TrNoop("Общие"), CTL_CENTER, 4, 0, 126, 81},
    {IDC_STATIC, ControlKind::Static, TrNoop("Число крупных частиц"), CTL_NONE, 8, 18, 77, 8},
    {IDC_PARTICLES, ControlKind::Edit, "", kEdit, 91, 15, 33, 14},
    {IDC_STATIC, ControlKind::Static, TrNoop("Число резонаторов"), CTL_NONE, 8, 34, 68, 8},
    {IDC_RESONATORS, ControlKind::Edit, "", kEdit, 91, 31, 33, 14},
    {IDC_RESONATORS_SPIN, ControlKind::UpDown, "",
     CTL_AUTOBUDDY | CTL_ALIGNRIGHT | CTL_ARROWKEYS | CTL_SETBUDDYINT | CTL_HOTTRACK, 124, 31, 10,
     14},
    {IDC_STATIC, ControlKind::Static, TrNoop("Число гармоник тока"), CTL_NONE, 8, 50, 74, 8},
    {IDC_HARMONICS, ControlKind::Edit, "", kEdit, 91, 47, 33, 14},
    {IDC_STATIC, ControlKind::Static, TrNoop("Число расчетных точек"), CTL_NONE, 8, 66, 80, 8},
    {IDC_POINTS, ControlKind::Edit, "", kEdit, 91, 63, 33, 14},
    {IDC_STATIC, ControlKind::GroupBox, TrNoop("Параметры"), CTL_CENTER, 133, 0, 145, 81},
    {IDC_STATIC, ControlKind::Static, TrNoop("Плазменной частоты пучка"), CTL_NONE, 137, 18, 94, 8},
    {IDC_PLASMA_FREQ, ControlKind::Edit, "", kEdit, 238, 15, 33, 14},
    {IDC_STATIC, ControlKind::Static, TrNoop("Убывания кулоновских сил"), CTL_NONE, 137, 34, 94, 8},
    {IDC_COULOMB_DECAY, ControlKind::Edit, "", kEdit, 238, 31, 33, 14},
    {IDC_STATIC, ControlKind::Static, TrNoop("Труба дрейфа"), kFramed, 4, 85, 58, 14},
    {IDC_STATIC, ControlKind::Static, TrNoop("Параметр АМ"), kFramed, 4, 101, 58, 14},
    {IDC_STATIC, ControlKind::Static, TrNoop("Длина"), kFramed, 4, 116, 58, 14},
    {IDC_STATIC, ControlKind::Static, TrNoop("Фаза"), kFramed, 4, 132, 58, 14},
    {IDC_STATIC, ControlKind::Static, "1", kHeader, 64, 85, 22, 14},
    {IDC_STATIC, ControlKind::Static, "2", kHeader, 88, 85, 22, 14},
    {IDC_STATIC, ControlKind::Static, "3", kHeader, 112, 85, 22, 14},
    {IDC_STATIC, ControlKind::Static, "4", kHeader, 136, 85, 22, 14},
    {IDC_STATIC, ControlKind::Static, "5", kHeader, 160, 85, 22, 14},
    {IDC_STATIC, ControlKind::Static, "6", kHeader, 184, 85, 22, 14},
    {IDC_STATIC, ControlKind::Static, "7", kHeader, 208, 85, 22, 14},
    {IDC_STATIC, ControlKind::Static, "8", kHeader, 232, 85, 22, 14},
    {IDC_STATIC, ControlKind::Static, "9", kHeader, 256, 85, 22, 14},
    {IDC_MODULATION_FIRST + 0, ControlKind::Edit, "", kEdit, 64, 100, 22, 14},
    {IDC_MODULATION_FIRST + 1, ControlKind::Edit, "", kEdit, 88, 100, 22, 14},
    {IDC_MODULATION_FIRST + 2, ControlKind::Edit, "", kEdit, 112, 100, 22, 14},
    {IDC_MODULATION_FIRST + 3, ControlKind::Edit, "", kEdit, 136, 100, 22, 14},
    {IDC_MODULATION_FIRST + 4, ControlKind::Edit, "", kEdit, 160, 100, 22, 14},
    {IDC_MODULATION_FIRST + 5, ControlKind::Edit, "", kEdit, 184, 100, 22, 14},
    {IDC_MODULATION_FIRST + 6, ControlKind::Edit, "", kEdit, 208, 100, 22, 14},
    {IDC_MODULATION_FIRST + 7, ControlKind::Edit, "", kEdit, 232, 100, 22, 14},
    {IDC_MODULATION_FIRST + 8, ControlKind::Edit, "", kEdit, 256, 100, 22, 14},
    {IDC_LENGTH_FIRST + 0, ControlKind::Edit, "", kEdit, 64, 116, 22, 14},
    {IDC_LENGTH_FIRST + 1, ControlKind::Edit, "", kEdit, 88, 116, 22, 14},
    {IDC_LENGTH_FIRST + 2, ControlKind::Edit, "", kEdit, 112, 116, 22, 14},
    {IDC_LENGTH_FIRST + 3, ControlKind::Edit, "", kEdit, 136, 116, 22, 14},
    {IDC_LENGTH_FIRST + 4, ControlKind::Edit, "", kEdit, 160, 116, 22, 14},
    {IDC_LENGTH_FIRST + 5, ControlKind::Edit, "", kEdit, 184, 116, 22, 14},
    {IDC_LENGTH_FIRST + 6, ControlKind::Edit, "", kEdit, 208, 116, 22, 14},
    {IDC_LENGTH_FIRST + 7, ControlKind::Edit, "", kEdit, 232, 116, 22, 14},
    {IDC_LENGTH_FIRST + 8, ControlKind::Edit, "", kEdit, 256, 116, 22, 14},
    {IDC_PHASE_FIRST + 0, ControlKind::Edit, "", kEdit, 64, 132, 22, 14},
    {IDC_PHASE_FIRST + 1, ControlKind::Edit, "", kEdit, 88, 132, 22, 14},
    {IDC_PHASE_FIRST + 2, ControlKind::Edit, "", kEdit, 112, 132, 22, 14},
    {IDC_PHASE_FIRST + 3, ControlKind::Edit, "", kEdit, 136, 132, 22, 14},
    {IDC_PHASE_FIRST + 4, ControlKind::Edit, "", kEdit, 160, 132, 22, 14},
    {IDC_PHASE_FIRST + 5, ControlKind::Edit, "", kEdit, 184, 132, 22, 14},
    {IDC_PHASE_FIRST + 6, ControlKind::Edit, "", kEdit, 208, 132, 22, 14},
    {IDC_PHASE_FIRST + 7, ControlKind::Edit, "", kEdit, 232, 132, 22, 14},
    {IDC_PHASE_FIRST + 8, ControlKind::Edit, "", kEdit, 256, 132, 22, 14},
    {IDOK, ControlKind::PushButton, "OK", CTL_DEFAULT | CTL_TABSTOP, 145, 61, 50, 14},
    {IDCANCEL, ControlKind::PushButton, TrNoop("&Отмена"), CTL_TABSTOP, 213, 61, 50, 14},
};

}  // namespace

const CDlgTemplate g_tplDataDlg = {
    IDD_DATADLG, TrNoop("Исходные данные"), DLG_MODALFRAME, 282, 151, "MS Sans Serif", 8, kDataControls,
};
