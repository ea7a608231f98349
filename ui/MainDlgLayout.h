#pragma once
// The resize map of the main window: the buttons stay on the bottom edge and
// share the width in proportion, the graph takes all the growth, the status
// row stays above the buttons with "Графики" at its size.

#include <span>

#include "ui/DialogResize.h"

extern const std::span<const CDlgResizeEntry> g_resizeMainDlg;
