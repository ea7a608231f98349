#pragma once
// The graph window: the area of the main window that shows the current graph.
// It keeps the view of the last results, repaints the whole graph through an
// off-screen raster at its size on every paint, and exports the picture as a
// bitmap or an enhanced metafile.  It never changes the results.

#include <QFrame>
#include <QImage>
#include <QString>

#include "graphs/qt/QtTextMetrics.h"
#include "model/Calculation.h"

class CRasterImage;

class CGraphBox : public QFrame, public IResultsReceiver {
    Q_OBJECT
public:
    explicit CGraphBox(QWidget* parent = nullptr);

    // The hand-over at the end of a run and from the main window's ShowGraph;
    // ends a HoldPicture.
    void SetResultsView(const CResultsView& view) override;
    // Asks for a repaint of the whole area.
    void RequestRepaint() override;
    const CResultsView& View() const { return m_view; }

    // Before a run releases the arrays the view points into: until the next
    // hand-over, paints show the picture of the present view, drawn now, and
    // never read the arrays.
    void HoldPicture();

    // The size of the picture: the area inside the edge (pixels).
    QSize PictureSize() const { return contentsRect().size(); }

    // The graph drawn by DrawGraph into a raster of the picture's size; false
    // when the raster cannot be had.
    [[nodiscard]] bool RenderPicture(CRasterImage& image) const;

    // Writes the picture as a 24-bit bitmap; a file that cannot be made is
    // reported ("Ошибка создания файла", error icon, caption "Ошибка").
    void ExportBitmap(const QString& path);
    // Writes the picture as an enhanced metafile; a file that cannot be made is
    // reported ("Файл не сохранен...", no icon, caption "Ошибка").
    void ExportMetafile(const QString& path);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CResultsView m_view;
    CQtTextMetrics m_metrics;  // the graph font: the default interface font
    bool m_bHolding = false;
    QImage m_held;  // the picture shown while holding
};
