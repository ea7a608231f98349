#include "graphs/qt/QtRasterSurface.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageWriter>
#include <QPainter>
#include <QRect>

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
                      const CQtTextMetrics& metrics, CRasterImage* image,
                      const CGraphOptions& options) {
    if (!image->Allocate(width, height)) {
        return false;
    }
    CQtRasterSurface surface(*image, metrics);
    surface.SetLineWidth(LineWidthForScale(options.m_dScale));
    DrawGraph(surface, view, 0, 0, width, height, options);
    return true;
}

bool EncodePng(const CRasterImage& image, std::vector<uint8_t>* bytes) {
    const QImage view = AsQImage(image);
    if (view.isNull()) {
        return false;  // PNG has no picture of zero size
    }
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(view)) {
        return false;
    }
    bytes->assign(encoded.constData(), encoded.constData() + encoded.size());
    return true;
}

bool WritePngFile(const std::filesystem::path& path, const CRasterImage& image) {
    std::vector<uint8_t> bytes;
    return EncodePng(image, &bytes) && WriteFileAtomically(path, bytes.data(), bytes.size());
}
