#include "graphs/qt/GraphBox.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include <QPaintEvent>
#include <QPainter>

#include "graphs/BitmapFile.h"
#include "graphs/MetafileExport.h"
#include "graphs/RasterImage.h"
#include "graphs/qt/MessageBox.h"
#include "graphs/qt/QtRasterSurface.h"

namespace {

std::filesystem::path ToPath(const QString& path) {
    return std::filesystem::path(path.toStdU16String());
}

}  // namespace

CGraphBox::CGraphBox(QWidget* parent) : QFrame(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
}

void CGraphBox::SetResultsView(const CResultsView& view) {
    m_view = view;
    m_bHolding = false;
    m_held = QImage();
}

void CGraphBox::RequestRepaint() {
    update();
}

void CGraphBox::HoldPicture() {
    m_held = QImage();
    CRasterImage image;
    if (isVisible() && RenderPicture(image) && image.Width() > 0 && image.Height() > 0) {
        m_held = AsQImage(std::as_const(image)).copy();
    }
    m_bHolding = true;
}

bool CGraphBox::RenderPicture(CRasterImage& image) const {
    const QSize size = PictureSize();
    return RenderGraphImage(m_view, std::max(0, size.width()), std::max(0, size.height()),
                            m_metrics, &image);
}

void CGraphBox::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);  // the edge
    const QRect area = contentsRect();
    if (area.isEmpty()) {
        return;
    }
    QPainter painter(this);
    painter.setClipRect(area);
    if (m_bHolding) {
        painter.fillRect(area, Qt::white);
        painter.drawImage(area.topLeft(), m_held);
        return;
    }
    CRasterImage image;
    if (!RenderPicture(image)) {
        painter.fillRect(area, Qt::white);
        return;
    }
    painter.drawImage(area.topLeft(), AsQImage(std::as_const(image)));
}

void CGraphBox::ExportBitmap(const QString& path) {
    CRasterImage image;
    const bool drawn = RenderPicture(image);
    // A raster too large for the memory is told as a file that cannot be made.
    if (!drawn || !WriteBitmapFile(ToPath(path), image)) {
        ShowMessageBox(this, QStringLiteral("Ошибка создания файла"), QStringLiteral("Ошибка"),
                       QMessageBox::Critical);
    }
}

void CGraphBox::ExportMetafile(const QString& path) {
    const QSize size = PictureSize();
    if (!WriteGraphMetafile(ToPath(path), m_view, std::max(0, size.width()),
                            std::max(0, size.height()), m_metrics)) {
        ShowMessageBox(this, QStringLiteral("Файл не сохранен..."), QStringLiteral("Ошибка"),
                       QMessageBox::NoIcon);
    }
}
