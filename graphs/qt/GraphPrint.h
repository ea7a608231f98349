#pragma once
// The graph as a printed page: the picture as the window shows it (its zoom
// too), drawn as vectors at the window's picture size and scaled to fit the
// page's printable area, centred, keeping its proportions.  Over any paged
// device (a printer, a PDF writer), so that this part needs no widgets.

#include <QSizeF>
#include <QSize>

#include "graphs/GraphRender.h"
#include "graphs/ResultsView.h"
#include "graphs/qt/QtTextMetrics.h"

class QPaintDevice;

// Paints one page on device, whose printable area is `area` device pixels
// from the painter's origin; false when the device cannot be painted on (a
// printer without a page, a file that cannot be written) or the picture is
// empty.
bool PaintGraphPage(QPaintDevice& device, QSizeF area, const CResultsView& view, QSize pictureSize,
                    const CQtTextMetrics& metrics, const CGraphOptions& options);
