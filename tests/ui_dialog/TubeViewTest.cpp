// A tube opened in the main window as an engineer reads it: the axes in SI
// units (a remembered view choice, greyed for a normalised set), and the
// frequency response of a tube whose cavities are given by their impedance,
// swept on the worker thread, with the −1 dB band where the closed form of a
// narrow cavity puts it.

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QMouseEvent>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>

#include <gtest/gtest.h>

#include "files/ParamFile.h"
#include "files/TubeFile.h"
#include "graphs/GraphRender.h"
#include "graphs/RasterImage.h"
#include "graphs/qt/GraphRangesDlg.h"
#include "graphs/qt/QtRasterSurface.h"
#include "model/NumberText.h"
#include "res/ResourceIds.h"
#include "tests/support/MainDlgTestAccess.h"
#include "tests/support/UiTestSupport.h"
#include "ui/FileCommands.h"
#include "ui/MainDlg.h"
#include "ui/TubeOpen.h"

namespace {

const QString kTwoCavity = QStringLiteral(KLYSTRON_EXAMPLES_DIR "/tubes/two_cavity.toml");

CTubeCavity Loaded(double position, double q, double qExt) {
    CTubeCavity cavity;
    cavity.m_dPosition = position;
    cavity.m_dGap = 0.001;
    cavity.m_bLoaded = true;
    cavity.m_dROverQ = 100.0;
    cavity.m_dQ = q;
    cavity.m_dQExt = qExt;
    cavity.m_dResonance = 3.0e9;
    return cavity;
}

// A broad input cavity (Q 20) and a narrow output (Q 2000): near 3 GHz the
// small-signal gain is the output's Lorentzian, whose −1 dB width is
// f0/Q·√(10^0.1 − 1).
CTube NarrowOutputTube() {
    CTube tube;
    tube.m_dFrequency = 3.0e9;
    tube.m_dBeamVoltage = 2000.0;
    tube.m_dBeamCurrent = 0.04;
    tube.m_dBeamRadius = 0.0008;
    tube.m_dTunnelRadius = 0.0012;
    tube.m_nParticles = 32;
    tube.m_nPoints = 30;
    CTubeCavity input = Loaded(0.0, 20.0, 40.0);
    input.m_dDrivePower = 1e-8;
    tube.m_cavities.push_back(input);
    CTubeCavity output = Loaded(0.03, 2000.0, 2500.0);
    output.m_bOutput = true;
    tube.m_cavities.push_back(output);
    return tube;
}

class TubeViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid() && m_config.isValid());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_config.path());
        m_dlg = Make(false);
    }
    std::unique_ptr<CMainDlg> Make(bool bRemember) {
        auto dlg = std::make_unique<CMainDlg>();
        dlg->SetFileDialogs(&m_dialogs);
        dlg->SetRemembering(bRemember);
        EXPECT_TRUE(dlg->Create());
        dlg->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
        return dlg;
    }
    void Open(CMainDlg& dlg, const QString& path, int nType) {
        m_dialogs.Answer(path, nType);
        QTest::mouseClick(qobject_cast<QPushButton*>(dlg.GetDlgItem(ID_OPEN)), Qt::LeftButton);
        ASSERT_TRUE(Inside(dlg).WaitForCalculation());
    }
    QAction* Action(CMainDlg& dlg, int32_t nId) { return Inside(dlg).Commands().Action(nId); }
    QString WriteTube(const CTube& tube, const char* name) {
        const QString path = m_dir.filePath(QString::fromUtf8(name));
        EXPECT_TRUE(WriteTubeFile(std::filesystem::path(path.toStdString()), tube));
        return path;
    }
    QString WriteDefaultSet() {
        const QString path = m_dir.filePath(QStringLiteral("set.lwf"));
        CCalcParams params;
        SetDefaultParams(params);
        EXPECT_TRUE(WriteParameterFile(std::filesystem::path(path.toStdString()), params));
        return path;
    }
    // The graph's readout with the pointer at a picture pixel.
    QString ReadoutAt(int32_t x, int32_t y) {
        CGraphBox& graph = Inside(m_dlg).Graph();
        QString readout;
        const auto connection = QObject::connect(&graph, &CGraphBox::ReadoutChanged,
                                                 [&readout](const QString& text) { readout = text; });
        const QPoint at = QPoint(x, y) + graph.contentsRect().topLeft();
        QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(graph.mapToGlobal(at)),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&graph, &move);
        QObject::disconnect(connection);
        return readout;
    }
    // The number after `label` in the text (NaN when not there).
    static double NumberAfter(const QString& text, const QString& label) {
        const qsizetype at = text.indexOf(label);
        if (at < 0)
            return NAN;
        // The full stop whatever the locale.
        const std::string rest = text.mid(at + label.size()).toStdString();
        double value = NAN;
        std::from_chars(rest.data(), rest.data() + rest.size(), value);
        return value;
    }

    QTemporaryDir m_dir;
    QTemporaryDir m_config;
    CScriptedFileDialogs m_dialogs;
    std::unique_ptr<CMainDlg> m_dlg;
    CBoxAnswerer m_boxes;
};

// The tube's 40 mA beam has its currents in milliamperes.
TEST_F(TubeViewTest, SIAxesGiveZInMetresAndTheHarmonicsInTheBeamCurrentsUnit) {
    Open(*m_dlg, kTwoCavity, 2);
    ASSERT_TRUE(m_boxes.Seen().empty());
    CTube tube;
    ASSERT_TRUE(ReadTubeFile(kTwoCavity.toStdString(), tube, nullptr));
    m_dlg->SendCommand(ID_GRAPH_HARMONICS);
    CGraphBox& graph = Inside(m_dlg).Graph();
    const QSize size = graph.PictureSize();
    const int32_t w = size.width(), h = size.height();
    // The pixel of the first harmonic's largest sample.
    const CResultsView normalised = graph.View();
    ASSERT_FALSE(normalised.m_units.m_bSI);
    int32_t peak = 0;
    for (int32_t i = 1; i < normalised.m_nRows; ++i) {
        if (normalised.m_ppfHarmonic[i][0] > normalised.m_ppfHarmonic[peak][0])
            peak = i;
    }
    const float i1 = normalised.m_ppfHarmonic[peak][0];
    const int32_t px = CColumnMap(w, 0, normalised.m_fZEnd)(normalised.m_pfZ[peak]);
    const int32_t py = CRowMap(h, 0, 2)(i1);
    const QString before = ReadoutAt(px, py);
    EXPECT_NEAR(NumberAfter(before, "In/Io: I1 = "), i1, 5e-5) << before.toStdString();

    Action(*m_dlg, ID_VIEW_SI)->trigger();
    EXPECT_TRUE(m_dlg->IsSIViewChosen());
    EXPECT_TRUE(Action(*m_dlg, ID_VIEW_SI)->isChecked());
    const CResultsView& si = graph.View();
    ASSERT_TRUE(si.m_units.m_bSI);
    // The z axis ends at the last gap, 0.035 m from the first.
    const double last = tube.m_cavities.back().m_dPosition - tube.m_cavities.front().m_dPosition;
    EXPECT_NEAR(si.m_fZEnd * si.m_units.m_dMetresPerZ / last, 1.0, 1e-6);
    const QString end = ReadoutAt(w - PLOT_MARGIN - 1, h / 2);
    EXPECT_TRUE(end.startsWith("z = ")) << end.toStdString();
    EXPECT_TRUE(end.contains(" м ")) << end.toStdString();
    const double metresPerPixel = last / (w - 2 * PLOT_MARGIN);
    EXPECT_NEAR(NumberAfter(end, "z = "), last, 1.5 * metresPerPixel) << end.toStdString();
    EXPECT_TRUE(end.contains("I/Io = ")) << end.toStdString();  // the output factor's axis
    // At the same pixel the first harmonic in milliamperes: I0 times its stored value.
    const QString after = ReadoutAt(px, py);
    EXPECT_NEAR(NumberAfter(after, "In: I1 = "), 1e3 * tube.m_dBeamCurrent * i1, 5e-3)
        << after.toStdString();
    EXPECT_TRUE(after.endsWith(" мА")) << after.toStdString();
    EXPECT_NEAR(NumberAfter(after, "z = "), normalised.m_pfZ[peak] * si.m_units.m_dMetresPerZ,
                1.5 * metresPerPixel);

    // The ranges dialog takes z in metres: its fields show them, and a range
    // typed in metres is shown.
    QString toField, toTip;
    QTimer answer;
    answer.setInterval(20);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<CGraphRangesDlg*>(QApplication::activeModalWidget());
        if (dialog == nullptr)
            return;
        toField = dialog->Field(1)->text();
        toTip = dialog->Field(1)->toolTip();
        dialog->Field(0)->setText("0.01");
        dialog->Field(1)->setText("0.02");
        dialog->accept();
    });
    answer.start();
    graph.EditRanges();
    answer.stop();
    EXPECT_EQ(toField.toDouble(), 0.035) << toField.toStdString();
    EXPECT_TRUE(toTip.endsWith(", м")) << toTip.toStdString();
    EXPECT_NEAR(graph.ShownRanges().m_dXMin * si.m_units.m_dMetresPerZ, 0.01, 1e-9);
    EXPECT_NEAR(graph.ShownRanges().m_dXMax * si.m_units.m_dMetresPerZ, 0.02, 1e-9);
    graph.ResetZoom();

    // The same curves on the same pixels, only the axes' numbers differ: the
    // picture's data area, but for the grid, is the normalised one's.
    CRasterImage siImage, plainImage;
    ASSERT_TRUE(graph.RenderPicture(siImage));
    m_dlg->SetSIView(false);
    ASSERT_TRUE(graph.RenderPicture(plainImage));
    const auto curvePixels = [](const CRasterImage& image, int32_t width, int32_t height) {
        int32_t count = 0;
        for (int32_t y = PLOT_MARGIN; y < height - PLOT_MARGIN; ++y) {
            for (int32_t x = PLOT_MARGIN + 1; x < width - PLOT_MARGIN; ++x) {
                const CRgb c = image.Pixel(x, y);
                count += c == HarmonicColour(0, 3) ? 1 : 0;
            }
        }
        return count;
    };
    EXPECT_GT(curvePixels(siImage, w, h), 100);
    EXPECT_EQ(curvePixels(siImage, w, h), curvePixels(plainImage, w, h));
}

// A tube's saved table and its copied rows have the SI columns of the batch
// program's --tube F --csv, whichever axes are shown: the same bytes for the
// whole table, a tube's run with its gaps' and output figures' columns too;
// a classic set opened after it has its normalised columns again.
TEST_F(TubeViewTest, ATubesTableAndCopiedRowsAreTheBatchProgramsCsvWithSIColumns) {
    const auto bytes = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    CGraphBox& graph = Inside(m_dlg).Graph();
    for (const char* name : {"two_cavity.toml", "three_cavity_loaded.toml"}) {
        SCOPED_TRACE(name);
        const QString tube = QStringLiteral(KLYSTRON_EXAMPLES_DIR "/tubes/") + name;
        Open(*m_dlg, tube, 2);
        ASSERT_TRUE(m_boxes.Seen().empty());
        m_dialogs.Answer(m_dir.filePath("window.csv"), SAVE_TYPE_TABLE);
        QTest::mouseClick(qobject_cast<QPushButton*>(m_dlg->GetDlgItem(ID_SAVE)), Qt::LeftButton);
        QProcess batch;
        batch.start(QStringLiteral(KLYSTRON_BATCH_PROGRAM),
                    {"--quiet", "--tube", tube, "--csv", m_dir.filePath("batch.csv")});
        ASSERT_TRUE(batch.waitForFinished(60000));
        ASSERT_EQ(batch.exitCode(), 0) << batch.readAllStandardError().toStdString();
        const QByteArray table = bytes(m_dir.filePath("window.csv"));
        EXPECT_TRUE(table.startsWith("row,z,z_m,output_factor,I1,I2,I3,I1_A,")) << table.left(80).toStdString();
        EXPECT_EQ(table, bytes(m_dir.filePath("batch.csv")));
        EXPECT_TRUE(m_boxes.Seen().empty());

        // Ctrl+C with the whole graph shown: the same text; zoomed in, the
        // header and the rows shown alone.
        for (const bool bSI : {false, true}) {
            m_dlg->SetSIView(bSI);
            graph.CopyToClipboard();
            EXPECT_EQ(QGuiApplication::clipboard()->text().toUtf8(), table) << "SI axes " << bSI;
        }
        const CResultsView& view = graph.View();
        const CGraphRanges& whole = graph.WholeGraphRanges();
        graph.ShowRanges({(double(view.m_pfZ[4]) + view.m_pfZ[5]) / 2,
                          (double(view.m_pfZ[9]) + view.m_pfZ[10]) / 2, whole.m_dYMin, whole.m_dYMax});
        graph.CopyToClipboard();
        const QList<QByteArray> lines = table.split('\n');
        const QByteArray expected = lines[0] + '\n' + lines[6] + '\n' + lines[7] + '\n' +
                                    lines[8] + '\n' + lines[9] + '\n' + lines[10] + '\n';
        EXPECT_EQ(QGuiApplication::clipboard()->text().toUtf8(), expected);
        graph.ResetZoom();
        m_dlg->SetSIView(false);
    }
    Open(*m_dlg, WriteDefaultSet(), 1);
    graph.CopyToClipboard();
    EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith("row,z,output_factor,I1,I2,I3,phase0,"));
}

TEST_F(TubeViewTest, TheViewChoiceIsRememberedAndGreyedForANormalisedSet) {
    m_dlg.reset();
    auto first = Make(true);
    EXPECT_FALSE(first->IsSIViewChosen());  // normalised unless chosen
    EXPECT_FALSE(Action(*first, ID_VIEW_SI)->isEnabled());
    EXPECT_FALSE(Action(*first, ID_VIEW_SI)->toolTip().isEmpty());
    Open(*first, kTwoCavity, 2);
    ASSERT_TRUE(Action(*first, ID_VIEW_SI)->isEnabled());
    EXPECT_FALSE(Action(*first, ID_VIEW_SI)->isChecked());
    Action(*first, ID_VIEW_SI)->trigger();
    ASSERT_TRUE(Inside(*first).Graph().View().m_units.m_bSI);
    first->close();
    first.reset();

    auto second = Make(true);
    EXPECT_TRUE(second->IsSIViewChosen());
    // The default set has only its normalised units: greyed, without the mark.
    EXPECT_FALSE(Action(*second, ID_VIEW_SI)->isEnabled());
    EXPECT_FALSE(Action(*second, ID_VIEW_SI)->isChecked());
    EXPECT_FALSE(Inside(*second).Graph().View().m_units.m_bSI);
    Open(*second, kTwoCavity, 2);
    EXPECT_TRUE(Action(*second, ID_VIEW_SI)->isChecked());
    EXPECT_TRUE(Inside(*second).Graph().View().m_units.m_bSI);
    // A parameter file: normalised again, the choice kept for the next tube.
    Open(*second, WriteDefaultSet(), 1);
    EXPECT_FALSE(Action(*second, ID_VIEW_SI)->isEnabled());
    EXPECT_FALSE(Inside(*second).Graph().View().m_units.m_bSI);
    EXPECT_TRUE(second->IsSIViewChosen());
    EXPECT_EQ(second->ResultsTube(), nullptr);
    // Undo brings the tube back with its results and its SI view.
    ASSERT_TRUE(second->Undo());
    ASSERT_NE(second->ResultsTube(), nullptr);
    EXPECT_TRUE(Inside(*second).Graph().View().m_units.m_bSI);
    EXPECT_TRUE(second->windowTitle().endsWith("two_cavity.toml"));
    second->SetSIView(false);
    second->close();
    second.reset();
    EXPECT_FALSE(Make(true)->IsSIViewChosen());
}

TEST_F(TubeViewTest, FrequencyResponseOfANarrowCavityShowsItsBandWhereTheClosedFormPutsIt) {
    // Greyed, saying why, without a tube and for a tube with given voltages.
    QAction* kind = Action(*m_dlg, ID_GRAPH_FREQUENCY);
    EXPECT_FALSE(kind->isEnabled());
    EXPECT_TRUE(kind->toolTip().contains("drive_power")) << kind->toolTip().toStdString();
    EXPECT_FALSE(Action(*m_dlg, ID_FREQUENCY_RANGE)->isEnabled());
    Open(*m_dlg, kTwoCavity, 2);
    EXPECT_FALSE(kind->isEnabled());

    const CTube tube = NarrowOutputTube();
    Open(*m_dlg, WriteTube(tube, "narrow.toml"), 2);
    ASSERT_TRUE(m_boxes.Seen().empty()) << m_boxes.Seen().front().m_text.toStdString();
    ASSERT_NE(m_dlg->ResultsTube(), nullptr);
    EXPECT_TRUE(kind->isEnabled());
    EXPECT_TRUE(Action(*m_dlg, ID_FREQUENCY_RANGE)->isEnabled());
    // The panel gives the run's figures with their units.
    const CTubeReport& report = m_dlg->ResultsReport();
    ASSERT_TRUE(report.m_bDriven && report.m_bOutput);
    const CTubePanel* panel = m_dlg->findChild<CTubePanel*>(QStringLiteral("tubePanel"));
    ASSERT_NE(panel, nullptr);
    const QString lines = panel->Text();
    for (const QString& expected :
         {QString::fromStdString(FormatPrintf("Усиление = %.6g дБ", report.m_dGainDb)),
          QString::fromStdString(
              FormatPrintf("Выходная мощность (в нагрузку) = %.6g Вт", report.m_dOutputPower)),
          QString::fromStdString(
              FormatPrintf("КПД электронный = %.6g", report.m_dElectronicEfficiency)),
          QStringLiteral("КПД контура = "), QStringLiteral("Мощность возбуждения = 1e-08 Вт")}) {
        EXPECT_TRUE(lines.contains(expected)) << expected.toStdString() << "\n"
                                              << lines.toStdString();
    }

    // The kind sweeps in the background, 101 points around the drive.
    m_dlg->SendCommand(ID_GRAPH_FREQUENCY);
    EXPECT_TRUE(m_dlg->IsCalculating());
    ASSERT_TRUE(Inside(m_dlg).WaitForCalculation());
    EXPECT_EQ(m_dlg->GraphKindShown(), GRAPH_FREQUENCY);
    ASSERT_EQ(m_dlg->Response().size(), size_t(DEFAULT_RESPONSE_POINTS));
    EXPECT_EQ(m_dlg->Response().front().m_dFrequency, 3.0e9 - 2 * 3.0e9 / 2000);
    EXPECT_EQ(m_dlg->Response().back().m_dFrequency, 3.0e9 + 2 * 3.0e9 / 2000);
    const CResponseFigures& figures = m_dlg->ResponseFigures();
    ASSERT_TRUE(figures.m_bValid);
    const double width = 3.0e9 / 2000 * std::sqrt(std::pow(10.0, 0.1) - 1.0);
    EXPECT_NEAR(figures.m_dBandwidth / width, 1.0, 0.01);

    // The shaded band's columns on a row of the plot: the edges of the closed
    // form, 3 GHz ∓ width/2, within a pixel or two.
    CGraphBox& graph = Inside(m_dlg).Graph();
    CRasterImage image;
    ASSERT_TRUE(graph.RenderPicture(image));
    const QSize size = graph.PictureSize();
    const CGraphRanges whole = graph.WholeGraphRanges();
    const CColumnMap mapX(size.width(), whole.m_dXMin, whole.m_dXMax);
    const int32_t row = size.height() - PLOT_MARGIN - 3;
    int32_t left = -1, right = -1;
    for (int32_t x = 0; x < size.width(); ++x) {
        if (image.Pixel(x, row) == RESPONSE_BAND_COLOUR) {
            left = left < 0 ? x : left;
            right = x;
        }
    }
    ASSERT_GE(left, 0);
    EXPECT_NEAR(left, mapX(3000.0 - width / 2e6), 2.0);
    EXPECT_NEAR(right, mapX(3000.0 + width / 2e6), 2.0);
    // The readout names the frequency and the nearest point's gain.
    const QString readout = ReadoutAt(mapX(3000.0), size.height() / 2);
    EXPECT_NEAR(NumberAfter(readout, "f = "), 3000.0, 0.05) << readout.toStdString();
    EXPECT_TRUE(readout.contains(" дБ")) << readout.toStdString();

    // Another range sweeps again; one that is no range is refused.
    EXPECT_FALSE(m_dlg->SetResponseRange(3.001e9, 3.0e9, 11));
    EXPECT_FALSE(m_dlg->SetResponseRange(2.999e9, 3.001e9, 1));
    ASSERT_TRUE(m_dlg->SetResponseRange(2.999e9, 3.001e9, 21));
    ASSERT_TRUE(Inside(m_dlg).WaitForCalculation());
    EXPECT_EQ(m_dlg->Response().size(), 21u);
    EXPECT_EQ(m_dlg->Response().back().m_dFrequency, 3.001e9);
    // A sweep cancelled keeps the response shown (the pointer gone, the
    // status cell shows the run's status).
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&Inside(m_dlg).Graph(), &leave);
    ASSERT_TRUE(m_dlg->SetResponseRange(2.99e9, 3.01e9, CMainDlg::MAX_RESPONSE_POINTS));
    EXPECT_TRUE(m_dlg->IsCalculating());
    m_dlg->CancelCalculation();
    ASSERT_TRUE(Inside(m_dlg).WaitForCalculation());
    EXPECT_EQ(m_dlg->Response().size(), 21u);
    EXPECT_EQ(qobject_cast<QLabel*>(m_dlg->GetDlgItem(IDC_STATUS))->text().toStdString(),
              std::string(CMainDlg::STATUS_CANCELLED));
    // A parameter file has no response: the window goes back to its first kind.
    Open(*m_dlg, WriteDefaultSet(), 1);
    EXPECT_FALSE(kind->isEnabled());
    EXPECT_EQ(m_dlg->GraphKindShown(), DEFAULT_GRAPH_KIND);
}

}  // namespace
