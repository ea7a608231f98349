#include "graphs/qt/GraphBox.h"

#include <filesystem>

#include <QFontMetrics>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPainter>

#if __has_include("graphs/BitmapFile.h")  // TODO: plain include once the writer is on main
#include "graphs/BitmapFile.h"
#define KLYSTRON_HAVE_BITMAP_FILE 1
#endif
#include "graphs/GraphRender.h"
#include "graphs/RasterImage.h"
#include "graphs/RasterSurface.h"

namespace {

// TODO: replace by the graphs' Qt raster surface once it is on main.
class CTextRasterSurface final : public CRasterSurface {
public:
    explicit CTextRasterSurface(CRasterImage& image)
        : CRasterSurface(image),
          m_qimage(reinterpret_cast<uchar*>(image.Data()), image.Width(), image.Height(),
                   QImage::Format_RGB32) {}

    void Text(int32_t x, int32_t y, std::string_view textUtf8) override {
        if (m_qimage.isNull()) {
            return;
        }
        QPainter painter(&m_qimage);
        if (HasClip()) {
            const CClipRect& c = EffectiveClip();
            painter.setClipRect(c.m_nLeft, c.m_nTop, c.m_nRight - c.m_nLeft,
                                c.m_nBottom - c.m_nTop);
        }
        const CRgb colour = TextColour();
        painter.setPen(QColor(colour.r, colour.g, colour.b));
        const QFontMetrics metrics(painter.font());
        painter.drawText(x, y + metrics.ascent(),
                         QString::fromUtf8(textUtf8.data(), textUtf8.size()));
    }

    CTextSize MeasureText(std::string_view textUtf8) override {
        const QFontMetrics metrics{QFont()};
        return CTextSize{
            metrics.horizontalAdvance(QString::fromUtf8(textUtf8.data(), textUtf8.size())),
            metrics.height()};
    }

private:
    QImage m_qimage;
};

[[maybe_unused]] std::filesystem::path ToPath(const QString& path) {
    return std::filesystem::path(path.toStdU16String());
}

// A box owned by the graph window with one OK button.
void Report(QWidget* owner, const QString& text, QMessageBox::Icon icon) {
    QMessageBox box(icon, QStringLiteral("Ошибка"), text, QMessageBox::Ok, owner);
    box.exec();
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
        m_held = QImage(reinterpret_cast<const uchar*>(image.Data()), image.Width(), image.Height(),
                        QImage::Format_RGB32)
                     .copy();
    }
    m_bHolding = true;
}

bool CGraphBox::RenderPicture(CRasterImage& image) const {
    const QSize size = PictureSize();
    if (!image.Allocate(std::max(0, size.width()), std::max(0, size.height()))) {
        return false;
    }
    if (image.Width() > 0 && image.Height() > 0) {
        CTextRasterSurface surface(image);
        DrawGraph(surface, m_view, 0, 0, image.Width(), image.Height());
    }
    return true;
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
    const QImage buffer(reinterpret_cast<const uchar*>(image.Data()), image.Width(), image.Height(),
                        QImage::Format_RGB32);
    painter.drawImage(area.topLeft(), buffer);
}

void CGraphBox::ExportBitmap(const QString& path) {
    CRasterImage image;
    const bool drawn = RenderPicture(image);
#ifdef KLYSTRON_HAVE_BITMAP_FILE
    const bool written = drawn && WriteBitmapFile(ToPath(path), image);
#else
    const bool written = drawn && path.isEmpty();
#endif
    if (!written) {
        Report(this, QStringLiteral("Ошибка создания файла"), QMessageBox::Critical);
    }
}

void CGraphBox::ExportMetafile(const QString& path) {
    // TODO: the metafile writer, once it is on main.
    (void)path;
    Report(this, QStringLiteral("Файл не сохранен..."), QMessageBox::NoIcon);
}
