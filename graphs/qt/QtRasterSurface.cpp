#include "graphs/qt/QtRasterSurface.h"

#include <QIODevice>
#include <QImageWriter>
#include <QPainter>
#include <QRect>

#include <cerrno>
#include <new>

#include "files/FileWrite.h"
#include "graphs/GraphRender.h"

CQtRasterSurface::CQtRasterSurface(CRasterImage& image, const CQtTextMetrics& metrics)
    : CRasterSurface(image), m_metrics(metrics), m_view(AsQImage(image)) {}

CQtRasterSurface::~CQtRasterSurface() = default;

void CQtRasterSurface::Text(int32_t x, int32_t y, std::string_view textUtf8) {
    if (m_view.isNull()) {
        return;
    }
    if (!m_painter) {
        // The painter writes straight into the pixels that the line drawing
        // writes, so the two can take turns in any order.
        m_painter = std::make_unique<QPainter>(&m_view);
    }
    if (HasClip()) {
        const CClipRect& c = EffectiveClip();
        m_painter->setClipRect(
            QRect(c.m_nLeft, c.m_nTop, c.m_nRight - c.m_nLeft, c.m_nBottom - c.m_nTop));
    } else {
        m_painter->setClipping(false);
    }
    const CRgb colour = TextColour();
    m_painter->setPen(QColor(colour.r, colour.g, colour.b));
    m_metrics.DrawText(*m_painter, x, y, textUtf8);
}

CTextSize CQtRasterSurface::MeasureText(std::string_view textUtf8) {
    return m_metrics.MeasureText(textUtf8);
}

QImage AsQImage(CRasterImage& image) {
    if (image.Data() == nullptr) {
        return {};
    }
    return QImage(reinterpret_cast<uchar*>(image.Data()), image.Width(), image.Height(),
                  static_cast<qsizetype>(image.Width()) * 4, QImage::Format_RGB32);
}

QImage AsQImage(const CRasterImage& image) {
    if (image.Data() == nullptr) {
        return {};
    }
    return QImage(reinterpret_cast<const uchar*>(image.Data()), image.Width(), image.Height(),
                  static_cast<qsizetype>(image.Width()) * 4, QImage::Format_RGB32);
}

bool RenderGraphImage(const CResultsView& view, int32_t width, int32_t height,
                      const CQtTextMetrics& metrics, CRasterImage* image) {
    if (!image->Allocate(width, height)) {
        errno = ENOMEM;
        return false;
    }
    // The painter and the font's glyphs take memory of their own.
    try {
        CQtRasterSurface surface(*image, metrics);
        DrawGraph(surface, view, 0, 0, width, height);
    } catch (const std::bad_alloc&) {
        (void)image->Allocate(0, 0);  // never fails: no pixels
        errno = ENOMEM;
        return false;
    }
    return true;
}

namespace {

// The PNG encoder writes straight into the file being written: no buffer of
// the whole file, so that only the encoder's own rows need memory.
class CFileDevice : public QIODevice {
public:
    explicit CFileDevice(std::FILE* file) : m_pFile(file) { open(QIODevice::WriteOnly); }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override {
        return std::fwrite(data, 1, size_t(size), m_pFile) == size_t(size) ? size : -1;
    }

private:
    std::FILE* m_pFile;
};

}  // namespace

bool WritePngFile(const std::filesystem::path& path, const CRasterImage& image) {
    const QImage view = AsQImage(image);
    if (view.isNull()) {
        return false;  // PNG has no picture of zero size
    }
    CReplacingFile file;
    if (!file.Open(path)) {
        return false;
    }
    bool bWritten = false;
    bool bDeviceFailed = false;
    try {
        CFileDevice device(file.File());
        QImageWriter writer(&device, "png");
        bWritten = writer.write(view);
        bDeviceFailed = writer.error() == QImageWriter::DeviceError;
    } catch (const std::bad_alloc&) {
    }
    if (!bWritten) {
        // Besides the file's own errors the encoder fails only for memory.
        const int nError = bDeviceFailed && std::ferror(file.File()) ? errno : ENOMEM;
        file.Discard();
        errno = nError;
        return false;
    }
    return file.Commit();
}
