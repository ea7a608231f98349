#pragma once
// The program's images: the application icon and the toolbar images,
// drawn with QPainter from vector shapes on a 16-unit (and, for the large
// icon, 32-unit) grid, so that they are sharp at every size and device pixel
// ratio.  The colours are those of the 16-colour palette.

#include <string_view>

#include <QIcon>
#include <QImage>

#include "graphs/ResultsView.h"

// The toolbar strip in button order: the graph kinds' images in the order of
// their table (graphs/GraphKinds.h), each named by its entry.
enum ToolBarImage : int {
    IMG_PARAMETERS = 0,
    IMG_OPEN,
    IMG_SAVE,
    IMG_GRAPH_FIRST,
    IMG_GRAPH_PHASE = IMG_GRAPH_FIRST + GRAPH_PHASE,
    IMG_GRAPH_VELOCITY = IMG_GRAPH_FIRST + GRAPH_VELOCITY,
    IMG_GRAPH_HARMONICS = IMG_GRAPH_FIRST + GRAPH_HARMONICS,
    IMG_ABOUT = IMG_GRAPH_FIRST + GRAPH_KIND_COUNT,
    IMG_EXIT,
    IMG_COUNT,
};

// Image nImage (0 … IMG_COUNT − 1) of the toolbar strip, 16 × 16 logical pixels.
QIcon ToolBarIcon(int nImage);

// A graph kind's toolbar image by the name its table entry gives; a null
// icon for a name no drawing has.
QIcon GraphKindIcon(std::string_view name);

// The application icon: a 16-unit drawing for small sizes, a 32-unit one from 24 pixels up.
QIcon ApplicationIcon();

// An icon of the resources by its name in a template ("IDR_MAINFRAME"); a null icon otherwise.
QIcon LoadIconResource(std::string_view name);
