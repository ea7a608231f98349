// Template IDD_MAINDLG, the menu, the toolbar and the resize map of the main window.

#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "graphs/GraphKinds.h"
#include "i18n/Translate.h"
#include "res/Resources.h"

const char* const g_szProgramTitle = TrNoop("Группирование электронов в клистроне");

namespace {

constexpr CDlgControl kMainControls[] = {
    {ID_PARAMETERS, ControlKind::PushButton, TrNoop("&Параметры..."), CTL_TABSTOP, 0, 283, 76, 14},
    {ID_OPEN, ControlKind::PushButton, TrNoop("&Открыть..."), CTL_TABSTOP, 78, 283, 76, 14},
    {ID_SAVE, ControlKind::PushButton, TrNoop("&Сохранить..."), CTL_TABSTOP, 156, 283, 76, 14},
    {ID_ABOUT, ControlKind::PushButton, TrNoop("&О программе..."), CTL_TABSTOP, 234, 283, 76, 14},
    {ID_EXIT, ControlKind::PushButton, TrNoop("&Выход"), CTL_TABSTOP, 312, 283, 79, 14},
    {IDC_GRAPH, ControlKind::GrayRect, "", CTL_STATICEDGE, -4, 16, 399, 255},
    {IDC_GRAPH_TITLE, ControlKind::Static, "", CTL_CENTER | CTL_VCENTER | CTL_STATICEDGE, 38, 272,
     198, 10},
    {IDC_GRAPHS_LABEL, ControlKind::Static, TrNoop("Графики"), CTL_VCENTER | CTL_STATICEDGE, 0, 272, 36,
     10},
    {IDC_PROGRESS, ControlKind::ProgressBar, "", CTL_SMOOTH | CTL_BORDER, 281, 272, 110, 10},
    {IDC_STATUS, ControlKind::Static, TrNoop("Расчет"), CTL_CENTER | CTL_VCENTER | CTL_STATICEDGE, 238, 272,
     41, 10},
};

constexpr CMenuItemDef kFileItems[] = {
    {TrNoop("&Параметры..."), ID_PARAMETERS, MENU_NONE}, {TrNoop("&Рассчитать..."), ID_CALCULATE, MENU_GRAYED},
    {TrNoop("Оп&тимизация..."), ID_OPTIMISE, MENU_NONE}, {TrNoop("&Сохранить"), ID_SAVE, MENU_NONE},
    {nullptr, 0, MENU_NONE},
    {TrNoop("&О программе"), ID_ABOUT, MENU_NONE},       {TrNoop("&Выход"), ID_EXIT, MENU_NONE},
};

// One item per graph kind, in the table's order; the kind the window starts
// with carries the check mark.  Then the view of a tube's results in SI
// units, a check mark of its own, and the frequency response's range.
const std::vector<CMenuItemDef> kGraphItems = [] {
    std::vector<CMenuItemDef> items;
    for (const CGraphKindDef& kind : GraphKinds()) {
        items.push_back({kind.m_command.m_szMenuText, kind.m_command.m_nId,
                         kind.m_kind == DEFAULT_GRAPH_KIND ? MENU_CHECKED : MENU_NONE});
    }
    items.push_back({nullptr, 0, MENU_NONE});
    items.push_back({TrNoop("Оси в &единицах СИ"), ID_VIEW_SI, MENU_CHECKABLE});
    items.push_back({TrNoop("&Диапазон частот..."), ID_FREQUENCY_RANGE, MENU_NONE});
    return items;
}();

// The items of "Модель" and their texts ("Name..." for a real setting).
struct CModelMenu {
    std::vector<CModelMenuItem> m_items;
    std::deque<std::string> m_texts;
    std::vector<CMenuItemDef> m_defs;

    CModelMenu() {
        for (const CModelSettingField& field : ModelSettingFields()) {
            if (field.m_kind == SettingKind::Real) {
                Add(field, nullptr, std::string("&") + field.m_szNameRu + "...", MENU_NONE);
                continue;
            }
            for (const CSettingValue& value : field.m_values) {
                if (value.m_szMenuRu != nullptr)
                    Add(field, &value, value.m_szMenuRu, MENU_CHECKABLE);
            }
        }
    }
    void Add(const CModelSettingField& field, const CSettingValue* value, std::string text,
             uint32_t nFlags) {
        const auto nCommand = static_cast<int32_t>(ID_MODEL_FIRST + m_items.size());
        if (nCommand > ID_MODEL_LAST)
            std::abort();  // more items than the range of commands: widen it
        m_items.push_back({nCommand, &field, value});
        m_texts.push_back(std::move(text));
        m_defs.push_back({m_texts.back().c_str(), nCommand, nFlags});
    }
};

const CModelMenu& ModelMenu() {
    static const CModelMenu menu;
    return menu;
}

const CMenuPopupDef kMainMenu[] = {
    {TrNoop("&Файл"), kFileItems},
    {TrNoop("&Графики"), kGraphItems},
    {TrNoop("&Модель"), ModelMenu().m_defs},
};

// The keys of the commands, then those of the graph kinds that have one.
const std::vector<CAccelDef> kAccelerators = [] {
    std::vector<CAccelDef> keys = {
        {ID_SAVE, "Ctrl+S"},       {ID_OPEN, "Ctrl+O"}, {ID_PARAMETERS, "Ctrl+P"},
        {ID_MANUAL, "F1"},         {ID_EXIT, "Ctrl+Q"},
    };
    for (const CGraphKindDef& kind : GraphKinds()) {
        if (*kind.m_command.m_szKey != '\0')
            keys.push_back({kind.m_command.m_nId, kind.m_command.m_szKey});
    }
    return keys;
}();

// Parameters, Open, Save; the graph kinds in the table's order; About, Exit.
// The images of the strip (res/Art.h) follow the same order.
const std::vector<int32_t> kToolBarCommands = [] {
    std::vector<int32_t> commands = {ID_PARAMETERS, ID_OPEN, ID_SAVE, 0};
    for (const CGraphKindDef& kind : GraphKinds()) {
        commands.push_back(kind.m_command.m_nId);
    }
    commands.insert(commands.end(), {0, ID_ABOUT, ID_EXIT});
    return commands;
}();

// The buttons stay on the bottom edge and share the width in proportion, the
// graph takes all the growth, the status row stays above the buttons with
// "Графики" at its size.
constexpr CDlgResizeEntry kMainResize[] = {
    {DLSZ_BEGIN_GROUP, 0},
    {ID_PARAMETERS, DLSZ_SIZE_X},
    {ID_OPEN, DLSZ_SIZE_X},
    {ID_SAVE, DLSZ_SIZE_X},
    {ID_ABOUT, DLSZ_SIZE_X},
    {ID_EXIT, DLSZ_SIZE_X},
    {DLSZ_END_GROUP, 0},
    {ID_PARAMETERS, DLSZ_MOVE_Y},
    {ID_OPEN, DLSZ_MOVE_Y},
    {ID_SAVE, DLSZ_MOVE_Y},
    {ID_ABOUT, DLSZ_MOVE_Y},
    {ID_EXIT, DLSZ_MOVE_Y},
    {IDC_GRAPH, DLSZ_SIZE_X | DLSZ_SIZE_Y},
    {DLSZ_BEGIN_GROUP, 0},
    {IDC_GRAPH_TITLE, DLSZ_SIZE_X},
    {IDC_STATUS, DLSZ_SIZE_X},
    {IDC_PROGRESS, DLSZ_SIZE_X},
    {DLSZ_END_GROUP, 0},
    {IDC_GRAPHS_LABEL, DLSZ_MOVE_Y},
    {IDC_GRAPH_TITLE, DLSZ_MOVE_Y},
    {IDC_STATUS, DLSZ_MOVE_Y},
    {IDC_PROGRESS, DLSZ_MOVE_Y},
};

}  // namespace

const CDlgTemplate g_tplMainDlg = {
    IDD_MAINDLG, g_szProgramTitle, DLG_SIZABLE | DLG_MINMAXBOX, 392, 298, "MS Sans Serif",
    8,           kMainControls,
};

const std::span<const CMenuPopupDef> g_menuMain = kMainMenu;

std::span<const CModelMenuItem> ModelMenuItems() {
    return ModelMenu().m_items;
}

const std::span<const CAccelDef> g_accelMain = kAccelerators;

const CToolBarDef g_toolBarMain = {IDC_TOOLBAR, 16, 16, kToolBarCommands};

const std::span<const CDlgResizeEntry> g_resizeMainDlg = kMainResize;
