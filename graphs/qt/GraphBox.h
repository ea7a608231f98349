#pragma once
// The graph window: the area of the main window that shows the current graph.
// It keeps the view of the last results, repaints the whole graph through an
// off-screen raster at its size on every paint, and exports the picture as a
// bitmap or an enhanced metafile.  It never changes the results.
//
// Beyond the plain picture it offers, with the pointer over the plot:
// - a readout of the value under the pointer (ReadoutChanged);
// - zoom: a dragged rectangle zooms into it (a flat one zooms z alone), the
//   wheel zooms about the pointer, a double click or Home shows the whole
//   graph again; the middle button or Shift with the left one pans; every
//   zoom is a step of a history that Back and Forward walk (Alt+Left,
//   Alt+Right); the ranges can be typed in a small dialog.  New results show
//   the whole graph and start the history afresh;
// - on a high-density screen the picture is drawn at the device's pixels,
//   with the geometry of the plain picture in logical pixels.
// Exports show what the window shows (the zoom included) at one pixel per
// logical pixel, so their sizes and bytes do not depend on the screen.

#include <QFrame>
#include <QImage>
#include <QPointF>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

#include "graphs/GraphView.h"
#include "graphs/PictureFormats.h"
#include "graphs/ResultsView.h"
#include "graphs/qt/QtTextMetrics.h"
#include "model/Calculation.h"

class CRasterImage;
class QAction;
class QRubberBand;

class CGraphBox : public QFrame, public IResultsReceiver {
    Q_OBJECT
public:
    explicit CGraphBox(QWidget* parent = nullptr);
    ~CGraphBox() override;

    // The hand-over at the end of a run and from the main window's ShowGraph;
    // ends a HoldPicture.  New results (the hand-over that ends a hold, or
    // other arrays) show the whole graph and clear the zoom's history; the
    // same results as another kind keep the zoom's z range.
    void SetResultsView(const CResultsView& view) override;
    // Asks for a repaint of the whole area.
    void RequestRepaint() override;
    const CResultsView& View() const { return m_view; }

    // Before a run releases the arrays the view points into: until the next
    // hand-over, paints show the picture of the present view, drawn now, and
    // never read the arrays; the pointer neither reads out nor zooms.
    void HoldPicture();

    // The size of the picture: the area inside the edge (logical pixels).
    QSize PictureSize() const { return contentsRect().size(); }

    // The ranges shown (axis units): the zoom, or the whole graph's.
    CGraphRanges ShownRanges() const { return m_zoom.value_or(m_whole); }
    bool IsZoomed() const { return m_zoom.has_value(); }
    // Shows the whole graph again (a step of the history when zoomed).
    void ResetZoom();
    // Shows the ranges, clamped to the whole graph's, as a step of the history.
    void ShowRanges(const CGraphRanges& ranges);
    // The whole graph's ranges of the present view.
    const CGraphRanges& WholeGraphRanges() const { return m_whole; }
    // Back and forward through the ranges shown since the last new results.
    void ZoomBack();
    void ZoomForward();
    bool CanZoomBack() const { return !m_bHolding && m_nHistory > 0; }
    bool CanZoomForward() const { return !m_bHolding && m_nHistory + 1 < m_history.size(); }
    // The small dialog in which the four ranges are typed (GraphRangesDlg.h).
    void EditRanges();

    // The commands over the zoom, for the window's toolbar and menu: Home
    // (the whole graph), back, forward and the ranges dialog; their enabled
    // states follow the zoom.
    QAction* HomeAction() const { return m_pHome; }
    QAction* BackAction() const { return m_pBack; }
    QAction* ForwardAction() const { return m_pForward; }
    QAction* RangesAction() const { return m_pRanges; }
    // Ctrl+C: the picture as the window shows it (one pixel per logical
    // pixel) and the rows shown (z within the range shown) as CSV text.
    QAction* CopyAction() const { return m_pCopy; }
    void CopyToClipboard();

    // The graph as the window shows it drawn by DrawGraph into a raster of the
    // picture's size, one pixel per logical pixel; false when the raster
    // cannot be had.
    [[nodiscard]] bool RenderPicture(CRasterImage& image) const;

    // Writes the picture in a format of the table (graphs/PictureFormats.h):
    // a raster format from RenderPicture, a vector format recorded with the
    // zoom shown.  A file that cannot be made is reported, for a raster
    // format as "Ошибка создания файла" (error icon), for a vector format as
    // "Файл не сохранен..." (no icon), caption "Ошибка".
    void ExportPicture(const CPictureFormatDef& format, const QString& path);
    // The same with a vector format drawn at `size` (picture pixels; the
    // PDF's points) instead of the picture's; a raster format ignores it.
    void ExportPicture(const CPictureFormatDef& format, const QString& path, QSize size);
    // The same as a 24-bit bitmap and as an enhanced metafile.
    void ExportBitmap(const QString& path);
    void ExportMetafile(const QString& path);

signals:
    // The readout for the pointer's place (DescribeGraphPoint): sent when it
    // changes (the pointer moves, the zoom or the view changes); empty when
    // the pointer leaves the plot or a run holds the picture.
    void ReadoutChanged(const QString& text);
    // The ranges shown or the history changed.
    void ZoomChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    // The picture on the screen at `scale` device pixels per logical pixel.
    CPictureGeometry Geometry(double scale) const;
    // A logical position in the widget in device pixels of the picture.
    QPointF ToPicture(QPointF position, double scale) const;
    double ScreenScale() const;
    const CQtTextMetrics& MetricsFor(double scale) const;
    [[nodiscard]] bool RenderAt(double scale, CRasterImage& image) const;
    // Shows the ranges; `record` makes them a step of the history.
    void SetZoom(const CGraphRanges& ranges, bool record = true);
    void StartHistory();
    void UpdateActions();
    void UpdateReadout();
    void SetReadout(const QString& text);

    CResultsView m_view;
    CGraphRanges m_whole;  // of m_view, taken at the hand-over
    std::optional<CGraphRanges> m_zoom;
    CQtTextMetrics m_metrics;  // the graph font: the default interface font
    mutable std::unique_ptr<CQtTextMetrics> m_pScaledMetrics;  // the same at a device scale
    mutable double m_dScaledMetricsScale = 0;
    bool m_bHolding = false;
    QImage m_held;  // the picture shown while holding, at device pixels
    double m_dHeldScale = 1;
    QRubberBand* m_pBand = nullptr;
    bool m_bDragging = false;
    bool m_bPanning = false;
    QPointF m_dragStart;               // logical pixels
    CGraphRanges m_panStart;           // the ranges shown when the pan began
    std::optional<QPointF> m_pointer;  // the pointer's last place over the widget
    QString m_readout;
    // The ranges shown, step by step (nullopt: the whole graph); m_nHistory
    // is the step shown.
    std::vector<std::optional<CGraphRanges>> m_history{std::nullopt};
    size_t m_nHistory = 0;
    QAction* m_pHome = nullptr;
    QAction* m_pBack = nullptr;
    QAction* m_pForward = nullptr;
    QAction* m_pRanges = nullptr;
    QAction* m_pCopy = nullptr;
};
