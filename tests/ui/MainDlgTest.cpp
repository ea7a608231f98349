// The main window as the user meets it: start-up, the graph kinds, resizing,
// the progress of a run, the warnings after a run, the about box and leaving.

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <utility>

#include <QAction>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLibraryInfo>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolBar>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QDragEnterEvent>
#include <QUrl>
#include <QMimeData>
#include <QHelpEvent>
#include <QToolTip>
#include <QToolButton>
#include <QTranslator>

#include <gtest/gtest.h>

#include "tests/support/MainDlgTestAccess.h"
#include "tests/support/UiTestSupport.h"
#include "graphs/GraphRender.h"
#include "graphs/RasterImage.h"
#include "graphs/qt/QtRasterSurface.h"
#include "graphs/qt/QtTextMetrics.h"
#include "files/ParamFile.h"
#include "res/Resources.h"
#include "tests/support/AddressSpace.h"
#include "ui/AboutDlg.h"
#include "ui/AppStart.h"
#include "ui/MainDlg.h"

namespace {

// Each test gets a main window of its own that has finished its first calculation and is on the
// screen. Tests reach controls by their ids and the inner parts through Inside(). Screen() and
// Drawn() make the same picture in two ways, one grabbed from the widget and one drawn afresh from
// the present view, so comparing them shows whether the widget is up to date.
class MainDlgTest : public testing::Test {
protected:
    // Create() already runs the first calculation, so the results exist before show(). Waiting for
    // exposure matters because the tests grab pixels, count paints and send mouse events.
    void SetUp() override {
        m_dlg = std::make_unique<CMainDlg>();
        ASSERT_TRUE(m_dlg->Create());
        m_dlg->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_dlg.get()));
    }

    QLabel* Label(int32_t id) { return qobject_cast<QLabel*>(m_dlg->GetDlgItem(id)); }
    QProgressBar* Progress() {
        return qobject_cast<QProgressBar*>(m_dlg->GetDlgItem(IDC_PROGRESS));
    }
    // A toolbar makes its buttons itself, so the button is found through the action that the
    // command id stands for. The result is null if the action has no button on the toolbar.
    QToolButton* ToolButton(int32_t id) {
        return qobject_cast<QToolButton*>(
            Inside(m_dlg).ToolBar()->widgetForAction(Inside(m_dlg).Commands().Action(id)));
    }
    // The picture on the screen: the area inside the graph window's edge.
    QImage Screen() {
        CGraphBox& graph = Inside(m_dlg).Graph();
        return graph.grab(graph.contentsRect()).toImage().convertToFormat(QImage::Format_RGB32);
    }
    // DrawGraph of the graph window's present view into a raster of its size.
    QImage Drawn() {
        const QSize size = Inside(m_dlg).Graph().PictureSize();
        CRasterImage image;
        EXPECT_TRUE(image.Allocate(size.width(), size.height()));
        CQtTextMetrics metrics;
        CQtRasterSurface surface(image, metrics);
        DrawGraph(surface, Inside(m_dlg).Graph().View(), 0, 0, size.width(), size.height());
        // The copy has pixels of its own, so the returned picture does not depend on the raster,
        // which is destroyed on return.
        return AsQImage(std::as_const(image)).copy();
    }

    std::unique_ptr<CMainDlg> m_dlg;
};

// The window is never shown here, so whatever is checked must have been done inside Create(),
// without help from a paint or a later event.
TEST(MainDlgStart, FirstCalculationEndsBeforeTheWindowIsShown) {
    CMainDlg dlg;
    ASSERT_TRUE(dlg.Create());
    EXPECT_FALSE(dlg.isVisible());
    // The rows are the tubes times the points per tube, and there is one tube fewer than
    // resonators. The defaults give a single tube of 30 points.
    EXPECT_EQ(dlg.Results().m_nRows, 30);
    EXPECT_EQ(Inside(dlg).Graph().View().m_nRows, 30);
    // The graph draws from the dialog's own array and not from a copy, so the results must stay
    // alive for as long as the view refers to them.
    EXPECT_EQ(Inside(dlg).Graph().View().m_pfZ, dlg.Results().m_pfZ.get());
    EXPECT_EQ(qobject_cast<QLabel*>(dlg.GetDlgItem(IDC_STATUS))->text(), QString("Готово"));
}

// A parameter file dropped on the window opens as Open opens it; other
// files are not taken.
TEST_F(MainDlgTest, DroppedParameterFileOpensAndIsCalculated) {
    QTemporaryDir dir;
    CCalcParams params = m_dlg->Params();
    params.m_adLength[0] = 7.5;
    const QString path = dir.filePath("dropped.lwf");
    ASSERT_TRUE(WriteParameterFile(QFileInfo(path).filesystemFilePath(), params));
    const QString other = dir.filePath("notes.txt");
    for (const QString& file : {other, path}) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(file)});
        QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QCoreApplication::sendEvent(m_dlg.get(), &enter);
        EXPECT_EQ(enter.isAccepted(), file == path) << file.toStdString();
        if (file == path) {
            QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton,
                            Qt::NoModifier);
            QCoreApplication::sendEvent(m_dlg.get(), &drop);
        }
    }
    ASSERT_TRUE(Inside(m_dlg).WaitForCalculation());
    EXPECT_EQ(std::memcmp(&m_dlg->Params(), &params, sizeof params), 0);
    EXPECT_EQ(m_dlg->Results().m_fZEnd, 7.5f);
}

// The toolbar's buttons say what they do and their keys, the graph's zoom
// commands after them.
TEST_F(MainDlgTest, ToolbarButtonsShowTheirTooltips) {
    QToolBar* bar = Inside(m_dlg).ToolBar();
    QStringList tips;
    for (QAction* action : bar->actions()) {
        if (action->isSeparator()) {
            continue;
        }
        tips.push_back(action->toolTip());
        EXPECT_FALSE(action->toolTip().isEmpty()) << action->text().toStdString();
        QWidget* button = bar->widgetForAction(action);
        QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), button->mapToGlobal(QPoint(5, 5)));
        QCoreApplication::sendEvent(button, &help);
        EXPECT_TRUE(QToolTip::isVisible()) << action->toolTip().toStdString();
        QToolTip::hideText();
    }
    EXPECT_TRUE(tips.contains("Параметры (Ctrl+P)")) << tips.join(" | ").toStdString();
    EXPECT_TRUE(tips.contains("Весь график (Home)")) << tips.join(" | ").toStdString();
}

TEST_F(MainDlgTest, AfterStartUp) {
    EXPECT_EQ(m_dlg->windowTitle(), QString::fromUtf8(g_szProgramTitle));
    EXPECT_FALSE(m_dlg->windowIcon().isNull());
    EXPECT_EQ(Label(IDC_GRAPH_TITLE)->text(), QString("Фазовые траектории"));
    EXPECT_EQ(Label(IDC_STATUS)->text(), QString("Готово"));
    EXPECT_EQ(Label(IDC_GRAPHS_LABEL)->text(), QString("Графики"));
    EXPECT_EQ(Progress()->minimum(), 0);
    EXPECT_EQ(Progress()->maximum(), 29);
    EXPECT_EQ(Progress()->value(), 29);

    // One check mark, on the phase kind, in the menu and in the toolbar.
    QMenu* graphs = m_dlg->menuBar()->actions()[1]->menu();
    // The kinds, a separator, the SI view (greyed without a tube) and the
    // frequency range (greyed without a tube with loaded cavities).
    ASSERT_EQ(graphs->actions().size(), 7);
    EXPECT_TRUE(graphs->actions()[0]->isChecked());
    EXPECT_FALSE(graphs->actions()[1]->isChecked());
    EXPECT_FALSE(graphs->actions()[2]->isChecked());
    EXPECT_FALSE(graphs->actions()[3]->isChecked());
    EXPECT_FALSE(graphs->actions()[3]->isEnabled());
    EXPECT_FALSE(graphs->actions()[5]->isEnabled());
    EXPECT_FALSE(graphs->actions()[6]->isEnabled());
    EXPECT_TRUE(ToolButton(ID_GRAPH_PHASE)->isChecked());
    EXPECT_FALSE(ToolButton(ID_GRAPH_VELOCITY)->isChecked());
    EXPECT_FALSE(ToolButton(ID_GRAPH_HARMONICS)->isChecked());

    // "&Рассчитать..." grayed, Open not on the menu.
    QMenu* file = m_dlg->menuBar()->actions()[0]->menu();
    EXPECT_FALSE(Inside(m_dlg).Commands().Action(ID_CALCULATE)->isEnabled());
    EXPECT_FALSE(file->actions().contains(Inside(m_dlg).Commands().Action(ID_OPEN)));
    EXPECT_TRUE(Inside(m_dlg).ToolBar()->actions().contains(Inside(m_dlg).Commands().Action(ID_OPEN)));

    // Every control of the template at its converted place, the client at the
    // template's size, the toolbar above the graph and the focus on the first button.
    EXPECT_EQ(Inside(m_dlg).Client()->size(), TemplateClientSize(g_tplMainDlg, Inside(m_dlg).Units()));
    for (const CDlgControl& c : g_tplMainDlg.m_controls) {
        SCOPED_TRACE(c.m_nId);
        EXPECT_EQ(m_dlg->GetDlgItem(c.m_nId)->geometry(),
                  Inside(m_dlg).Units().MapRect(c.m_x, c.m_y, c.m_cx, c.m_cy));
        EXPECT_TRUE(m_dlg->GetDlgItem(c.m_nId)->isVisible());
    }
    EXPECT_EQ(Inside(m_dlg).ToolBar()->geometry().topLeft(), QPoint(0, 0));
    // The toolbar control 59392: flat buttons showing images only.
    EXPECT_EQ(Inside(m_dlg).ToolBar()->objectName(), QString("ctl%1").arg(IDC_TOOLBAR));
    EXPECT_EQ(Inside(m_dlg).ToolBar()->toolButtonStyle(), Qt::ToolButtonIconOnly);
    EXPECT_TRUE(ToolButton(ID_EXIT)->autoRaise());
    EXPECT_LE(Inside(m_dlg).ToolBar()->geometry().bottom(), m_dlg->GetDlgItem(IDC_GRAPH)->y());
    EXPECT_EQ(QApplication::focusWidget(), m_dlg->GetDlgItem(ID_PARAMETERS));
}

TEST_F(MainDlgTest, TheGraphOnScreenIsDrawGraphAtTheWindowsSize) {
    // Lets pending paint events run, so that the grab is compared with a settled window.
    QTest::qWait(20);
    const QImage screen = Screen();
    ASSERT_EQ(screen.size(), Inside(m_dlg).Graph().PictureSize());
    EXPECT_EQ(screen, Drawn());
    // Not a blank picture: the trajectories are drawn in their colour.
    int curve = 0;
    for (int y = 0; y < screen.height(); ++y) {
        for (int x = 0; x < screen.width(); ++x) {
            // Only pixels of exactly the curve colour count, each adding 1. qRgb sets full alpha,
            // as pixel() does for an RGB32 image, so the two values can be compared directly.
            curve += screen.pixel(x, y) == qRgb(CURVE_COLOUR.r, CURVE_COLOUR.g, CURVE_COLOUR.b);
        }
    }
    EXPECT_GT(curve, 48 * 100);
}

TEST_F(MainDlgTest, SwitchingTheGraphKindRepaintsWithoutCalculating) {
    // A new calculation would move the bar back from its end position. No change of value,
    // together with the same array address at the end, shows that switching works on the results
    // already there.
    QSignalSpy progress(Progress(), &QProgressBar::valueChanged);
    const float* z = m_dlg->Results().m_pfZ.get();
    const QImage phase = Screen();
    struct Case {
        int32_t command;
        GraphKind kind;
        const char* title;
    };
    // The window starts on the phase kind, so that kind comes last: the third picture can then be
    // compared with the one taken before any switch.
    const Case cases[] = {
        {ID_GRAPH_VELOCITY, GRAPH_VELOCITY, "Распределение скоростей частиц"},
        {ID_GRAPH_HARMONICS, GRAPH_HARMONICS, "Гармоники тока пучка"},
        {ID_GRAPH_PHASE, GRAPH_PHASE, "Фазовые траектории"},
    };
    std::vector<QImage> pictures;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        QTest::mouseClick(ToolButton(c.command), Qt::LeftButton);
        QTest::qWait(20);
        EXPECT_EQ(m_dlg->GraphKindShown(), c.kind);
        EXPECT_EQ(Inside(m_dlg).Graph().View().m_nGraphKind, c.kind);
        EXPECT_EQ(Label(IDC_GRAPH_TITLE)->text(), QString(c.title));
        for (int32_t id : {ID_GRAPH_PHASE, ID_GRAPH_VELOCITY, ID_GRAPH_HARMONICS}) {
            // Checks all three actions after every click, so a mark left on the previous kind
            // fails as well as one missing on the new kind.
            EXPECT_EQ(Inside(m_dlg).Commands().Action(id)->isChecked(), id == c.command) << id;
        }
        pictures.push_back(Screen());
        EXPECT_EQ(pictures.back(), Drawn());
    }
    EXPECT_NE(pictures[0], phase);
    EXPECT_NE(pictures[1], pictures[0]);
    EXPECT_EQ(pictures[2], phase);
    EXPECT_EQ(progress.size(), 0);
    EXPECT_EQ(m_dlg->Results().m_pfZ.get(), z);
    EXPECT_EQ(Label(IDC_STATUS)->text(), QString("Готово"));

    // The kind shown chosen again from the menu: a repaint, nothing else.
    CPaintCounter paints(&Inside(m_dlg).Graph());
    Inside(m_dlg).Commands().Action(ID_GRAPH_PHASE)->trigger();
    QTest::qWait(20);
    EXPECT_GE(paints.m_nPaints, 1);
    EXPECT_TRUE(Inside(m_dlg).Commands().Action(ID_GRAPH_PHASE)->isChecked());
    EXPECT_EQ(Label(IDC_GRAPH_TITLE)->text(), QString("Фазовые траектории"));
    EXPECT_EQ(Screen(), phase);
    EXPECT_EQ(progress.size(), 0);
}

TEST_F(MainDlgTest, TheGraphsZRangeIsTheLengthOfTheUsedTubesSummedInDouble) {
    // Three tubes: 1 + 4e-8 + 4e-8 is 1 in float steps but the next float above
    // 1 when summed in double and narrowed once; the fourth column is unused.
    CCalcParams& params = Inside(m_dlg).Params();
    params.m_nResonators = 4;
    // Just above 1, floats are about 1.19e-7 apart. One 4e-8 is less than half a step, so adding
    // it in float falls back to 1 each time, while 8e-8 is more than half (about 5.96e-8) and
    // rounds up. Four resonators have three tubes between them, so a sum that wrongly took in the
    // fourth length would be near 101.
    const double lengths[] = {1.0, 4e-8, 4e-8, 100.0};
    std::copy(std::begin(lengths), std::end(lengths), params.m_adLength);
    for (double& am : params.m_adModulation) {
        am = 0.05;  // no resonator stops particles
    }
    Inside(m_dlg).Calculate();
    m_dlg->SendCommand(ID_GRAPH_VELOCITY);
    const float expected = static_cast<float>(1.0 + 4e-8 + 4e-8);
    // Guards the test itself: if the expected value were 1, a sum made in float would pass too.
    ASSERT_NE(expected, 1.0f);
    EXPECT_EQ(Inside(m_dlg).Graph().View().m_fZEnd, expected);
    // The lengths the graph draws are those of the set the results belong to.
    EXPECT_EQ(Inside(m_dlg).Graph().View().m_pdLength, Inside(m_dlg).ResultsParams().m_adLength);
    // The parameters being edited and the set kept with the results are separate objects. After a
    // run they must agree byte for byte, the unused columns included.
    EXPECT_EQ(std::memcmp(Inside(m_dlg).ResultsParams().m_adLength, params.m_adLength,
                          sizeof params.m_adLength),
              0);
}

TEST_F(MainDlgTest, ResizingLaysTheControlsOutAgain) {
    const QSize before = Inside(m_dlg).Client()->size();
    const QRect graph = m_dlg->GetDlgItem(IDC_GRAPH)->geometry();
    const QRect exit = m_dlg->GetDlgItem(ID_EXIT)->geometry();
    const QRect label = m_dlg->GetDlgItem(IDC_GRAPHS_LABEL)->geometry();
    const QRect toolbar = Inside(m_dlg).ToolBar()->geometry();
    // The growth differs in the two directions, 120 across and 80 down, so a layout that mixed up
    // width and height would fail.
    m_dlg->resize(m_dlg->size() + QSize(120, 80));
    QTest::qWait(20);
    // Asserted first because the checks that follow use the same 120 and 80: the client has to
    // take up the whole growth of the window.
    ASSERT_EQ(Inside(m_dlg).Client()->size(), before + QSize(120, 80));
    EXPECT_EQ(m_dlg->GetDlgItem(IDC_GRAPH)->geometry(), graph.adjusted(0, 0, 120, 80));
    EXPECT_EQ(m_dlg->GetDlgItem(ID_EXIT)->geometry().right(), exit.right() + 120);
    EXPECT_EQ(m_dlg->GetDlgItem(ID_EXIT)->geometry().top(), exit.top() + 80);
    EXPECT_EQ(m_dlg->GetDlgItem(IDC_GRAPHS_LABEL)->geometry(), label.translated(0, 80));
    EXPECT_EQ(Inside(m_dlg).ToolBar()->geometry(), toolbar);
    // The picture fills the new area.
    EXPECT_EQ(Screen(), Drawn());
    // The 2 taken off each side length is the graph's edge, one pixel on either side. The picture
    // itself grows by the full 120 and 80.
    EXPECT_EQ(Screen().size(), QSize(graph.width() - 2 + 120, graph.height() - 2 + 80));

    // Far below the template's size the controls overlap; back at it, the template's layout.
    m_dlg->resize(200, 60);
    QTest::qWait(20);
    EXPECT_TRUE(m_dlg->GetDlgItem(ID_EXIT)->geometry().intersects(Inside(m_dlg).ToolBar()->geometry()));
    // Going back must give the template's rectangles exactly. A layout built step by step on the
    // squeezed rectangles could keep errors from the small size; one worked out from the template
    // does not.
    m_dlg->resize(m_dlg->sizeHint());
    QTest::qWait(20);
    for (const CDlgControl& c : g_tplMainDlg.m_controls) {
        EXPECT_EQ(m_dlg->GetDlgItem(c.m_nId)->geometry(),
                  Inside(m_dlg).Units().MapRect(c.m_x, c.m_y, c.m_cx, c.m_cy))
            << c.m_nId;
    }
}

// Calculate() returns only when the run is over, and the test never enters the event loop
// meanwhile. Whatever the counters have seen by then was painted from inside the run.
TEST_F(MainDlgTest, TheProgressBarAdvancesDuringALongRun) {
    CCalcParams& params = Inside(m_dlg).Params();
    params.m_nParticles = 60;
    params.m_nResonators = 10;
    params.m_nPoints = 200;
    for (double& am : params.m_adModulation) {
        am = 0.05;  // weak enough that no resonator stops particles
    }
    QStringList statusSeen;
    QLabel* status = Label(IDC_STATUS);
    CPaintCounter barPaints(Progress());
    // The text is noted at the moment the label paints, because the running status has already
    // been replaced when Calculate() returns. The list is declared before the counter whose
    // callback fills it, so it outlives that callback.
    CPaintCounter statusPaints(status, [&] { statusSeen.append(status->text()); });
    CPaintCounter graphPaints(&Inside(m_dlg).Graph());
    Inside(m_dlg).Calculate();
    // Painted while the run held the event loop, not after it.
    EXPECT_GT(barPaints.m_nPaints, 20);
    EXPECT_TRUE(statusSeen.contains("Расчет"));
    // Ten resonators have 9 tubes of 200 points, which makes 1800 rows and a last position of
    // 1799.
    EXPECT_EQ(Progress()->maximum(), 9 * 200 - 1);
    EXPECT_EQ(Progress()->value(), 9 * 200 - 1);
    EXPECT_EQ(Inside(m_dlg).Graph().View().m_nRows, 9 * 200);
    EXPECT_EQ(status->text(), QString("Готово"));
    QTest::qWait(20);
    EXPECT_EQ(Screen(), Drawn());
}

TEST_F(MainDlgTest, StoppedParticlesAreReportedAfterTheRun) {
    CCalcParams& params = Inside(m_dlg).Params();
    // Seven resonators give 6 tubes at the default 30 points, so the view is expected to have 180
    // rows although particles stop on the way.
    params.m_nResonators = 7;
    // The arrays count from 0 and the message from 1, so index 5 is reported as resonator 6.
    params.m_adModulation[5] = 1.0;
    params.m_adPhase[5] = 1.0;
    CSeenBox seen;
    // Must come before the run, because the warning is answered within Calculate().
    RecordNextMessageBox(&seen);
    Inside(m_dlg).Calculate();
    ASSERT_TRUE(seen.m_bSeen);
    EXPECT_EQ(seen.m_caption, QString("Предупреждение"));
    EXPECT_EQ(seen.m_icon, QMessageBox::Warning);
    EXPECT_EQ(seen.m_owner, m_dlg.get());
    EXPECT_TRUE(seen.m_text.startsWith("Резонатор 6 останавливает частицы"))
        << seen.m_text.toStdString();
    // The graph shows the run, up to where it is defined.
    EXPECT_EQ(Inside(m_dlg).Graph().View().m_nRows, 6 * 30);
    EXPECT_EQ(Label(IDC_STATUS)->text(), QString("Готово"));
}

TEST_F(MainDlgTest, AnOutputGapShowsItsEfficiencyOrWhyItHasNone) {
    CModelSettings& settings = Inside(m_dlg).Settings();
    settings.m_bOutputGap = true;
    settings.m_dOutputModulation = 0.3;
    settings.m_dOutputPhase = 1.5708;
    Inside(m_dlg).Calculate();
    EXPECT_TRUE(Label(IDC_STATUS)->text().startsWith("Готово; КПД электронный 0."))
        << Label(IDC_STATUS)->text().toStdString();
    // A gap that takes more than the slowest particles have stops them.
    settings.m_dOutputModulation = 3.0;
    CSeenBox seen;
    RecordNextMessageBox(&seen);
    Inside(m_dlg).Calculate();
    ASSERT_TRUE(seen.m_bSeen);
    EXPECT_TRUE(seen.m_text.startsWith("Выходной резонатор 2 останавливает частицы"))
        << seen.m_text.toStdString();
    EXPECT_EQ(Label(IDC_STATUS)->text(), QString("Готово; КПД не определен"));
}

TEST_F(MainDlgTest, TheGraphsReadoutShowsInTheStatusCellWidenedAsItNeeds) {
    QLabel* status = Label(IDC_STATUS);
    QLabel* title = Label(IDC_GRAPH_TITLE);
    const QRect statusRect = status->geometry();
    const QRect titleRect = title->geometry();
    CGraphBox& graph = Inside(m_dlg).Graph();
    QTest::mouseMove(&graph, graph.rect().center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return status->text().startsWith("z = "); }, 5000))
        << status->text().toStdString();
    // The whole readout is readable: the cell covers the idle progress bar
    // and reaches into the title's place only for what is still missing.
    QWidget* bar = Progress();
    const QRect barRect = bar->geometry();
    EXPECT_GE(status->contentsRect().width(), status->fontMetrics().horizontalAdvance(status->text()));
    EXPECT_EQ(status->geometry().right(), barRect.right());
    EXPECT_FALSE(bar->isVisible());
    EXPECT_GE(status->geometry().left(), titleRect.left());
    EXPECT_LE(status->geometry().left(), statusRect.left());
    EXPECT_FALSE(title->isVisible() && title->geometry().intersects(status->geometry()));

    // A status that comes meanwhile waits until the pointer leaves.
    m_dlg->SetStatusText("Расчет прерван");
    EXPECT_TRUE(status->text().startsWith("z = "));
    QTest::mouseMove(m_dlg->GetDlgItem(ID_EXIT));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&graph, &leave);
    ASSERT_TRUE(QTest::qWaitFor([&] { return status->text() == "Расчет прерван"; }, 5000))
        << status->text().toStdString();
    // That one is longer than its cell too; the title keeps the rest, and
    // shows, and so does the progress bar, whose run it reports.
    EXPECT_GE(status->contentsRect().width(), status->fontMetrics().horizontalAdvance(status->text()));
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->geometry(), barRect);
    EXPECT_EQ(status->geometry().right(), statusRect.right());
    EXPECT_TRUE(title->isVisible());
    EXPECT_EQ(title->geometry().left(), titleRect.left());
    EXPECT_EQ(status->geometry().left() - title->geometry().right(),
              statusRect.left() - titleRect.right())
        << "the gap between the cells stays";

    // A status that fits: both cells at their own places.
    m_dlg->SetStatusText("Готово");
    EXPECT_EQ(status->geometry(), statusRect);
    EXPECT_EQ(title->geometry(), titleRect);
    EXPECT_TRUE(title->isVisible());
}

// The harmonics' readout is the longest: the title it narrows keeps its
// beginning (shortened with an ellipsis when it no longer fits), and comes
// back whole when the pointer leaves.
TEST_F(MainDlgTest, ATitleNarrowedByTheReadoutShowsItsBeginning) {
    m_dlg->SendCommand(ID_GRAPH_HARMONICS);
    QLabel* status = Label(IDC_STATUS);
    QLabel* title = Label(IDC_GRAPH_TITLE);
    const QString whole = title->text();
    ASSERT_EQ(whole, QString("Гармоники тока пучка"));
    CGraphBox& graph = Inside(m_dlg).Graph();
    QTest::mouseMove(&graph, graph.rect().center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return status->text().startsWith("z = "); }, 5000))
        << status->text().toStdString();
    ASSERT_TRUE(status->text().contains("Квых")) << status->text().toStdString();
    // At the window's own size the readout over the idle progress bar leaves
    // the whole title; a narrower window shortens it.
    const int ownWidth = m_dlg->width();
    for (const int width : {ownWidth, ownWidth * 4 / 5}) {
        SCOPED_TRACE(width);
        m_dlg->resize(width, m_dlg->height());
        QTest::qWait(20);
        ASSERT_TRUE(status->text().startsWith("z = ")) << status->text().toStdString();
        EXPECT_TRUE(title->isVisible());
        EXPECT_FALSE(title->geometry().intersects(status->geometry()));
        EXPECT_GE(status->contentsRect().width(), status->fontMetrics().horizontalAdvance(status->text()));
        const int room = title->contentsRect().width();
        const QString shown = title->text();
        EXPECT_LE(title->fontMetrics().horizontalAdvance(shown), room);
        if (width == ownWidth) {
            EXPECT_EQ(shown, whole);
        } else {
            ASSERT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
            EXPECT_GT(shown.size(), 1) << "room for more than the ellipsis";
            EXPECT_TRUE(whole.startsWith(shown.chopped(1))) << shown.toStdString();
        }
    }
    m_dlg->resize(ownWidth, m_dlg->height());

    QTest::mouseMove(m_dlg->GetDlgItem(ID_EXIT));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&graph, &leave);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !status->text().startsWith("z = "); }, 5000));
    EXPECT_EQ(title->text(), whole);
    EXPECT_TRUE(title->isVisible());
}

TEST_F(MainDlgTest, EnterAndEscapeDoNothing) {
    QSignalSpy quit(m_dlg.get(), &CMainDlg::QuitRequested);
    QSignalSpy progress(Progress(), &QProgressBar::valueChanged);
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        // The keys go to the focused control, which after start-up is the parameters button. Had a
        // key pressed it, its dialog would show up as the active modal widget below. Return and
        // Enter are the main and the keypad key.
        QTest::keyClick(QApplication::focusWidget(), key);
    }
    // Gives anything a key might have queued time to happen, since checking at once could miss it.
    QTest::qWait(50);
    EXPECT_TRUE(m_dlg->isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(quit.size(), 0);
    EXPECT_EQ(progress.size(), 0);
    // The calculate command is grayed and does nothing either.
    m_dlg->SendCommand(ID_CALCULATE);
    EXPECT_EQ(progress.size(), 0);
}

// The exit code travels as the argument of QuitRequested, and the window only hides. The dialog
// object stays usable, which lets the same one be shown again for the second way out.
TEST_F(MainDlgTest, ExitAndTheCloseBoxEndWithTheirCodes) {
    QSignalSpy quit(m_dlg.get(), &CMainDlg::QuitRequested);
    QTest::mouseClick(m_dlg->GetDlgItem(ID_EXIT), Qt::LeftButton);
    ASSERT_EQ(quit.size(), 1);
    EXPECT_EQ(quit[0][0].toInt(), 1004);
    EXPECT_FALSE(m_dlg->isVisible());

    m_dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_dlg.get()));
    m_dlg->close();  // what the close box and the system menu do
    // The spy keeps the first signal, so the second way of leaving is at index 1.
    ASSERT_EQ(quit.size(), 2);
    EXPECT_EQ(quit[1][0].toInt(), 1);
    EXPECT_FALSE(m_dlg->isVisible());
}

TEST_F(MainDlgTest, TheAboutBoxFromItsButton) {
    bool seen = false;
    // Set up before the click, which does not return until the box has closed. A failed ASSERT
    // leaves only this callback, and since seen is set after it, a modal of another class also
    // fails the final check.
    AnswerNextModal([&](QWidget* modal) {
        auto* about = qobject_cast<CAboutDlg*>(modal);
        ASSERT_NE(about, nullptr);
        seen = true;
        EXPECT_EQ(about->windowTitle(), QString("О программе"));
        EXPECT_EQ(about->parentWidget(), m_dlg.get());
        // Centred over the main window.
        EXPECT_LE(
            std::abs(about->frameGeometry().center().x() - m_dlg->frameGeometry().center().x()), 1);
        // Ends the modal box; without it the click below would go on waiting.
        QTest::keyClick(about, Qt::Key_Escape);
    });
    QTest::mouseClick(m_dlg->GetDlgItem(ID_ABOUT), Qt::LeftButton);
    EXPECT_TRUE(seen);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace

namespace {

// Runs the shortage in a child process, because a cap on the address space would also hit the
// tests that follow. The dialog is built inside the child for the same reason, not in the fixture.
TEST(MainDlgDeathTest, ShortMemoryIsReportedAndTheGraphStaysEmpty) {
    if (kSanitizedBuild)
        GTEST_SKIP() << "the sanitizers reserve address space of their own";
    // In this style the child starts the test program afresh instead of going on from a fork,
    // which suits a process where Qt may have threads running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child exits with 0 if the error was reported and the graph is empty, and with 1 if
    // either is missing. The set asks for 9 × 2000 rows of 500 particles, 9 million values: at 4
    // bytes each a single such array takes 36 MB, more than the 24 MB passed to the cap.
    EXPECT_EXIT(
        {
            CMainDlg dlg;
            if (!dlg.Create()) {
                // A code of its own keeps a window that could not be created apart from a failed
                // check. _Exit ends the child at once, without destructors or exit handlers that
                // could change the result.
                std::_Exit(2);
            }
            CCalcParams& params = Inside(dlg).Params();
            params.m_nParticles = 500;
            params.m_nResonators = 10;
            params.m_nHarmonics = 20;
            params.m_nPoints = 2000;
            CSeenBox seen;
            RecordNextMessageBox(&seen);
            CapAddressSpace(24u << 20);  // the store needs about 75 MB
            Inside(dlg).Calculate();
            const bool reported = seen.m_bSeen && seen.m_caption == "Ошибка" &&
                                  seen.m_icon == QMessageBox::Critical &&
                                  seen.m_text.startsWith("Недостаточно памяти");
            const bool empty =
                Inside(dlg).Graph().View().m_nRows == 0 && Inside(dlg).Graph().View().m_pfZ == nullptr;
            std::_Exit(reported && empty ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace

namespace {

TEST(StartUp, QtsOwnRussianTextsWhereInstalled) {
    // Looks both in the usual system folder and in the one this Qt reports, and skips only if
    // neither has the file.
    if (!QFile::exists("/usr/share/qt6/translations/qtbase_ru.qm") &&
        !QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + "/qtbase_ru.qm")) {
        GTEST_SKIP() << "qt6-translations-l10n is not installed";
    }
    QTranslator translator;
    ASSERT_TRUE(LoadQtTranslations(*qApp, translator));
    // The context and the source text are Qt's own, so the Russian word can only come from Qt's
    // translation file.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString("Отмена"));
    // The application object is shared by the whole test process, so the translator is taken out
    // again to leave later tests with the texts they had.
    QCoreApplication::removeTranslator(&translator);
}

}  // namespace
