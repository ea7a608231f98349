// The run on the worker thread as the user meets it: the window repaints from
// the previous results while it goes, the data commands are refused rather
// than queued, Escape or the progress window cancels it and a cancelled run
// leaves the results, the picture and the parameter set exactly as they were.

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <gtest/gtest.h>

#include "files/ParamFile.h"
#include "res/ResourceIds.h"
#include "tests/support/MainDlgTestAccess.h"
#include "tests/support/RunSupport.h"
#include "tests/support/UiTestSupport.h"
#include "ui/DataDlg.h"
#include "ui/MainDlg.h"

namespace {

// Every stored float of a result store, in one list, with the row count.
std::vector<float> StoredFloats(const CCalcResults& results, const CCalcParams& params) {
    // The row widths come from `params`, so it must be the set the results were computed with.
    // During a run the window's own set is already the new one, and its larger counts would read
    // past the stored rows; the callers therefore pass ResultsParams(). With 48 particles and 3
    // harmonics a row gives 2 + 2 * 48 + 3 = 101 floats.
    std::vector<float> floats;
    for (int32_t row = 0; row < results.m_nRows; ++row) {
        floats.push_back(results.m_pfZ[row]);
        floats.push_back(results.m_pfOutputFactor[row]);
        for (int32_t k = 0; k < params.m_nParticles; ++k) {
            floats.push_back(results.m_ppfPhase[row][k]);
            floats.push_back(results.m_ppfVelocity[row][k]);
        }
        for (int32_t n = 0; n < params.m_nHarmonics; ++n) {
            floats.push_back(results.m_ppfHarmonic[row][n]);
        }
    }
    // The end position and the row count close the list, so two stores without rows can still
    // differ.
    floats.push_back(results.m_fZEnd);
    floats.push_back(static_cast<float>(results.m_nRows));
    return floats;
}

// Gives each test a main window that is created and exposed, with scripted file dialogs in place
// of real ones and a temporary directory for its files. Tests compare snapshots from Shown() taken
// before and after a run.
class BackgroundRunTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_dlg = std::make_unique<CMainDlg>();
        m_dlg->SetFileDialogs(&m_dialogs);
        ASSERT_TRUE(m_dlg->Create());
        m_dlg->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_dlg.get()));
    }
    // Also reached when an ASSERT has left a test with its run still going. The run is cancelled
    // and its end handled before the window is destroyed. The pointer is null if SetUp stopped
    // before making the window.
    void TearDown() override {
        if (m_dlg) {
            m_dlg->CancelCalculation();
            Inside(m_dlg).WaitForCalculation();
        }
    }

    QString Status() const { return qobject_cast<QLabel*>(m_dlg->GetDlgItem(IDC_STATUS))->text(); }
    // Paints the graph at once, then grabs the area inside its frame. The fixed RGB32 format lets
    // two pictures be compared pixel by pixel.
    QImage Screen() {
        CGraphBox& graph = Inside(m_dlg).Graph();
        graph.repaint();
        return graph.grab(graph.contentsRect()).toImage().convertToFormat(QImage::Format_RGB32);
    }
    // What the user would take for the state of the window's data.
    struct CShown {
        std::vector<float> m_floats;
        QImage m_picture;
        CCalcParams m_params;
    };
    // The floats are read with the set of the results, while the stored set is the window's own;
    // the two agree when no run is going.
    CShown Shown() {
        return {StoredFloats(m_dlg->Results(), Inside(m_dlg).ResultsParams()), Screen(),
                m_dlg->Params()};
    }
    // Both the window's set and the set of the results are compared with the one saved set, so
    // `before` must be taken while no run is going. Nothing here stops at the first difference, so
    // a failure shows everything that changed.
    void ExpectShownAsBefore(const CShown& before) {
        const CShown now = Shown();
        EXPECT_EQ(now.m_floats, before.m_floats);
        EXPECT_EQ(now.m_picture, before.m_picture);
        EXPECT_TRUE(SameParamBits(now.m_params, before.m_params));
        EXPECT_TRUE(SameParamBits(Inside(m_dlg).ResultsParams(), before.m_params));
    }
    // Processes events until the run has started showing its progress.
    void WaitUntilRunning() {
        // Checked first, so that a run that was never started fails at once instead of after the
        // 10 s wait for the status text.
        ASSERT_TRUE(m_dlg->IsCalculating());
        QTRY_COMPARE_WITH_TIMEOUT(Status(), QString("Расчет"), 10000);
    }
    QString PathOf(const char* name) const { return m_dir.filePath(QString::fromUtf8(name)); }

    // Members are destroyed in reverse order, so the window goes before the file dialogs it points
    // to.
    QTemporaryDir m_dir;
    CScriptedFileDialogs m_dialogs;
    std::unique_ptr<CMainDlg> m_dlg;
};

TEST_F(BackgroundRunTest, ACancelledRunLeavesResultsPictureAndSetExactlyAsBefore) {
    // Started by Parameters OK and cancelled with the progress window's
    // button; started by Open and cancelled with Escape.
    const CCalcParams longSet = LargestSetAtSmallModulation();
    // Written before the loop, so that the Open pass reads the same large set that the Parameters
    // pass types in.
    ASSERT_TRUE(WriteParameterFile(std::filesystem::path(PathOf("long.lwf").toStdString()),
                                   longSet));
    enum class Start { Parameters, Open };
    for (const Start start : {Start::Parameters, Start::Open}) {
        SCOPED_TRACE(start == Start::Parameters ? "Parameters OK, the progress window" : "Open, Escape");
        // Taken anew in each pass, before the command, while the window is idle.
        const CShown before = Shown();
        QElapsedTimer clock;
        if (start == Start::Parameters) {
            // Must be armed before the command is sent: the dialog is modal, and the script fills
            // it in and closes it from a timer that fires while the dialog is up. The values typed
            // are those of the large set, so the run lasts long enough to be cancelled.
            WhenModal<CDataDlg>([](CDataDlg* data) {
                data->Items().ItemAs<QLineEdit>(IDC_PARTICLES)->setText("500");
                data->Items().ItemAs<QLineEdit>(IDC_RESONATORS)->setText("10");
                data->Items().ItemAs<QLineEdit>(IDC_HARMONICS)->setText("20");
                data->Items().ItemAs<QLineEdit>(IDC_POINTS)->setText("2000");
                // The modulation fields have consecutive ids, one for each drift tube. A tube left
                // at another value would make this a different run from the one in the file.
                for (int i = 0; i < MAX_DRIFT_TUBES; ++i) {
                    data->Items().ItemAs<QLineEdit>(IDC_MODULATION_FIRST + i)->setText("0.05");
                }
                data->SendCommand(IDOK);
            });
            clock.start();
            m_dlg->SendCommand(ID_PARAMETERS);
        } else {
            // The answer has to be in place before the command asks for a file.
            m_dialogs.Answer(PathOf("long.lwf"), 1);
            clock.start();
            m_dlg->SendCommand(ID_OPEN);
        }
        WaitUntilRunning();
        // The window's set changes as soon as the run starts, while the results and their set stay
        // the previous ones until a run completes.
        EXPECT_EQ(m_dlg->Params().m_nPoints, 2000) << "the set of the run is the window's set";
        // While it goes the graph repaints from the previous results.
        EXPECT_EQ(Screen(), before.m_picture);
        EXPECT_EQ(StoredFloats(m_dlg->Results(), Inside(m_dlg).ResultsParams()), before.m_floats);

        if (start == Start::Parameters) {
            QProgressDialog* progress = Inside(m_dlg).ProgressWindow();
            ASSERT_NE(progress, nullptr);
            // Hidden at first; its own timer, armed for the delay, shows it.
            EXPECT_FALSE(progress->isVisible());
            // The timer is looked up among the progress window's children by its interval, which
            // shows that the delay is armed without waiting for it.
            const QList<QTimer*> timers = progress->findChildren<QTimer*>();
            EXPECT_TRUE(std::any_of(timers.begin(), timers.end(), [](const QTimer* timer) {
                return timer->isActive() && timer->interval() == CMainDlg::PROGRESS_WINDOW_DELAY_MS;
            }));
            QTRY_VERIFY_WITH_TIMEOUT(progress->isVisible(), 20000);
            // Not before the run has lasted about a second.
            EXPECT_GE(clock.elapsed(), CMainDlg::PROGRESS_WINDOW_DELAY_MS - 100);
            // A run that had already ended would make the cancel below prove nothing.
            EXPECT_TRUE(m_dlg->IsCalculating());
            EXPECT_EQ(progress->labelText(), QString("Расчет"));
            auto* cancel = progress->findChild<QPushButton*>();
            ASSERT_NE(cancel, nullptr);
            QTest::mouseClick(cancel, Qt::LeftButton);
        } else {
            // Escape needs an active window to arrive as a user's key would. The key goes to the
            // focused widget, or to the window itself when nothing has the focus.
            m_dlg->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(m_dlg.get()));
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : m_dlg.get(),
                            Qt::Key_Escape);
        }
        // The click or key may return before the worker has stopped, so the end of the run is
        // awaited before anything is compared.
        ASSERT_TRUE(Inside(m_dlg).WaitForCalculation());
        EXPECT_EQ(Status(), QString("Расчет прерван"));
        EXPECT_EQ(Inside(m_dlg).ProgressWindow(), nullptr);
        ExpectShownAsBefore(before);
    }
}

// Tries each data command through its button, its shortcut and, for Save, a direct command during
// a run, then ends the run and looks for any dialog that was merely put off. Resizing, the graph
// kinds and the about box must work meanwhile.
TEST_F(BackgroundRunTest, DataCommandsAreRefusedNotQueuedWhileTheWindowStaysResponsive) {
    const CCalcParams before = m_dlg->Params();
    ASSERT_TRUE(m_dlg->ApplyParams(LargestSetAtSmallModulation()));
    WaitUntilRunning();
    // The refused set is the one the window held before, so the run in progress is the reason for
    // the refusal, not the values.
    EXPECT_FALSE(m_dlg->ApplyParams(before)) << "one run at a time";
    EXPECT_EQ(m_dlg->cursor().shape(), Qt::BusyCursor);
    // The window repaints meanwhile: a resize lays it out and paints the graph.
    int nPaintsDuringRun = 0;
    // Adds 1 for a paint while the run is going and 0 for any other, so a late paint cannot
    // satisfy the wait below.
    CPaintCounter paints(&Inside(m_dlg).Graph(), [&] { nPaintsDuringRun += m_dlg->IsCalculating(); });
    m_dlg->resize(m_dlg->size() + QSize(40, 30));
    ASSERT_TRUE(QTest::qWaitFor([&] { return nPaintsDuringRun > 0; }, 10000));
    EXPECT_TRUE(m_dlg->IsCalculating());
    for (const int32_t id : {ID_PARAMETERS, ID_OPEN, ID_SAVE}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(Inside(m_dlg).Commands().Action(id)->isEnabled());
        auto* button = qobject_cast<QPushButton*>(m_dlg->GetDlgItem(id));
        EXPECT_FALSE(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
    }
    for (const char* key : {"Ctrl+S", "Ctrl+O", "Ctrl+P"}) {
        QTest::keySequence(m_dlg.get(), QKeySequence(QString::fromLatin1(key)));
    }
    // Sent directly, past the disabled button and action, so the command itself must refuse.
    m_dlg->SendCommand(ID_SAVE);
    // The graph kinds and About still answer at once.
    m_dlg->SendCommand(ID_GRAPH_HARMONICS);
    EXPECT_EQ(m_dlg->GraphKindShown(), GRAPH_HARMONICS);
    bool bAboutDuringRun = false;
    // The script runs while the about box is up and closes it. SendCommand returns after that, so
    // the flag is set by the time it is checked.
    WhenModal<QDialog>([&](QDialog* about) {
        bAboutDuringRun = m_dlg->IsCalculating();
        about->reject();
    });
    m_dlg->SendCommand(ID_ABOUT);
    EXPECT_TRUE(bAboutDuringRun);

    m_dlg->CancelCalculation();
    ASSERT_TRUE(Inside(m_dlg).WaitForCalculation());
    // Handles events for a moment after the run, so that a command held back during it would get
    // its chance to open a dialog.
    QTest::qWait(50);
    // Nothing was queued: no file dialog and no parameters dialog came up.
    EXPECT_TRUE(m_dialogs.m_requests.empty());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    for (const int32_t id : {ID_PARAMETERS, ID_OPEN, ID_SAVE}) {
        EXPECT_TRUE(Inside(m_dlg).Commands().Action(id)->isEnabled()) << id;
        EXPECT_TRUE(m_dlg->GetDlgItem(id)->isEnabled()) << id;
    }
    EXPECT_NE(m_dlg->cursor().shape(), Qt::BusyCursor);
}

TEST_F(BackgroundRunTest, ACompletedRunHandsOverTheNewResultsOnlyAtItsEnd) {
    CCalcParams set = m_dlg->Params();
    set.m_nParticles = 120;
    set.m_nPoints = 400;
    set.m_nResonators = 4;
    const QImage before = Screen();
    // Kept as a mark of the previous store and compared by address; it must not be read once the
    // new results are in.
    const float* oldZ = m_dlg->Results().m_pfZ.get();
    int nFramesWithNewRows = 0;
    CPaintCounter paints(&Inside(m_dlg).Graph(), [&] {
        // Every paint during the run reads the previous results.
        if (m_dlg->IsCalculating() && Inside(m_dlg).Graph().View().m_pfZ != oldZ) {
            ++nFramesWithNewRows;
        }
    });
    ASSERT_TRUE(m_dlg->ApplyParams(set));
    ASSERT_TRUE(Inside(m_dlg).WaitForCalculation());
    EXPECT_EQ(nFramesWithNewRows, 0);
    EXPECT_EQ(Status(), QString("Готово"));
    // The rows are the points times one less than the resonators: 4 resonators and 400 points give
    // 3 * 400 = 1200.
    EXPECT_EQ(m_dlg->Results().m_nRows, 3 * 400);
    EXPECT_EQ(Inside(m_dlg).Graph().View().m_nRows, 3 * 400);
    EXPECT_EQ(Inside(m_dlg).Graph().View().m_nParticles, 120);
    EXPECT_TRUE(SameParamBits(Inside(m_dlg).ResultsParams(), set));
    EXPECT_NE(Screen(), before);
}

// Either way of closing must hide the window at once, cancel the run and, once it is over, ask to
// quit one time with the code that belongs to that way. The results stay the previous ones.
TEST_F(BackgroundRunTest, ClosingTheWindowDuringARunCancelsItAndEndsWithTheCommandsCode) {
    struct Case {
        const char* how;
        int code;
    };
    for (const Case c : {Case{"close box", CMainDlg::EXIT_CODE_CLOSED},
                         Case{"Exit", CMainDlg::EXIT_CODE_EXIT_COMMAND}}) {
        SCOPED_TRACE(c.how);
        // The first pass leaves the window hidden, and the second uses the same window again.
        m_dlg->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_dlg.get()));
        const CShown before = Shown();
        // Made before the run and the close, so a request to quit that comes at once is still
        // recorded.
        QSignalSpy quit(m_dlg.get(), &CMainDlg::QuitRequested);
        ASSERT_TRUE(m_dlg->ApplyParams(LargestSetAtSmallModulation()));
        WaitUntilRunning();
        if (c.code == CMainDlg::EXIT_CODE_CLOSED) {
            m_dlg->close();
        } else {
            QTest::mouseClick(qobject_cast<QPushButton*>(m_dlg->GetDlgItem(ID_EXIT)),
                              Qt::LeftButton);
        }
        EXPECT_FALSE(m_dlg->isVisible());
        // wait() reports a signal that arrives while it waits. One already sent during the close
        // is found by the count instead.
        ASSERT_TRUE(quit.wait(20000) || quit.size() == 1);
        ASSERT_EQ(quit.size(), 1);
        // The first argument of the first recorded signal is the exit code.
        EXPECT_EQ(quit.front().front().toInt(), c.code);
        // The request to quit must not come while the worker is still going.
        EXPECT_FALSE(m_dlg->IsCalculating());
        EXPECT_EQ(StoredFloats(m_dlg->Results(), Inside(m_dlg).ResultsParams()), before.m_floats);
    }
}

}  // namespace
