// The Parameters, Open and Save commands with the real dialog, the real
// parameter file and file dialogs that give scripted answers.

#include <cerrno>
#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "i18n/Translate.h"
#include "files/ParamFile.h"
#include "model/CalcParams.h"
#include "res/ResourceIds.h"
#include "tests/support/RunSupport.h"
#include "tests/support/UiTestSupport.h"
#include "ui/FileCommands.h"
#include "ui/DataDlg.h"

namespace fs = std::filesystem;

namespace {

// A message's first line: the message; a save failure's second line names
// the file and the system's reason.
inline QString FirstLine(const QString& text) {
    return text.section(QChar('\n'), 0, 0);
}
inline QString ReasonLine(const QString& text) {
    return text.section(QChar('\n'), 1);
}

// A set within the limits with a different value in every field, the tubes
// beyond the resonators included.
CCalcParams UnusualParams() {
    CCalcParams params;
    std::memset(&params, 0, sizeof params);
    SetDefaultParams(params);
    params.m_nParticles = 37;
    params.m_nResonators = 4;
    params.m_nHarmonics = 5;
    params.m_nPoints = 21;
    params.m_dPlasmaFreq = 0.1 + 1e-16;
    params.m_dCoulombDecay = 2.75;
    for (int k = 0; k < MAX_DRIFT_TUBES; ++k) {
        params.m_adLength[k] = 1.0 / (k + 3);
        params.m_adModulation[k] = 0.05 * (k + 1);
        params.m_adPhase[k] = -0.3 * k;
    }
    return params;
}

class FileCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        std::memset(&m_params, 0, sizeof m_params);
        SetDefaultParams(m_params);
        m_owner.resize(400, 300);
        m_owner.show();
    }
    QString PathOf(const char* name) const { return m_dir.filePath(QString::fromUtf8(name)); }

    CalculateFn Calculate() {
        return [this] {
            ++m_nRuns;
            m_paramsAtRun = m_params;
        };
    }
    CPictureExports Exports() {
        return {[this](const CPictureFormatDef& format, const QString& path) {
                    m_exported.push_back(QString::fromUtf8(format.m_szName) + ":" + path);
                },
                [this](const QString& path) { m_exported.push_back("csv:" + path); }};
    }
    void Open() { RunOpenCommand(&m_owner, m_dialogs, m_input, Calculate()); }
    void Save() { RunSaveCommand(&m_owner, m_dialogs, m_input, Exports()); }

    QTemporaryDir m_dir;
    QWidget m_owner;
    CCalcInput m_input{};
    CCalcParams& m_params = m_input.m_params;
    CModelSettings& m_settings = m_input.m_settings;
    CCalcParams m_paramsAtRun{};
    int m_nRuns = 0;
    std::vector<QString> m_exported;
    CScriptedFileDialogs m_dialogs;
    CBoxAnswerer m_boxes;
};

TEST_F(FileCommandsTest, FileDialogsAreSetUpAsTheCommandsName) {
    m_dialogs.AnswerCancel();
    Open();
    Save();
    ASSERT_EQ(m_dialogs.m_requests.size(), 2u);
    const CFileDialogRequest& open = m_dialogs.m_requests[0];
    const CFileDialogRequest& save = m_dialogs.m_requests[1];
    EXPECT_FALSE(open.m_bSave);
    EXPECT_TRUE(save.m_bSave);
    for (const CFileDialogRequest& request : m_dialogs.m_requests) {
        EXPECT_EQ(request.m_initialName, QDir::toNativeSeparators("./noname"));
        EXPECT_EQ(request.m_nSelectedFilter, 1);
    }
    EXPECT_EQ(open.m_defaultSuffix, "dat");
    EXPECT_EQ(save.m_defaultSuffix, "bmp");
    EXPECT_EQ(open.m_filters, QStringList({"Файлы данных (*.lwf)", "Лампа (*.toml)",
                                           "Все файлы (*.*)"}));
    EXPECT_EQ(save.m_filters, QStringList({"Файл данных (*.lwf)", "Точечный рисунок (*.bmp)",
                                           "Enhanced metafile (*.emf)", "Таблица CSV (*.csv)",
                                           "Рисунок PNG (*.png)", "Рисунок SVG (*.svg)",
                                           "Документ PDF (*.pdf)"}));
    EXPECT_EQ(m_dialogs.m_owners, std::vector<QWidget*>({&m_owner, &m_owner}));
    // Cancelled, neither did anything.
    EXPECT_EQ(m_nRuns, 0);
    EXPECT_TRUE(m_exported.empty());
    EXPECT_TRUE(QDir(m_dir.path()).isEmpty());
}

TEST_F(FileCommandsTest, SavedSetOpensAgainBitForBitAndRuns) {
    const CCalcParams saved = UnusualParams();
    m_params = saved;
    // The first type writes the parameter file whatever the extension.
    m_dialogs.Answer(PathOf("x.bmp"), SAVE_TYPE_PARAM_FILE);
    Save();
    EXPECT_EQ(FileBytes(PathOf("x.bmp")).size(), PARAM_FILE_SIZE);
    EXPECT_TRUE(m_exported.empty());
    EXPECT_EQ(m_nRuns, 0) << "Save never calculates";

    SetDefaultParams(m_params);
    Open();
    EXPECT_EQ(m_nRuns, 1);
    EXPECT_TRUE(SameParamBits(m_params, saved));
    EXPECT_TRUE(SameParamBits(m_paramsAtRun, saved)) << "the run sees the set as read";
    EXPECT_TRUE(m_boxes.Seen().empty());
}

TEST_F(FileCommandsTest, EmptyFileRunsOnTheUnchangedSetAndMissingNameDoesNothing) {
    const CCalcParams before = m_params;
    ASSERT_TRUE(WriteFileBytes(PathOf("empty.lwf"), {}));
    m_dialogs.Answer(PathOf("empty.lwf"), 1);
    Open();
    EXPECT_EQ(m_nRuns, 1);
    EXPECT_TRUE(SameParamBits(m_params, before));

    m_dialogs.Answer(PathOf("no such file.lwf"), 1);
    Open();
    QTest::qWait(20);  // a box would have been answered by now
    EXPECT_EQ(m_nRuns, 1);
    EXPECT_TRUE(SameParamBits(m_params, before));
    EXPECT_TRUE(m_boxes.Seen().empty());
}

// A short file whose bytes do not make a set is named incomplete, not the
// field its missing bytes left outside its range.
TEST_F(FileCommandsTest, ShortFileThatGivesNoSetIsRefusedAsIncomplete) {
    const CCalcParams before = m_params;
    ASSERT_TRUE(WriteFileBytes(PathOf("short.lwf"), QByteArray(12, char(0xFF))));
    m_dialogs.Answer(PathOf("short.lwf"), 1);
    Open();
    ASSERT_EQ(m_boxes.Seen().size(), 1u);
    EXPECT_EQ(m_boxes.Seen().front().m_text,
              QString("Файл «short.lwf» не загружен.\nФайл неполный: 12 байт из 248."));
    EXPECT_EQ(m_nRuns, 0);
    EXPECT_TRUE(SameParamBits(m_params, before));
}

TEST_F(FileCommandsTest, ForeignSetIsRefusedWithTheFieldAndItsRange) {
    struct Foreign {
        const char* name;
        void (*change)(CCalcParams&);
        const char* report;
    };
    const Foreign files[] = {
        {"fifty.lwf", [](CCalcParams& p) { p.m_nResonators = 50; },
         "Число резонаторов: значение 50 вне диапазона [2..10]"},
        {"am.lwf", [](CCalcParams& p) { p.m_adModulation[6] = -0.25; },
         "Параметр АМ (труба дрейфа 7): значение -0.25 вне диапазона [0..1]"},
    };
    const CCalcParams before = m_params;
    for (const Foreign& f : files) {
        SCOPED_TRACE(f.name);
        CCalcParams foreign = UnusualParams();
        f.change(foreign);
        ASSERT_TRUE(WriteParameterFile(fs::path(PathOf(f.name).toStdString()), foreign));
        m_boxes.Clear();
        m_dialogs.Answer(PathOf(f.name), 2);
        Open();
        ASSERT_EQ(m_boxes.Seen().size(), 1u);
        const CSeenBox& box = m_boxes.Seen().front();
        EXPECT_EQ(box.m_caption, "Ошибка");
        EXPECT_EQ(box.m_owner, &m_owner);
        EXPECT_TRUE(box.m_text.contains(QString::fromUtf8(f.report))) << box.m_text.toStdString();
        EXPECT_TRUE(box.m_text.contains(QString::fromUtf8(f.name)));
        EXPECT_EQ(m_nRuns, 0);
        EXPECT_TRUE(SameParamBits(m_params, before));
    }
}

TEST_F(FileCommandsTest, TheTypeChosenDecidesTheFormatNeverTheExtension) {
    m_dialogs.Answer(PathOf("picture.lwf"), SaveTypeOf(PictureFormatId::Bmp));
    Save();
    m_dialogs.Answer(PathOf("picture.lwf"), SaveTypeOf(PictureFormatId::Emf));
    Save();
    m_dialogs.Answer(PathOf("picture.lwf"), SAVE_TYPE_TABLE);
    Save();
    m_dialogs.Answer(PathOf("picture.lwf"), SaveTypeOf(PictureFormatId::Png));
    Save();
    m_dialogs.Answer(PathOf("picture.lwf"), SaveTypeOf(PictureFormatId::Svg));
    Save();
    m_dialogs.Answer(PathOf("picture.lwf"), SaveTypeOf(PictureFormatId::Pdf));
    Save();
    m_dialogs.Answer(PathOf("picture.lwf"), 8);
    Save();
    EXPECT_EQ(m_exported,
              std::vector<QString>({"bmp:" + PathOf("picture.lwf"), "emf:" + PathOf("picture.lwf"),
                                    "csv:" + PathOf("picture.lwf"), "png:" + PathOf("picture.lwf"),
                                    "svg:" + PathOf("picture.lwf"), "pdf:" + PathOf("picture.lwf")}));
    EXPECT_FALSE(QFileInfo::exists(PathOf("picture.lwf"))) << "no parameter file was written";
    EXPECT_TRUE(m_boxes.Seen().empty());
    EXPECT_EQ(m_nRuns, 0);
}

// The disk fills up while the parameter file is written (a file size limit
// stands in for it): the failure is reported and the old file stays.
TEST_F(FileCommandsTest, FailedParameterFileIsReportedAndTheOldFileStays) {
    const QByteArray old(300, 0x42);
    ASSERT_TRUE(WriteFileBytes(PathOf("old.lwf"), old));
    m_dialogs.Answer(PathOf("old.lwf"), SAVE_TYPE_PARAM_FILE);

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit capped = saved;
    capped.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &capped), 0);
    Save();
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    ASSERT_EQ(m_boxes.Seen().size(), 1u);
    EXPECT_EQ(m_boxes.Seen().front().m_caption, "Ошибка");
    EXPECT_EQ(FirstLine(m_boxes.Seen().front().m_text), QString("Файл не сохранен..."));
    EXPECT_EQ(ReasonLine(m_boxes.Seen().front().m_text),
              QDir::toNativeSeparators(PathOf("old.lwf")) + ": " +
                  QString::fromStdString(SystemReason(EFBIG)));
    EXPECT_EQ(m_boxes.Seen().front().m_icon, QMessageBox::NoIcon);
    EXPECT_EQ(FileBytes(PathOf("old.lwf")), old);
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList({"old.lwf"}));

    m_boxes.Clear();
    m_dialogs.Answer(PathOf("no-such-folder/a.lwf"), SAVE_TYPE_PARAM_FILE);
    Save();
    ASSERT_EQ(m_boxes.Seen().size(), 1u);
    EXPECT_EQ(FirstLine(m_boxes.Seen().front().m_text), QString("Файл не сохранен..."));
    EXPECT_EQ(ReasonLine(m_boxes.Seen().front().m_text),
              QDir::toNativeSeparators(PathOf("no-such-folder/a.lwf")) + ": " +
                  QString::fromStdString(SystemReason(ENOENT)));
}

}  // namespace
