// What the window remembers: written when it closes, read back by the next
// window before its first run, forgotten on request; damaged values are
// taken as not remembered.  Each test has a settings folder of its own.

#include <filesystem>
#include <memory>

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include "files/ParamFile.h"
#include "res/ResourceIds.h"
#include "res/Resources.h"
#include "tests/support/MainDlgTestAccess.h"
#include "tests/support/RunSupport.h"
#include "tests/support/UiTestSupport.h"
#include "ui/AppSettings.h"
#include "ui/MainDlg.h"
#include "ui/OptimiseDlg.h"
#include "ui/FileCommands.h"
#include "ui/PictureSizeDlg.h"

namespace {

class SettingsTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_config.isValid() && m_dir.isValid());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_config.path());
    }
    std::unique_ptr<CMainDlg> Open() {
        auto dlg = std::make_unique<CMainDlg>();
        dlg->SetFileDialogs(&m_dialogs);
        dlg->SetRemembering(true);
        EXPECT_TRUE(dlg->Create());
        dlg->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
        return dlg;
    }
    static QAction* FileItem(CMainDlg& dlg, const QString& text) {
        for (QAction* action : dlg.menuBar()->actions()[0]->menu()->actions()) {
            if (action->text() == text)
                return action;
        }
        return nullptr;
    }
    QString PathOf(const char* name) const { return m_dir.filePath(QString::fromUtf8(name)); }
    QStringList StoredKeys() const {
        QSettings store(QSettings::IniFormat, QSettings::UserScope, "klystron", "klystron");
        return store.allKeys();
    }

    QTemporaryDir m_config;
    QTemporaryDir m_dir;
    CScriptedFileDialogs m_dialogs;
};

// The first checkable value of the model menu that is not the default.
const CModelMenuItem& ASettingItem() {
    for (const CModelMenuItem& item : ModelMenuItems()) {
        if (item.m_pValue != nullptr && item.m_pValue->m_nValue != DefaultSettingValue(*item.m_pField))
            return item;
    }
    throw std::logic_error("no setting value");
}

TEST_F(SettingsTest, WhatTheWindowClosedWithComesBackAndForgetRemovesIt) {
    CCalcParams set;
    SetDefaultParams(set);
    set.m_nParticles = 30;
    ASSERT_TRUE(WriteParameterFile(std::filesystem::path(PathOf("a.lwf").toStdString()), set));
    const CModelMenuItem& setting = ASettingItem();
    CModelSettings expected{};
    QByteArray geometry;
    {
        auto dlg = Open();
        EXPECT_TRUE(StoredKeys().isEmpty());
        m_dialogs.Answer(PathOf("a.lwf"), 1);
        dlg->SendCommand(ID_OPEN);
        ASSERT_TRUE(Inside(dlg).WaitForCalculation());
        dlg->SendCommand(setting.m_nCommand);
        ASSERT_TRUE(Inside(dlg).WaitForCalculation());
        expected = Inside(dlg).Settings();
        ASSERT_FALSE(expected == CModelSettings{});
        dlg->SendCommand(ID_GRAPH_HARMONICS);
        dlg->resize(dlg->size() + QSize(37, 23));
        QTest::qWait(50);
        geometry = dlg->saveGeometry();
        dlg->close();
    }
    EXPECT_FALSE(StoredKeys().isEmpty());
    {
        auto dlg = Open();
        // Before the first run: its results are of the remembered settings.
        EXPECT_TRUE(Inside(dlg).Settings() == expected);
        EXPECT_TRUE(Inside(dlg).Commands().Action(setting.m_nCommand)->isChecked());
        EXPECT_TRUE(Inside(dlg).Commands().Action(ID_GRAPH_HARMONICS)->isChecked());
        EXPECT_EQ(dlg->saveGeometry(), geometry);
        // The recent file opens as Open does.
        QAction* recent = FileItem(*dlg, "Последние файлы");
        ASSERT_NE(recent, nullptr);
        ASSERT_EQ(recent->menu()->actions().size(), 1);
        EXPECT_EQ(recent->menu()->actions()[0]->data().toString(),
                  QFileInfo(PathOf("a.lwf")).absoluteFilePath());
        recent->menu()->actions()[0]->trigger();
        ASSERT_TRUE(Inside(dlg).WaitForCalculation());
        EXPECT_EQ(dlg->Params().m_nParticles, 30);

        QAction* forget = FileItem(*dlg, "Забыть настройки");
        ASSERT_NE(forget, nullptr);
        forget->trigger();
        EXPECT_TRUE(StoredKeys().isEmpty());
        EXPECT_TRUE(recent->menu()->actions().isEmpty());
        dlg->close();
        EXPECT_TRUE(StoredKeys().isEmpty()) << "nothing written after Forget";
    }
    auto dlg = Open();
    EXPECT_TRUE(Inside(dlg).Settings() == CModelSettings{});
    EXPECT_TRUE(Inside(dlg).Commands().Action(ID_GRAPH_PHASE)->isChecked());
}

TEST_F(SettingsTest, DamagedValuesAreNotRemembered) {
    {
        QSettings store(QSettings::IniFormat, QSettings::UserScope, "klystron", "klystron");
        store.setValue("window/graph", "spiral");
        store.setValue("files/folder", PathOf("no-such-folder"));
        store.setValue("files/recent", QStringList{"b.lwf", "", "b.lwf", "c.lwf"});
        for (const CModelSettingField& field : ModelSettingFields())
            store.setValue(QString("model/") + field.m_szPython, "1e300");
        store.setValue("export/size", "other");
        store.setValue("export/width", 0);
        store.setValue("export/height", 300);
    }
    const CRememberedState state = LoadRememberedState();
    EXPECT_FALSE(state.m_graphKind);
    EXPECT_TRUE(state.m_folder.isEmpty());
    EXPECT_FALSE(state.m_settings) << "a value out of its range spoils the set of settings";
    EXPECT_EQ(state.m_recentFiles, QStringList({"b.lwf", "c.lwf"}));
    EXPECT_FALSE(state.m_pictureSize) << "another picture size needs both sides";

    CRememberedState good;
    good.m_graphKind = GRAPH_VELOCITY;
    good.m_folder = m_dir.path();
    good.m_settings = CModelSettings{};
    for (int i = 0; i < RECENT_FILES + 3; ++i)
        AddRecentFile(good.m_recentFiles, QString("f%1.lwf").arg(i));
    AddRecentFile(good.m_recentFiles, "f5.lwf");
    good.m_pictureSize = CPictureSizeChoice{false, 800, MAX_PICTURE_SIDE};
    SaveRememberedState(good);
    const CRememberedState back = LoadRememberedState();
    EXPECT_EQ(back.m_graphKind, GRAPH_VELOCITY);
    EXPECT_EQ(back.m_folder, m_dir.path());
    ASSERT_TRUE(back.m_settings);
    EXPECT_TRUE(*back.m_settings == CModelSettings{});
    ASSERT_EQ(back.m_recentFiles.size(), RECENT_FILES);
    EXPECT_EQ(back.m_recentFiles.front(), "f5.lwf");
    EXPECT_EQ(back.m_recentFiles.count("f5.lwf"), 1);
    EXPECT_TRUE(back.m_pictureSize == good.m_pictureSize);
}

// The size chosen for SVG and PDF comes back in the next session's dialog.
TEST_F(SettingsTest, ThePictureSizeChosenComesBackInTheNextSession) {
    const auto saveSvg = [this](CMainDlg& dlg, std::function<void(CPictureSizeDlg*)> answer) {
        WhenModal<CPictureSizeDlg>(std::move(answer));
        m_dialogs.Answer(PathOf("p.svg"), SaveTypeOf(PictureFormatId::Svg));
        dlg.SendCommand(ID_SAVE);
    };
    {
        auto dlg = Open();
        saveSvg(*dlg, [](CPictureSizeDlg* dialog) {
            dialog->findChild<QRadioButton*>("otherSize")->click();
            dialog->findChild<QSpinBox*>("width")->setValue(1234);
            dialog->findChild<QSpinBox*>("height")->setValue(567);
            dialog->accept();
        });
        dlg->close();
    }
    auto dlg = Open();
    CPictureSizeChoice shown;
    saveSvg(*dlg, [&shown](CPictureSizeDlg* dialog) {
        shown = dialog->Choice();
        dialog->reject();
    });
    EXPECT_TRUE(shown == (CPictureSizeChoice{false, 1234, 567}));
}

TEST_F(SettingsTest, TheOptimisersBoundsComeBackInTheNextDialog) {
    auto dlg = Open();
    QString name;
    std::pair<double, double> shown;
    WhenModal<COptimiseDlg>([&](COptimiseDlg* optimiser) {
        auto* table = optimiser->findChild<QTableWidget*>("table");
        name = table->item(0, 0)->text();
        shown = optimiser->Bounds().at(name);
        table->item(0, 2)->setText("0,125");  // typed, with a decimal comma
        optimiser->reject();
    });
    dlg->SendCommand(ID_OPTIMISE);
    std::map<QString, std::pair<double, double>> again;
    WhenModal<COptimiseDlg>([&](COptimiseDlg* optimiser) {
        again = optimiser->Bounds();
        optimiser->reject();
    });
    dlg->SendCommand(ID_OPTIMISE);
    ASSERT_EQ(again.count(name), 1u);
    EXPECT_EQ(again[name].first, 0.125);
    EXPECT_EQ(again[name].second, shown.second) << "a bound left as shown keeps its exact value";
}

}  // namespace
