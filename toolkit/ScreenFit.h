#pragma once
// Windows kept inside the screen's available area (the desktop without its
// panels), frame and title bar included.

#include <optional>

#include <QPoint>
#include <QRect>
#include <QSize>

class QStyle;
class QWidget;

// The place of a window's frame (top-left) and its client size: the client
// shrinks, if need be, until the window with its frame fits into `available`;
// then the window is centred on `available` (integer halves) or, given
// `framePos`, kept there and moved only as far as needed to lie inside.
// `frame` is the frame's extra width and height (pixels).
QRect FitWindow(const QRect& available, const QSize& frame, const QSize& client,
                std::optional<QPoint> framePos);

// The frame of a top-level window before the window manager has framed it:
// the style's title bar and borders.
QSize EstimatedFrame(const QStyle* style);

// Before a dialog is shown: its size bounded so that it fits, with the frame
// its owner's window has (or the style's estimate), into the available area
// of the owner's screen (the primary screen without an owner).
void FitDialogIntoScreen(QWidget& dialog);
