// The graph window under the pointer, with real widgets: the readout against
// the stored results at known pixels, zoom by a dragged rectangle and by the
// wheel, the whole graph again by a double click and by Home, and the picture
// at a device pixel ratio of 2.  The same tests run again with the screen at
// scale factor 2 (QT_SCALE_FACTOR=2).

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "graphs/AxisLayout.h"
#include "graphs/GraphView.h"
#include "graphs/RasterImage.h"
#include "graphs/qt/GraphBox.h"
#include "graphs/qt/GraphRangesDlg.h"
#include "graphs/qt/QtRasterSurface.h"
#include "model/CalcParams.h"
#include "model/Calculation.h"

namespace {

using ::testing::HasSubstr;

class GraphBoxPointer : public testing::Test {
protected:
    void SetUp() override {
        SetDefaultParams(m_params);
        m_box.setFrameStyle(QFrame::Panel | QFrame::Sunken);
        m_box.resize(602, 416);  // 600 × 414 inside the edge
        m_box.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_box));
        QObject::connect(&m_box, &CGraphBox::ReadoutChanged,
                         [this](const QString& text) { m_readouts.push_back(text); });
        RunCalculation(m_params, m_results, m_progress, GRAPH_HARMONICS, m_box);
        ASSERT_EQ(m_box.PictureSize(), QSize(600, 414));
    }

    struct CNullProgress final : IProgressSink {
        void SetRange(int32_t, int32_t) override {}
        void SetPos(int32_t) override {}
        void SetStatusText(std::string_view) override {}
    };

    void Show(GraphKind kind) {
        m_box.SetResultsView(MakeResultsView(m_params, m_results, kind));
        m_box.repaint();
    }
    // The widget position of a picture pixel.
    QPoint At(double x, double y) const {
        return QPoint(static_cast<int>(x), static_cast<int>(y)) + m_box.contentsRect().topLeft();
    }
    // The picture as it is on the screen, at one pixel per logical pixel.
    QImage Screen() {
        m_box.repaint();
        QImage image(m_box.size(), QImage::Format_RGB32);
        image.setDevicePixelRatio(1);
        m_box.render(&image);
        return image.copy(m_box.contentsRect());
    }
    QImage Exported() const {
        CRasterImage image;
        EXPECT_TRUE(m_box.RenderPicture(image));
        return AsQImage(image).copy();
    }
    CPictureGeometry Geometry() const {
        CPictureGeometry g;
        g.m_nWidth = 600;
        g.m_nHeight = 414;
        g.m_ranges = m_box.ShownRanges();
        return g;
    }
    // The pointer moved to a widget position, delivered as it is given.
    void Hover(QPoint at) {
        QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(m_box.mapToGlobal(at)),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&m_box, &move);
    }
    QString Readout() const { return m_readouts.empty() ? QString() : m_readouts.back(); }
    void Wheel(QPoint at, int delta) {
        QWheelEvent wheel(QPointF(at), QPointF(m_box.mapToGlobal(at)), QPoint(), QPoint(0, delta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&m_box, &wheel);
    }

    CCalcParams m_params;
    CCalcResults m_results;
    CNullProgress m_progress;
    CGraphBox m_box;
    std::vector<QString> m_readouts;
};

TEST_F(GraphBoxPointer, ReadoutGivesTheStoredValuesAtTheirPixels) {
    const CResultsView view = m_box.View();
    const CColumnMap mapX(600, 0, view.m_fZEnd);
    const CRowMap mapH(414, 0, 2);  // the harmonics are drawn over twice the axis range
    const struct { int32_t row, harmonic; } samples[] = {{5, 0}, {17, 1}, {28, 2}, {12, 2}};
    for (const auto& s : samples) {
        SCOPED_TRACE(s.row);
        const float value = view.m_ppfHarmonic[s.row][s.harmonic];
        const int32_t x = mapX(view.m_pfZ[s.row]), y = mapH(value);
        Hover(At(x, y));
        const std::string text = Readout().toStdString();
        char expected[80];
        std::snprintf(expected, sizeof expected, "In/Io: I%d = %.4f", s.harmonic + 1, value);
        EXPECT_THAT(text, HasSubstr(expected));
        std::snprintf(expected, sizeof expected, "Квых = %.4f  In/Io: ",
                      view.m_pfOutputFactor[s.row]);
        EXPECT_THAT(text, HasSubstr(expected));
        // z and the axis value of the pixel itself.
        std::snprintf(expected, sizeof expected, "z = %.2f  I/Io = %.3f", Geometry().ValueX(x),
                      Geometry().ValueY(y));
        EXPECT_THAT(text, testing::StartsWith(expected));
        // The right axis reads the curve's stored value at its pixel, within a pixel.
        const double perPixel = 2 * (Geometry().ValueY(y) - Geometry().ValueY(y + 1));
        EXPECT_NEAR(2 * Geometry().ValueY(y), value, perPixel);
    }
    // A swatch names its harmonic.
    const CSwatchRect swatch = HarmonicSwatch(view, 600, 414, 1, 2);
    Hover(At(swatch.m_nLeft + 2, swatch.m_nTop + 2));
    EXPECT_EQ(Readout(), QString("Гармоника 3, ось In/Io"));
    // Off the plot and out of the window: no readout.
    Hover(At(20, 20));
    EXPECT_EQ(Readout(), QString());
    Hover(At(300, 200));
    EXPECT_NE(Readout(), QString());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&m_box, &leave);
    EXPECT_EQ(Readout(), QString());

    // The phase graph: z and the phase under the pointer, given as soon as the
    // graph changes under a pointer that stays.
    Hover(At(250, 100));
    Show(GRAPH_PHASE);
    char phase[80];
    std::snprintf(phase, sizeof phase, "z = %.2f  Ф = %.2f рад", Geometry().ValueX(250),
                  Geometry().ValueY(100));
    EXPECT_EQ(Readout(), QString::fromUtf8(phase));
}

TEST_F(GraphBoxPointer, DragZoomsIntoTheRectangleAndTheExportShowsIt) {
    const QImage whole = Screen();
    const CPictureGeometry before = Geometry();
    QTest::mousePress(&m_box, Qt::LeftButton, Qt::NoModifier, At(150, 100));
    QTest::mouseMove(&m_box, At(250, 200));
    QTest::mouseMove(&m_box, At(350, 300));
    QTest::mouseRelease(&m_box, Qt::LeftButton, Qt::NoModifier, At(350, 300));
    ASSERT_TRUE(m_box.IsZoomed());
    const CGraphRanges r = m_box.ShownRanges();
    EXPECT_DOUBLE_EQ(r.m_dXMin, before.ValueX(150));
    EXPECT_DOUBLE_EQ(r.m_dXMax, before.ValueX(350));
    EXPECT_DOUBLE_EQ(r.m_dYMin, before.ValueY(300));
    EXPECT_DOUBLE_EQ(r.m_dYMax, before.ValueY(100));
    const QImage zoomed = Screen();
    EXPECT_NE(zoomed, whole);
    EXPECT_EQ(Exported(), zoomed);
    // The bitmap file holds the zoomed picture too.
    QTemporaryDir dir;
    const QString path = dir.filePath("zoomed.bmp");
    m_box.ExportBitmap(path);
    QImage file;
    ASSERT_TRUE(file.load(path, "BMP"));
    EXPECT_EQ(file.convertToFormat(QImage::Format_RGB32), zoomed);
    // A click without a drag changes nothing.
    QTest::mouseClick(&m_box, Qt::LeftButton, Qt::NoModifier, At(300, 200));
    EXPECT_EQ(m_box.ShownRanges(), r);
}

TEST_F(GraphBoxPointer, WheelZoomsAboutThePointerAndOutToTheWholeGraph) {
    const QImage whole = Screen();
    const CPictureGeometry before = Geometry();
    const QPoint at = At(200, 150);
    Wheel(at, 120);
    ASSERT_TRUE(m_box.IsZoomed());
    const CPictureGeometry after = Geometry();
    EXPECT_NEAR(after.ValueX(200), before.ValueX(200), 1e-9);
    EXPECT_NEAR(after.ValueY(150), before.ValueY(150), 1e-9);
    EXPECT_NEAR(after.m_ranges.m_dXMax - after.m_ranges.m_dXMin,
                0.8 * (before.m_ranges.m_dXMax - before.m_ranges.m_dXMin), 1e-9);
    EXPECT_NE(Screen(), whole);
    for (int k = 0; k < 5; ++k) {
        Wheel(at, -120);
    }
    EXPECT_FALSE(m_box.IsZoomed());
    EXPECT_EQ(Screen(), whole);
}

TEST_F(GraphBoxPointer, DoubleClickAndHomeShowTheWholeGraphExactly) {
    const QImage whole = Screen();
    const auto zoomIn = [this] {
        QTest::mousePress(&m_box, Qt::LeftButton, Qt::NoModifier, At(120, 80));
        QTest::mouseMove(&m_box, At(300, 250));
        QTest::mouseRelease(&m_box, Qt::LeftButton, Qt::NoModifier, At(300, 250));
        ASSERT_TRUE(m_box.IsZoomed());
    };
    zoomIn();
    QTest::mouseDClick(&m_box, Qt::LeftButton, Qt::NoModifier, At(200, 200));
    EXPECT_FALSE(m_box.IsZoomed());
    EXPECT_EQ(Screen(), whole);

    zoomIn();
    m_box.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&m_box));
    QTest::keyClick(&m_box, Qt::Key_Home);
    EXPECT_FALSE(m_box.IsZoomed());
    EXPECT_EQ(Screen(), whole);
}

TEST_F(GraphBoxPointer, ZoomKeepsZAcrossGraphKindsAndNothingMovesWhileHeld) {
    QTest::mousePress(&m_box, Qt::LeftButton, Qt::NoModifier, At(150, 100));
    QTest::mouseMove(&m_box, At(350, 300));
    QTest::mouseRelease(&m_box, Qt::LeftButton, Qt::NoModifier, At(350, 300));
    const CGraphRanges r = m_box.ShownRanges();
    Show(GRAPH_PHASE);
    const CGraphRanges phase = m_box.ShownRanges();
    EXPECT_EQ(phase.m_dXMin, r.m_dXMin);
    EXPECT_EQ(phase.m_dXMax, r.m_dXMax);
    EXPECT_EQ(phase.m_dYMin, 0);
    EXPECT_EQ(phase.m_dYMax, 6.28);
    // While a run holds the picture the arrays may be gone: no readout, no zoom.
    m_box.HoldPicture();
    FreeResults(m_results);
    QTest::mouseMove(&m_box, At(300, 200));
    Wheel(At(300, 200), 120);
    QTest::mouseDClick(&m_box, Qt::LeftButton, Qt::NoModifier, At(300, 200));
    EXPECT_EQ(Readout(), QString());
    EXPECT_EQ(m_box.ShownRanges(), phase);
}

TEST_F(GraphBoxPointer, NewResultsShowTheWholeGraphAndStartTheHistoryAfresh) {
    const auto drag = [this](QPoint from, QPoint to) {
        QTest::mousePress(&m_box, Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(&m_box, to);
        QTest::mouseRelease(&m_box, Qt::LeftButton, Qt::NoModifier, to);
    };
    drag(At(150, 100), At(350, 300));
    ASSERT_TRUE(m_box.IsZoomed());
    EXPECT_TRUE(m_box.HomeAction()->isEnabled());
    EXPECT_TRUE(m_box.BackAction()->isEnabled());
    // A run of another set: held, then handed over.
    m_box.HoldPicture();
    EXPECT_FALSE(m_box.HomeAction()->isEnabled());
    EXPECT_FALSE(m_box.BackAction()->isEnabled());
    m_params.m_adLength[0] = 2.5;
    RunCalculation(m_params, m_results, m_progress, GRAPH_HARMONICS, m_box);
    EXPECT_FALSE(m_box.IsZoomed());
    EXPECT_EQ(m_box.ShownRanges(), WholeRanges(m_box.View()));
    EXPECT_FALSE(m_box.CanZoomBack());
    EXPECT_FALSE(m_box.HomeAction()->isEnabled());
    CRasterImage plain;
    ASSERT_TRUE(RenderGraphImage(m_box.View(), 600, 414, CQtTextMetrics(), &plain));
    EXPECT_EQ(Exported(), AsQImage(plain));
}

TEST_F(GraphBoxPointer, BackAndForwardWalkTheZoomsAndPanIsOneStep) {
    const auto drag = [this](Qt::MouseButton button, Qt::KeyboardModifiers keys, QPoint from,
                             QPoint to) {
        QTest::mousePress(&m_box, button, keys, from);
        QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(m_box.mapToGlobal(to)), button,
                         button, keys);
        QApplication::sendEvent(&m_box, &move);
        QTest::mouseRelease(&m_box, button, keys, to);
    };
    const CGraphRanges whole = m_box.ShownRanges();
    drag(Qt::LeftButton, Qt::NoModifier, At(100, 80), At(400, 300));
    const CGraphRanges first = m_box.ShownRanges();
    drag(Qt::LeftButton, Qt::NoModifier, At(200, 150), At(300, 250));
    const CGraphRanges second = m_box.ShownRanges();
    ASSERT_FALSE(first == second);
    // The middle button pans: the value under the pointer follows it.
    const CPictureGeometry before = Geometry();
    drag(Qt::MiddleButton, Qt::NoModifier, At(300, 200), At(260, 230));
    const CGraphRanges panned = m_box.ShownRanges();
    EXPECT_NEAR(Geometry().ValueX(260), before.ValueX(300), 1e-9);
    EXPECT_NEAR(Geometry().ValueY(230), before.ValueY(200), 1e-9);
    EXPECT_NEAR(panned.m_dXMax - panned.m_dXMin, second.m_dXMax - second.m_dXMin, 1e-9);
    // Shift with the left button pans too, and zooms nothing.
    drag(Qt::LeftButton, Qt::ShiftModifier, At(300, 200), At(320, 200));
    const CGraphRanges shifted = m_box.ShownRanges();
    EXPECT_NEAR(shifted.m_dXMax - shifted.m_dXMin, panned.m_dXMax - panned.m_dXMin, 1e-9);
    EXPECT_LT(shifted.m_dXMin, panned.m_dXMin);
    EXPECT_EQ(shifted.m_dYMin, panned.m_dYMin);
    // Back through every step to the whole graph, and forward again.
    const CGraphRanges steps[] = {whole, first, second, panned, shifted};
    for (int k = 3; k >= 0; --k) {
        ASSERT_TRUE(m_box.BackAction()->isEnabled()) << k;
        m_box.BackAction()->trigger();
        EXPECT_EQ(m_box.ShownRanges(), steps[k]) << k;
    }
    EXPECT_FALSE(m_box.IsZoomed());
    EXPECT_FALSE(m_box.BackAction()->isEnabled());
    m_box.ForwardAction()->trigger();
    m_box.ForwardAction()->trigger();
    EXPECT_EQ(m_box.ShownRanges(), second);
    // A new zoom from there drops the steps ahead; Home is a step of its own.
    drag(Qt::LeftButton, Qt::NoModifier, At(100, 100), At(200, 200));
    EXPECT_FALSE(m_box.ForwardAction()->isEnabled());
    const CGraphRanges third = m_box.ShownRanges();
    m_box.HomeAction()->trigger();
    EXPECT_FALSE(m_box.IsZoomed());
    m_box.BackAction()->trigger();
    EXPECT_EQ(m_box.ShownRanges(), third);
}

TEST_F(GraphBoxPointer, TypedRangesAreShownAndARefusedFieldIsSelected) {
    // The dialog is answered as a user would: a wrong field first, then a right one.
    int step = 0;
    QString message;
    QTimer answer;
    answer.setInterval(20);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            message = box->text();
            box->accept();
            return;
        }
        auto* dialog = qobject_cast<CGraphRangesDlg*>(modal);
        if (dialog == nullptr) {
            return;
        }
        if (step == 0) {
            // It opens on the first range, selected, so that typing replaces it.
            EXPECT_EQ(dialog->focusWidget(), dialog->Field(0));
            EXPECT_EQ(dialog->Field(0)->selectedText(), dialog->Field(0)->text());
            EXPECT_EQ(dialog->Field(1)->text(), QString::number(m_box.ShownRanges().m_dXMax));
            dialog->Field(0)->setText("1,5");
            dialog->Field(1)->setText("abc");
            dialog->Field(2)->setText("0.1");
            dialog->Field(3)->setText("0.6");
            ++step;
            QTimer::singleShot(0, dialog, &QDialog::accept);
        } else if (step == 1 && !message.isEmpty()) {
            EXPECT_EQ(message, QString("Поле «z до»: введите число"));
            EXPECT_TRUE(dialog->Field(1)->hasSelectedText());
            EXPECT_EQ(dialog->Field(1)->selectedText(), QString("abc"));
            dialog->Field(1)->setText("3");
            ++step;
            // Enter confirms the ranges typed even with the focus on "Весь
            // график", which would otherwise put back the whole graph's.
            for (auto* button : dialog->findChildren<QPushButton*>()) {
                if (button->text() == QStringLiteral("Весь график")) {
                    button->setFocus();
                    QTest::keyClick(button, Qt::Key_Return);
                }
            }
            if (dialog->isVisible()) {
                ADD_FAILURE() << "Enter did not confirm the dialog";
                dialog->accept();
            }
        }
    });
    answer.start();
    m_box.RangesAction()->trigger();
    EXPECT_EQ(step, 2);
    EXPECT_EQ(m_box.ShownRanges(), (CGraphRanges{1.5, 3, 0.1, 0.6}));
    EXPECT_TRUE(m_box.BackAction()->isEnabled());
}

TEST_F(GraphBoxPointer, CopyPutsThePictureAndTheRowsShownOnTheClipboard) {
    QTest::mousePress(&m_box, Qt::LeftButton, Qt::NoModifier, At(150, 100));
    QTest::mouseMove(&m_box, At(350, 300));
    QTest::mouseRelease(&m_box, Qt::LeftButton, Qt::NoModifier, At(350, 300));
    const CGraphRanges shown = m_box.ShownRanges();
    m_box.CopyAction()->trigger();
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    ASSERT_TRUE(data->hasImage());
    EXPECT_EQ(qvariant_cast<QImage>(data->imageData()).convertToFormat(QImage::Format_RGB32),
              Exported());
    const QStringList lines = data->text().split('\n', Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 2);
    const QStringList header = lines[0].split(',');
    EXPECT_EQ(header.mid(0, 6), (QStringList{"row", "z", "output_factor", "I1", "I2", "I3"}));
    EXPECT_EQ(header.size(), 3 + 3 + 2 * 48);
    // Exactly the rows whose z is shown, each value the stored float.
    const CResultsView view = m_box.View();
    std::vector<int> expected;
    for (int row = 0; row < view.m_nRows; ++row) {
        if (view.m_pfZ[row] >= shown.m_dXMin && view.m_pfZ[row] <= shown.m_dXMax) {
            expected.push_back(row);
        }
    }
    ASSERT_FALSE(expected.empty());
    ASSERT_LT(expected.size(), size_t(view.m_nRows));
    ASSERT_EQ(lines.size() - 1, qsizetype(expected.size()));
    for (size_t k = 0; k < expected.size(); ++k) {
        const QStringList cells = lines[qsizetype(k) + 1].split(',');
        const int row = expected[k];
        ASSERT_EQ(cells.size(), header.size());
        EXPECT_EQ(cells[0].toInt(), row);
        EXPECT_EQ(cells[1].toFloat(), view.m_pfZ[row]);
        EXPECT_EQ(cells[2].toFloat(), view.m_pfOutputFactor[row]);
        EXPECT_EQ(cells[5].toFloat(), view.m_ppfHarmonic[row][2]);
        EXPECT_EQ(cells[6 + 47].toFloat(), view.m_ppfPhase[row][47]);
        EXPECT_EQ(cells[6 + 48].toFloat(), view.m_ppfVelocity[row][0]);
    }
}

// The picture at a device pixel ratio of 2: the screen's own grab when the
// screen has that scale, else the window rendered into such an image.
QImage DeviceGrab(CGraphBox& box) {
    QImage image;
    if (box.devicePixelRatioF() == 2) {
        image = box.grab().toImage();
    } else {
        image = QImage(box.size() * 2, QImage::Format_RGB32);
        image.setDevicePixelRatio(2);
        box.render(&image);
    }
    const QRect c = box.contentsRect();
    image.setDevicePixelRatio(1);
    return image.copy(QRect(c.topLeft() * 2, c.size() * 2)).convertToFormat(QImage::Format_RGB32);
}

TEST_F(GraphBoxPointer, AtPixelRatioTwoThePictureIsDrawnAtTheDevicePixels) {
    for (const GraphKind kind : {GRAPH_HARMONICS, GRAPH_PHASE}) {
        SCOPED_TRACE(kind);
        Show(kind);
        const QImage crisp = DeviceGrab(m_box);
        ASSERT_EQ(crisp.size(), QSize(1200, 828));
        // Exactly the picture drawn at scale 2 with the font at twice its size.
        CRasterImage twice;
        CGraphOptions options;
        options.m_dScale = 2;
        const CQtTextMetrics metrics(QGuiApplication::font(), 2);
        ASSERT_TRUE(RenderGraphImage(m_box.View(), 1200, 828, metrics, &twice, options));
        EXPECT_EQ(crisp, AsQImage(twice));
        // Sharper than the plain picture doubled: a doubled picture is made of
        // uniform 2 × 2 blocks; the texts and slanted lines here are not.
        const QImage plain = Exported();
        const QImage doubled = plain.scaled(1200, 828);
        int64_t mixedCrisp = 0, mixedDoubled = 0;
        for (int y = 0; y < 828; y += 2) {
            for (int x = 0; x < 1200; x += 2) {
                const auto mixed = [&](const QImage& im) {
                    const QRgb p = im.pixel(x, y);
                    return im.pixel(x + 1, y) != p || im.pixel(x, y + 1) != p ||
                           im.pixel(x + 1, y + 1) != p;
                };
                mixedCrisp += mixed(crisp);
                mixedDoubled += mixed(doubled);
            }
        }
        EXPECT_EQ(mixedDoubled, 0);
        EXPECT_GT(mixedCrisp, 2000);
        // The same geometry: the axis lines at twice their place.
        EXPECT_EQ(crisp.pixel(100, 400), qRgb(0, 0, 0));
        EXPECT_EQ(crisp.pixel(101, 400), qRgb(0, 0, 0));
        EXPECT_EQ(crisp.pixel(99, 400), qRgb(255, 255, 255));
        // Exports keep one pixel per logical pixel: the picture of scale 1.
        QTemporaryDir dir;
        const QString path = dir.filePath("graph.bmp");
        m_box.ExportBitmap(path);
        EXPECT_EQ(std::filesystem::file_size(path.toStdString()), 54u + 1800u * 414u);
        QImage file;
        ASSERT_TRUE(file.load(path, "BMP"));
        CRasterImage one;
        ASSERT_TRUE(RenderGraphImage(m_box.View(), 600, 414, CQtTextMetrics(), &one));
        EXPECT_EQ(file.convertToFormat(QImage::Format_RGB32), AsQImage(one));
    }
}

}  // namespace
