#include "graphs/qt/QtRasterSurface.h"

#include <QIODevice>
#include <QImageWriter>
#include <QPainter>
#include <QRect>

#include <cerrno>
#include <new>

#include "files/FileWrite.h"
#include "graphs/GraphRender.h"
#include "graphs/PictureFormats.h"
#include "graphs/qt/QtVectorPictures.h"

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
                      const CQtTextMetrics& metrics, CRasterImage* image,
                      const CGraphOptions& options) {
    if (!image->Allocate(width, height)) {
        errno = ENOMEM;
        return false;
    }
    // The painter and the font's glyphs take memory of their own.
    try {
        CQtRasterSurface surface(*image, metrics);
        surface.SetLineWidth(LineWidthForScale(options.m_dScale));
        DrawGraph(surface, view, 0, 0, width, height, options);
    } catch (const std::bad_alloc&) {
        (void)image->Allocate(0, 0);  // never fails: no pixels
        errno = ENOMEM;
        return false;
    }
    return true;
}

namespace {

// The PNG encoder writes straight into its destination through a device:
// no QByteArray of the whole file, whose growth would throw from inside the
// encoder's C code.  A device that cannot take the bytes fails the write.
class CSinkDevice : public QIODevice {
public:
    CSinkDevice() { open(QIODevice::WriteOnly); }
    bool isSequential() const override { return true; }
    bool m_bOutOfMemory = false;

protected:
    qint64 readData(char*, qint64) override { return -1; }
};

// A file that cannot take the bytes (a full disk, EFBIG) keeps the system's
// reason and swallows the rest: failing the encoder's write would make the
// encoder print its own error and report it as its own failure.
class CFileDevice : public CSinkDevice {
public:
    explicit CFileDevice(std::FILE* file) : m_pFile(file) {}
    int m_nError = 0;  // errno of the first failed write, 0 while none failed

protected:
    qint64 writeData(const char* data, qint64 size) override {
        if (m_nError == 0) {
            errno = 0;
            if (std::fwrite(data, 1, size_t(size), m_pFile) != size_t(size))
                m_nError = errno != 0 ? errno : EIO;
        }
        return size;
    }

private:
    std::FILE* m_pFile;
};

class CBytesDevice : public CSinkDevice {
public:
    explicit CBytesDevice(std::vector<uint8_t>& bytes) : m_bytes(bytes) {}

protected:
    qint64 writeData(const char* data, qint64 size) override {
        try {
            m_bytes.insert(m_bytes.end(), data, data + size);
        } catch (const std::bad_alloc&) {
            m_bOutOfMemory = true;
            return -1;
        }
        return size;
    }

private:
    std::vector<uint8_t>& m_bytes;
};

// Encodes into device; false with errno ENOMEM when the encoder or the
// device had no memory, with the device's own errno when it failed.
bool EncodePngInto(const QImage& view, CSinkDevice& device, std::FILE* file) {
    bool bWritten = false;
    bool bDeviceFailed = false;
    try {
        QImageWriter writer(&device, "png");
        bWritten = writer.write(view);
        bDeviceFailed = writer.error() == QImageWriter::DeviceError;
    } catch (const std::bad_alloc&) {
    }
    if (!bWritten) {
        const bool bFileFailed =
            bDeviceFailed && !device.m_bOutOfMemory && file != nullptr && std::ferror(file);
        if (!bFileFailed)
            errno = ENOMEM;  // besides its device the encoder fails only for memory
    }
    return bWritten;
}

}  // namespace

bool EncodePng(const CRasterImage& image, std::vector<uint8_t>* bytes) {
    const QImage view = AsQImage(image);
    if (view.isNull()) {
        errno = EINVAL;
        return false;  // PNG has no picture of zero size
    }
    bytes->clear();
    CBytesDevice device(*bytes);
    return EncodePngInto(view, device, nullptr);
}

bool WritePngFile(const std::filesystem::path& path, const CRasterImage& image) {
    const QImage view = AsQImage(image);
    if (view.isNull()) {
        errno = EINVAL;
        return false;  // PNG has no picture of zero size
    }
    CReplacingFile file;
    if (!file.Open(path)) {
        return false;
    }
    CFileDevice device(file.File());
    const bool bEncoded = EncodePngInto(view, device, file.File());
    if (!bEncoded || device.m_nError != 0) {
        const int nError = device.m_nError != 0 ? device.m_nError : errno;
        file.Discard();
        errno = nError;
        return false;
    }
    return file.Commit();
}

void RegisterQtPictureEncoders() {
    static constexpr CRasterEncoder kPng = {EncodePng, WritePngFile};
    RegisterRasterEncoder(PictureFormatId::Png, &kPng);
    RegisterQtVectorEncoders();
}
