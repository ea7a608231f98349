#pragma once
// The program's images: the application icon and the eight toolbar images,
// drawn with QPainter from vector shapes on a 16-unit (and, for the large
// icon, 32-unit) grid, so that they are sharp at every size and device pixel
// ratio.  The colours are those of the 16-colour palette.

#include <string_view>

#include <QIcon>
#include <QImage>

enum ToolBarImage : int {
    IMG_PARAMETERS = 0,
    IMG_OPEN,
    IMG_SAVE,
    IMG_GRAPH_PHASE,
    IMG_GRAPH_VELOCITY,
    IMG_GRAPH_HARMONICS,
    IMG_ABOUT,
    IMG_EXIT,
    IMG_COUNT,
};

// Image nImage (0 … IMG_COUNT − 1) of the toolbar strip, 16 × 16 logical pixels.
QIcon ToolBarIcon(int nImage);

// The application icon: a 16-unit drawing for small sizes, a 32-unit one from 24 pixels up.
QIcon ApplicationIcon();

// An icon of the resources by its name in a template ("IDR_MAINFRAME"); a null icon otherwise.
QIcon LoadIconResource(std::string_view name);
