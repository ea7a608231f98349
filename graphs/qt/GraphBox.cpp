#include "graphs/qt/GraphBox.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <utility>

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QKeySequence>
#include <QStyle>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRubberBand>
#include <QShortcut>
#include <QTransform>
#include <QWheelEvent>

#include "graphs/GraphKinds.h"
#include "graphs/PictureFormats.h"
#include "graphs/qt/GraphRangesDlg.h"
#include "graphs/RasterImage.h"
#include "toolkit/MessageBox.h"
#include "graphs/qt/QtRasterSurface.h"
#include "i18n/Translate.h"

namespace {

std::filesystem::path ToPath(const QString& path) {
    return std::filesystem::path(path.toStdU16String());
}

// A drag shorter than this (logical pixels) along an axis leaves that axis alone.
constexpr double MIN_DRAG_PIXELS = 4;
// One notch of the wheel shows this part of the ranges.
constexpr double WHEEL_STEP_FACTOR = 0.8;

int32_t DevicePixels(int logical, double scale) {
    return scale == 1 ? logical : static_cast<int32_t>(std::lround(logical * scale));
}

}  // namespace

CGraphBox::CGraphBox(QWidget* parent) : QFrame(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    m_pBand = new QRubberBand(QRubberBand::Rectangle, this);
    // The zoom's commands; their keys work wherever the focus is in the
    // graph's window.
    const auto command = [this](const QIcon& icon, const char* text, const char* tip,
                                QKeySequence key, void (CGraphBox::*slot)()) {
        auto* action = new QAction(icon, QString::fromUtf8(Tr(text)), this);
        action->setToolTip(QString::fromUtf8(Tr(tip)) +
                           (key.isEmpty() ? QString() : " (" + key.toString(QKeySequence::NativeText) + ")"));
        action->setShortcut(key);
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, slot);
        addAction(action);
        return action;
    };
    m_pHome = command(style()->standardIcon(QStyle::SP_DirHomeIcon), TrNoop("Весь &график"),
                      TrNoop("Весь график"), QKeySequence(Qt::Key_Home), &CGraphBox::ResetZoom);
    m_pBack = command(style()->standardIcon(QStyle::SP_ArrowBack), TrNoop("&Назад"),
                      TrNoop("Предыдущий масштаб"), QKeySequence(Qt::ALT | Qt::Key_Left),
                      &CGraphBox::ZoomBack);
    m_pForward = command(style()->standardIcon(QStyle::SP_ArrowForward), TrNoop("&Вперед"),
                         TrNoop("Следующий масштаб"), QKeySequence(Qt::ALT | Qt::Key_Right),
                         &CGraphBox::ZoomForward);
    m_pRanges = command(style()->standardIcon(QStyle::SP_FileDialogDetailedView),
                        TrNoop("&Пределы осей..."), TrNoop("Пределы осей: ввести диапазоны z и значений"),
                        QKeySequence(), &CGraphBox::EditRanges);
    m_pCopy = command(QIcon(), TrNoop("&Копировать"),
                      TrNoop("Копировать рисунок и показанные строки (CSV) в буфер обмена"),
                      QKeySequence(QKeySequence::Copy), &CGraphBox::CopyToClipboard);
    m_whole = WholeRanges(m_view);
    UpdateActions();
}

void CGraphBox::CopyToClipboard() {
    if (m_bHolding) {
        return;
    }
    CRasterImage image;
    auto* data = new QMimeData;
    if (RenderPicture(image)) {
        data->setImageData(AsQImage(std::as_const(image)).copy());
    }
    const CGraphRanges shown = ShownRanges();
    data->setText(QString::fromStdString(ViewRowsCsv(m_view, shown.m_dXMin, shown.m_dXMax)));
    QGuiApplication::clipboard()->setMimeData(data);
}

CGraphBox::~CGraphBox() = default;

void CGraphBox::SetResultsView(const CResultsView& view) {
    const bool sameKind = view.m_nGraphKind == m_view.m_nGraphKind;
    const bool newResults = m_bHolding || view.m_pfZ != m_view.m_pfZ ||
                            view.m_nRows != m_view.m_nRows || view.m_fZEnd != m_view.m_fZEnd ||
                            view.m_nResonators != m_view.m_nResonators;
    m_view = view;
    m_bHolding = false;
    m_held = QImage();
    m_whole = WholeRanges(m_view);
    if (newResults) {
        m_zoom.reset();
    } else if (m_zoom) {
        CGraphRanges kept = *m_zoom;
        if (!sameKind) {
            kept.m_dYMin = m_whole.m_dYMin;
            kept.m_dYMax = m_whole.m_dYMax;
        }
        m_zoom = ClampZoom(kept, m_whole);
        if (*m_zoom == m_whole) {
            m_zoom.reset();
        }
    }
    // The history's steps belong to the ranges of the view they were taken on.
    StartHistory();
    // The readout of the new view where the pointer is.
    UpdateReadout();
}

void CGraphBox::RequestRepaint() {
    update();
}

void CGraphBox::HoldPicture() {
    m_held = QImage();
    m_dHeldScale = ScreenScale();
    CRasterImage image;
    if (isVisible() && RenderAt(m_dHeldScale, image) && image.Width() > 0 && image.Height() > 0) {
        m_held = AsQImage(std::as_const(image)).copy();
    }
    m_bHolding = true;
    m_bDragging = false;
    m_bPanning = false;
    m_pBand->hide();
    UpdateActions();
    SetReadout({});
}

void CGraphBox::ResetZoom() {
    if (m_bHolding || !m_zoom) {
        return;
    }
    SetZoom(m_whole);
}

void CGraphBox::ShowRanges(const CGraphRanges& ranges) {
    if (!m_bHolding) {
        SetZoom(ClampZoom(ranges, m_whole));
    }
}

void CGraphBox::ZoomBack() {
    if (CanZoomBack()) {
        --m_nHistory;
        const std::optional<CGraphRanges> step = m_history[m_nHistory];
        SetZoom(step.value_or(m_whole), false);
    }
}

void CGraphBox::ZoomForward() {
    if (CanZoomForward()) {
        ++m_nHistory;
        const std::optional<CGraphRanges> step = m_history[m_nHistory];
        SetZoom(step.value_or(m_whole), false);
    }
}

void CGraphBox::EditRanges() {
    if (m_bHolding) {
        return;
    }
    const CGraphKindDef* kind = FindGraphKind(m_view.m_nGraphKind);
    // The ranges typed in the numbers the axes show: z in metres in a tube's
    // SI view, the drive frequency in MHz on a response.
    const double sx = AxisScale(kind != nullptr ? kind->m_xQuantity : AxisQuantity::Z, m_view.m_units);
    const double sy = kind != nullptr ? AxisScale(kind->m_yQuantity, m_view.m_units) : 1.0;
    const auto scaled = [sx, sy](const CGraphRanges& r, bool bUp) {
        const double x = bUp ? sx : 1 / sx, y = bUp ? sy : 1 / sy;
        return CGraphRanges{r.m_dXMin * x, r.m_dXMax * x, r.m_dYMin * y, r.m_dYMax * y};
    };
    QString xName, xUnit;
    if (kind != nullptr && kind->m_bResponse) {
        xName = QStringLiteral("f");
        xUnit = QString::fromUtf8(Tr(", МГц"));
    } else if (m_view.m_units.m_bSI) {
        xName = QStringLiteral("z");
        xUnit = QString::fromUtf8(Tr(", м"));
    }
    CGraphRangesDlg dialog(scaled(ShownRanges(), true), scaled(m_whole, true),
                           QString::fromUtf8(kind != nullptr ? ValueName(*kind, m_view.m_units) : "y"),
                           this, xName, xUnit);
    if (dialog.exec() == QDialog::Accepted && dialog.Accepted() && !m_bHolding) {
        ShowRanges(scaled(*dialog.Accepted(), false));
    }
}

void CGraphBox::StartHistory() {
    m_history.assign(1, m_zoom);
    m_nHistory = 0;
    UpdateActions();
    emit ZoomChanged();
}

void CGraphBox::UpdateActions() {
    if (m_pHome == nullptr) {
        return;
    }
    m_pHome->setEnabled(!m_bHolding && m_zoom.has_value());
    m_pBack->setEnabled(CanZoomBack());
    m_pForward->setEnabled(CanZoomForward());
    m_pRanges->setEnabled(!m_bHolding);
    if (m_pCopy != nullptr) {
        m_pCopy->setEnabled(!m_bHolding);
    }
}

void CGraphBox::SetZoom(const CGraphRanges& ranges, bool record) {
    std::optional<CGraphRanges> zoom;
    if (!(ranges == m_whole)) {
        zoom = ranges;
    }
    if (record && zoom != m_zoom) {
        m_history.resize(m_nHistory + 1);
        m_history.push_back(zoom);
        ++m_nHistory;
    }
    m_zoom = zoom;
    UpdateActions();
    emit ZoomChanged();
    update();
    UpdateReadout();
}

double CGraphBox::ScreenScale() const {
    return devicePixelRatioF();
}

const CQtTextMetrics& CGraphBox::MetricsFor(double scale) const {
    if (scale == 1) {
        return m_metrics;
    }
    if (!m_pScaledMetrics || m_dScaledMetricsScale != scale) {
        m_pScaledMetrics = std::make_unique<CQtTextMetrics>(m_metrics.Font(), scale);
        m_dScaledMetricsScale = scale;
    }
    return *m_pScaledMetrics;
}

CPictureGeometry CGraphBox::Geometry(double scale) const {
    const QSize size = PictureSize();
    CPictureGeometry g;
    g.m_nWidth = DevicePixels(std::max(0, size.width()), scale);
    g.m_nHeight = DevicePixels(std::max(0, size.height()), scale);
    g.m_dScale = scale;
    g.m_ranges = ShownRanges();
    return g;
}

QPointF CGraphBox::ToPicture(QPointF position, double scale) const {
    // The picture's first device pixel is where the paint handler puts it.
    const QPoint origin = contentsRect().topLeft();
    return position * scale -
           QPointF(DevicePixels(origin.x(), scale), DevicePixels(origin.y(), scale));
}

bool CGraphBox::RenderAt(double scale, CRasterImage& image) const {
    const CPictureGeometry g = Geometry(scale);
    CGraphOptions options;
    options.m_pZoom = m_zoom ? &*m_zoom : nullptr;
    options.m_dScale = scale;
    return RenderGraphImage(m_view, g.m_nWidth, g.m_nHeight, MetricsFor(scale), &image, options);
}

bool CGraphBox::RenderPicture(CRasterImage& image) const {
    return RenderAt(1, image);
}

void CGraphBox::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);  // the edge
    const QRect area = contentsRect();
    if (area.isEmpty()) {
        return;
    }
    QPainter painter(this);
    painter.setClipRect(area);
    // The device's pixels per logical pixel: of the screen's backing store, or
    // of the image the window is rendered into.
    const double m11 = painter.deviceTransform().m11();
    const double scale = m11 > 0 && std::isfinite(m11) ? m11 : 1;
    QImage picture;
    double pictureScale = scale;
    CRasterImage image;
    if (m_bHolding) {
        painter.fillRect(area, Qt::white);
        picture = m_held;
        pictureScale = m_dHeldScale;
    } else if (RenderAt(scale, image)) {
        picture = AsQImage(std::as_const(image));
    } else {
        painter.fillRect(area, Qt::white);
        return;
    }
    if (pictureScale == 1 && scale == 1) {
        painter.drawImage(area.topLeft(), picture);
    } else if (pictureScale == scale) {
        // Pixel for pixel onto the device.
        painter.save();
        painter.setWorldTransform(QTransform::fromScale(1 / scale, 1 / scale));
        painter.drawImage(QPoint(DevicePixels(area.x(), scale), DevicePixels(area.y(), scale)),
                          picture);
        painter.restore();
    } else {
        picture.setDevicePixelRatio(pictureScale);
        painter.drawImage(area.topLeft(), picture);
    }
}

void CGraphBox::mousePressEvent(QMouseEvent* event) {
    const double scale = ScreenScale();
    const QPointF at = ToPicture(event->position(), scale);
    const bool pan = event->button() == Qt::MiddleButton ||
                     (event->button() == Qt::LeftButton &&
                      event->modifiers().testFlag(Qt::ShiftModifier));
    if (m_bHolding || (event->button() != Qt::LeftButton && !pan) ||
        !Geometry(scale).InPlot(at.x(), at.y()) || m_bDragging || m_bPanning) {
        QFrame::mousePressEvent(event);
        return;
    }
    if (pan) {
        m_bPanning = true;
        m_dragStart = event->position();
        m_panStart = ShownRanges();
        setCursor(Qt::ClosedHandCursor);
        event->accept();
        return;
    }
    m_bDragging = true;
    m_dragStart = event->position();
    m_pBand->setGeometry(QRect(m_dragStart.toPoint(), QSize()));
    m_pBand->show();
    event->accept();
}

void CGraphBox::mouseMoveEvent(QMouseEvent* event) {
    m_pointer = event->position();
    if (m_bPanning && !m_bHolding) {
        // Live, without a step of the history: the release records the pan.
        const double scale = ScreenScale();
        CPictureGeometry g = Geometry(scale);
        g.m_ranges = m_panStart;
        const QPointF from = ToPicture(m_dragStart, scale), to = ToPicture(event->position(), scale);
        const CGraphRanges panned = PanBy(g, m_whole, from.x(), from.y(), to.x(), to.y());
        m_zoom = panned == m_whole ? std::optional<CGraphRanges>() : panned;
        update();
    }
    if (m_bDragging) {
        m_pBand->setGeometry(
            QRect(m_dragStart.toPoint(), event->position().toPoint()).normalized() &
            contentsRect());
    }
    UpdateReadout();
    QFrame::mouseMoveEvent(event);
}

void CGraphBox::mouseReleaseEvent(QMouseEvent* event) {
    if (m_bPanning && (event->button() == Qt::MiddleButton || event->button() == Qt::LeftButton)) {
        m_bPanning = false;
        unsetCursor();
        // One step of the history from the ranges the pan began with.
        const std::optional<CGraphRanges> now = m_zoom;
        m_zoom = m_panStart == m_whole ? std::optional<CGraphRanges>() : m_panStart;
        SetZoom(now.value_or(m_whole));
        event->accept();
        return;
    }
    if (!m_bDragging || event->button() != Qt::LeftButton) {
        QFrame::mouseReleaseEvent(event);
        return;
    }
    m_bDragging = false;
    m_pBand->hide();
    const double scale = ScreenScale();
    const QPointF from = ToPicture(m_dragStart, scale), to = ToPicture(event->position(), scale);
    const CPictureGeometry g = Geometry(scale);
    const CGraphRanges zoomed =
        ZoomToRectangle(g, m_whole, from.x(), from.y(), to.x(), to.y(), MIN_DRAG_PIXELS * scale);
    if (!(zoomed == g.m_ranges)) {
        SetZoom(zoomed);
    }
    event->accept();
}

void CGraphBox::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        ResetZoom();
        event->accept();
        return;
    }
    QFrame::mouseDoubleClickEvent(event);
}

void CGraphBox::wheelEvent(QWheelEvent* event) {
    const double scale = ScreenScale();
    const QPointF at = ToPicture(event->position(), scale);
    const CPictureGeometry g = Geometry(scale);
    const int delta = event->angleDelta().y();
    if (m_bHolding || delta == 0 || !g.InPlot(at.x(), at.y())) {
        QFrame::wheelEvent(event);
        return;
    }
    m_pointer = event->position();
    const CGraphRanges zoomed =
        ZoomAbout(g, m_whole, at.x(), at.y(), std::pow(WHEEL_STEP_FACTOR, delta / 120.0));
    if (!(zoomed == g.m_ranges)) {
        SetZoom(zoomed);
    }
    event->accept();
}

void CGraphBox::leaveEvent(QEvent* event) {
    m_pointer.reset();
    SetReadout({});
    QFrame::leaveEvent(event);
}

void CGraphBox::UpdateReadout() {
    if (m_bHolding || !m_pointer) {
        SetReadout({});
        return;
    }
    const double scale = ScreenScale();
    const QPointF at = ToPicture(*m_pointer, scale);
    SetReadout(QString::fromStdString(DescribeGraphPoint(m_view, Geometry(scale), at.x(), at.y())));
}

void CGraphBox::SetReadout(const QString& text) {
    if (text != m_readout) {
        m_readout = text;
        emit ReadoutChanged(m_readout);
    }
}

void CGraphBox::ExportPicture(const CPictureFormatDef& format, const QString& path) {
    ExportPicture(format, path, PictureSize());
}

void CGraphBox::ExportPicture(const CPictureFormatDef& format, const QString& path, QSize size) {
    RegisterQtPictureEncoders();
    if (format.m_bRaster) {
        CRasterImage image;
        const CRasterEncoder* encoder = FindRasterEncoder(format);
        const bool drawn = encoder != nullptr && RenderPicture(image);
        // A raster too large for the memory is told as a file that cannot be made.
        errno = drawn ? 0 : ENOMEM;
        if (!drawn || !encoder->m_pfnWrite(ToPath(path), image)) {
            const int error = errno;
            ShowMessageBox(this,
                           SaveFailureText(QString::fromUtf8(Tr("Ошибка создания файла")), path, error),
                           QString::fromUtf8(Tr("Ошибка")), QMessageBox::Critical);
        }
        return;
    }
    CGraphOptions options;
    options.m_pZoom = m_zoom ? &*m_zoom : nullptr;
    const CVectorEncoder* encoder = FindVectorEncoder(format);
    errno = ENOSYS;
    if (encoder == nullptr ||
        !encoder->m_pfnWrite(ToPath(path), m_view, std::max(0, size.width()),
                             std::max(0, size.height()), m_metrics, options)) {
        const int error = errno;
        ShowMessageBox(this, SaveFailureText(QString::fromUtf8(Tr("Файл не сохранен...")), path, error),
                       QString::fromUtf8(Tr("Ошибка")), QMessageBox::NoIcon);
    }
}

void CGraphBox::ExportBitmap(const QString& path) {
    ExportPicture(*FindPictureFormat(PictureFormatId::Bmp), path);
}

void CGraphBox::ExportMetafile(const QString& path) {
    ExportPicture(*FindPictureFormat(PictureFormatId::Emf), path);
}
