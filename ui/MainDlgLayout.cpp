/*
 * Lists, as constant data, what each control of the main window does when the window is resized,
 * and hands the list out through one span.
 */
#include "ui/MainDlgLayout.h"

#include "res/ResourceIds.h"

namespace {

// The buttons and the status row appear twice: inside a group for their width, then on their own
// for the vertical move.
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

// The span only points at the array, whose static storage keeps it valid for the whole program.
const std::span<const CDlgResizeEntry> g_resizeMainDlg = kMainResize;
