// Undo and redo in the main window: each step brings back the set, its
// settings and every stored float of its results exactly, without a run.

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

#include <QTemporaryDir>
#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <gtest/gtest.h>

#include "files/ParamFile.h"
#include "res/ResourceIds.h"
#include "tests/support/MainDlgTestAccess.h"
#include "tests/support/RunSupport.h"
#include "tests/support/UiTestSupport.h"
#include "ui/MainDlg.h"

namespace {

// What a step must give back: the set's bytes, its settings and every
// stored float of the results shown, with the set they belong to.
struct CState {
    CCalcParams m_params;
    CModelSettings m_settings;
    CCalcParams m_resultsParams;
    std::vector<float> m_floats;
};

CState StateOf(CMainDlg& dlg) {
    CState state{dlg.Params(), Inside(dlg).Settings(), Inside(dlg).ResultsParams(), {}};
    const CCalcResults& r = dlg.Results();
    const CCalcParams& p = state.m_resultsParams;
    for (int32_t row = 0; row < r.m_nRows; ++row) {
        state.m_floats.push_back(r.m_pfZ[row]);
        state.m_floats.push_back(r.m_pfOutputFactor[row]);
        for (int32_t k = 0; k < p.m_nParticles; ++k) {
            state.m_floats.push_back(r.m_ppfPhase[row][k]);
            state.m_floats.push_back(r.m_ppfVelocity[row][k]);
        }
        for (int32_t n = 0; n < p.m_nHarmonics; ++n)
            state.m_floats.push_back(r.m_ppfHarmonic[row][n]);
    }
    state.m_floats.push_back(r.m_fZEnd);
    return state;
}

void ExpectSame(const CState& now, const CState& was) {
    EXPECT_EQ(std::memcmp(&now.m_params, &was.m_params, sizeof now.m_params), 0);
    EXPECT_TRUE(now.m_settings == was.m_settings);
    EXPECT_EQ(std::memcmp(&now.m_resultsParams, &was.m_params, sizeof now.m_params), 0);
    ASSERT_EQ(now.m_floats.size(), was.m_floats.size());
    EXPECT_EQ(std::memcmp(now.m_floats.data(), was.m_floats.data(),
                          now.m_floats.size() * sizeof(float)),
              0);
}

class UndoTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_dlg = std::make_unique<CMainDlg>();
        m_dlg->SetFileDialogs(&m_dialogs);
        ASSERT_TRUE(m_dlg->Create());
        m_dlg->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_dlg.get()));
    }
    void TearDown() override {
        m_dlg->CancelCalculation();
        Inside(m_dlg).WaitForCalculation();
    }
    QString PathOf(const char* name) const { return m_dir.filePath(QString::fromUtf8(name)); }

    QTemporaryDir m_dir;
    CScriptedFileDialogs m_dialogs;
    std::unique_ptr<CMainDlg> m_dlg;
};

TEST_F(UndoTest, ApplyAndOpenAreUndoneAndRedoneBitForBit) {
    const CState defaults = StateOf(*m_dlg);
    EXPECT_FALSE(m_dlg->Undo()) << "the first run is no step";

    // The optimiser's Apply, then Open of a file with other counts.
    CCalcParams applied = m_dlg->Params();
    applied.m_dPlasmaFreq = 0.25;
    applied.m_adModulation[0] *= 1.5;
    ASSERT_TRUE(m_dlg->ApplyParams(applied));
    ASSERT_TRUE(Inside(m_dlg).WaitForCalculation());
    const CState afterApply = StateOf(*m_dlg);

    CCalcParams opened = applied;
    opened.m_nParticles = 40;
    opened.m_nHarmonics = 5;
    ASSERT_TRUE(WriteParameterFile(std::filesystem::path(PathOf("other.lwf").toStdString()), opened));
    m_dialogs.Answer(PathOf("other.lwf"), 1);
    m_dlg->SendCommand(ID_OPEN);
    ASSERT_TRUE(Inside(m_dlg).WaitForCalculation());
    const CState afterOpen = StateOf(*m_dlg);
    ASSERT_EQ(m_dlg->Params().m_nParticles, 40);

    // Ctrl+Z twice: back to the defaults; the results are the stored ones,
    // not a run's (no run starts).
    QTest::keyClick(m_dlg.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_FALSE(m_dlg->IsCalculating());
    ExpectSame(StateOf(*m_dlg), afterApply);
    QTest::keyClick(m_dlg.get(), Qt::Key_Z, Qt::ControlModifier);
    ExpectSame(StateOf(*m_dlg), defaults);
    EXPECT_EQ(Inside(m_dlg).Graph().View().m_nParticles, defaults.m_params.m_nParticles);
    EXPECT_FALSE(m_dlg->Undo());

    // Ctrl+Y and Ctrl+Shift+Z forward again.
    QTest::keyClick(m_dlg.get(), Qt::Key_Y, Qt::ControlModifier);
    ExpectSame(StateOf(*m_dlg), afterApply);
    QTest::keyClick(m_dlg.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    ExpectSame(StateOf(*m_dlg), afterOpen);
    EXPECT_EQ(Inside(m_dlg).Graph().View().m_nParticles, 40);
    EXPECT_FALSE(m_dlg->Redo());

    // A new change after an undo drops the steps ahead of it.
    ASSERT_TRUE(m_dlg->Undo());
    ASSERT_TRUE(m_dlg->ApplyParams(opened));
    ASSERT_TRUE(Inside(m_dlg).WaitForCalculation());
    EXPECT_FALSE(m_dlg->Redo());
    ASSERT_TRUE(m_dlg->Undo());
    ExpectSame(StateOf(*m_dlg), afterApply);
}

// "Правка" shows undo and redo with their keys and states, and its items
// do what the keys do; copy and the zoom commands sit there too.
TEST_F(UndoTest, TheEditMenuUndoesRedoesAndCopies) {
    QMenu* edit = m_dlg->menuBar()->findChild<QMenu*>(QStringLiteral("editMenu"));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->title(), QStringLiteral("Пр&авка"));
    std::map<QString, QAction*> items;
    for (QAction* action : edit->actions()) {
        if (!action->isSeparator())
            items[action->text()] = action;
    }
    for (const char* text : {"&Отменить", "&Повторить", "&Копировать", "Весь &график", "&Назад",
                             "&Вперед", "&Пределы осей..."}) {
        EXPECT_EQ(items.count(QString::fromUtf8(text)), 1u) << text;
    }
    QAction* undo = items[QStringLiteral("&Отменить")];
    QAction* redo = items[QStringLiteral("&Повторить")];
    ASSERT_TRUE(undo && redo);
    EXPECT_EQ(undo->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Z));
    EXPECT_EQ(redo->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Y));
    EXPECT_FALSE(undo->isEnabled()) << "nothing to undo after the first run";

    const CState defaults = StateOf(*m_dlg);
    CCalcParams applied = m_dlg->Params();
    applied.m_dPlasmaFreq = 0.25;
    ASSERT_TRUE(m_dlg->ApplyParams(applied));
    ASSERT_TRUE(Inside(m_dlg).WaitForCalculation());
    const CState after = StateOf(*m_dlg);
    ASSERT_TRUE(undo->isEnabled());
    undo->trigger();
    ExpectSame(StateOf(*m_dlg), defaults);
    EXPECT_FALSE(undo->isEnabled());
    ASSERT_TRUE(redo->isEnabled());
    redo->trigger();
    ExpectSame(StateOf(*m_dlg), after);
}

TEST_F(UndoTest, NoStepWhileARunGoesAndACancelledRunIsNone) {
    CCalcParams applied = m_dlg->Params();
    applied.m_dPlasmaFreq = 0.25;
    ASSERT_TRUE(m_dlg->ApplyParams(applied));
    ASSERT_TRUE(Inside(m_dlg).WaitForCalculation());
    const CState afterApply = StateOf(*m_dlg);

    ASSERT_TRUE(m_dlg->ApplyParams(LargestSetAtSmallModulation()));
    ASSERT_TRUE(m_dlg->IsCalculating());
    EXPECT_FALSE(m_dlg->Undo()) << "the set belongs to the run";
    m_dlg->CancelCalculation();
    ASSERT_TRUE(Inside(m_dlg).WaitForCalculation());
    ExpectSame(StateOf(*m_dlg), afterApply);
    // The cancelled run left no step: one undo reaches the defaults.
    ASSERT_TRUE(m_dlg->Undo());
    EXPECT_FALSE(m_dlg->Undo());
    ASSERT_TRUE(m_dlg->Redo());
    ExpectSame(StateOf(*m_dlg), afterApply);
}

}  // namespace
