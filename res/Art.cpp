// Drawings of the application icon and the toolbar images.  Each drawing
// works in its own grid (16 or 32 units); the engine scales the painter to
// the requested pixel size, so lines stay on whole device pixels at every
// integer ratio.

#include "res/Art.h"

#include "graphs/GraphKinds.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>

namespace {

// The 16-colour palette.
const QColor kBlack(0x00, 0x00, 0x00);
const QColor kMaroon(0x80, 0x00, 0x00);
const QColor kGreen(0x00, 0x80, 0x00);
const QColor kOlive(0x80, 0x80, 0x00);
const QColor kNavy(0x00, 0x00, 0x80);
const QColor kTeal(0x00, 0x80, 0x80);
const QColor kSilver(0xC0, 0xC0, 0xC0);
const QColor kGray(0x80, 0x80, 0x80);
const QColor kRed(0xFF, 0x00, 0x00);
const QColor kLime(0x00, 0xFF, 0x00);
const QColor kYellow(0xFF, 0xFF, 0x00);
const QColor kBlue(0x00, 0x00, 0xFF);
const QColor kMagenta(0xFF, 0x00, 0xFF);
const QColor kWhite(0xFF, 0xFF, 0xFF);

using DrawFn = void (*)(QPainter&);

// A one-unit pen; in the grid a line at n + 0.5 covers exactly unit n.
QPen UnitPen(const QColor& colour) {
    QPen pen(colour, 1.0);
    pen.setCapStyle(Qt::SquareCap);
    pen.setJoinStyle(Qt::MiterJoin);
    return pen;
}

// A filled box covering units left … right − 1, top … bottom − 1, with an outline.
void Box(QPainter& p, int left, int top, int right, int bottom, const QColor& fill,
         const QColor& outline) {
    p.fillRect(QRectF(left, top, right - left, bottom - top), fill);
    p.setPen(UnitPen(outline));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(left + 0.5, top + 0.5, right - left - 1, bottom - top - 1));
}

void Fill(QPainter& p, int left, int top, int right, int bottom, const QColor& fill) {
    p.fillRect(QRectF(left, top, right - left, bottom - top), fill);
}

// The axes of the three graph images: the Y axis on unit 1, the X axis on unit 14.
void GraphAxes(QPainter& p) {
    Fill(p, 1, 1, 2, 15, kBlack);
    Fill(p, 1, 14, 15, 15, kBlack);
}

void Curve(QPainter& p, const QColor& colour, double (*f)(double), double x0, double x1) {
    QPainterPath path;
    const int steps = 24;
    for (int i = 0; i <= steps; ++i) {
        const double x = x0 + (x1 - x0) * i / steps;
        if (i == 0) {
            path.moveTo(x, f(x));
        } else {
            path.lineTo(x, f(x));
        }
    }
    QPen pen(colour, 1.2);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    p.setRenderHint(QPainter::Antialiasing, false);
}

// Parameters: a sheet with three sliders.
void DrawParameters(QPainter& p) {
    Box(p, 1, 1, 15, 15, kWhite, kBlack);
    const int rows[] = {4, 8, 12};
    const int knobs[] = {9, 5, 11};
    for (int i = 0; i < 3; ++i) {
        Fill(p, 3, rows[i], 13, rows[i] + 1, kGray);
        Box(p, knobs[i] - 1, rows[i] - 1, knobs[i] + 2, rows[i] + 2, kBlue, kNavy);
    }
}

// Open: a yellow folder with its flap opened forward.
void DrawOpen(QPainter& p) {
    Box(p, 1, 3, 7, 6, kOlive, kBlack);  // the tab
    Box(p, 1, 5, 13, 14, kOlive, kBlack);
    QPainterPath flap;
    flap.moveTo(3.5, 8.5);
    flap.lineTo(15.5, 8.5);
    flap.lineTo(13.5, 13.5);
    flap.lineTo(1.5, 13.5);
    flap.closeSubpath();
    p.setPen(UnitPen(kBlack));
    p.setBrush(kYellow);
    p.drawPath(flap);
}

// Save: a floppy disk with its shutter and label.
void DrawSave(QPainter& p) {
    Box(p, 1, 1, 15, 15, kNavy, kBlack);
    Box(p, 4, 1, 12, 6, kSilver, kBlack);
    Fill(p, 9, 2, 11, 5, kNavy);  // the shutter's window
    Box(p, 3, 8, 13, 15, kWhite, kBlack);
    Fill(p, 5, 10, 11, 11, kGray);
    Fill(p, 5, 12, 11, 13, kGray);
}

// Phase trajectories: four particles' phases converging into a bunch and crossing.
void DrawGraphPhase(QPainter& p) {
    GraphAxes(p);
    Curve(
        p, kBlue, [](double x) { return 2.5 + (x - 2) * 0.45; }, 2.5, 14.5);
    Curve(
        p, kRed, [](double x) { return 5.5 + (x - 2) * 0.18; }, 2.5, 14.5);
    Curve(
        p, kGreen, [](double x) { return 8.5 - (x - 2) * 0.08; }, 2.5, 14.5);
    Curve(
        p, kMagenta, [](double x) { return 11.5 - (x - 2) * 0.35; }, 2.5, 14.5);
}

// Velocity distribution: the particles' velocities along a modulated wave.
void DrawGraphVelocity(QPainter& p) {
    GraphAxes(p);
    // Two rows of particles, the velocities spreading apart along the tube.
    const int fast[] = {7, 6, 6, 5, 5, 4, 4, 3, 3, 3, 2, 2};
    const int slow[] = {8, 9, 9, 10, 10, 11, 11, 12, 12, 12, 13, 13};
    for (int i = 0; i < 12; ++i) {
        Fill(p, 3 + i, fast[i], 4 + i, fast[i] + 1, kRed);
        Fill(p, 3 + i, slow[i] - 1, 4 + i, slow[i], kBlue);
    }
}

// Harmonics: three harmonic amplitudes rising and falling along the tube.
void DrawGraphHarmonics(QPainter& p) {
    GraphAxes(p);
    Curve(
        p, kBlue, [](double x) { return 12.5 - 9.0 * std::sin((x - 2) / 12.5 * 3.0); }, 2.5, 14.5);
    Curve(
        p, kRed, [](double x) { return 12.5 - 6.0 * std::sin((x - 2) / 12.5 * 4.2); }, 2.5, 14.5);
    Curve(
        p, kGreen, [](double x) { return 12.5 - 4.0 * std::sin((x - 2) / 12.5 * 5.6); }, 2.5, 14.5);
}

// Frequency response: a resonance peak in red over a shaded band.
void DrawGraphFrequency(QPainter& p) {
    GraphAxes(p);
    Fill(p, 6, 2, 10, 14, QColor(215, 232, 255));
    Curve(
        p, kRed, [](double x) { return 13.5 - 10.0 / (1.0 + 0.35 * (x - 8) * (x - 8)); }, 2.5,
        14.5);
}

// About: a blue disc with a white "i".
void DrawAbout(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(kNavy, 1.0));
    p.setBrush(kBlue);
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    p.setRenderHint(QPainter::Antialiasing, false);
    Fill(p, 7, 4, 9, 6, kWhite);
    Fill(p, 7, 7, 9, 12, kWhite);
    Fill(p, 6, 7, 7, 8, kWhite);
    Fill(p, 6, 11, 10, 12, kWhite);
}

// Exit: an open door and an arrow leaving through it.
void DrawExit(QPainter& p) {
    Box(p, 2, 1, 10, 15, kSilver, kBlack);  // the frame
    QPainterPath door;                      // the door leaf, swung open
    door.moveTo(2.5, 1.5);
    door.lineTo(6.5, 3.5);
    door.lineTo(6.5, 15.5);
    door.lineTo(2.5, 14.5);
    door.closeSubpath();
    p.setPen(UnitPen(kBlack));
    p.setBrush(kMaroon);
    p.drawPath(door);
    Fill(p, 5, 8, 6, 10, kYellow);  // the handle
    QPainterPath arrow;
    arrow.moveTo(8, 7);
    arrow.lineTo(12, 7);
    arrow.lineTo(12, 4.5);
    arrow.lineTo(15.5, 8.5);
    arrow.lineTo(12, 12.5);
    arrow.lineTo(12, 10);
    arrow.lineTo(8, 10);
    arrow.closeSubpath();
    p.setPen(UnitPen(kGreen));
    p.setBrush(kLime);
    p.drawPath(arrow);
}

// The application icon, small: the electron gun, a drift tube through two
// cavities, the collector, and a bunch of the beam.
void DrawAppSmall(QPainter& p) {
    Box(p, 0, 5, 3, 11, kGray, kBlack);     // the gun
    Box(p, 2, 6, 13, 10, kSilver, kBlack);  // the drift tube
    Box(p, 4, 2, 7, 14, kMaroon, kBlack);   // input cavity
    Box(p, 9, 2, 12, 14, kMaroon, kBlack);  // output cavity
    Box(p, 12, 4, 16, 12, kGray, kBlack);   // the collector
    Fill(p, 3, 7, 12, 9, kTeal);            // the beam
    Fill(p, 7, 7, 9, 9, kBlue);             // a bunch
}

// The application icon, large: the gun on the left, three cavities along the
// drift tube, the collector on the right, and the beam gathering into bunches
// on its way.
void DrawAppLarge(QPainter& p) {
    QPainterPath gun;  // a cone narrowing towards the tube
    gun.moveTo(0.5, 8.5);
    gun.lineTo(4.5, 8.5);
    gun.lineTo(6.5, 13.5);
    gun.lineTo(6.5, 18.5);
    gun.lineTo(4.5, 23.5);
    gun.lineTo(0.5, 23.5);
    gun.closeSubpath();
    p.setPen(UnitPen(kBlack));
    p.setBrush(kGray);
    p.drawPath(gun);
    Box(p, 6, 12, 26, 20, kSilver, kBlack);  // the drift tube
    Fill(p, 7, 13, 25, 14, kWhite);          // its highlight
    const int cavities[] = {8, 14, 20};
    for (int x : cavities) {
        Box(p, x, 5, x + 4, 27, kMaroon, kBlack);
        Fill(p, x + 1, 6, x + 2, 26, kRed);  // the copper's light side
    }
    Box(p, 25, 7, 32, 25, kGray, kBlack);  // the collector
    Fill(p, 26, 8, 27, 24, kSilver);
    Fill(p, 6, 15, 26, 17, kTeal);  // the beam
    const int bunches[] = {13, 19, 25};
    for (int i = 0; i < 3; ++i) {
        Fill(p, bunches[i] - 1 - i / 2, 14, bunches[i], 18, kBlue);
    }
}

class CArtIconEngine final : public QIconEngine {
public:
    CArtIconEngine(DrawFn small, DrawFn large) : m_small(small), m_large(large) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap pm = pixmap(rect.size() * dpr, mode, state);
        pm.setDevicePixelRatio(dpr);
        painter->drawPixmap(rect, pm);
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        if (!size.isEmpty()) {
            QPainter p(&image);
            const bool useLarge = m_large && size.width() >= 24 && size.height() >= 24;
            const double grid = useLarge ? 32.0 : 16.0;
            p.scale(size.width() / grid, size.height() / grid);
            (useLarge ? m_large : m_small)(p);
        }
        if (mode == QIcon::Disabled) {
            MakeDisabled(image);
        }
        return QPixmap::fromImage(std::move(image));
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        QList<QSize> sizes{QSize(16, 16)};
        if (m_large) {
            sizes.append(QSize(32, 32));
        }
        return sizes;
    }

    QIconEngine* clone() const override { return new CArtIconEngine(m_small, m_large); }
    QString key() const override { return QStringLiteral("klystron-art"); }

private:
    // Grey and light, as disabled toolbar images look.
    static void MakeDisabled(QImage& image) {
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                const int a = qAlpha(line[x]);
                const int g = (qGray(line[x]) + 2 * a) / 3;
                line[x] = qRgba(g, g, g, a);
            }
        }
    }

    DrawFn m_small;
    DrawFn m_large;
};

constexpr DrawFn kCommandArt[] = {DrawParameters, DrawOpen, DrawSave, DrawAbout, DrawExit};

// The graph kinds' images by the names their table entries give.
struct CNamedArt {
    std::string_view m_name;
    DrawFn m_draw;
};
constexpr CNamedArt kGraphArt[] = {
    {"graph-phase", DrawGraphPhase},
    {"graph-velocity", DrawGraphVelocity},
    {"graph-harmonics", DrawGraphHarmonics},
    {"graph-frequency", DrawGraphFrequency},
};

}  // namespace

QIcon GraphKindIcon(std::string_view name) {
    for (const CNamedArt& art : kGraphArt) {
        if (art.m_name == name)
            return QIcon(new CArtIconEngine(art.m_draw, nullptr));
    }
    return QIcon();
}

QIcon ToolBarIcon(int nImage) {
    if (nImage < 0 || nImage >= IMG_COUNT) {
        return QIcon();
    }
    if (nImage >= IMG_GRAPH_FIRST && nImage < IMG_ABOUT) {
        return GraphKindIcon(GraphKinds()[size_t(nImage - IMG_GRAPH_FIRST)].m_command.m_szIcon);
    }
    const int nCommand = nImage < IMG_GRAPH_FIRST ? nImage : nImage - GRAPH_KIND_COUNT;
    return QIcon(new CArtIconEngine(kCommandArt[nCommand], nullptr));
}

QIcon ApplicationIcon() {
    return QIcon(new CArtIconEngine(DrawAppSmall, DrawAppLarge));
}

QIcon LoadIconResource(std::string_view name) {
    if (name == "IDR_MAINFRAME") {
        return ApplicationIcon();
    }
    return QIcon();
}
