// The Parameters, Open and Save commands as the main window runs them: its
// buttons, its calculation, its graph window's pictures and exports.

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QFileInfo>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "files/ParamFile.h"
#include "res/ResourceIds.h"
#include "tests/support/MainDlgTestAccess.h"
#include "tests/support/UiTestSupport.h"
#include "ui/FileCommands.h"
#include "ui/AboutDlg.h"
#include "ui/DataDlg.h"
#include "ui/MainDlg.h"
#include "ui/PictureSizeDlg.h"

namespace {

// A message's first line: the message; a save failure's second line names
// the file and the system's reason.
inline QString FirstLine(const QString& text) {
    return text.section(QChar('\n'), 0, 0);
}
inline QString ReasonLine(const QString& text) {
    return text.section(QChar('\n'), 1);
}

uint32_t Le32(const QByteArray& bytes, qsizetype offset) {
    const auto byte = [&](qsizetype i) { return uint32_t(uint8_t(bytes[offset + i])); };
    return byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
}

class MainDlgCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_dlg = std::make_unique<CMainDlg>();
        m_dlg->SetFileDialogs(&m_dialogs);
        ASSERT_TRUE(m_dlg->Create());
        m_dlg->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_dlg.get()));
        m_runs = std::make_unique<QSignalSpy>(Progress(), &QProgressBar::valueChanged);
    }
    QProgressBar* Progress() const {
        return qobject_cast<QProgressBar*>(m_dlg->GetDlgItem(IDC_PROGRESS));
    }
    QString Status() const { return qobject_cast<QLabel*>(m_dlg->GetDlgItem(IDC_STATUS))->text(); }
    // The picture on the screen, inside the graph window's edge.
    QImage Screen() {
        QTest::qWait(20);
        CGraphBox& graph = Inside(m_dlg).Graph();
        return graph.grab(graph.contentsRect()).toImage().convertToFormat(QImage::Format_RGB32);
    }
    QString PathOf(const char* name) const { return m_dir.filePath(QString::fromUtf8(name)); }
    // A click on a button, and the end of the run it starts, if any.
    void Click(int32_t nId) {
        QTest::mouseClick(qobject_cast<QPushButton*>(m_dlg->GetDlgItem(nId)), Qt::LeftButton);
        ASSERT_TRUE(Inside(m_dlg).WaitForCalculation());
    }
    bool Calculated() {
        const bool bRan = !m_runs->isEmpty();
        m_runs->clear();
        return bRan;
    }

    QTemporaryDir m_dir;
    CScriptedFileDialogs m_dialogs;
    std::unique_ptr<CMainDlg> m_dlg;
    std::unique_ptr<QSignalSpy> m_runs;  // the progress bar moves in every run
    CBoxAnswerer m_boxes;
};

TEST_F(MainDlgCommandsTest, ParametersRefusesSixHundredParticlesThenRecalculates) {
    const QImage before = Screen();
    WhenModal<CDataDlg>([this](CDataDlg* data) {
        EXPECT_EQ(data->parentWidget(), m_dlg.get());
        EXPECT_EQ(data->windowTitle(), "Исходные данные");
        auto* particles = data->Items().ItemAs<QLineEdit>(IDC_PARTICLES);
        EXPECT_EQ(particles->text(), "48");
        particles->selectAll();
        QTest::keyClicks(particles, "600");
        QTest::mouseClick(data->Items().ItemAs<QPushButton>(IDOK), Qt::LeftButton);
        EXPECT_TRUE(data->isVisible());
        EXPECT_EQ(data->focusWidget(), particles);
        particles->selectAll();
        QTest::keyClicks(particles, "100");
        QTest::mouseClick(data->Items().ItemAs<QPushButton>(IDOK), Qt::LeftButton);
    });
    Click(ID_PARAMETERS);
    ASSERT_EQ(m_boxes.Seen().size(), 1u);
    EXPECT_EQ(m_boxes.Seen().front().m_text, "Значение 600 находится вне диапазона [12..500]");
    EXPECT_EQ(m_dlg->Params().m_nParticles, 100);
    EXPECT_TRUE(Calculated());
    EXPECT_EQ(Inside(m_dlg).Graph().View().m_nParticles, 100);
    EXPECT_EQ(Status(), "Готово");
    const QImage after = Screen();
    EXPECT_NE(after, before);

    // Cancel: nothing runs and the picture stays.
    WhenModal<CDataDlg>([](CDataDlg* data) {
        data->Items().ItemAs<QLineEdit>(IDC_PARTICLES)->setText("200");
        data->SendCommand(IDCANCEL);
    });
    Click(ID_PARAMETERS);
    EXPECT_FALSE(Calculated());
    EXPECT_EQ(m_dlg->Params().m_nParticles, 100);
    EXPECT_EQ(Screen(), after);
}

TEST_F(MainDlgCommandsTest, SavedParameterFileOpensAgainToTheSameGraph) {
    CCalcParams& params = Inside(m_dlg).Params();
    params.m_nResonators = 4;
    params.m_adModulation[1] = 0.3;
    params.m_adPhase[2] = 1.25;
    params.m_adLength[0] = 4.5;
    Inside(m_dlg).Calculate();
    ASSERT_TRUE(m_boxes.Seen().empty()) << "the run stopped no particle";
    const CCalcParams saved = params;
    const QImage picture = Screen();
    Calculated();

    m_dialogs.Answer(PathOf("set.lwf"), SAVE_TYPE_PARAM_FILE);
    Click(ID_SAVE);
    EXPECT_FALSE(Calculated()) << "Save never calculates";
    ASSERT_EQ(FileBytes(PathOf("set.lwf")).size(), PARAM_FILE_SIZE);

    SetDefaultParams(params);
    Inside(m_dlg).Calculate();
    EXPECT_NE(Screen(), picture);
    const QImage defaults = Screen();
    Calculated();

    // A foreign file is refused and leaves the set and the graph alone.
    CCalcParams foreign = saved;
    foreign.m_nResonators = 50;
    ASSERT_TRUE(
        WriteParameterFile(std::filesystem::path(PathOf("foreign.lwf").toStdString()), foreign));
    m_dialogs.Answer(PathOf("foreign.lwf"), 1);
    Click(ID_OPEN);
    ASSERT_EQ(m_boxes.Seen().size(), 1u);
    EXPECT_EQ(m_boxes.Seen().front().m_caption, "Ошибка");
    EXPECT_FALSE(Calculated());
    EXPECT_EQ(params.m_nResonators, 2);
    EXPECT_EQ(Screen(), defaults);

    m_dialogs.Answer(PathOf("set.lwf"), 1);
    Click(ID_OPEN);
    EXPECT_TRUE(Calculated());
    EXPECT_EQ(std::memcmp(&params, &saved, sizeof params), 0);
    EXPECT_EQ(Screen(), picture);
}

// The menu "Модель": its item recalculates with the neighbouring periods, the
// graph title says so, and the model goes into the parameter file and comes
// back from it; a file with damaged settings is refused.
TEST_F(MainDlgCommandsTest, ModelMenuRecalculatesAndTheModelTravelsWithTheFile) {
    QAction* train = Inside(m_dlg).Commands().Action(ID_MODEL_TRAIN);
    auto* title = qobject_cast<QLabel*>(m_dlg->GetDlgItem(IDC_GRAPH_TITLE));
    EXPECT_FALSE(train->isChecked());
    EXPECT_EQ(title->text(), "Фазовые траектории");
    const QImage period = Screen();
    Calculated();

    m_dlg->SendCommand(ID_MODEL_TRAIN);
    ASSERT_TRUE(Inside(m_dlg).WaitForCalculation());
    EXPECT_TRUE(Calculated());
    EXPECT_TRUE(train->isChecked());
    EXPECT_EQ(title->text(), "Фазовые траектории (цуг сгустков)");
    const QImage withImages = Screen();
    EXPECT_TRUE(withImages != period) << "the images of the neighbouring periods change the picture";
    m_dlg->SendCommand(ID_GRAPH_HARMONICS);
    EXPECT_EQ(title->text(), "Гармоники тока пучка (цуг сгустков)");
    m_dlg->SendCommand(ID_GRAPH_PHASE);

    m_dialogs.Answer(PathOf("train.lwf"), SAVE_TYPE_PARAM_FILE);
    Click(ID_SAVE);
    const QByteArray saved = FileBytes(PathOf("train.lwf"));
    ASSERT_EQ(saved.size(), PARAM_FILE_SIZE + PARAM_TRAILER_SIZE);
    EXPECT_EQ(Le32(saved, PARAM_FILE_SIZE + 8), uint32_t{SPACE_CHARGE_TRAIN});

    m_dlg->SendCommand(ID_MODEL_TRAIN);
    ASSERT_TRUE(Inside(m_dlg).WaitForCalculation());
    EXPECT_FALSE(train->isChecked());
    EXPECT_EQ(title->text(), "Фазовые траектории");
    EXPECT_EQ(Screen(), period);
    Calculated();

    // Damaged settings: refused, nothing changes.
    QByteArray damaged = saved;
    damaged[PARAM_FILE_SIZE + 8] = 0;
    ASSERT_TRUE(WriteFileBytes(PathOf("damaged.lwf"), damaged));
    m_dialogs.Answer(PathOf("damaged.lwf"), 1);
    Click(ID_OPEN);
    ASSERT_EQ(m_boxes.Seen().size(), 1u);
    EXPECT_EQ(m_boxes.Seen().front().m_caption, "Ошибка");
    EXPECT_EQ(m_boxes.Seen().front().m_text,
              "Файл «damaged.lwf» не загружен.\nнастройки модели в конце файла повреждены");
    EXPECT_FALSE(Calculated());
    EXPECT_FALSE(train->isChecked());

    // The saved file turns the model on again, a plain one off.
    m_dialogs.Answer(PathOf("train.lwf"), 1);
    Click(ID_OPEN);
    EXPECT_TRUE(Calculated());
    EXPECT_TRUE(train->isChecked());
    EXPECT_EQ(title->text(), "Фазовые траектории (цуг сгустков)");
    EXPECT_EQ(Screen(), withImages);
    ASSERT_TRUE(WriteFileBytes(PathOf("plain.lwf"), saved.left(PARAM_FILE_SIZE)));
    m_dialogs.Answer(PathOf("plain.lwf"), 1);
    Click(ID_OPEN);
    EXPECT_FALSE(train->isChecked());
    EXPECT_EQ(Screen(), period);
}

// A run of the other model that is cancelled puts the model back with the set.
TEST_F(MainDlgCommandsTest, CancelledRunOfTheOtherModelPutsTheModelBack) {
    CCalcParams& params = Inside(m_dlg).Params();
    params.m_nParticles = 500;
    params.m_nResonators = 10;
    params.m_nPoints = 2000;
    for (double& am : params.m_adModulation)
        am = 0.05;
    const CCalcParams set = params;
    m_dlg->SendCommand(ID_MODEL_TRAIN);
    ASSERT_TRUE(m_dlg->IsCalculating());
    QTRY_COMPARE_WITH_TIMEOUT(Status(), QString("Расчет"), 10000);
    EXPECT_FALSE(Inside(m_dlg).Commands().Action(ID_MODEL_TRAIN)->isEnabled());
    m_dlg->CancelCalculation();
    ASSERT_TRUE(Inside(m_dlg).WaitForCalculation());
    EXPECT_EQ(Status(), "Расчет прерван");
    EXPECT_TRUE(Inside(m_dlg).Commands().Action(ID_MODEL_TRAIN)->isEnabled());
    EXPECT_FALSE(Inside(m_dlg).Commands().Action(ID_MODEL_TRAIN)->isChecked());
    EXPECT_EQ(qobject_cast<QLabel*>(m_dlg->GetDlgItem(IDC_GRAPH_TITLE))->text(),
              "Фазовые траектории");
    EXPECT_EQ(std::memcmp(&m_dlg->Params(), &set, sizeof set), 0);
}

TEST_F(MainDlgCommandsTest, SaveWritesTheGraphsPictureByTheTypeChosen) {
    const QSize size = Inside(m_dlg).Graph().PictureSize();
    const uint32_t stride = ((24 * size.width() + 31) / 32) * 4;

    m_dialogs.Answer(PathOf("picture.lwf"), SaveTypeOf(PictureFormatId::Bmp));
    Click(ID_SAVE);
    const QByteArray bitmap = FileBytes(PathOf("picture.lwf"));
    ASSERT_GE(bitmap.size(), 54);
    EXPECT_EQ(bitmap[0], 'B');
    EXPECT_EQ(bitmap[1], 'M');
    EXPECT_EQ(bitmap.size(), qsizetype(54 + stride * size.height()));

    m_dialogs.Answer(PathOf("picture.bmp"), SaveTypeOf(PictureFormatId::Emf));
    Click(ID_SAVE);
    const QByteArray metafile = FileBytes(PathOf("picture.bmp"));
    ASSERT_GE(metafile.size(), 88);
    EXPECT_EQ(Le32(metafile, 0), 1u);                          // EMR_HEADER
    EXPECT_EQ(Le32(metafile, 40), 0x464D4520u);                // " EMF"
    EXPECT_EQ(Le32(metafile, 48), uint32_t(metafile.size()));  // the file's length
    EXPECT_FALSE(Calculated());
    EXPECT_TRUE(m_boxes.Seen().empty());

    // A picture that cannot be written is told by the export's own messages.
    m_dialogs.Answer(PathOf("no-such-folder/p.bmp"), SaveTypeOf(PictureFormatId::Bmp));
    Click(ID_SAVE);
    m_dialogs.Answer(PathOf("no-such-folder/p.emf"), SaveTypeOf(PictureFormatId::Emf));
    Click(ID_SAVE);
    ASSERT_EQ(m_boxes.Seen().size(), 2u);
    EXPECT_EQ(FirstLine(m_boxes.Seen()[0].m_text), QString("Ошибка создания файла"));
    EXPECT_EQ(m_boxes.Seen()[0].m_icon, QMessageBox::Critical);
    EXPECT_EQ(FirstLine(m_boxes.Seen()[1].m_text), QString("Файл не сохранен..."));
    EXPECT_EQ(m_boxes.Seen()[1].m_icon, QMessageBox::NoIcon);
    for (const CSeenBox& box : m_boxes.Seen()) {
        EXPECT_EQ(box.m_caption, "Ошибка");
    }
    EXPECT_FALSE(Calculated());
}

// The size an SVG or PDF picture says it has: the SVG's view box, the PDF
// page's media box; empty when the file has none.
QSize VectorPictureSize(const QByteArray& bytes) {
    const QString text = QString::fromLatin1(bytes);
    QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("viewBox=\"0 0 (\\d+) (\\d+)\"")).match(text);
    if (!m.hasMatch())
        m = QRegularExpression(QStringLiteral("/MediaBox \\[0 0 (\\d+)(?:\\.0*)? (\\d+)(?:\\.0*)?\\]")).match(text);
    return m.hasMatch() ? QSize(m.captured(1).toInt(), m.captured(2).toInt()) : QSize();
}

// SVG and PDF ask their size after the file is chosen: the graph's size in
// the window unless another is chosen; the choice stands for the next one,
// and a cancelled size writes nothing.
TEST_F(MainDlgCommandsTest, SvgAndPdfAreDrawnAtTheSizeChosen) {
    const QSize window = Inside(m_dlg).Graph().PictureSize();
    QString offered;
    WhenModal<CPictureSizeDlg>([&](CPictureSizeDlg* dialog) {
        offered = dialog->findChild<QRadioButton*>("windowSize")->text();
        EXPECT_TRUE(dialog->findChild<QRadioButton*>("windowSize")->isChecked());
        EXPECT_FALSE(dialog->findChild<QSpinBox*>("width")->isEnabled());
        dialog->accept();
    });
    m_dialogs.Answer(PathOf("plain.svg"), SaveTypeOf(PictureFormatId::Svg));
    Click(ID_SAVE);
    EXPECT_EQ(VectorPictureSize(FileBytes(PathOf("plain.svg"))), window);
    EXPECT_TRUE(offered.contains(QStringLiteral("%1 × %2").arg(window.width()).arg(window.height())))
        << offered.toStdString();

    WhenModal<CPictureSizeDlg>([&](CPictureSizeDlg* dialog) {
        dialog->findChild<QRadioButton*>("otherSize")->click();
        auto* width = dialog->findChild<QSpinBox*>("width");
        auto* height = dialog->findChild<QSpinBox*>("height");
        EXPECT_TRUE(width->isEnabled());
        EXPECT_EQ(width->value(), window.width()) << "another size starts from the window's";
        width->setValue(800);
        height->setValue(300);
        dialog->accept();
    });
    m_dialogs.Answer(PathOf("sized.pdf"), SaveTypeOf(PictureFormatId::Pdf));
    Click(ID_SAVE);
    EXPECT_EQ(VectorPictureSize(FileBytes(PathOf("sized.pdf"))), QSize(800, 300));

    CPictureSizeChoice shown;
    WhenModal<CPictureSizeDlg>([&](CPictureSizeDlg* dialog) {
        shown = dialog->Choice();
        dialog->reject();
    });
    m_dialogs.Answer(PathOf("cancelled.svg"), SaveTypeOf(PictureFormatId::Svg));
    Click(ID_SAVE);
    EXPECT_TRUE(shown == (CPictureSizeChoice{false, 800, 300}));
    EXPECT_FALSE(QFileInfo::exists(PathOf("cancelled.svg")));
    EXPECT_TRUE(m_boxes.Seen().empty());
    EXPECT_FALSE(Calculated());
}

TEST_F(MainDlgCommandsTest, SaveAsPngWritesTheBitmapsPicture) {
    m_dialogs.Answer(PathOf("picture.bmp"), SaveTypeOf(PictureFormatId::Bmp));
    Click(ID_SAVE);
    m_dialogs.Answer(PathOf("picture.png"), SaveTypeOf(PictureFormatId::Png));
    Click(ID_SAVE);
    EXPECT_TRUE(FileBytes(PathOf("picture.png")).startsWith("\x89PNG\r\n\x1a\n"));
    const QImage png(PathOf("picture.png"), "PNG");
    const QImage bitmap(PathOf("picture.bmp"), "BMP");
    ASSERT_FALSE(png.isNull());
    EXPECT_EQ(png.size(), Inside(m_dlg).Graph().PictureSize());
    EXPECT_EQ(png.convertToFormat(QImage::Format_RGB32), bitmap.convertToFormat(QImage::Format_RGB32));
    EXPECT_TRUE(m_boxes.Seen().empty());

    m_dialogs.Answer(PathOf("no-such-folder/p.png"), SaveTypeOf(PictureFormatId::Png));
    Click(ID_SAVE);
    ASSERT_EQ(m_boxes.Seen().size(), 1u);
    EXPECT_EQ(FirstLine(m_boxes.Seen()[0].m_text), QString("Ошибка создания файла"));
    EXPECT_EQ(m_boxes.Seen()[0].m_caption, "Ошибка");
    EXPECT_FALSE(Calculated());
}

TEST_F(MainDlgCommandsTest, KeyboardShortcutsSendTheirCommands) {
    m_dialogs.AnswerCancel();
    // Each key as the user presses it in the active window.
    const auto press = [this](const char* key) {
        m_dlg->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_dlg.get()));
        QTest::keySequence(m_dlg.get(), QKeySequence(QString::fromLatin1(key)));
    };
    press("Ctrl+S");
    press("Ctrl+O");
    ASSERT_EQ(m_dialogs.m_requests.size(), 2u);
    EXPECT_TRUE(m_dialogs.m_requests[0].m_bSave);
    EXPECT_FALSE(m_dialogs.m_requests[1].m_bSave);

    bool bParameters = false;
    WhenModal<CDataDlg>([&](CDataDlg* data) {
        bParameters = true;
        data->SendCommand(IDCANCEL);
    });
    press("Ctrl+P");
    EXPECT_TRUE(bParameters);
    // F1 opens the manual (tests/ui/ManualTest.cpp, with a stand-in viewer).
    EXPECT_FALSE(Calculated());

    QSignalSpy quit(m_dlg.get(), &CMainDlg::QuitRequested);
    press("Ctrl+Q");
    ASSERT_EQ(quit.size(), 1);
    EXPECT_EQ(quit.front().front().toInt(), CMainDlg::EXIT_CODE_EXIT_COMMAND);
}

// Marks a file as one the caller may not write: immutable for root (whom
// permission bits do not stop), read-only for anyone else.  False when the
// file system cannot say so.
bool MakeUnwritable(const std::string& path, bool bUnwritable) {
    if (geteuid() != 0)
        return chmod(path.c_str(), bUnwritable ? 0444 : 0644) == 0;
    const int fd = open(path.c_str(), O_RDONLY);
    int flags = 0;
    bool bDone = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = bUnwritable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    bDone = bDone && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    if (fd >= 0)
        close(fd);
    return bDone;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

mode_t LinkType(const std::string& path) {
    struct stat status = {};
    EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & S_IFMT;
}

// Save goes through the program's one writer, so each kind of target behaves
// as in the batch program: a FIFO, a link, a hard-linked file and a device
// are written in place and stay what they were, a replaced file keeps its
// mode, a file the user may not write is refused with the export's message
// and left as it was, and no temporary file stays.
TEST_F(MainDlgCommandsTest, SaveWritesDevicesFifosAndLinksInPlace) {
    struct Type {
        int nFilter;
        const char* szName;
        const char* szMagic;  // the file's first bytes
        const char* szFailure;
    };
    const Type kTypes[] = {
        {SAVE_TYPE_PARAM_FILE, "lwf", "", "Файл не сохранен..."},
        {SaveTypeOf(PictureFormatId::Bmp), "bmp", "BM", "Ошибка создания файла"},
        {SaveTypeOf(PictureFormatId::Emf), "emf", "\x01", "Файл не сохранен..."},
        {SaveTypeOf(PictureFormatId::Png), "png", "\x89PNG", "Ошибка создания файла"},
        {SAVE_TYPE_TABLE, "csv", "row,z,", "Файл не сохранен..."},
    };
    const std::string dir = m_dir.path().toStdString();
    const auto save = [&](const std::string& path, int nFilter) {
        m_dialogs.Answer(QString::fromStdString(path), nFilter);
        Click(ID_SAVE);
    };
    for (const Type& type : kTypes) {
        SCOPED_TRACE(type.szName);
        const std::string at = dir + "/" + type.szName + "-";
        const size_t nBoxes = m_boxes.Seen().size();

        ASSERT_EQ(mkfifo((at + "fifo").c_str(), 0600), 0);
        std::string fromFifo;
        std::thread reader([&] { fromFifo = ReadAll(at + "fifo"); });
        save(at + "fifo", type.nFilter);
        reader.join();
        EXPECT_EQ(LinkType(at + "fifo"), S_IFIFO);
        EXPECT_EQ(fromFifo.rfind(type.szMagic, 0), 0u);
        if (type.nFilter == SAVE_TYPE_PARAM_FILE) {
            EXPECT_EQ(fromFifo.size(), PARAM_FILE_SIZE);
        }

        std::ofstream(at + "target") << "old";
        std::filesystem::create_symlink(at + "target", at + "link");
        save(at + "link", type.nFilter);
        EXPECT_EQ(LinkType(at + "link"), S_IFLNK);
        EXPECT_EQ(ReadAll(at + "target"), fromFifo) << "the same picture, through the link";

        std::ofstream(at + "first") << "old";
        ASSERT_EQ(link((at + "first").c_str(), (at + "second").c_str()), 0);
        save(at + "first", type.nFilter);
        EXPECT_EQ(std::filesystem::hard_link_count(at + "first"), 2u);
        EXPECT_EQ(ReadAll(at + "second"), fromFifo);

        std::ofstream(at + "kept") << "old";
        ASSERT_EQ(chmod((at + "kept").c_str(), 0640), 0);
        save(at + "kept", type.nFilter);
        EXPECT_EQ(ReadAll(at + "kept"), fromFifo);
        struct stat kept = {};
        ASSERT_EQ(stat((at + "kept").c_str(), &kept), 0);
        EXPECT_EQ(kept.st_mode & 07777, 0640u);
        EXPECT_EQ(m_boxes.Seen().size(), nBoxes) << "every save so far succeeded";

        std::ofstream(at + "unwritable") << "old";
        if (MakeUnwritable(at + "unwritable", true)) {
            save(at + "unwritable", type.nFilter);
            EXPECT_TRUE(MakeUnwritable(at + "unwritable", false));
            EXPECT_EQ(ReadAll(at + "unwritable"), "old");
            ASSERT_EQ(m_boxes.Seen().size(), nBoxes + 1);
            EXPECT_EQ(FirstLine(m_boxes.Seen().back().m_text), QString(QString::fromUtf8(type.szFailure)));
        } else {
            ADD_FAILURE() << "the file system here cannot make a file unwritable";
        }

        if (geteuid() == 0 &&
            mknod((at + "device").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
            save(at + "device", type.nFilter);
            EXPECT_EQ(LinkType(at + "device"), S_IFCHR);
        }
    }
    EXPECT_FALSE(Calculated());
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        EXPECT_NE(entry.path().filename().string().front(), '.')
            << "a temporary file was left: " << entry.path();
    }
}

TEST_F(MainDlgCommandsTest, SaveAsTableWritesTheBatchProgramsCsvOfTheResultsShown) {
    // The window's results after start-up and the batch program's for the
    // same (default) set: the same bytes.
    m_dialogs.Answer(PathOf("window.csv"), SAVE_TYPE_TABLE);
    Click(ID_SAVE);
    QProcess batch;
    batch.start(KLYSTRON_BATCH_PROGRAM, {"--quiet", "--csv", PathOf("batch.csv")});
    ASSERT_TRUE(batch.waitForFinished(60000));
    ASSERT_EQ(batch.exitCode(), 0) << batch.readAllStandardError().toStdString();
    const QByteArray table = FileBytes(PathOf("window.csv"));
    EXPECT_TRUE(table.startsWith("row,z,output_factor,I1,I2,I3,phase0,"));
    EXPECT_EQ(table.count('\n'), 1 + 30);
    EXPECT_EQ(table, FileBytes(PathOf("batch.csv")));
    EXPECT_TRUE(m_boxes.Seen().empty());
    EXPECT_FALSE(Calculated());

    m_dialogs.Answer(PathOf("no-such-folder/t.csv"), SAVE_TYPE_TABLE);
    Click(ID_SAVE);
    ASSERT_EQ(m_boxes.Seen().size(), 1u);
    EXPECT_EQ(FirstLine(m_boxes.Seen()[0].m_text), QString("Файл не сохранен..."));
    EXPECT_EQ(m_boxes.Seen()[0].m_caption, "Ошибка");
}

}  // namespace
