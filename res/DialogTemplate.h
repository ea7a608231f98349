#pragma once
// Dialog templates as tables: the window's caption, style and client size and
// its controls, each with an id, a kind, a text, style flags and a rectangle
// in dialog units; menus, toolbars and the resize maps of sizable windows.
// The toolkit layer (toolkit/DialogBuilder.h, toolkit/Commands.h, toolkit/DialogResize.h)
// builds them into widgets.  Plain data, no Qt, so the tables can be checked
// without a display.

#include <cstdint>
#include <span>

enum class ControlKind {
    PushButton,   // a command button; sends its id when clicked
    GroupBox,     // a frame with a caption; transparent to the mouse, below its siblings
    Static,       // a label
    GrayRect,     // a grey rectangle, usually replaced by a window of the program's own
    Icon,         // an icon at its own pixel size; the text names the icon (IDR_MAINFRAME)
    Edit,         // a one-line text entry
    UpDown,       // arrow buttons stepping a number in the control just before it
    ProgressBar,  // a horizontal progress bar
};

// Style flags of a control; which apply depends on the kind.
enum ControlStyle : uint32_t {
    CTL_NONE = 0,
    CTL_TABSTOP = 1u << 0,       // reached with Tab
    CTL_DEFAULT = 1u << 1,       // push button: the default button (Enter)
    CTL_CENTER = 1u << 2,        // static, group box: text centred horizontally
    CTL_RIGHT = 1u << 3,         // static: text right-aligned
    CTL_VCENTER = 1u << 4,       // static: one line, centred vertically
    CTL_STATICEDGE = 1u << 5,    // a one-pixel sunken edge around the control
    CTL_BORDER = 1u << 6,        // edit, progress bar: a border
    CTL_SMOOTH = 1u << 7,        // progress bar: a smooth bar rather than blocks
    CTL_AUTOHSCROLL = 1u << 8,   // edit: scrolls horizontally as the user types
    CTL_DISABLED = 1u << 9,      // created disabled
    CTL_AUTOBUDDY = 1u << 10,    // up-down: the control just before it is its buddy
    CTL_ALIGNRIGHT = 1u << 11,   // up-down: sits on the buddy's right edge, the buddy narrows
    CTL_ARROWKEYS = 1u << 12,    // up-down: the Up and Down keys in the buddy step it
    CTL_SETBUDDYINT = 1u << 13,  // up-down: writes its position into the buddy as a decimal number
    CTL_HOTTRACK = 1u << 14,     // up-down: highlights under the mouse
};

struct CDlgControl {
    int32_t m_nId;  // control id, IDC_STATIC (−1) when none
    ControlKind m_kind;
    const char* m_szText;  // UTF-8; "&" marks the mnemonic of buttons
    uint32_t m_nStyle;     // ControlStyle flags
    int32_t m_x, m_y;      // top-left corner (dialog units)
    int32_t m_cx, m_cy;    // width and height (dialog units)
};

// Style flags of the dialog window itself.
enum DialogStyle : uint32_t {
    DLG_NONE = 0,
    DLG_SIZABLE = 1u << 0,     // a sizing border
    DLG_MINMAXBOX = 1u << 1,   // minimise and maximise boxes
    DLG_MODALFRAME = 1u << 2,  // a fixed-size modal frame
};

struct CDlgTemplate {
    int32_t m_nId;
    const char* m_szCaption;   // UTF-8
    uint32_t m_nStyle;         // DialogStyle flags
    int32_t m_cx, m_cy;        // client area (dialog units)
    const char* m_szFontName;  // the template's font, mapped to the default interface font
    int32_t m_nPointSize;
    std::span<const CDlgControl> m_controls;  // in template order, which is the tab order
};

// A menu: popups of items; an item with command 0 is a separator.
enum MenuItemFlags : uint32_t {
    MENU_NONE = 0,
    MENU_GRAYED = 1u << 0,
    MENU_CHECKED = 1u << 1,
    MENU_CHECKABLE = 1u << 2,  // a check mark that the command turns on and off
};

struct CMenuItemDef {
    const char* m_szText;  // UTF-8, "&" marks the mnemonic; null for a separator
    int32_t m_nCommand;    // 0 for a separator
    uint32_t m_nFlags;     // MenuItemFlags at creation
};

struct CMenuPopupDef {
    const char* m_szText;
    std::span<const CMenuItemDef> m_items;
};

// A toolbar: command ids in order, 0 for a separator; counting buttons only
// from 0, button i shows image i of the strip.
struct CToolBarDef {
    int32_t m_nId;
    int32_t m_cxImage, m_cyImage;  // one image of the strip (pixels)
    std::span<const int32_t> m_commands;
};

// A keyboard shortcut of a command; the key in the portable text form of
// Qt's key sequences ("Ctrl+S", "F1").
struct CAccelDef {
    int32_t m_nCommand;
    const char* m_szKey;
};

// A resize map: control ids with flags, a group enclosed by the two markers
// (toolkit/DialogResize.h places the controls by it).
enum DialogResizeFlags : uint32_t {
    DLSZ_SIZE_X = 1,  // the right edge follows the change of client width
    DLSZ_SIZE_Y = 2,  // the bottom edge follows the change of client height
    DLSZ_MOVE_X = 4,  // left and right edges follow the change of client width
    DLSZ_MOVE_Y = 8,  // top and bottom edges follow the change of client height
};

// Map entries; a group is enclosed by the two markers.
inline constexpr int32_t DLSZ_BEGIN_GROUP = -100;
inline constexpr int32_t DLSZ_END_GROUP = -101;

struct CDlgResizeEntry {
    int32_t m_nId;  // a control id, or DLSZ_BEGIN_GROUP / DLSZ_END_GROUP
    uint32_t m_nFlags;
};

