#include "graphs/qt/QtVectorPictures.h"

#include <QBuffer>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPen>
#include <QSvgGenerator>

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <optional>

#include "files/FileWrite.h"
#include "graphs/DrawingSurface.h"
#include "graphs/PictureFormats.h"
#include "graphs/qt/QtTextMetrics.h"

namespace {

// The drawing operations on a painter, in the raster's pixel geometry: a
// 1-pixel line from pixel a to pixel b covers the centres a … b (flat caps),
// a fill covers the whole pixels, the cosmetic pen patterns keep their runs.
class CPainterSurface final : public IDrawingSurface {
public:
    CPainterSurface(QPainter& painter, const CQtTextMetrics& metrics, double lineWidth)
        : m_painter(painter), m_metrics(metrics), m_dLineWidth(lineWidth) {
        m_painter.setRenderHint(QPainter::Antialiasing, false);
        SetPen(PenStyle::Solid, {});
    }

    void Fill(int32_t left, int32_t top, int32_t right, int32_t bottom, CRgb colour) override {
        const QRectF area = Clipped(QRectF(left, top, right - left, bottom - top));
        if (!area.isEmpty())
            m_painter.fillRect(area, Colour(colour));
    }
    void SetPen(PenStyle style, CRgb colour) override {
        QPen pen(Colour(colour));
        pen.setWidthF(m_dLineWidth);
        pen.setCapStyle(Qt::FlatCap);
        pen.setJoinStyle(Qt::MiterJoin);
        // Runs in pen widths, as the raster's runs are in pixel steps.
        switch (style) {
            case PenStyle::Solid:
                break;
            case PenStyle::Dot:
                pen.setDashPattern({3, 3});
                break;
            case PenStyle::DashDot:
                pen.setDashPattern({9, 6, 3, 6});
                break;
            case PenStyle::DashDotDot:
                pen.setDashPattern({9, 3, 3, 3, 3, 3});
                break;
        }
        m_pen = pen;
    }
    void SetBrush(CRgb colour) override { m_brush = Colour(colour); }
    void Line(CPoint from, CPoint to) override {
        const CPoint points[] = {from, to};
        Polyline(points, 2);
    }
    // The lines are cut at the clip here: a clip path of the painter is not
    // written by every generator (SVG), and the cut pieces are what a reader
    // shows anyway.
    void Polyline(const CPoint* points, int32_t count) override {
        if (count < 2)
            return;
        m_painter.setPen(m_pen);
        m_painter.setBrush(Qt::NoBrush);
        QPolygonF polygon;
        for (int32_t i = 0; i + 1 < count; ++i) {
            const QPointF end = Centre(points[i + 1]);
            QPointF a = Centre(points[i]), b = end;
            if (!ClipSegment(&a, &b) && a == b) {
                Flush(&polygon);  // outside the clip
                continue;
            }
            if (polygon.isEmpty() || polygon.back() != a) {
                Flush(&polygon);
                polygon << a;
            }
            polygon << b;
            if (b != end)
                Flush(&polygon);  // leaves the clip
        }
        Flush(&polygon);
    }
    void Rectangle(int32_t left, int32_t top, int32_t right, int32_t bottom) override {
        if (right <= left || bottom <= top)
            return;
        const QRectF area = Clipped(QRectF(left, top, right - left, bottom - top));
        if (!area.isEmpty())
            m_painter.fillRect(area, m_brush);
        const CPoint outline[] = {{left, top}, {right - 1, top}, {right - 1, bottom - 1},
                                  {left, bottom - 1}, {left, top}};
        Polyline(outline, 5);
    }
    void SetClip(int32_t left, int32_t top, int32_t right, int32_t bottom) override {
        m_clip = QRectF(left, top, std::max(0, right - left), std::max(0, bottom - top));
        m_painter.setClipRect(*m_clip);
    }
    void RemoveClip() override {
        m_clip.reset();
        m_painter.setClipping(false);
    }
    void SetTextColor(CRgb colour) override { m_text = Colour(colour); }
    void Text(int32_t x, int32_t y, std::string_view textUtf8) override {
        m_painter.setPen(m_text);
        m_metrics.DrawText(m_painter, x, y, textUtf8);
    }
    CTextSize MeasureText(std::string_view textUtf8) override { return m_metrics.MeasureText(textUtf8); }

private:
    static QColor Colour(CRgb c) { return QColor(c.r, c.g, c.b); }
    static QPointF Centre(CPoint p) { return QPointF(p.x + 0.5, p.y + 0.5); }

    QRectF Clipped(const QRectF& area) const { return m_clip ? area.intersected(*m_clip) : area; }

    // Cuts the segment a–b to the clip (Liang–Barsky); true when it was
    // inside whole, false with a == b when nothing of it is inside.
    bool ClipSegment(QPointF* a, QPointF* b) const {
        if (!m_clip)
            return true;
        const double dx = b->x() - a->x(), dy = b->y() - a->y();
        double t0 = 0, t1 = 1;
        const double p[] = {-dx, dx, -dy, dy};
        const double q[] = {a->x() - m_clip->left(), m_clip->right() - a->x(),
                            a->y() - m_clip->top(), m_clip->bottom() - a->y()};
        for (int i = 0; i < 4; ++i) {
            if (p[i] == 0) {
                if (q[i] < 0) {
                    *b = *a;
                    return false;
                }
                continue;
            }
            const double t = q[i] / p[i];
            if (p[i] < 0)
                t0 = std::max(t0, t);
            else
                t1 = std::min(t1, t);
        }
        if (t0 > t1) {
            *b = *a;
            return false;
        }
        if (t0 == 0 && t1 == 1)
            return true;
        const QPointF from = *a;
        *a = from + t0 * QPointF(dx, dy);
        *b = from + t1 * QPointF(dx, dy);
        return false;
    }

    void Flush(QPolygonF* polygon) {
        if (polygon->size() >= 2)
            m_painter.drawPolyline(*polygon);
        polygon->clear();
    }

    QPainter& m_painter;
    const CQtTextMetrics& m_metrics;
    double m_dLineWidth;
    QPen m_pen;
    QColor m_brush = Qt::white;
    QColor m_text = Qt::black;
    std::optional<QRectF> m_clip;
};

void Draw(QPaintDevice& device, const CResultsView& view, int32_t width, int32_t height,
          const ITextMetrics& metrics, const CGraphOptions& options) {
    std::optional<CQtTextMetrics> own;
    const auto* qtMetrics = dynamic_cast<const CQtTextMetrics*>(&metrics);
    if (qtMetrics == nullptr)
        qtMetrics = &own.emplace();
    QPainter painter(&device);
    DrawGraphOnPainter(painter, view, width, height, *qtMetrics, options);
}

std::vector<uint8_t> ToBytes(const QByteArray& data) {
    return std::vector<uint8_t>(data.begin(), data.end());
}

bool WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) {
        errno = EINVAL;
        return false;
    }
    CReplacingFile file;
    if (!file.Open(path))
        return false;
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file.File()) != bytes.size()) {
        const int nError = errno != 0 ? errno : EIO;
        file.Discard();
        errno = nError;
        return false;
    }
    return file.Commit();
}

}  // namespace

std::vector<uint8_t> RecordGraphSvg(const CResultsView& view, int32_t width, int32_t height,
                                    const ITextMetrics& metrics, const CGraphOptions& options) {
    if (width <= 0 || height <= 0)
        return {};
    QByteArray data;
    {
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        QSvgGenerator generator;
        generator.setOutputDevice(&buffer);
        generator.setSize(QSize(width, height));
        generator.setViewBox(QRect(0, 0, width, height));
        generator.setResolution(96);
        Draw(generator, view, width, height, metrics, options);
    }
    return ToBytes(data);
}

std::vector<uint8_t> RecordGraphPdf(const CResultsView& view, int32_t width, int32_t height,
                                    const ITextMetrics& metrics, const CGraphOptions& options) {
    if (width <= 0 || height <= 0)
        return {};
    QByteArray data;
    {
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        // A point a pixel: rendered at 72 dpi the page is the picture's size.
        writer.setResolution(72);
        writer.setPageLayout(QPageLayout(
            QPageSize(QSizeF(width, height), QPageSize::Point, QString(), QPageSize::ExactMatch),
            QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point));
        writer.setCreator(QStringLiteral("klystron"));
        Draw(writer, view, width, height, metrics, options);
    }
    return ToBytes(data);
}

bool WriteGraphSvg(const std::filesystem::path& path, const CResultsView& view, int32_t width,
                   int32_t height, const ITextMetrics& metrics, const CGraphOptions& options) {
    return WriteBytes(path, RecordGraphSvg(view, width, height, metrics, options));
}

bool WriteGraphPdf(const std::filesystem::path& path, const CResultsView& view, int32_t width,
                   int32_t height, const ITextMetrics& metrics, const CGraphOptions& options) {
    return WriteBytes(path, RecordGraphPdf(view, width, height, metrics, options));
}

void DrawGraphOnPainter(QPainter& painter, const CResultsView& view, int32_t width, int32_t height,
                        const CQtTextMetrics& metrics, const CGraphOptions& options) {
    CPainterSurface surface(painter, metrics, LineWidthForScale(options.m_dScale));
    DrawGraph(surface, view, 0, 0, width, height, options);
}

void RegisterQtVectorEncoders() {
    static constexpr CVectorEncoder kSvg = {RecordGraphSvg, WriteGraphSvg};
    static constexpr CVectorEncoder kPdf = {RecordGraphPdf, WriteGraphPdf};
    RegisterVectorEncoder(PictureFormatId::Svg, &kSvg);
    RegisterVectorEncoder(PictureFormatId::Pdf, &kPdf);
}
