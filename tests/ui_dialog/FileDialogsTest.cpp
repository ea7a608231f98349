// The Open and Save commands through the real file dialogs, driven as a user
// would: the name box and the types they open with, the files listed, the
// type chosen, the default extension, the overwrite prompt.

#include <cstring>
#include <filesystem>
#include <vector>

#include <QAbstractItemView>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "files/ParamFile.h"
#include "model/CalcParams.h"
#include "tests/support/UiTestSupport.h"
#include "ui/FileCommands.h"
#include "toolkit/FileDialogs.h"

namespace {

class FileDialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        std::memset(&m_params, 0, sizeof m_params);
        SetDefaultParams(m_params);
    }
    QString PathOf(const char* name) const { return m_dir.filePath(QString::fromUtf8(name)); }
    CalculateFn Calculate() {
        return [this] { ++m_nRuns; };
    }
    CPictureExports Exports() {
        return {[this](const CPictureFormatDef& format, const QString& path) {
                    m_exported.push_back(QString::fromUtf8(format.m_szName) + ":" + path);
                },
                [this](const QString& path) { m_exported.push_back("csv:" + path); }};
    }

    // The parts of the dialog a user sees and works with.
    static QLineEdit* NameBox(QFileDialog* dialog) {
        return dialog->findChild<QLineEdit*>("fileNameEdit");
    }
    static QComboBox* Types(QFileDialog* dialog) {
        return dialog->findChild<QComboBox*>("fileTypeCombo");
    }
    static QAbstractItemView* FileView(QFileDialog* dialog) {
        for (const char* name : {"treeView", "listView"}) {
            auto* view = dialog->findChild<QAbstractItemView*>(name);
            if (view != nullptr && view->isVisible()) {
                return view;
            }
        }
        return nullptr;
    }
    static QStringList TypeTexts(QFileDialog* dialog) {
        QStringList texts;
        for (int i = 0; i < Types(dialog)->count(); ++i) {
            texts.push_back(Types(dialog)->itemText(i));
        }
        return texts;
    }
    // The names listed in the folder shown.
    static QStringList Listed(QFileDialog* dialog) {
        QStringList names;
        QAbstractItemView* view = FileView(dialog);
        const QModelIndex root = view->rootIndex();
        for (int row = 0; row < view->model()->rowCount(root); ++row) {
            names.push_back(view->model()->index(row, 0, root).data().toString());
        }
        return names;
    }
    // Shows the temporary folder in the active dialog and waits until `name`
    // is listed there.
    void ShowFolder(QFileDialog* dialog, const char* name) {
        dialog->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(dialog));
        dialog->setDirectory(m_dir.path());
        EXPECT_TRUE(QTest::qWaitFor([&] { return Listed(dialog).contains(name); }, 5000))
            << name << " is not listed";
    }
    // Into the name box, which a user clicks first.
    static void TypeName(QFileDialog* dialog, const QString& name) {
        NameBox(dialog)->setFocus();
        NameBox(dialog)->selectAll();
        QTest::keyClicks(NameBox(dialog), name);
    }
    // A script that went wrong must not leave the modal dialog waiting.
    static void CloseIfOpen(QFileDialog* dialog) {
        if (dialog->isVisible()) {
            dialog->reject();
        }
    }
    // The next type down the list, as the Down key on the focused list does.
    static void NextType(QFileDialog* dialog) {
        Types(dialog)->setFocus();
        QTest::keyClick(Types(dialog), Qt::Key_Down);
    }

    QTemporaryDir m_dir;
    CQtFileDialogs m_dialogs;
    CCalcInput m_input{};
    CCalcParams& m_params = m_input.m_params;
    CModelSettings& m_settings = m_input.m_settings;
    int m_nRuns = 0;
    std::vector<QString> m_exported;
    CBoxAnswerer m_boxes;
};

// "Все файлы (*.*)" lists files without an extension too, as it does where the
// platform's dialog reads "*.*" as every file, and keeps its text.
TEST_F(FileDialogsTest, OpenStartsOnNonameAndItsAllFilesTypeListsEveryFile) {
    CCalcParams saved = m_params;
    saved.m_nParticles = 37;
    saved.m_adPhase[3] = -1.25;
    ASSERT_TRUE(WriteParameterFile(std::filesystem::path(PathOf("set").toStdString()), saved));
    ASSERT_TRUE(WriteFileBytes(PathOf("other.lwf"), QByteArray(248, 0)));

    bool bScriptRan = false;
    WhenModal<QFileDialog>([&](QFileDialog* dialog) {
        bScriptRan = true;
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptOpen);
        EXPECT_EQ(NameBox(dialog)->text(), QDir::toNativeSeparators("./noname"));
        EXPECT_EQ(TypeTexts(dialog), QStringList({"Файлы данных (*.lwf)", "Лампа (*.toml)",
                                                  "Все файлы (*.*)"}));
        EXPECT_EQ(Types(dialog)->currentIndex(), 0);
        // A name typed without an extension takes the type's: short3 is short3.lwf.
        EXPECT_EQ(dialog->defaultSuffix(), "lwf");
        ShowFolder(dialog, "other.lwf");
        EXPECT_FALSE(Listed(dialog).contains("set"));

        NextType(dialog);
        EXPECT_EQ(Types(dialog)->currentText(), "Лампа (*.toml)");
        NextType(dialog);
        EXPECT_EQ(Types(dialog)->currentText(), "Все файлы (*.*)");
        EXPECT_EQ(dialog->defaultSuffix(), "dat") << "every file: the default stays";
        EXPECT_TRUE(QTest::qWaitFor([&] { return Listed(dialog).contains("set"); }, 5000))
            << Listed(dialog).join(", ").toStdString();
        EXPECT_TRUE(Listed(dialog).contains("other.lwf"));

        // Click the file, then Open.
        QAbstractItemView* view = FileView(dialog);
        const QModelIndex root = view->rootIndex();
        for (int row = 0; row < view->model()->rowCount(root); ++row) {
            const QModelIndex index = view->model()->index(row, 0, root);
            if (index.data().toString() == "set") {
                QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                                  view->visualRect(index).center());
            }
        }
        QTest::mouseClick(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open),
                          Qt::LeftButton);
        CloseIfOpen(dialog);
    });
    RunOpenCommand(nullptr, m_dialogs, m_input, Calculate());
    ASSERT_TRUE(bScriptRan);
    EXPECT_EQ(m_nRuns, 1);
    EXPECT_EQ(std::memcmp(&m_params, &saved, sizeof saved), 0);
}

TEST_F(FileDialogsTest, SaveGivesBackTheTypeChosenAddsItsExtensionAndAsksBeforeReplacing) {
    // The first type under the name as it stands: the parameter file, named
    // with the type's extension.
    ASSERT_TRUE(WriteFileBytes(PathOf("old.lwf"), "old"));
    WhenModal<QFileDialog>([&](QFileDialog* dialog) {
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
        EXPECT_EQ(NameBox(dialog)->text(), QDir::toNativeSeparators("./noname"));
        EXPECT_EQ(TypeTexts(dialog), QStringList({"Файл данных (*.lwf)", "Точечный рисунок (*.bmp)",
                                                  "Enhanced metafile (*.emf)", "Таблица CSV (*.csv)",
                                                  "Рисунок PNG (*.png)", "Рисунок SVG (*.svg)",
                                           "Документ PDF (*.pdf)"}));
        EXPECT_EQ(Types(dialog)->currentIndex(), 0);
        ShowFolder(dialog, "old.lwf");
        QTest::keyClick(NameBox(dialog), Qt::Key_Return);
        CloseIfOpen(dialog);
    });
    RunSaveCommand(nullptr, m_dialogs, m_input, Exports());
    EXPECT_EQ(FileBytes(PathOf("noname.lwf")).size(), PARAM_FILE_SIZE);
    EXPECT_FALSE(QFile::exists(PathOf("noname.bmp")));
    EXPECT_TRUE(m_exported.empty());

    // The metafile type under a name without an extension: an .emf.  The
    // dialog starts in the folder of the last file saved.
    WhenModal<QFileDialog>([&](QFileDialog* dialog) {
        EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), QDir(m_dir.path()).canonicalPath());
        dialog->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(dialog));
        Types(dialog)->setFocus();
        QTest::keyClick(Types(dialog), Qt::Key_Down);
        QTest::keyClick(Types(dialog), Qt::Key_Down);
        EXPECT_EQ(Types(dialog)->currentText(), "Enhanced metafile (*.emf)");
        TypeName(dialog, "noext");
        QTest::keyClick(NameBox(dialog), Qt::Key_Return);
        CloseIfOpen(dialog);
    });
    RunSaveCommand(nullptr, m_dialogs, m_input, Exports());
    ASSERT_EQ(m_exported.size(), 1u);
    EXPECT_EQ(QDir::cleanPath(m_exported[0]), "emf:" + PathOf("noext.emf"));
    m_exported.clear();

    // The bitmap type under a name ending in .lwf.
    WhenModal<QFileDialog>([&](QFileDialog* dialog) {
        ShowFolder(dialog, "noname.lwf");
        NextType(dialog);
        TypeName(dialog, "picture.lwf");
        QTest::keyClick(NameBox(dialog), Qt::Key_Return);
        CloseIfOpen(dialog);
    });
    RunSaveCommand(nullptr, m_dialogs, m_input, Exports());
    ASSERT_EQ(m_exported.size(), 1u);
    EXPECT_EQ(QDir::cleanPath(m_exported[0]), "bmp:" + PathOf("picture.lwf"));

    // An existing name: the dialog asks first; No keeps the dialog and the file.
    const QByteArray before = FileBytes(PathOf("noname.lwf"));
    m_params.m_nParticles = 99;
    WhenModal<QFileDialog>([&](QFileDialog* dialog) {
        ShowFolder(dialog, "noname.lwf");
        TypeName(dialog, "noname.lwf");
        QTest::keyClick(NameBox(dialog), Qt::Key_Return);
        EXPECT_TRUE(dialog->isVisible());
        CloseIfOpen(dialog);
    });
    RunSaveCommand(nullptr, m_dialogs, m_input, Exports());
    ASSERT_EQ(m_boxes.Seen().size(), 1u);
    EXPECT_TRUE(m_boxes.Seen().front().m_text.contains("noname.lwf"));
    EXPECT_EQ(FileBytes(PathOf("noname.lwf")), before);
    EXPECT_EQ(m_exported.size(), 1u);
    EXPECT_EQ(m_nRuns, 0);
}

}  // namespace
