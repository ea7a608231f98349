#include "graphs/qt/GraphPrint.h"

#include <algorithm>

#include <QPainter>

#include "graphs/qt/QtVectorPictures.h"

bool PaintGraphPage(QPaintDevice& device, QSizeF area, const CResultsView& view, QSize pictureSize,
                    const CQtTextMetrics& metrics, const CGraphOptions& options) {
    if (pictureSize.isEmpty() || area.isEmpty())
        return false;
    QPainter painter;
    if (!painter.begin(&device))
        return false;
    const double scale =
        std::min(area.width() / pictureSize.width(), area.height() / pictureSize.height());
    painter.translate((area.width() - scale * pictureSize.width()) / 2,
                      (area.height() - scale * pictureSize.height()) / 2);
    painter.scale(scale, scale);
    DrawGraphOnPainter(painter, view, pictureSize.width(), pictureSize.height(), metrics, options);
    return painter.end();
}
